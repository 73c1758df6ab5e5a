# Canonical XML: tostring(method="c14n") and write_c14n, inclusive and
# exclusive, with and without comments, of documents, subtrees in place and
# detached subtrees.
import os
import tempfile
import threading
import unittest

from arbo import etree
from support import BytesIO

DOC = (b"<?xml version='1.0'?>\n<!--before--><?pi data?>"
       b"<r xmlns='urn:d' xmlns:p='urn:p' xmlns:u='urn:unused'>"
       b"<p:a  z='1' a='2' p:m='&#13;&#9;\"'>t&gt;<![CDATA[<x>]]><!--in--><e/></p:a></r><!--after-->")


def c14n(obj, **kw):
    return etree.tostring(obj, method="c14n", **kw)


class Canonical(unittest.TestCase):

    def setUp(self):
        self.root = etree.fromstring(DOC)
        self.a = self.root[0]

    def test_whole_document(self):
        # Sorted attributes, expanded empty elements, CDATA as text, the
        # canonical escapes, top-level nodes on their own lines.
        body = (b'<r xmlns="urn:d" xmlns:p="urn:p" xmlns:u="urn:unused">'
                b'<p:a a="2" z="1" p:m="&#xD;&#x9;&quot;">t&gt;&lt;x&gt;%s<e></e></p:a></r>')
        tree = self.root.getroottree()
        self.assertEqual(c14n(tree), b"<!--before-->\n<?pi data?>\n" + body % b"<!--in-->" + b"\n<!--after-->")
        self.assertEqual(c14n(tree, with_comments=False), b"<?pi data?>\n" + body % b"")
        out = BytesIO()
        tree.write_c14n(out)
        self.assertEqual(out.getvalue(), c14n(tree))

    def test_subtree_inclusive_and_exclusive(self):
        # Catches a subtree that loses the namespaces in scope (inclusive)
        # or keeps unused ones (exclusive).
        inclusive = c14n(self.a, with_comments=False)
        self.assertEqual(inclusive, b'<p:a xmlns="urn:d" xmlns:p="urn:p" xmlns:u="urn:unused" a="2" z="1" '
                                    b'p:m="&#xD;&#x9;&quot;">t&gt;&lt;x&gt;<e></e></p:a>')
        exclusive = c14n(self.a, exclusive=True)
        self.assertEqual(exclusive, b'<p:a xmlns:p="urn:p" a="2" z="1" p:m="&#xD;&#x9;&quot;">'
                                    b't&gt;&lt;x&gt;<!--in--><e xmlns="urn:d"></e></p:a>')
        self.assertEqual(c14n(self.a, exclusive=True, inclusive_ns_prefixes=["u"], with_comments=False),
                         b'<p:a xmlns:p="urn:p" xmlns:u="urn:unused" a="2" z="1" p:m="&#xD;&#x9;&quot;">'
                         b't&gt;&lt;x&gt;<e xmlns="urn:d"></e></p:a>')
        self.assertEqual(c14n(etree.ElementTree(self.a), exclusive=True), exclusive)
        self.assertEqual(c14n(self.a[-1]), b'<e xmlns="urn:d" xmlns:p="urn:p" xmlns:u="urn:unused"></e>')

    def test_no_tail_and_tree_unchanged(self):
        self.a.tail = "tail"
        before = etree.tostring(self.root)
        self.assertFalse(c14n(self.a).endswith(b"tail"))
        self.assertEqual(etree.tostring(self.root), before)

    def test_detached_subtrees(self):
        self.root.remove(self.a)
        self.assertEqual(c14n(self.a[-1]), b'<e xmlns="urn:d"></e>')
        self.assertEqual(c14n(self.a, with_comments=False),
                         b'<p:a xmlns="urn:d" xmlns:p="urn:p" a="2" z="1" p:m="&#xD;&#x9;&quot;">t&gt;&lt;x&gt;'
                         b'<e></e></p:a>')
        made = self.root.makeelement("{urn:m}made", k="v")
        self.assertEqual(c14n(made), b'<ns0:made xmlns:ns0="urn:m" k="v"></ns0:made>')
        # A comment made on its own stands outside any root element, where
        # canonical XML ends it with a newline.
        self.assertEqual(c14n(etree.Comment("c")), b"<!--c-->\n")
        self.assertEqual(c14n(etree.Comment("c"), with_comments=False), b"")

    def test_non_ascii_stays_utf8(self):
        e = etree.fromstring(u"<stra\u00dfe k='\u00e9'>\u4e2d</stra\u00dfe>")
        self.assertEqual(c14n(e), u"<stra\u00dfe k=\"\u00e9\">\u4e2d</stra\u00dfe>".encode("utf-8"))

    def test_errors(self):
        self.assertRaises(ValueError, c14n, self.root, encoding="utf-8")
        with self.assertRaises(ValueError) as cm:
            c14n(etree.fromstring(b"<r xmlns:p='relative'/>"))
        self.assertIn("Relative namespace", str(cm.exception))
        # Canonical XML has no entity references: a kept one cannot be written.
        kept = etree.fromstring(b"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
                                etree.XMLParser(resolve_entities=False))
        self.assertRaises(ValueError, c14n, kept)
        self.assertRaises(TypeError, c14n, "r")
        self.assertRaises(TypeError, c14n, self.a, exclusive=True, inclusive_ns_prefixes=[1])
        self.assertRaises(AssertionError, etree.ElementTree().write_c14n, BytesIO())

    def test_deep_trees_on_a_small_stack(self):
        # Catches libxml2's recursive writer overflowing the stack of the
        # calling thread: it runs on a stack of its own for deep trees.
        depth = 3000
        data = b"<d>" * depth + b"x" + b"</d>" * depth
        root = etree.fromstring(data, etree.XMLParser(huge_tree=True))
        results = []

        def canonicalise():
            results.append(c14n(root))
            results.append(c14n(root[0], exclusive=True))

        old = threading.stack_size(64 * 1024)
        try:
            t = threading.Thread(target=canonicalise)
            t.start()
            t.join()
        finally:
            threading.stack_size(old)
        self.assertEqual(results, [data.replace(b"<d/>", b"<d></d>"), data[3:-4]])

    def test_write_c14n_to_file_name(self):
        fd, name = tempfile.mkstemp(suffix=".xml")
        os.close(fd)
        try:
            self.root.getroottree().write_c14n(name, with_comments=False)
            with open(name, "rb") as f:
                self.assertEqual(f.read(), c14n(self.root.getroottree(), with_comments=False))
        finally:
            os.remove(name)


if __name__ == "__main__":
    unittest.main()
