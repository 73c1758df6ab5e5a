# The xml.etree conveniences: fromstringlist, tostringlist, dump, XMLID, and
# the names ParseError and XMLTreeBuilder.
import sys
import unittest

from arbo import etree
from support import BytesIO, TextIO, text_type


class StringLists(unittest.TestCase):

    def test_fromstringlist_joins_the_pieces(self):
        # Catches pieces parsed one by one: a tag split across two pieces.
        for pieces in (["<a><b>t</b", "><c/></a>"], ("<a>", u"<b>t</b><c/>", "</a>"),
                       iter(["<a><b>t</b><c/></a>"])):
            root = etree.fromstringlist(pieces)
            self.assertEqual(etree.tostring(root), b"<a><b>t</b><c/></a>")
        parser = etree.XMLParser(remove_comments=True)
        self.assertEqual(len(etree.fromstringlist(["<a><!--c-->", "</a>"], parser)), 0)

    def test_fromstringlist_errors(self):
        self.assertRaises(etree.XMLSyntaxError, etree.fromstringlist, ["<a>", "</b>"])
        self.assertRaises(TypeError, etree.fromstringlist, ["<a/>", 1])
        self.assertRaises(TypeError, etree.fromstringlist, 5)

    def test_tostringlist_joins_to_tostring(self):
        root = etree.fromstring(u"<a x='1'>\u00e9<b/></a>")
        for kwargs in ({}, {"encoding": "utf-16"}, {"encoding": text_type}, {"method": "text", "encoding": "utf-8"},
                       {"pretty_print": True}):
            pieces = etree.tostringlist(root, **kwargs)
            self.assertIsInstance(pieces, list)
            self.assertEqual(pieces[0][:0].join(pieces), etree.tostring(root, **kwargs), kwargs)
        self.assertRaises(TypeError, etree.tostringlist, "not an element")


class Dump(unittest.TestCase):

    def dumped(self, obj):
        saved, sys.stdout = sys.stdout, TextIO()
        try:
            etree.dump(obj)
            return sys.stdout.getvalue()
        finally:
            sys.stdout = saved

    def test_writes_with_one_newline(self):
        root = etree.fromstring(b"<doc><table><tbody/></table></doc>")
        self.assertEqual(self.dumped(root), "<doc><table><tbody/></table></doc>\n")
        self.assertEqual(self.dumped(root.getroottree()), "<doc><table><tbody/></table></doc>\n")
        root[0].tail = "\n"
        self.assertEqual(self.dumped(root[0]), "<table><tbody/></table>\n")

    def test_refuses_what_is_no_tree(self):
        self.assertRaises(TypeError, etree.dump, "<a/>")


class XMLID(unittest.TestCase):

    def test_maps_id_attributes_to_elements(self):
        root, ids = etree.XMLID(b"<r id='top'><a id='x'/><b><c id='y'/></b><d id=''/><e/></r>")
        self.assertEqual(root.tag, "r")
        self.assertEqual(sorted(ids), ["top", "x", "y"])
        self.assertIs(ids["y"], root[1][0])
        self.assertEqual(etree.XMLID(b"<r/>")[1], {})

    def test_later_duplicate_wins_and_errors_pass_on(self):
        root, ids = etree.XMLID(b"<r><a id='d'/><b id='d'/></r>")
        self.assertEqual(ids["d"].tag, "b")
        self.assertRaises(etree.XMLSyntaxError, etree.XMLID, b"<r>")


class Aliases(unittest.TestCase):

    def test_names_known_from_xml_etree(self):
        self.assertIs(etree.ParseError, etree.XMLSyntaxError)
        self.assertIs(etree.XMLTreeBuilder, etree.XMLParser)
        with self.assertRaises(etree.ParseError) as cm:
            etree.fromstring(b"<a>")
        self.assertIsInstance(cm.exception, SyntaxError)


if __name__ == "__main__":
    unittest.main()
