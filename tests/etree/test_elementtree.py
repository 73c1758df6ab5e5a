# _ElementTree: a tree around an element or parsed from a file, its
# root, path searches from the root, writing to a file name or a file
# object, and copies.
import copy
import io
import os
import shutil
import tempfile
import unittest
import warnings

from arbo import etree
from support import BytesIO, text_type

DOC = u"<r><a k='1'>\u00e9</a><b><a>2</a></b></r>".encode("utf-8")


class ElementTreeTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_roots(self):
        root = etree.fromstring(DOC)
        tree = etree.ElementTree(root)
        self.assertIsInstance(tree, etree._ElementTree)
        self.assertIs(tree.getroot(), root)
        self.assertIs(etree.ElementTree(root[1]).getroot(), root[1])
        self.assertIsNone(etree.ElementTree().getroot())
        self.assertIs(root.getroottree().getroot(), root)
        other = etree.Element("o")
        tree._setroot(other)
        self.assertIs(tree.getroot(), other)

    def test_searches_from_the_root(self):
        tree = etree.fromstring(DOC).getroottree()
        self.assertEqual(tree.find("a").get("k"), "1")
        self.assertEqual(len(tree.findall(".//a")), 2)
        self.assertEqual(tree.findtext("b/a"), "2")
        self.assertEqual(tree.findtext("nope", "dflt"), "dflt")
        self.assertEqual([e.text for e in tree.iterfind(".//a")], [u"\u00e9", "2"])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(tree.find("/a").get("k"), "1")
        # As in xml.etree: an absolute path on a tree may change meaning.
        self.assertEqual([w.category for w in caught], [FutureWarning])
        self.assertIn("'./a'", str(caught[0].message))
        self.assertRaises(AssertionError, etree.ElementTree().find, "a")

    def test_write_with_a_default_namespace(self):
        def written(e, uri):
            out = BytesIO()
            etree.ElementTree(e).write(out, default_namespace=uri)
            return out.getvalue()

        e = etree.Element("{urn:d}elem")
        etree.SubElement(e, "{urn:d}elem")
        self.assertEqual(written(e, "urn:d"), b'<elem xmlns="urn:d"><elem/></elem>')
        # Other defaults become prefixed; attributes keep their prefixes;
        # the tree itself does not change.
        root = etree.fromstring(b'<p:a xmlns:p="urn:p" xmlns="urn:d"><b p:z="2"><p:c xmlns="urn:e"><x/></p:c>'
                                b'</b></p:a>')
        before = etree.tostring(root)
        data = written(root, "urn:p")
        self.assertTrue(data.startswith(b'<a xmlns="urn:p"'), data)
        back = etree.fromstring(data)
        self.assertEqual([x.tag for x in back.iter()], ["{urn:p}a", "{urn:d}b", "{urn:p}c", "{urn:e}x"])
        self.assertEqual(back[0].get("{urn:p}z"), "2")
        self.assertEqual(etree.tostring(root), before)

    def test_default_namespace_needs_qualified_names(self):
        e = etree.Element("{urn:d}a")
        etree.SubElement(e, "b")
        with self.assertRaises(ValueError) as cm:
            etree.ElementTree(e).write(BytesIO(), default_namespace="urn:d")
        self.assertEqual(str(cm.exception), "cannot use non-qualified names with default_namespace option")
        self.assertRaises(ValueError, etree.ElementTree(e).write, BytesIO(), default_namespace="")
        self.assertRaises(AssertionError, etree.ElementTree().write, BytesIO(), default_namespace="urn:d")

    def test_ElementTree_is_the_type(self):
        tree = etree.ElementTree(etree.Element("r"))
        self.assertIs(etree.ElementTree, etree._ElementTree)
        self.assertIsInstance(etree.parse(BytesIO(b"<r/>")), etree.ElementTree)
        self.assertIsInstance(tree, etree.ElementTree)

    def test_write_to_each_kind_of_target(self):
        # Catches output that differs by target, or a file left open or
        # written in the wrong mode.
        root = etree.fromstring(DOC)
        tree = root.getroottree()
        expected = etree.tostring(tree)
        path = os.path.join(self.dir, "out.xml")
        tree.write(path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)
        tree.write(text_type(path))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)
        with open(path, "wb") as f:
            tree.write(f)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)
        for target in (BytesIO(), io.BytesIO()):
            tree.write(target)
            self.assertEqual(target.getvalue(), expected)
        self.assertEqual(etree.parse(path).getroot()[0].text, u"\u00e9")

    def test_write_options(self):
        tree = etree.fromstring(DOC).getroottree()
        out = io.BytesIO()
        tree.write(out, encoding="utf-8", xml_declaration=True, pretty_print=True)
        text = out.getvalue()
        self.assertTrue(text.startswith(b"<?xml version="), text)
        self.assertIn(u"\u00e9".encode("utf-8"), text)
        self.assertIn(b"\n  <a", text)
        self.assertEqual(etree.fromstring(text)[0].text, u"\u00e9")
        out = io.BytesIO()
        tree.write(out, encoding="latin-1")
        self.assertEqual(etree.fromstring(out.getvalue())[0].text, u"\u00e9")
        self.assertRaises(AssertionError, etree.ElementTree().write, io.BytesIO())

    def test_tree_of_a_subelement_writes_that_element(self):
        root = etree.fromstring(DOC)
        out = io.BytesIO()
        etree.ElementTree(root[1]).write(out)
        self.assertEqual(out.getvalue(), b"<b><a>2</a></b>")

    def test_tree_made_from_an_element_writes_its_tail(self):
        # As xml.etree does.
        root = etree.fromstring("<r><a/>t<b/></r>")
        root.tail = "\n"
        for element, expected in ((root, b"<r><a/>t<b/></r>\n"), (root[0], b"<a/>t")):
            out = io.BytesIO()
            etree.ElementTree(element).write(out)
            self.assertEqual(out.getvalue(), expected)

    def test_parse_and_round_trip_through_a_file(self):
        path = os.path.join(self.dir, "in.xml")
        with open(path, "wb") as f:
            f.write(DOC)
        tree = etree.parse(path)
        tree.getroot()[0].text = "changed"
        tree.write(path, encoding="utf-8")
        again = etree.ElementTree(file=path)
        self.assertEqual(again.getroot()[0].text, "changed")
        self.assertEqual(again.getroot().base, path)

    def test_copies(self):
        tree = etree.fromstring(DOC).getroottree()
        for dup in (copy.copy(tree), copy.deepcopy(tree)):
            self.assertIsInstance(dup, etree._ElementTree)
            self.assertIsNot(dup.getroot(), tree.getroot())
            self.assertEqual(etree.tostring(dup.getroot()), etree.tostring(tree.getroot()))
            dup.getroot()[0].text = "x"
            self.assertEqual(tree.getroot()[0].text, u"\u00e9")
        self.assertIsNone(copy.deepcopy(etree.ElementTree()).getroot())


if __name__ == "__main__":
    unittest.main()
