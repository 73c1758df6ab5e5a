# Parsing: where a syntax error is reported, which inputs are refused,
# the parser options, and the kinds of source parse() reads (file name,
# open file, file-like objects) with the base URL each gives.
import io
import os
import shutil
import tempfile
import unittest

import xml.etree.cElementTree as cET

from arbo import etree
from support import BytesIO, CBytesIO, TextIO, text_type

# (document, line of the error, text the message names)
MALFORMED = [
    (b"<root>\n  <a>\n    <b></c>\n  </a>\n</root>", 3, "mismatch"),
    (b"<r>\n<a>\n", 3, "end of data"),
    (b"<r>\n<a x=1/>\n</r>", 2, "AttValue"),
    (b"<r>\n&nope;</r>", 2, "nope"),
    (b"<r/>\n<r/>", 2, "Extra content"),
    (b"", 1, "empty"),
    (b"  \n ", 2, "Start tag expected"),
    (b"<r>\x00</r>", 1, ""),
    (b"<r>\xff</r>", 1, "UTF-8"),
    (b'<r a="1" a="2"/>', 1, "redefined"),
    (b"<r>\n <a>&#0;</a></r>", 2, "CharRef"),
    (b"<?xml version='1.0'?>\n<!-- c -->\n<r", 3, "Start Tag"),
    (b"<r><a></r>", 1, "mismatch"),
    (b"<r>\n<!-- a -- b -->\n</r>", 2, "hyphen"),
    (b"<?xml version='1.0' encoding='no-such-encoding'?><r/>", 1, ""),
    # libxml2 ends its input at a NUL: what follows the root was dropped.
    (b"<a/>\x00junk<<<", 1, "0x0"),
    (b"<a/>\n\n  \x00", 3, "0x0"),
    (b"<a>" + b"x" * 70000 + b"</a>\n\x00<b/>", 2, "0x0"),
]

# Not namespace-well-formed: xml.etree refuses these, and a tag read back
# as "p:r" would not be a Clark name.
UNBOUND_PREFIXES = [
    b"<p:r/>",
    b'<r xmlns:p="urn:p"><p:a/><q:b/></r>',
    b"<r q:a='1'/>",
]


class SyntaxErrorTest(unittest.TestCase):

    def test_malformed_documents_report_where(self):
        # Catches errors swallowed (a partial tree returned), the wrong
        # exception type, or a position that does not point at the fault.
        for data, line, words in MALFORMED:
            with self.assertRaises(etree.XMLSyntaxError) as cm:
                etree.fromstring(data)
            e = cm.exception
            self.assertIsInstance(e, SyntaxError)
            self.assertEqual(e.lineno, line, repr(data))
            self.assertEqual(e.position, (e.lineno, e.offset), repr(data))
            lines = data.split(b"\n")
            line_length = len(lines[line - 1]) if line <= len(lines) else 0
            self.assertTrue(1 <= e.offset <= line_length + 1,
                            "%r: column %d" % (data, e.offset))
            self.assertIn(words, str(e), repr(data))
            self.assertIn(words, e.msg, repr(data))

    def test_the_oracle_refuses_them_too(self):
        # Keeps the table honest: each sample is malformed for xml.etree.
        for data, _, _ in MALFORMED + [(d, 0, "") for d in UNBOUND_PREFIXES]:
            self.assertRaises((SyntaxError, LookupError), cET.fromstring, data)

    def test_nul_after_the_root_in_every_entry_point(self):
        # Catches a NUL taken for the end of the input: the document was
        # truncated silently, whatever its encoding or entry point.
        from arbo import reify
        samples = [b"<a/>\x00junk<<<", u"<a/>\x00", u"<a/>\n\x00x".encode("utf-16"),
                   u"<?xml version='1.0' encoding='iso-8859-1'?><a>\xe9</a>\x00".encode("latin-1")]
        directory = tempfile.mkdtemp()
        try:
            for data in samples:
                name = os.path.join(directory, "doc.xml")
                with open(name, "wb") as f:
                    f.write(data.encode("utf-8") if isinstance(data, text_type) else data)
                def fed(d):
                    parser = etree.XMLParser()
                    parser.feed(d)
                    return parser.close()
                def opened(d):   # a file object of the sample's kind: text is read as text
                    return TextIO(d) if isinstance(d, text_type) else BytesIO(d)
                for parse in (etree.fromstring, reify.fromstring, fed,
                              lambda d: list(etree.iterparse(opened(d))),
                              lambda d: etree.parse(opened(d)), lambda d: etree.parse(name)):
                    with self.assertRaises(etree.XMLSyntaxError) as cm:
                        parse(data)
                    self.assertTrue(cm.exception.position[0] >= 1, repr(data))
        finally:
            shutil.rmtree(directory)
        # Trailing blanks and comments after the root are no such stop.
        for data in (b"<a/>\n  \n", b"<a/><!--c-->\n", u"<a/>\n".encode("utf-16")):
            self.assertEqual(etree.fromstring(data).tag, "a")

    def test_unbound_prefixes_are_refused(self):
        # Catches a parse that accepts an undeclared prefix and hands out
        # "p:r" as a tag.
        for data in UNBOUND_PREFIXES:
            self.assertRaises(etree.XMLSyntaxError, etree.fromstring, data)

    def test_error_names_the_file(self):
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            etree.fromstring(b"<r>", base_url="http://example.org/doc.xml")
        self.assertEqual(cm.exception.filename, "http://example.org/doc.xml")

    def test_a_failed_parse_leaves_no_state_behind(self):
        # Catches error state (a stale message, a half-made document)
        # carried over into the next parse.
        for data, _, _ in MALFORMED:
            self.assertRaises(etree.XMLSyntaxError, etree.fromstring, data)
            self.assertEqual(etree.tostring(etree.fromstring(b"<ok>1</ok>")), b"<ok>1</ok>")

    def test_recover_returns_a_tree(self):
        root = etree.fromstring(b"<r><a></r>", etree.XMLParser(recover=True))
        self.assertEqual(root.tag, "r")
        self.assertEqual(root[0].tag, "a")


class InputTypesTest(unittest.TestCase):

    def test_unicode_input(self):
        self.assertEqual(etree.fromstring(u"<r>\u00e9\u4e2d</r>").text, u"\u00e9\u4e2d")
        self.assertEqual(etree.fromstring(u"<?xml version='1.0'?><r>\u00e9</r>").text, u"\u00e9")
        self.assertEqual(etree.XML(u"<r a='\u00e9'/>").get("a"), u"\u00e9")

    def test_unicode_with_an_encoding_declaration_is_refused(self):
        # Catches the declared encoding being applied to text that is
        # already decoded (mojibake) instead of refusing it.
        for decl in (u"<?xml version='1.0' encoding='latin-1'?>",
                     u'<?xml version="1.0" encoding="UTF-8"?>',
                     u"\n <?xml version='1.0' standalone='yes' encoding='utf-8'?>"):
            self.assertRaises(ValueError, etree.fromstring, decl + u"<r>\u00e9</r>")

    def test_bytes_follow_their_declaration(self):
        self.assertEqual(etree.fromstring(b"<?xml version='1.0' encoding='latin-1'?><r>\xe9</r>").text,
                         u"\xe9")
        data = u"<?xml version='1.0' encoding='utf-16'?><r>\u4e2d</r>".encode("utf-16")
        self.assertEqual(etree.fromstring(data).text, u"\u4e2d")

    def test_parser_encoding_overrides(self):
        parser = etree.XMLParser(encoding="latin-1")
        self.assertEqual(etree.fromstring(b"<r>\xe9</r>", parser).text, u"\xe9")
        self.assertRaises(LookupError, etree.XMLParser, encoding="no-such-encoding")

    def test_wrong_argument_types(self):
        for bad in (1, None, [b"<r/>"], object()):
            self.assertRaises(TypeError, etree.fromstring, bad)
            self.assertRaises(TypeError, etree.XML, bad)
        self.assertRaises(TypeError, etree.parse, 1)
        self.assertRaises(TypeError, etree.fromstring, b"<r/>", parser="not a parser")
        self.assertRaises(TypeError, etree.XMLParser, True)   # keyword arguments only


class ParserOptionsTest(unittest.TestCase):

    def test_blank_text(self):
        data = b"<r>\n  <a>  </a>\n  <b> x <c/> </b>\n</r>"
        self.assertEqual(etree.tostring(etree.fromstring(data)), data)
        parser = etree.XMLParser(remove_blank_text=True)
        self.assertEqual(etree.tostring(etree.fromstring(data, parser)),
                         b"<r><a>  </a><b> x <c/> </b></r>")

    def test_comments_and_pis(self):
        data = b"<!--top--><?top x?><r><!--c--><a/><?p x?></r>"
        root = etree.fromstring(data)
        self.assertEqual(len(root), 3)
        self.assertIs(root.getprevious().tag, etree.PI)
        both = etree.XMLParser(remove_comments=True, remove_pis=True)
        root = etree.fromstring(data, both)
        self.assertEqual(etree.tostring(root), b"<r><a/></r>")
        self.assertIsNone(root.getprevious())
        root = etree.fromstring(data, etree.XMLParser(remove_comments=True))
        self.assertEqual(etree.tostring(root), b"<r><a/><?p x?></r>")
        root = etree.fromstring(data, etree.XMLParser(remove_pis=True))
        self.assertEqual(etree.tostring(root), b"<r><!--c--><a/></r>")

    def test_cdata(self):
        data = b"<r><![CDATA[<x>&]]>y<a><![CDATA[z]]></a></r>"
        root = etree.fromstring(data)
        self.assertEqual((root.text, root[0].text), ("<x>&y", "z"))
        self.assertEqual(etree.tostring(root), b"<r>&lt;x&gt;&amp;y<a>z</a></r>")
        root = etree.fromstring(data, etree.XMLParser(strip_cdata=False))
        self.assertEqual((root.text, root[0].text), ("<x>&y", "z"))
        self.assertEqual(etree.tostring(root), data)

    def test_internal_entities(self):
        # Substituted by default, as xml.etree does; kept as references
        # when asked.
        data = b'<!DOCTYPE r [<!ENTITY e "val">]><r>a&e;b</r>'
        root = etree.fromstring(data)
        self.assertEqual((root.text, len(root)), ("avalb", 0))
        root = etree.fromstring(data, etree.XMLParser(resolve_entities=False))
        self.assertEqual((root.text, len(root)), ("a", 1))
        self.assertIs(root[0].tag, etree.Entity)
        self.assertEqual((root[0].text, root[0].name, root[0].tail), ("&e;", "e", "b"))
        self.assertEqual(list(root.itertext()), ["a", "b"])
        self.assertEqual(etree.tostring(root), b"<r>a&e;b</r>")
        root = etree.fromstring(data, etree.XMLParser(resolve_entities=True))
        self.assertEqual((root.text, len(root)), ("avalb", 0))

    def test_ns_clean(self):
        data = b"<r xmlns:a='urn:a'><b xmlns:a='urn:a'><a:c/></b></r>"
        self.assertIn(b'<b xmlns:a="urn:a">', etree.tostring(etree.fromstring(data)))
        root = etree.fromstring(data, etree.XMLParser(ns_clean=True))
        self.assertEqual(etree.tostring(root), b'<r xmlns:a="urn:a"><b><a:c/></b></r>')
        self.assertEqual(root[0][0].tag, "{urn:a}c")

    def test_sourceline(self):
        root = etree.fromstring(b"<r>\n\n  <a>\n<b/></a>\n  <!--c-->\n</r>")
        self.assertEqual([(e.sourceline) for e in root.iter()], [1, 3, 4, 5])
        self.assertIsNone(etree.Element("x").sourceline)


class SourcesTest(unittest.TestCase):

    DATA = b"<r><a>\xc3\xa9</a></r>"

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, "doc.xml")
        with open(self.path, "wb") as f:
            f.write(self.DATA)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self, tree, base):
        self.assertIsInstance(tree, etree._ElementTree)
        root = tree.getroot()
        self.assertEqual(root[0].text, u"\xe9")
        self.assertEqual(root.base, base)

    def test_parse_from_each_kind_of_source(self):
        # Catches a source kind that is read wrongly, or whose name is not
        # taken as the base URL.
        self.check(etree.parse(self.path), self.path)
        self.check(etree.parse(text_type(self.path)), self.path)
        with open(self.path, "rb") as f:
            self.check(etree.parse(f), self.path)
        with io.open(self.path, "rb") as f:
            self.check(etree.parse(f), self.path)
        self.check(etree.parse(BytesIO(self.DATA)), None)
        self.check(etree.parse(CBytesIO(self.DATA)), None)
        self.check(etree.parse(io.BytesIO(self.DATA)), None)
        self.check(etree.parse(io.StringIO(self.DATA.decode("utf-8"))), None)
        self.check(etree.parse(BytesIO(self.DATA), base_url="http://x/y"), "http://x/y")

    def test_parse_into_an_element_tree(self):
        tree = etree.ElementTree(file=self.path)
        self.check(tree, self.path)
        tree = etree.ElementTree()
        root = tree.parse(BytesIO(self.DATA))
        self.assertIs(root, tree.getroot())
        self.assertEqual(root.tag, "r")

    def test_fromstring_base_url(self):
        root = etree.fromstring(self.DATA, base_url="http://example.org/a.xml")
        self.assertEqual(root.base, "http://example.org/a.xml")
        self.assertEqual(root[0].base, "http://example.org/a.xml")
        self.assertIsNone(etree.fromstring(self.DATA).base)

    def test_parse_errors_from_sources(self):
        self.assertRaises(IOError, etree.parse, os.path.join(self.dir, "missing.xml"))
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            etree.parse(BytesIO(b"<r>\n<a></r>"))
        self.assertEqual(cm.exception.lineno, 2)

        class Broken(object):
            def read(self, *args):
                raise RuntimeError("read failed")
        self.assertRaises(RuntimeError, etree.parse, Broken())

        class Wrong(object):
            def read(self, *args):
                return 42
        self.assertRaises(TypeError, etree.parse, Wrong())


if __name__ == "__main__":
    unittest.main()
