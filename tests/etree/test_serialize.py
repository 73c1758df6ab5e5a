# Serialising: tostring() with its encodings, declaration, pretty printing,
# tails and the text method; what a serialised subtree declares; and that
# writing leaves the tree untouched.  xml.etree reads the output back as
# an oracle for the meaning of what was written.
import unittest

import xml.etree.cElementTree as cET

from arbo import etree
from support import text_type

# Documents whose meaning (names, attributes, text) must survive a
# serialise-and-read-back, checked by the oracle.
ROUND_TRIP = [
    b"<r/>",
    b"<r a='1' b=\"2\">t<c>u</c>v<d/>w</r>",
    b"<r xmlns='urn:d'><a/><b xmlns=''><c/></b></r>",
    b"<p:r xmlns:p='urn:p' xmlns:q='urn:q' p:a='1' q:a='2' a='3'><q:c p:x='y'/></p:r>",
    b"<r xmlns:p='urn:1'><p:a xmlns:p='urn:2'><p:b/></p:a><p:c/></r>",
    u"<r a='\u00e9\u4e2d'>\u00e9<b>\U0001F600</b>\u4e2d</r>".encode("utf-8"),
    b"<r a='&lt;&amp;&gt;&quot;&apos;'>&lt;&amp;&gt;\"'<b>]]&gt;</b></r>",
    b"<r a='&#10;&#9;&#13; x'>\r\n&#13;\t</r>",
    b"<r>  <a>  </a>  </r>",
]


def meaning(e):
    """A tree's names, attributes and text, whatever made it."""
    return (e.tag, sorted(e.attrib.items()), e.text, e.tail, [meaning(c) for c in e])


class RoundTripTest(unittest.TestCase):

    def test_serialised_documents_mean_the_same(self):
        # Catches wrong escaping, lost namespaces or lost whitespace in the
        # output of any encoding.
        for data in ROUND_TRIP:
            expected = meaning(cET.fromstring(data))
            root = etree.fromstring(data)
            for kw in ({}, {"encoding": "utf-8"}, {"encoding": "latin-1"}, {"encoding": "ascii"},
                       {"pretty_print": False, "xml_declaration": True}):
                text = etree.tostring(root, **kw)
                self.assertEqual(meaning(cET.fromstring(text)), expected, "%r %r" % (data, kw))
            text = etree.tostring(root, encoding=text_type)
            self.assertIsInstance(text, text_type)
            self.assertEqual(meaning(cET.fromstring(text.encode("utf-8"))), expected, repr(data))
            tree_text = etree.tostring(root.getroottree())
            self.assertEqual(meaning(cET.fromstring(tree_text)), expected, repr(data))

    def test_subtrees_declare_what_they_use(self):
        # Catches a serialised subtree without the declarations of the
        # ancestors it relies on (output that does not parse, or parses
        # into other names).
        data = ROUND_TRIP[3]
        root = etree.fromstring(data)
        oracle = cET.fromstring(data)
        for mine, theirs in zip(root.iter(), oracle.iter()):
            text = etree.tostring(mine, with_tail=False)
            self.assertEqual(meaning(cET.fromstring(text))[:3], meaning(theirs)[:3], text)
        root = etree.fromstring(ROUND_TRIP[2])
        self.assertEqual(etree.tostring(root[1][0]), b"<c/>")
        self.assertEqual(etree.tostring(root[0]), b'<a xmlns="urn:d"/>')

    def test_serialising_leaves_the_tree_unchanged(self):
        # Catches declarations borrowed for the output that stay behind on
        # the element (or are freed while still in use).
        root = etree.fromstring(ROUND_TRIP[3])
        inner = root[0]
        before = (inner.nsmap, etree.tostring(root))
        first = etree.tostring(inner)
        for _ in range(3):
            self.assertEqual(etree.tostring(inner), first)
        self.assertEqual((inner.nsmap, etree.tostring(root)), before)
        self.assertEqual(etree.tostring(root[0], encoding=text_type, pretty_print=True).strip(),
                         first.decode("ascii"))

    def test_html_output_leaves_the_head_unchanged(self):
        # Catches libxml2's HTML writer declaring the output's charset in
        # the tree itself: a <meta> added to <head>, or its charset rewritten.
        for data in [b"<html><head><title>t</title></head><body><p>\xc3\xa9</p></body></html>",
                     b"<html><head/><body/></html>",
                     b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"/>'
                     b"</head><body/></html>"]:
            root = etree.fromstring(data)
            before = etree.tostring(root)
            for target in (root.getroottree(), root, root[-1]):
                for kw in ({}, {"pretty_print": True}, {"encoding": text_type}):
                    html = etree.tostring(target, method="html", **kw)
                    if isinstance(html, bytes):   # ASCII, with references for the rest
                        html = html.decode("ascii")
                    self.assertEqual(etree.tostring(root), before, (data, target, kw))
                    self.assertEqual(html.count("<meta"), data.count(b"<meta") if target is not root[-1] else 0,
                                     (data, target, kw))


class NamespaceURITextTest(unittest.TestCase):

    def test_uris_that_need_escaping_read_back(self):
        # Found by fuzzing: a namespace URI with "&" or "<" was written into
        # its declaration as it is, and the output was no XML at all; a
        # line break or tab read back as a space.
        uris = [u"a&b", u"a<b>", u"a\nb\tc\rd", u"q\"uo'te", u"&amp;", u"\xe9&\u20ac"]
        for uri in uris:
            built = etree.Element(u"{%s}x" % uri, nsmap={"p": uri + u"2"})
            etree.SubElement(built, u"{%s}y" % uri).set(u"{%s2}k" % uri, u"v")
            parsed = etree.fromstring(etree.tostring(built))
            for tree in (built, parsed, parsed[0]):
                for encoding in (None, "UTF-8", text_type):
                    data = etree.tostring(tree, encoding=encoding)
                    again = etree.fromstring(data)
                    self.assertEqual([e.tag for e in again.iter()], [e.tag for e in tree.iter()], repr(uri))
                    self.assertEqual(again.nsmap, tree.nsmap, repr(uri))
                    self.assertEqual(dict(again[0].attrib) if len(again) else {},
                                     dict(tree[0].attrib) if len(tree) else {}, repr(uri))
            whole = etree.tostring(parsed.getroottree())
            self.assertEqual(etree.fromstring(whole).nsmap, parsed.nsmap, repr(uri))
            # Writing leaves the URIs in memory as they were.
            self.assertEqual(built.tag, u"{%s}x" % uri)
            self.assertEqual(built.nsmap["p"], uri + u"2")


class OptionsTest(unittest.TestCase):

    ROOT = u"<r a='\u00e9'>\u00e9\u4e2d<a/>t</r>".encode("utf-8")

    def test_encodings_and_declaration(self):
        root = etree.fromstring(self.ROOT)
        cases = [
            ({}, b'<r a="&#233;">&#233;&#20013;<a/>t</r>'),
            ({"encoding": "ascii"}, b'<r a="&#233;">&#233;&#20013;<a/>t</r>'),
            ({"encoding": "utf-8"}, u'<r a="\u00e9">\u00e9\u4e2d<a/>t</r>'.encode("utf-8")),
            ({"encoding": "UTF-8"}, u'<r a="\u00e9">\u00e9\u4e2d<a/>t</r>'.encode("utf-8")),
            ({"encoding": "latin-1"},
             b"<?xml version='1.0' encoding='latin-1'?>\n<r a=\"\xe9\">\xe9&#20013;<a/>t</r>"),
            ({"encoding": "latin-1", "xml_declaration": False}, b'<r a="\xe9">\xe9&#20013;<a/>t</r>'),
            ({"xml_declaration": True},
             b"<?xml version='1.0' encoding='ASCII'?>\n<r a=\"&#233;\">&#233;&#20013;<a/>t</r>"),
            ({"encoding": "utf-8", "xml_declaration": True},
             u"<?xml version='1.0' encoding='utf-8'?>\n<r a=\"\u00e9\">\u00e9\u4e2d<a/>t</r>".encode("utf-8")),
        ]
        for kw, expected in cases:
            self.assertEqual(etree.tostring(root, **kw), expected, repr(kw))
        self.assertEqual(etree.tostring(root, encoding=text_type), u'<r a="\u00e9">\u00e9\u4e2d<a/>t</r>')

    def test_declaration_is_written_in_the_output_encoding(self):
        # Catches an ASCII declaration put in front of UTF-16 or UTF-32
        # content: output in two encodings that no parser reads.
        root = etree.fromstring(self.ROOT)
        for encoding in ("utf-16", "utf-16-le", "utf-32"):
            for target in (root, root.getroottree()):
                text = etree.tostring(target, encoding=encoding)
                self.assertEqual(etree.fromstring(text).text, u"\u00e9\u4e2d", encoding)

    def test_bad_options(self):
        root = etree.fromstring(self.ROOT)
        self.assertRaises(LookupError, etree.tostring, root, encoding="no-such-encoding")
        self.assertRaises(ValueError, etree.tostring, root, method="nonsense")
        self.assertRaises(TypeError, etree.tostring, root, encoding=5)

    def test_pretty_print(self):
        root = etree.fromstring(b"<r><a><b/></a><c>t<d/></c></r>")
        expected = b"<r>\n  <a>\n    <b/>\n  </a>\n  <c>t<d/></c>\n</r>\n"
        self.assertEqual(etree.tostring(root, pretty_print=True), expected)
        self.assertEqual(etree.tostring(root), b"<r><a><b/></a><c>t<d/></c></r>")
        # Mixed content is left as it is: indenting it would change the text.
        self.assertEqual(etree.tostring(root[1], pretty_print=True), b"<c>t<d/></c>\n")

    def test_tail(self):
        root = etree.fromstring(b"<r><a>x<b/>in</a>tail<c/></r>")
        a = root[0]
        self.assertEqual(etree.tostring(a), b"<a>x<b/>in</a>tail")
        self.assertEqual(etree.tostring(a, with_tail=False), b"<a>x<b/>in</a>")
        self.assertEqual(etree.tostring(a[0]), b"<b/>in")

    def test_text_method(self):
        root = etree.fromstring(u"<r>a<b>\u00e9<!--no-->c</b>d<?p no?>e</r>".encode("utf-8"))
        self.assertEqual(etree.tostring(root, method="text", encoding=text_type), u"a\u00e9cde")
        self.assertEqual(etree.tostring(root, method="text", encoding="utf-8"), u"a\u00e9cde".encode("utf-8"))
        b = root[0]
        self.assertEqual(etree.tostring(b, method="text", encoding=text_type), u"\u00e9cd")
        self.assertEqual(etree.tostring(b, method="text", encoding=text_type, with_tail=False), u"\u00e9c")
        self.assertEqual(etree.tostring(etree.Element("e"), method="text"), b"")

    def test_empty_elements_and_text(self):
        e = etree.Element("e")
        self.assertEqual(etree.tostring(e), b"<e/>")
        e.text = ""
        self.assertEqual(etree.tostring(e), b"<e></e>")
        e.text = None
        self.assertEqual(etree.tostring(e), b"<e/>")


class DocumentTest(unittest.TestCase):

    def test_whole_document(self):
        # Catches a document serialised without its DOCTYPE (then &e; does
        # not parse) or without the comments and PIs around the root.
        data = b'<!DOCTYPE r [<!ENTITY e "v">]><!--before--><r>&e;</r><?after x?>'
        keep = etree.XMLParser(resolve_entities=False)
        root = etree.fromstring(data, keep)
        text = etree.tostring(root.getroottree())
        self.assertTrue(text.startswith(b"<!DOCTYPE r"), text)
        again = etree.fromstring(text, keep)
        self.assertEqual(etree.tostring(again), b"<r>&e;</r>")
        self.assertEqual(again.getprevious().text, "before")
        self.assertEqual(again.getnext().target, "after")
        self.assertEqual(etree.tostring(root), b"<r>&e;</r>")

    def test_tree_and_root_serialise_alike(self):
        # Catches a tree serialisation that differs from its root's when
        # the document holds nothing else (a stray trailing newline).
        root = etree.fromstring(b"<r><a/></r>")
        self.assertEqual(etree.tostring(root.getroottree()), etree.tostring(root))
        self.assertEqual(etree.tostring(etree.ElementTree(root)), b"<r><a/></r>")

    def test_tree_of_a_subelement_serialises_that_element(self):
        # Catches tostring(ElementTree(e)) writing the whole document
        # rather than the tree rooted at e, which write() of the same tree
        # does not do.
        root = etree.fromstring(b"<r><a><b/></a>tail<c/></r>")
        tree = etree.ElementTree(root[0])
        self.assertIs(tree.getroot(), root[0])
        self.assertEqual(etree.tostring(tree), b"<a><b/></a>")


if __name__ == "__main__":
    unittest.main()
