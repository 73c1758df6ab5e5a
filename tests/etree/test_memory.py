# Memory stays flat over long loops: every document, detached subtree,
# proxy, iterator and error that a loop makes is freed once it is dropped.
# Each loop is warmed up, then the heap in use is compared after n and
# after 5n more runs; a leak of a few dozen bytes a run shows.
import copy
import gc
import io
import unittest

from arbo import etree

from support import GROWTH_LIMIT, heap_growth, scaled
from support import text_type

N = scaled(4000, 1500)

DOC = (b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="v" k="w">text<b>in</b>tail<!--c--></p:a>'
       b'<c x="1"/><?pi data?></r>')


class Fixture(object):
    """A long-lived document that the steps change in place."""

    def __init__(self):
        self.root = etree.fromstring(DOC)
        self.other = etree.fromstring(b'<o xmlns:p="urn:other"/>')


def subtree(parent):
    e = etree.SubElement(parent, "{urn:p}s", {"{urn:p}k": "v", "n": "1"})
    e.text = "t"
    etree.SubElement(e, "{urn:q}q").tail = "x"
    return e


def remove_fresh_subtree(f):
    subtree(f.root)
    f.root.remove(f.root[-1])


def remove_held_subtree(f):
    s = subtree(f.root)
    inner = s[0]
    f.root.remove(s)
    del s
    inner.getparent().get("n")


def replace_child(f):
    subtree(f.root)
    f.root.replace(f.root[-1], f.root.makeelement("{urn:p}r"))
    del f.root[-1]


def delete_slices(f):
    subtree(f.root)
    subtree(f.root)
    del f.root[-2:]


def assign_slices(f):
    subtree(f.root)
    f.root[-1:] = [etree.Element("x"), etree.Element("y")]
    f.root[-2:] = []


def clear_subtree(f):
    s = subtree(f.root)
    etree.SubElement(s, "more").text = "m"
    s.clear()
    f.root.remove(s)


def set_text_and_attributes(f):
    a = f.root[0]
    a.text = u"t\u00e9xt"
    a.tail = "tail"
    a.text = ""
    a.text = None
    a.set("{urn:p}k", "v2")
    a.set("{urn:new}n", "1")
    del a.attrib["{urn:new}n"]
    a.attrib.update({"k": "w"})
    a.attrib.pop("k")
    a.set("k", "w")
    a[0].text = "in"


def set_tag(f):
    a = f.root[1]
    a.tag = "{urn:t}renamed"
    a.tag = "c"


def move_between_documents(f):
    src = etree.fromstring(DOC)
    f.other.append(src[0])
    del src
    f.other.remove(f.other[0])


def move_into_dropped_document(f):
    t = etree.Element("t")
    t.append(f.root[0])
    f.root.insert(0, t[0])


def parse_and_drop(f):
    etree.fromstring(DOC)


def parse_failure(f):
    try:
        etree.fromstring(b"<r><a></r>")
    except etree.XMLSyntaxError:
        pass


ENTITY_DOC = (b'<!DOCTYPE r [<!ENTITY a "x&b;"><!ENTITY b "y">'
              + b"".join(b'<!ENTITY l%d "%s">' % (i, b"&l%d;" % (i - 1) * 10 if i else b"0123456789")
                         for i in range(8))
              + b']><r k="&a;">&a;&b;%s</r>')


def parse_with_entities(f):
    # What a parse keeps to bound entity expansion goes with it, refused or not.
    etree.fromstring(ENTITY_DOC % b"")
    parser = etree.XMLParser(huge_tree=True)
    parser.feed(ENTITY_DOC % b"")
    parser.close()
    try:
        etree.fromstring(ENTITY_DOC % b"&l7;")
    except etree.XMLSyntaxError:
        pass


def make_unattached_elements(f):
    f.root.makeelement("{urn:p}m", {"a": "1"}, {"z": "urn:z"})
    etree.Element("{urn:x}e", nsmap={"x": "urn:x"}, y="1")
    etree.Comment("c")
    etree.PI("p", "d")


def make_ever_new_names(f):
    # The dictionary the made documents share keeps no name for ever.
    f.counter = getattr(f, "counter", 0) + 1
    e = etree.Element("n%d" % f.counter, {"a%d" % f.counter: "v"})
    etree.SubElement(e, "{urn:n%d}c" % f.counter)


def deep_copies(f):
    copy.deepcopy(f.root)
    copy.copy(f.root[0])
    copy.deepcopy(f.root.getroottree())


def iterate_partly(f):
    it = f.root.iter()
    next(it)
    next(it)
    list(f.root.itertext())
    next(f.root.iterchildren(reversed=True))
    list(etree.ElementChildIterator(f.root, tag="{urn:p}*"))
    f.root.findall(".//{urn:d}b")


def serialise(f):
    etree.tostring(f.root)
    etree.tostring(f.root[0], encoding=text_type)
    etree.tostring(f.root.getroottree(), pretty_print=True, xml_declaration=True, encoding="utf-8")
    etree.tostring(f.root, method="text", encoding="utf-8")
    etree.ElementTree(f.root).write(io.BytesIO(), default_namespace="urn:p")


def cleanups(f):
    c = copy.deepcopy(f.root)
    etree.strip_attributes(c, "k", "{urn:p}k")
    etree.cleanup_namespaces(c)


def strip_and_canonicalise(f):
    c = copy.deepcopy(f.root)
    etree.strip_tags(c, "{urn:p}a")
    etree.strip_elements(c, "{urn:d}b", etree.Comment, with_tail=False)
    etree.tostring(c, method="c14n")
    etree.tostring(f.root[0], method="c14n", exclusive=True, with_comments=False)
    e = etree.Element("e")
    etree.tostring(e.makeelement("{urn:x}d"), method="c14n")


def relatives_and_names(f):
    list(f.root[0][0].iterancestors())
    list(f.root[0].itersiblings("{urn:d}c"))
    list(f.root.iterdescendants())
    f.root.getroottree().docinfo.doctype
    e = etree.Element(etree.QName("urn:q", "n"))
    e.set(etree.QName("{urn:q}k"), etree.QName("{urn:v}v"))
    try:
        etree.tostring(etree.Element(u"stra\u00dfe"))
    except UnicodeEncodeError:
        pass


def tree_builder(f):
    b = etree.TreeBuilder()
    b.start("r", {"k": "v"})
    b.data("text")
    b.start("{urn:x}a", {})
    b.end("{urn:x}a")
    b.data(u"t\u00e9il")
    b.end("r")
    b.close()
    try:
        b.end("r")
    except IndexError:
        pass


def failing_calls(f):
    for call in (lambda: f.root.append(1), lambda: f.root.set("1a", "v"),
                 lambda: etree.Element("a b"), lambda: f.root.remove(etree.Element("x"))):
        try:
            call()
        except (TypeError, ValueError):
            pass


STEPS = [
    remove_fresh_subtree, remove_held_subtree, replace_child, delete_slices, assign_slices,
    clear_subtree, set_text_and_attributes, set_tag, move_between_documents,
    move_into_dropped_document, parse_and_drop, parse_failure, parse_with_entities, make_unattached_elements,
    make_ever_new_names, deep_copies, iterate_partly, serialise, cleanups, failing_calls, strip_and_canonicalise,
    relatives_and_names, tree_builder,
]


class FlatMemoryTest(unittest.TestCase):

    def assertFlat(self, step, n):
        f = Fixture()
        growth, reader = heap_growth(lambda: step(f), n)
        self.assertLess(growth, GROWTH_LIMIT[reader],
                        "%s: heap grew by %d bytes over %d runs (%s)"
                        % (step.__name__, growth, 4 * n, reader))
        # The long-lived document is still sound after all that.
        etree.fromstring(etree.tostring(f.root))

    def test_each_operation_frees_what_it_made(self):
        # Catches a leak in one operation: the step's name is in the message.
        failures = []
        for step in STEPS:
            try:
                self.assertFlat(step, N)
            except AssertionError as e:
                failures.append(str(e))
        self.assertEqual(failures, [])

    def test_removed_subtrees_are_freed_20000_times(self):
        # Catches detached subtrees that nobody frees once their last proxy
        # is gone.
        root = etree.fromstring(DOC)

        def step():
            s = etree.SubElement(root, "s", n="1")
            etree.SubElement(s, "t").text = "x" * 100
            root.remove(s)

        growth, reader = heap_growth(step, scaled(20000, 6000) // 6)
        self.assertLess(growth, GROWTH_LIMIT[reader], "%d bytes (%s)" % (growth, reader))

    def test_documents_are_freed_with_their_last_proxy(self):
        # Catches a document kept alive by a reference cycle or a count that
        # never drops to zero (a big document per run makes it plain).
        big = b"<r>" + b"<a k='v'>text</a>" * 500 + b"</r>"

        def step():
            leaf = etree.fromstring(big)[250]
            leaf.getparent()

        growth, reader = heap_growth(step, scaled(300, 150))
        self.assertLess(growth, GROWTH_LIMIT[reader], "%d bytes (%s)" % (growth, reader))

    def test_mixed_workload_stays_flat(self):
        # Catches leaks that only show when parsing, changing, moving,
        # copying and dropping trees mix, as real use does.
        def step():
            a = etree.fromstring(DOC)
            b = etree.fromstring(b'<b xmlns:p="urn:p2"><x/><y/></b>')
            a[0].text = "new"
            a[0].set("{urn:p}k", "changed")
            b.append(a[0])
            a.insert(0, b[0])
            b[1:1] = [copy.deepcopy(a[1])]
            dup = copy.deepcopy(b)
            dup.remove(dup[0])
            a.append(dup)
            etree.tostring(a)
            del b

        growth, reader = heap_growth(step, scaled(3000, 1000))
        self.assertLess(growth, GROWTH_LIMIT[reader], "%d bytes (%s)" % (growth, reader))


if __name__ == "__main__":
    unittest.main()
