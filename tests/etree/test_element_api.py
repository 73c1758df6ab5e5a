# The element API in the conventions of xml.etree: text and tail, the
# children as a list (len, indexing, slicing, insert, index), navigation,
# makeelement and copies, and comments and processing instructions as
# proxies.  Where both agree on the meaning, xml.etree is the oracle (its
# Python Element for list operations: the C one cannot delete extended
# slices).
import copy
import operator
import sys
import unittest

import xml.etree.ElementTree as pyET
import xml.etree.cElementTree as cET

from arbo import etree
from support import string_types, text_type

DATA = b"<r>head<a>1</a>t1<b/>t2<c><d/></c>t3<e/>t4</r>"


def meaning(e):
    tag = e.tag if isinstance(e.tag, string_types) else "special"
    return (tag, sorted(e.attrib.items()) if tag != "special" else [], e.text, e.tail,
            [meaning(c) for c in e])


def new(mod, tag, text=None, tail=None):
    e = mod.Element(tag)
    e.text, e.tail = text, tail
    return e


# Operations that mean the same in both modules: each gets the module and
# the root, and only brings in new elements (xml.etree does not move).
LIST_OPS = [
    ("append", lambda m, r: r.append(new(m, "n", "x", "y"))),
    ("insert 0", lambda m, r: r.insert(0, new(m, "n", tail="y"))),
    ("insert 2", lambda m, r: r.insert(2, new(m, "n"))),
    ("insert -1", lambda m, r: r.insert(-1, new(m, "n", tail="z"))),
    ("insert -99", lambda m, r: r.insert(-99, new(m, "n"))),
    ("insert 99", lambda m, r: r.insert(99, new(m, "n"))),
    ("extend", lambda m, r: r.extend([new(m, "n", tail="1"), new(m, "o")])),
    ("set item", lambda m, r: operator.setitem(r, 1, new(m, "n", tail="q"))),
    ("set item -1", lambda m, r: operator.setitem(r, -1, new(m, "n"))),
    ("del item", lambda m, r: operator.delitem(r, 1)),
    ("del item -1", lambda m, r: operator.delitem(r, -1)),
    ("del slice", lambda m, r: operator.delitem(r, slice(1, 3))),
    ("del slice to end", lambda m, r: operator.delitem(r, slice(2, None))),
    ("del all", lambda m, r: operator.delitem(r, slice(None))),
    ("del extended", lambda m, r: operator.delitem(r, slice(None, None, 2))),
    ("del extended reversed", lambda m, r: operator.delitem(r, slice(None, None, -2))),
    ("set slice", lambda m, r: operator.setitem(r, slice(1, 3), [new(m, "n", tail="w")])),
    ("set slice grow", lambda m, r: operator.setitem(r, slice(1, 2), [new(m, "n"), new(m, "o")])),
    ("set empty slice", lambda m, r: operator.setitem(r, slice(2, 2), [new(m, "n")])),
    ("set slice past end", lambda m, r: operator.setitem(r, slice(10, 20), [new(m, "n")])),
    ("set slice negative", lambda m, r: operator.setitem(r, slice(-2, None), [new(m, "n")])),
    ("set extended", lambda m, r: operator.setitem(r, slice(0, 4, 2), [new(m, "n"), new(m, "o")])),
    ("set extended reversed", lambda m, r: operator.setitem(r, slice(3, None, -2), [new(m, "n"), new(m, "o")])),
    # A step as large as an index can be: walking on after the last one overflows.
    ("set extended huge step", lambda m, r: operator.setitem(r, slice(1, None, sys.maxsize), [new(m, "n")])),
    ("set extended huge negative step",
     lambda m, r: operator.setitem(r, slice(2, None, -sys.maxsize), [new(m, "n")])),
    ("del extended huge step", lambda m, r: operator.delitem(r, slice(1, None, sys.maxsize))),
    ("remove", lambda m, r: r.remove(r[2])),
    ("clear", lambda m, r: r.clear()),
    ("clear child", lambda m, r: r[2].clear()),
    ("text", lambda m, r: setattr(r, "text", "new")),
    ("text removed", lambda m, r: setattr(r, "text", None)),
    ("text empty", lambda m, r: setattr(r, "text", "")),
    ("tail", lambda m, r: setattr(r[0], "tail", "new")),
    ("tail removed", lambda m, r: setattr(r[1], "tail", None)),
    ("tail of last", lambda m, r: setattr(r[-1], "tail", "")),
    ("text of a leaf", lambda m, r: setattr(r[1], "text", u"\u00e9")),
    ("set", lambda m, r: r[0].set("k", "v")),
]

READS = [
    ("len", lambda r: len(r)),
    ("tags", lambda r: [c.tag for c in r]),
    ("item -1", lambda r: r[-1].tag),
    ("item -4", lambda r: r[-4].tag),
    ("slice", lambda r: [c.tag for c in r[1:3]]),
    ("slice negative", lambda r: [c.tag for c in r[-3:-1]]),
    ("slice reversed", lambda r: [c.tag for c in r[::-1]]),
    ("slice extended", lambda r: [c.tag for c in r[::2]]),
    ("slice out of range", lambda r: [c.tag for c in r[10:20]]),
    ("text", lambda r: (r.text, r[0].text, r[0].tail, r[1].text, r[-1].tail)),
    ("contains", lambda r: r[2] in r),
    ("contains grandchild", lambda r: r[2][0] in r),
    ("iteration", lambda r: [c.tag for c in iter(r)]),
    ("itertext", lambda r: list(r.itertext())),
]


class OracleTest(unittest.TestCase):

    def test_list_operations_match_the_oracle(self):
        # Catches an index, slice or text change that lands elsewhere than
        # it does in xml.etree (off by one, wrong end, lost tail).
        for name, op in LIST_OPS:
            mine, theirs = etree.fromstring(DATA), pyET.fromstring(DATA)
            op(etree, mine)
            op(pyET, theirs)
            self.assertEqual(meaning(mine), meaning(theirs), name)
            self.assertEqual(meaning(etree.fromstring(etree.tostring(mine))),
                             meaning(pyET.fromstring(pyET.tostring(theirs))), name)

    def test_reads_match_the_oracle(self):
        mine, theirs = etree.fromstring(DATA), cET.fromstring(DATA)
        for name, read in READS:
            self.assertEqual(read(mine), read(theirs), name)

    def test_failing_list_operations_match_the_oracle(self):
        for name, op in [
            ("item past end", lambda m, r: r[4]),
            ("item before start", lambda m, r: r[-5]),
            ("del past end", lambda m, r: operator.delitem(r, 4)),
            ("extended slice size", lambda m, r: operator.setitem(r, slice(0, 4, 2), [new(m, "n")])),
        ]:
            mine, theirs = etree.fromstring(DATA), cET.fromstring(DATA)
            with self.assertRaises(Exception) as c1:
                op(etree, mine)
            with self.assertRaises(Exception) as c2:
                op(cET, theirs)
            self.assertEqual(type(c1.exception), type(c2.exception), name)
            self.assertEqual(meaning(mine), meaning(theirs), name)


class TextTest(unittest.TestCase):

    def test_text_and_tail_read_as_they_were_set(self):
        # Catches "" read back as None (or None as ""), and text joined
        # wrongly across CDATA and entity boundaries.
        e = etree.Element("e")
        self.assertIsNone(e.text)
        self.assertIsNone(e.tail)
        for value in ("", "x", u"\u00e9", "a b"):
            e.text = value
            e.tail = value
            self.assertEqual((e.text, e.tail), (value, value))
        e.text = None
        e.tail = None
        self.assertEqual((e.text, e.tail), (None, None))
        root = etree.fromstring(b"<r>a<![CDATA[b]]>c<x/>d<![CDATA[e]]></r>",
                                etree.XMLParser(strip_cdata=False))
        self.assertEqual((root.text, root[0].tail), ("abc", "de"))

    def test_text_is_before_the_first_child_only(self):
        # Catches a text setter that replaces tails of children or adds
        # the text after the first child.
        root = etree.fromstring(b"<r>old<a/>t<!--c-->u</r>")
        root.text = "new"
        self.assertEqual(etree.tostring(root), b"<r>new<a/>t<!--c-->u</r>")
        root.text = None
        self.assertEqual(etree.tostring(root), b"<r><a/>t<!--c-->u</r>")
        root[1].tail = None
        root[0].tail = "x"
        self.assertEqual(etree.tostring(root), b"<r><a/>x<!--c--></r>")

    def test_str_and_unicode(self):
        e = etree.Element("e")
        e.text = u"ascii"
        self.assertEqual(e.text, "ascii")
        e.text = u"\u00e9"
        self.assertIsInstance(e.text, text_type)


class NavigationTest(unittest.TestCase):

    def test_parent_and_siblings(self):
        root = etree.fromstring(b"<r><a/>t<!--c--><?p?><b><c/></b></r>")
        a, comment, pi, b = root
        self.assertIsNone(root.getparent())
        self.assertIs(a.getparent(), root)
        self.assertIs(b[0].getparent(), b)
        self.assertEqual([a.getnext(), comment.getnext(), pi.getnext(), b.getnext()], [comment, pi, b, None])
        self.assertEqual([a.getprevious(), comment.getprevious(), b.getprevious()], [None, a, pi])
        self.assertIsNone(etree.Element("x").getparent())
        self.assertIsNone(etree.Element("x").getnext())

    def test_index(self):
        root = etree.fromstring(DATA)
        kids = list(root)
        self.assertEqual([root.index(k) for k in kids], [0, 1, 2, 3])
        self.assertEqual(root.index(kids[2], 1), 2)
        self.assertEqual(root.index(kids[2], -3, -1), 2)
        self.assertRaises(ValueError, root.index, kids[0], 1)
        self.assertRaises(ValueError, root.index, kids[3], 0, 3)
        self.assertRaises(ValueError, root.index, kids[2][0])

    def test_getroottree(self):
        root = etree.fromstring(DATA)
        tree = root[2][0].getroottree()
        self.assertIsInstance(tree, etree._ElementTree)
        self.assertIs(tree.getroot(), root)
        detached = root[2]
        root.remove(detached)
        self.assertIs(detached.getroottree().getroot(), root)


class BaseTest(unittest.TestCase):
    """e.base reads the URL in effect and writes the element's own xml:base."""

    XML_BASE = "{http://www.w3.org/XML/1998/namespace}base"

    def test_setting_base_writes_xml_base_and_none_removes_it(self):
        # Catches a base that cannot be set, or one set somewhere reading
        # does not look (the document's URL instead of the attribute).
        root = etree.fromstring(b"<r><a><b/></a></r>", base_url="http://h/dir/doc.xml")
        a, b = root[0], root[0][0]
        a.base = "sub/"
        self.assertEqual((a.get(self.XML_BASE), a.base, b.base, root.base),
                         ("sub/", "http://h/dir/sub/", "http://h/dir/sub/", "http://h/dir/doc.xml"))
        self.assertEqual(etree.tostring(root), b'<r><a xml:base="sub/"><b/></a></r>')
        again = etree.fromstring(etree.tostring(root), base_url="http://h/dir/doc.xml")
        self.assertEqual(again[0][0].base, "http://h/dir/sub/")
        b.base = u"http://other/x.xml"
        self.assertEqual((b.base, a.base), ("http://other/x.xml", "http://h/dir/sub/"))
        a.base = None
        del b.base
        self.assertEqual((a.base, b.base), ("http://h/dir/doc.xml", "http://h/dir/doc.xml"))
        self.assertEqual(etree.tostring(root), b"<r><a><b/></a></r>")
        a.base = None   # nothing to remove
        detached = etree.Element("d")
        detached.base = "http://d/"
        self.assertEqual(detached.base, "http://d/")

    def test_bad_bases_change_nothing(self):
        root = etree.fromstring(b"<r><!--c--></r>")
        for target, value, error in [(root, 5, TypeError), (root, u"\x01", ValueError),
                                     (root[0], "http://x/", TypeError)]:
            self.assertRaises(error, setattr, target, "base", value)
        self.assertEqual(etree.tostring(root), b"<r><!--c--></r>")


class FactoryTest(unittest.TestCase):

    def test_element_and_subelement(self):
        e = etree.Element("{urn:x}e", {"a": "1"}, nsmap={"x": "urn:x"}, b="2")
        self.assertEqual((e.tag, e.prefix, sorted(e.items())), ("{urn:x}e", "x", [("a", "1"), ("b", "2")]))
        s = etree.SubElement(e, "{urn:x}s", {"{urn:x}k": "v"}, c="3")
        self.assertIs(s.getparent(), e)
        self.assertIs(e[-1], s)
        self.assertEqual(etree.tostring(e), b'<x:e xmlns:x="urn:x" a="1" b="2"><x:s x:k="v" c="3"/></x:e>')
        self.assertEqual(etree.Element("e", attrib={"k": "v"}, k2="w").attrib, {"k": "v", "k2": "w"})

    def test_makeelement(self):
        root = etree.fromstring(b'<r xmlns:x="urn:x"/>')
        e = root.makeelement("{urn:x}m", {"a": "1"}, b="2")
        self.assertIsNone(e.getparent())
        self.assertEqual(len(root), 0)
        self.assertEqual((e.tag, e.get("a"), e.get("b")), ("{urn:x}m", "1", "2"))
        root.append(e)
        self.assertEqual(root.find("{urn:x}m"), e)
        self.assertEqual(etree.fromstring(etree.tostring(root))[0].tag, "{urn:x}m")

    def test_copies_are_independent(self):
        # Catches a copy that shares nodes (or text) with the original.
        root = etree.fromstring(b'<r xmlns:x="urn:x"><x:a k="v">t<b/>u</x:a>tail</r>')
        a = root[0]
        for dup in (copy.copy(a), copy.deepcopy(a), a.__copy__(), a.__deepcopy__({})):
            self.assertIsNot(dup, a)
            self.assertIsNone(dup.getparent())
            self.assertEqual(meaning(dup), meaning(a))
            self.assertEqual(dup.nsmap, {"x": "urn:x"})
            dup.text = "changed"
            dup.set("k", "w")
            dup[0].tail = "z"
            dup.append(etree.Element("extra"))
            self.assertEqual(etree.tostring(a), b'<x:a xmlns:x="urn:x" k="v">t<b/>u</x:a>tail')
        tree_copy = copy.deepcopy(root.getroottree())
        self.assertEqual(etree.tostring(tree_copy.getroot()), etree.tostring(root))
        self.assertIsNot(tree_copy.getroot(), root)


class SpecialNodesTest(unittest.TestCase):

    def test_comment_and_pi_proxies(self):
        # Catches special nodes treated as elements (attributes, children)
        # or with the wrong tag.
        c = etree.Comment(" note ")
        pi = etree.ProcessingInstruction("target", "some data")
        self.assertIs(etree.PI, etree.ProcessingInstruction)
        self.assertIs(c.tag, etree.Comment)
        self.assertIs(pi.tag, etree.ProcessingInstruction)
        self.assertEqual((c.text, pi.text, pi.target), (" note ", "some data", "target"))
        self.assertEqual((repr(c), repr(pi)), ("<!-- note -->", "<?target some data?>"))
        self.assertEqual((len(c), list(c), c.keys(), c.items(), c.get("x")), (0, [], [], [], None))
        self.assertRaises(TypeError, c.append, etree.Element("x"))
        self.assertRaises(TypeError, pi.set, "a", "b")
        c.text = "changed"
        pi.text = "other"
        root = etree.Element("r")
        root.extend([c, pi])
        self.assertEqual(etree.tostring(root), b"<r><!--changed--><?target other?></r>")
        self.assertEqual(etree.tostring(etree.Comment()), b"<!---->")
        self.assertEqual(etree.tostring(etree.PI("p")), b"<?p?>")

    def test_text_set_to_none_keeps_the_node_in_the_output(self):
        # Catches a comment whose text None is written as no comment at all
        # (the node stays in the tree, but a re-parse loses it).
        inner, before_root = (lambda r: r[0]), (lambda r: r.getprevious())
        for fixture, which, expected, alone in [
                (b"<r><!--x-->t</r>", inner, b"<r><!---->t</r>", b"<!---->t"),
                (b"<r><?p x?>t</r>", inner, b"<r><?p?>t</r>", b"<?p?>t"),
                (b"<!--x--><r/>", before_root, b"<!---->\n<r/>", b"<!---->"),
                (b"<?p x?><r/>", before_root, b"<?p?>\n<r/>", b"<?p?>")]:
            root = etree.fromstring(fixture)
            node = which(root)
            node.text = None
            self.assertEqual(node.text, "")
            written = etree.tostring(root.getroottree())
            self.assertEqual(written, expected)
            self.assertEqual(etree.tostring(etree.fromstring(written).getroottree()), expected)
            self.assertEqual(etree.tostring(node), alone)

    def test_entity_reference_has_no_children(self):
        # Catches an entity reference that hands out the declarations of
        # the DTD (its libxml2 children) as if they were its children.
        root = etree.fromstring(b'<!DOCTYPE r [<!ENTITY e "v"><!-- in the DTD --><?dtd pi?>'
                                b'<!ELEMENT r ANY>]><r>&e;</r>', etree.XMLParser(resolve_entities=False))
        ent = root[0]
        self.assertIs(ent.tag, etree.Entity)
        self.assertEqual((len(ent), list(ent), ent[:], list(ent.iterchildren())), (0, [], [], []))
        self.assertRaises(IndexError, lambda: ent[0])
        self.assertRaises(IndexError, lambda: ent[-1])
        self.assertEqual(list(ent.iter()), [ent])
        self.assertEqual(etree.tostring(root), b"<r>&e;</r>")

    def test_special_nodes_have_tails(self):
        data = b"<r><!--c-->tail<?p?>tail2</r>"
        root = etree.fromstring(data)
        self.assertEqual(etree.tostring(root), data)
        self.assertEqual((root[0].tail, root[1].tail), ("tail", "tail2"))
        root[0].tail = None
        self.assertEqual(etree.tostring(root), b"<r><!--c--><?p?>tail2</r>")


if __name__ == "__main__":
    unittest.main()
