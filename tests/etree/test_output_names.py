# Names in limited output encodings: a tag, attribute name, prefix or PI
# target that the encoding cannot hold raises UnicodeEncodeError instead of
# a character reference (which would not be XML), and so does the content of
# a comment, PI or CDATA section (where a reference would change it); text
# still becomes references; encodings that hold them write them.
import unittest

from arbo import etree
from support import BytesIO, text_type


NAMES = [
    ("tag", lambda: etree.Element(u"stra\u00dfe")),
    ("attribute", lambda: etree.Element("r", {u"gr\u00f6\u00dfe": "1"})),
    ("namespaced attribute", lambda: etree.Element("r", {u"{urn:x}\u00e9": "1"})),
    ("prefix", lambda: etree.Element("{urn:x}r", nsmap={u"\u00e9": "urn:x"})),
    ("unused prefix", lambda: etree.Element("r", nsmap={u"\u00e9": "urn:x"})),
    ("descendant", lambda: etree.fromstring(u"<r><a><\u4e2d/></a></r>")),
    ("pi target", lambda: _with_child(etree.PI(u"t\u00e9", "x"))),
]


def _with_child(node):
    root = etree.Element("r")
    root.append(node)
    return root


# Content in which a character reference would read back as itself.
CONTENT = [
    ("comment", lambda: _with_child(etree.Comment(u"caf\u00e9"))),
    ("pi text", lambda: _with_child(etree.PI("t", u"caf\u00e9"))),
    ("cdata", lambda: etree.fromstring(u"<r><![CDATA[caf\u00e9]]></r>".encode("utf-8"),
                                       etree.XMLParser(strip_cdata=False))),
]


class LimitedEncodings(unittest.TestCase):

    def test_unencodable_content_raises(self):
        # Catches "<!--caf&#233;-->", which reads back as another comment.
        for what, make in CONTENT:
            e = make()
            for encoding in (None, "ascii", "koi8-r"):
                with self.assertRaises(UnicodeEncodeError, msg=(what, encoding)):
                    etree.tostring(e, encoding=encoding)
            for encoding in ("utf-8", "iso-8859-1"):
                back = etree.fromstring(etree.tostring(e, encoding=encoding), etree.XMLParser(strip_cdata=False))
                self.assertIn(u"caf\u00e9", etree.tostring(back, encoding=text_type), (what, encoding))

    def test_unencodable_names_raise(self):
        # Catches "<stra&#223;e>": output that does not parse back.
        for what, make in NAMES:
            e = make()
            for encoding in (None, "ascii", "US-ASCII", "koi8-r"):
                with self.assertRaises(UnicodeEncodeError, msg=(what, encoding)):
                    etree.tostring(e, encoding=encoding)
            with self.assertRaises(UnicodeEncodeError):
                etree.tostring(e.getroottree(), method="html")

    def test_encodings_that_hold_the_name_write_it(self):
        for what, make in NAMES:
            e = make()
            for encoding in ("utf-8", "utf-16", text_type):
                data = etree.tostring(e, encoding=encoding)
                back = etree.fromstring(data)
                self.assertEqual(etree.tostring(back, encoding=text_type), etree.tostring(e, encoding=text_type),
                                 (what, encoding))
        latin = etree.tostring(etree.Element(u"stra\u00dfe"), encoding="iso-8859-1")
        self.assertEqual(etree.fromstring(latin).tag, u"stra\u00dfe")

    def test_doctype_names(self):
        tree = etree.fromstring(u"<!DOCTYPE stra\u00dfe [<!ENTITY \u00e9 'x'>]><stra\u00dfe/>".encode("utf-8")
                                ).getroottree()
        self.assertRaises(UnicodeEncodeError, etree.tostring, tree)
        tree = etree.fromstring(u"<!DOCTYPE r [<!ENTITY e '\u00e9'>]><r>&e;</r>".encode("utf-8")).getroottree()
        # An entity value may hold a character reference.
        back = etree.fromstring(etree.tostring(tree), etree.XMLParser(resolve_entities=True))
        self.assertEqual(back.text, u"\u00e9")

    def test_text_and_values_still_become_references(self):
        e = etree.Element("r", k=u"\u00e9")
        e.text = u"\u4e2d"
        etree.SubElement(e, u"{urn:\u00e9}c")   # a namespace URI is an attribute value
        data = etree.tostring(e)
        self.assertEqual(data, b'<r k="&#233;">&#20013;<ns0:c xmlns:ns0="urn:&#233;"/></r>')
        self.assertEqual(etree.fromstring(data)[0].tag, u"{urn:\u00e9}c")
        self.assertEqual(etree.tostring(e, method="text", encoding="utf-8"), u"\u4e2d".encode("utf-8"))

    def test_write_raises_and_writes_nothing(self):
        out = BytesIO()
        self.assertRaises(UnicodeEncodeError, etree.ElementTree(etree.Element(u"\u00e9")).write, out)
        self.assertEqual(out.getvalue(), b"")


if __name__ == "__main__":
    unittest.main()
