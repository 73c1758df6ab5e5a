# Attributes: get/set/keys/values/items on the element, the attrib mapping
# that reads and writes through to the node, namespaced (Clark) names, and
# strip_attributes over a subtree.
import operator
import unittest

import xml.etree.cElementTree as cET

from arbo import etree
from support import PY3

XML_NS = "http://www.w3.org/XML/1998/namespace"
DOC = b'<r xmlns:p="urn:p" b="2" a="1" p:a="3"><c a="x" p:b="y"><d p:a="z"/></c></r>'


class ElementAttributeTest(unittest.TestCase):

    def test_reads_against_the_oracle(self):
        # Catches namespaced names read without their URI, or document
        # order lost.
        mine, theirs = etree.fromstring(DOC), cET.fromstring(DOC)
        for m, t in zip(mine.iter(), theirs.iter()):
            self.assertEqual(sorted(m.items()), sorted(t.items()))
            self.assertEqual(sorted(m.keys()), sorted(t.keys()))
            self.assertEqual(sorted(m.attrib), sorted(t.attrib))
            for k in t.keys() + ["nope", "{urn:p}nope", "{urn:q}a"]:
                self.assertEqual(m.get(k), t.get(k), k)
                self.assertEqual(m.get(k, "dflt"), t.get(k, "dflt"), k)
        self.assertEqual(mine.keys(), ["b", "a", "{urn:p}a"])
        self.assertEqual(mine.values(), ["2", "1", "3"])

    def test_changes_against_the_oracle(self):
        ops = [
            lambda e: e.set("a", "new"),
            lambda e: e.set("{urn:p}a", "new"),
            lambda e: e.set("{urn:q}n", "v"),
            lambda e: e.set("z", ""),
            lambda e: operator.setitem(e.attrib, "{urn:p}b", "v"),
            lambda e: operator.delitem(e.attrib, "a"),
            lambda e: e.attrib.update({"u": "1", "{urn:p}u": "2"}),
            lambda e: e.attrib.clear(),
        ]
        mine, theirs = etree.fromstring(DOC), cET.fromstring(DOC)
        for i, op in enumerate(ops):
            op(mine)
            op(theirs)
            self.assertEqual(sorted(mine.items()), sorted(theirs.items()), "op %d" % i)
            again = etree.fromstring(etree.tostring(mine))
            self.assertEqual(sorted(again.items()), sorted(theirs.items()), "op %d reread" % i)

    def test_setting_twice_keeps_one_attribute(self):
        # Catches a set that adds a second attribute of the same name (in
        # particular in a namespace reached through another prefix).
        root = etree.fromstring(b'<r xmlns:p="urn:p" xmlns:q="urn:p" q:k="1"/>')
        root.set("{urn:p}k", "2")
        root.set("{urn:p}k", "3")
        self.assertEqual(root.items(), [("{urn:p}k", "3")])
        etree.fromstring(etree.tostring(root))

    def test_namespaced_attribute_under_a_default_namespace(self):
        # Catches an attribute put in the default namespace's declaration,
        # which attributes do not use: it would read back without one.
        e = etree.Element("{urn:d}e", nsmap={None: "urn:d"})
        e.set("{urn:d}k", "v")
        again = etree.fromstring(etree.tostring(e))
        self.assertEqual(again.items(), [("{urn:d}k", "v")])
        self.assertEqual(again.tag, "{urn:d}e")

    def test_xml_namespace(self):
        e = etree.Element("e")
        e.set("{%s}lang" % XML_NS, "en")
        self.assertEqual(etree.tostring(e), b'<e xml:lang="en"/>')
        self.assertEqual(etree.fromstring(b'<e xml:space="preserve"/>').keys(), ["{%s}space" % XML_NS])

    def test_values_are_escaped(self):
        e = etree.Element("e", a='"<&>\'\n\t')
        self.assertEqual(etree.fromstring(etree.tostring(e)).get("a"), '"<&>\'\n\t')


class AttribMappingTest(unittest.TestCase):

    def test_mapping_is_live(self):
        # Catches an attrib that copies the attributes when it is made.
        root = etree.fromstring(DOC)
        attrib = root.attrib
        root.set("new", "1")
        self.assertEqual(attrib["new"], "1")
        attrib["other"] = "2"
        self.assertEqual(root.get("other"), "2")
        del attrib["new"]
        self.assertIsNone(root.get("new"))
        self.assertEqual(len(attrib), 4)

    def test_mapping_methods(self):
        root = etree.fromstring(DOC)
        a = root.attrib
        self.assertEqual(a, {"a": "1", "b": "2", "{urn:p}a": "3"})
        self.assertNotEqual(a, {"a": "1"})
        self.assertEqual(a.copy(), {"a": "1", "b": "2", "{urn:p}a": "3"})
        self.assertIsInstance(a.copy(), dict)
        self.assertEqual(a.keys(), ["b", "a", "{urn:p}a"])
        self.assertEqual(a.values(), ["2", "1", "3"])
        self.assertEqual(a.items(), [("b", "2"), ("a", "1"), ("{urn:p}a", "3")])
        self.assertEqual(list(a), a.keys())
        if not PY3:   # 2.7's dict methods, which 3.x's dict no longer has
            self.assertEqual(list(a.iterkeys()), a.keys())
            self.assertEqual(list(a.itervalues()), a.values())
            self.assertEqual(list(a.iteritems()), a.items())
            self.assertTrue(a.has_key("b"))
        self.assertTrue("a" in a and "{urn:p}a" in a and "p:a" not in a and "{urn:q}a" not in a)
        self.assertEqual(a.get("nope", 5), 5)
        self.assertEqual(a.pop("b"), "2")
        self.assertEqual(a.pop("b", "gone"), "gone")
        a.update([("x", "1")])
        a.update({"y": "2"})
        self.assertEqual(sorted(a.keys()), ["a", "x", "y", "{urn:p}a"])
        self.assertIn("'x': '1'", repr(a))
        a.clear()
        self.assertEqual((len(a), root.keys()), (0, []))
        self.assertRaises(TypeError, hash, a)

    def test_mapping_follows_its_element(self):
        # Catches an attrib left reading the old node after the element
        # moved to another document or was removed.
        root = etree.fromstring(DOC)
        c = root[0]
        attrib = c.attrib
        root.remove(c)
        other = etree.Element("o")
        other.append(c)
        del root
        attrib["{urn:p}n"] = "new"
        self.assertEqual(c.get("{urn:p}n"), "new")
        self.assertEqual(sorted(attrib.keys()), ["a", "{urn:p}b", "{urn:p}n"])
        again = etree.fromstring(etree.tostring(other))
        self.assertEqual(sorted(again[0].items()), sorted(c.items()))


    def test_assigning_a_mapping_replaces_all(self):
        e = etree.fromstring(b"<e xmlns:p='urn:p' a='1' p:b='2'/>")
        e.attrib = {"x": "1", "{urn:p}y": "2"}
        self.assertEqual(sorted(e.items()), [("x", "1"), ("{urn:p}y", "2")])
        e.attrib = e.attrib   # its own live mapping: read before it is cleared
        self.assertEqual(sorted(e.items()), [("x", "1"), ("{urn:p}y", "2")])
        e.attrib = {}
        self.assertEqual(e.items(), [])

    def test_bad_assignment_changes_nothing(self):
        e = etree.fromstring(b"<e a='1'/>")
        for bad, error in [({"ok": "1", "a b": "2"}, ValueError), ({"ok": 1}, TypeError),
                           ("a=1", TypeError), ([("a", "1")], TypeError)]:
            self.assertRaises(error, setattr, e, "attrib", bad)
            self.assertEqual(e.items(), [("a", "1")])
        self.assertRaises(AttributeError, delattr, e, "attrib")
        self.assertRaises(TypeError, setattr, etree.Comment("c"), "attrib", {})


class StripAttributesTest(unittest.TestCase):

    def test_strip_attributes(self):
        # Catches stripping that misses descendants, matches across
        # namespaces, or stops after the first removed attribute.
        cases = [
            (("a",), [[("b", "2"), ("{urn:p}a", "3")], [("{urn:p}b", "y")], [("{urn:p}a", "z")]]),
            (("{urn:p}a",), [[("b", "2"), ("a", "1")], [("a", "x"), ("{urn:p}b", "y")], []]),
            (("{urn:p}*",), [[("b", "2"), ("a", "1")], [("a", "x")], []]),
            (("a", "b", "{urn:p}a"), [[], [("{urn:p}b", "y")], []]),
            (("nope", "{urn:q}a"), [[("b", "2"), ("a", "1"), ("{urn:p}a", "3")],
                                    [("a", "x"), ("{urn:p}b", "y")], [("{urn:p}a", "z")]]),
            ((), [[("b", "2"), ("a", "1"), ("{urn:p}a", "3")],
                  [("a", "x"), ("{urn:p}b", "y")], [("{urn:p}a", "z")]]),
        ]
        for names, expected in cases:
            root = etree.fromstring(DOC)
            etree.strip_attributes(root, *names)
            self.assertEqual([e.items() for e in root.iter()], expected, repr(names))
            tree = etree.fromstring(DOC).getroottree()
            etree.strip_attributes(tree, *names)
            self.assertEqual([e.items() for e in tree.iter()], expected, repr(names))

    def test_strip_from_a_subtree_only(self):
        root = etree.fromstring(DOC)
        etree.strip_attributes(root[0], "a", "{urn:p}a")
        self.assertEqual([e.items() for e in root.iter()],
                         [[("b", "2"), ("a", "1"), ("{urn:p}a", "3")], [("{urn:p}b", "y")], []])


if __name__ == "__main__":
    unittest.main()
