# Running out of memory half-way: every operation that changes or makes a
# tree runs with each of its allocations failing in turn.  Each failure
# raises MemoryError (or the operation still gives its full result), leaves
# trees that serialise and read back, and leaks nothing.
import copy
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from allocation_faults import run_failing_each_allocation  # noqa: E402

from arbo import etree  # noqa: E402
from support import text_type

DOC = (b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="v" k="w" xml:lang="en">text<b>in</b>tail'
       b'<!--c--><?pi x?></p:a>tail<c x="1" id="i"><d xmlns:q="urn:q" q:z="1"><q:e p:y="2"/>'
       b'</d></c>end</r>')
DECLARATIONS = (b'<!DOCTYPE r [<!ENTITY e "ent&#233;"><!ATTLIST c id ID #IMPLIED>]>'
                b'<r a="&e;"><c id="i">x</c>y</r>')
OTHER = b'<o xmlns:p="urn:other"><x/></o>'
ENTITIES = (b'<!DOCTYPE r [<!ENTITY e "ent&#233;"><!ATTLIST c id ID #IMPLIED>]>'
            b'<r a="&e;"><c id="i" t="a&e;b">&e;</c>&e;</r>')


def documents():
    return {"root": etree.fromstring(DOC, base_url="http://example.com/doc.xml"),
            "other": etree.fromstring(OTHER)}


def both(f):
    return [f["root"], f["other"]]


def serialised(*trees):
    return tuple(etree.tostring(t) for t in trees)


def new_tree():
    e = etree.Element("{urn:p}n", {"{urn:q}k": "v"}, nsmap={"p": "urn:p", "q": "urn:q"})
    etree.SubElement(e, "{urn:p}m").text = "t"
    etree.SubElement(e, "plain").tail = "after"
    return {"root": e}


class OperationsRunOutOfMemory(unittest.TestCase):
    longMessage = True

    def run_each(self, setup, operation, trees=both, failures=(MemoryError,)):
        points = run_failing_each_allocation(self, setup, operation, trees, failures)
        self.assertGreater(points, 0)

    def test_moves_within_a_document(self):
        def move(f):
            r = f["root"]
            r[1][0].append(r[0])        # p:a with its tail into d
            r.insert(0, r[0][0][0])     # q:e, whose namespace is declared on d
            r[1].addnext(r[0])
            return serialised(r)
        self.run_each(documents, move)

    def test_moves_between_documents(self):
        def move(f):
            r, o = f["root"], f["other"]
            o.append(r[0])              # its prefix p means another URI there
            o.insert(0, r[0][0][0])     # q:e leaves the d it had its declaration from
            o[0].addprevious(r[0])      # c: an ID attribute, q declared inside
            return serialised(r, o)
        self.run_each(documents, move)

    def test_moves_of_entity_references_between_documents(self):
        def move(f):
            r, o = f["root"], f["other"]
            o.append(r[0])              # an attribute value and content with references
            return serialised(*documents_of(f))

        def setup():
            references = etree.XMLParser(resolve_entities=False)
            return {"root": etree.fromstring(ENTITIES, references),
                    "other": etree.fromstring(b'<!DOCTYPE o [<!ENTITY e "other">]><o/>', references)}

        # Whole documents, whose declarations the references need.
        def documents_of(f):
            return [f["root"].getroottree(), f["other"].getroottree()]
        self.run_each(setup, move, documents_of)

    def test_settling_new_trees(self):
        def settle(f):
            e = f["root"]
            tree = etree.ElementTree(e[0])   # a new tree's subtree gets a document of its own
            e.addprevious(etree.Comment("c"))
            return serialised(e, tree.getroot())
        self.run_each(new_tree, settle, lambda f: [f["root"]])

    def test_new_trees_into_documents(self):
        def adopt(f):
            f["other"].append(f["new"])
            return serialised(f["other"])

        def setup():
            f = documents()
            f["new"] = new_tree()["root"]
            return f
        self.run_each(setup, adopt, lambda f: [f["other"], f["new"]])

    def test_copies(self):
        def copies(f):
            r = f["root"]
            whole = copy.copy(r)
            return (serialised(copy.deepcopy(r[1][0]), whole, copy.deepcopy(r[0])),
                    whole.getroottree().docinfo.URL)
        self.run_each(documents, copies)

    def test_parsing(self):
        def parse(f):
            trees = [etree.fromstring(DOC), etree.fromstring(DECLARATIONS)]
            parser = etree.XMLParser(remove_blank_text=True)
            parser.feed(DOC[:40])
            parser.feed(DOC[40:])
            trees.append(parser.close())
            trees.extend(e for _, e in etree.iterparse(io.BytesIO(DOC)))
            return serialised(*trees)
        # libxml2 fails some allocations in silence (a declaration it cannot
        # record); the parse then fails on what is missing.  (Entity
        # references in content are left out: libxml2 2.9 leaks the entity's
        # parsed content when copying it fails.)
        self.run_each(dict, parse, lambda f: [], (MemoryError, etree.XMLSyntaxError))

    def test_serialising(self):
        def write(f):
            r = f["root"]
            out = io.BytesIO()
            etree.ElementTree(r).write(out, encoding="UTF-8", xml_declaration=True)
            return (etree.tostring(r[1][0]), etree.tostring(r, encoding="iso-8859-1"),
                    etree.tostring(r[0], pretty_print=True, with_tail=False),
                    etree.tostring(r, encoding=text_type), etree.tostring(r, method="text"),
                    out.getvalue())
        self.run_each(documents, write)

    def test_canonical_serialising(self):
        def write(f):
            r = f["root"]
            return etree.tostring(r, method="c14n"), etree.tostring(r[0], method="c14n", exclusive=True)
        # libxml2's C14N writer reports some failed allocations as internal
        # errors, which arrive as ValueError.
        self.run_each(documents, write, failures=(MemoryError, ValueError))


if __name__ == "__main__":
    unittest.main()
