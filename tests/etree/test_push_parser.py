# XMLParser.feed()/close(): a document parsed in pieces gives the tree that
# parsing it whole gives, whatever the cut; an error comes from the feed()
# that brings the breaking byte, with the position fromstring() reports; a
# failed or abandoned document leaves the parser usable and nothing behind.
import unittest

from arbo import etree

from support import GROWTH_LIMIT, heap_growth, scaled

DOCS = [
    b"<r/>",
    b"<?xml version='1.0' encoding='UTF-8'?>\n<!-- c --><r a='1'>t<b>u</b>v<?p d?></r><!--after-->",
    b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="v">x</p:a><b/></r>',
    u"<r>stra\u00dfe \u20ac \U0001f600</r>".encode("utf-8"),
    u"<?xml version='1.0' encoding='latin-1'?><r>\u00e9</r>".encode("latin-1"),
    b"<!DOCTYPE r [<!ENTITY e 'val'>]><r>a&e;b<![CDATA[<x>]]></r>",
]


def feed_in_pieces(data, size, parser=None):
    parser = parser or etree.XMLParser()
    for i in range(0, len(data), size):
        parser.feed(data[i:i + size])
    return parser.close()


class PiecesTest(unittest.TestCase):

    def test_any_cut_gives_the_whole_documents_tree(self):
        # Catches state lost between two feeds (a multi-byte character, a
        # tag or an encoding declaration cut in two).
        for data in DOCS:
            whole = etree.tostring(etree.fromstring(data), encoding="utf-8")
            for size in (1, 2, 3, 7, len(data)):
                self.assertEqual(etree.tostring(feed_in_pieces(data, size), encoding="utf-8"), whole,
                                 (data, size))

    def test_unicode_pieces(self):
        parser = etree.XMLParser()
        parser.feed(u"<r>\u00e9")
        parser.feed(u"\u20ac</r>")
        self.assertEqual(parser.close().text, u"\u00e9\u20ac")

    def test_parser_options_apply(self):
        parser = etree.XMLParser(remove_comments=True, remove_blank_text=True)
        root = feed_in_pieces(b"<r>\n  <!--c-->\n  <a/>\n</r>", 3, parser)
        self.assertEqual(etree.tostring(root), b"<r><a/></r>")
        root = feed_in_pieces(b"<r>\xe9</r>", 2, etree.XMLParser(encoding="latin-1"))
        self.assertEqual(root.text, u"\xe9")

    def test_close_returns_the_root_of_a_new_document_each_time(self):
        parser = etree.XMLParser()
        parser.feed(b"<a/>")
        first = parser.close()
        parser.feed(b"<b/>")
        second = parser.close()
        self.assertEqual((first.tag, second.tag), ("a", "b"))
        self.assertIsNot(first.getroottree().getroot(), second.getroottree().getroot())

    def test_bad_arguments(self):
        parser = etree.XMLParser()
        self.assertRaises(TypeError, parser.feed, 1)
        self.assertRaises(TypeError, parser.feed)
        self.assertRaises(etree.XMLSyntaxError, parser.close)   # nothing fed


# (document, index of the byte whose feed must raise).  libxml2 parses a
# tag once it has all of it: the error comes with the byte that completes
# the faulty markup, and its column points at the fault inside.
BREAKING = [
    (b"<r><a></b></r>", 9),
    (b"<r>\n<a x=1/></r>", 11),
    (b"<r/><r/>", 5),
    (b"<r>&nope;</r>", 8),
    (b"<p:r/>", 5),
]


class ErrorTest(unittest.TestCase):

    def test_error_comes_with_the_breaking_byte(self):
        # Catches errors held back until close(), or raised at the wrong
        # place, when a document arrives byte by byte.
        for data, index in BREAKING:
            parser = etree.XMLParser()
            raised_at = None
            for i in range(len(data)):
                try:
                    parser.feed(data[i:i + 1])
                except etree.XMLSyntaxError as e:
                    raised_at, error = i, e
                    break
            if raised_at is None:
                self.assertRaises(etree.XMLSyntaxError, parser.close)
                raised_at = len(data)
            self.assertEqual(raised_at, index, data)
            with self.assertRaises(etree.XMLSyntaxError) as whole:
                etree.fromstring(data)
            self.assertEqual(error.position, whole.exception.position, data)

    def test_error_carries_line_and_column(self):
        parser = etree.XMLParser()
        parser.feed(b"<r>\n  <a>\n")
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            parser.feed(b"  </b>")
        self.assertEqual(cm.exception.position, (cm.exception.lineno, cm.exception.offset))
        self.assertEqual(cm.exception.lineno, 3)
        self.assertIn("mismatch", str(cm.exception))

    def test_parser_is_usable_after_an_error(self):
        parser = etree.XMLParser()
        parser.feed(b"<r>")
        self.assertRaises(etree.XMLSyntaxError, parser.feed, b"</x>")
        parser.feed(b"<ok/>")
        self.assertEqual(parser.close().tag, "ok")

    def test_unfinished_document_fails_at_close(self):
        # Catches close() accepting a document that never ended, or naming
        # the fault as extra content.
        for data, words in [(b"", "Document is empty"), (b"  ", "end of data"), (b"<!--c-->", "end of data"),
                            (b"<r>\n<a>", "Premature end of data in tag a line 2")]:
            parser = etree.XMLParser()
            parser.feed(data)
            with self.assertRaises(etree.XMLSyntaxError) as cm:
                parser.close()
            self.assertIn(words, str(cm.exception), data)
        parser = etree.XMLParser()
        parser.feed(b"<r><a>")
        self.assertRaises(etree.XMLSyntaxError, parser.close)
        parser.feed(b"<ok/>")   # close() ended the broken one
        self.assertEqual(parser.close().tag, "ok")

    def test_recover_keeps_what_it_can(self):
        parser = etree.XMLParser(recover=True)
        parser.feed(b"<r><a>t</b>")
        self.assertEqual(parser.close().tag, "r")


class MemoryTest(unittest.TestCase):

    def test_documents_fed_failed_and_abandoned_are_freed(self):
        def step():
            parser = etree.XMLParser()
            parser.feed(b"<r><a>text</a>")
            parser.feed(b"<b/></r>")
            parser.close()
            try:
                parser.feed(b"<r></x>")
            except etree.XMLSyntaxError:
                pass
            parser.feed(b"<half><of a='document'>")   # dropped with the parser
        growth, reader = heap_growth(step, scaled(2000, 500))
        self.assertLess(growth, GROWTH_LIMIT[reader])


if __name__ == "__main__":
    unittest.main()
