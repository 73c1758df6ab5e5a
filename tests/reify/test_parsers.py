# The default parser and the parse entry points: documents parsed through
# this module get its classes and lose blank text, a replaced default parser
# is used by every later call, and arguments fail as Python functions do.
import unittest

from arbo import etree
import arbo.reify as reify
from support import BytesIO

BLANKS = b"<r>\n  <a>t</a>\n  <b/>\n</r>"


def blank_text_kept(root):
    return root.text is not None and root.text.strip() == ""


class DefaultParserTestCase(unittest.TestCase):

    def tearDown(self):
        reify.set_default_parser()


class Makeparser(DefaultParserTestCase):

    def test_new_parsers_remove_blank_text_unless_told(self):
        for kw, kept in [({}, False), ({"remove_blank_text": True}, False),
                         ({"remove_blank_text": False}, True), ({"remove_blank_text": 0}, True)]:
            root = reify.fromstring(BLANKS, reify.makeparser(**kw))
            self.assertEqual(blank_text_kept(root), kept, kw)

    def test_new_parsers_carry_this_modules_lookup(self):
        parser = reify.makeparser(remove_comments=True)
        self.assertIsInstance(parser, etree.XMLParser)
        root = reify.fromstring("<r><!--c--><a>t</a></r>", parser)
        self.assertEqual([type(e) for e in root.iter()], [reify.ReifiedElement, reify.StringElement])

    def test_each_parser_is_its_own(self):
        self.assertIsNot(reify.makeparser(), reify.makeparser())


class SetDefaultParser(DefaultParserTestCase):

    def test_replaced_default_is_used_until_reset(self):
        reify.set_default_parser(reify.makeparser(remove_blank_text=False))
        self.assertTrue(blank_text_kept(reify.fromstring(BLANKS)))
        self.assertTrue(blank_text_kept(reify.XML(BLANKS)))
        self.assertTrue(blank_text_kept(reify.parse(BytesIO(BLANKS)).getroot()))
        reify.set_default_parser()
        self.assertFalse(blank_text_kept(reify.fromstring(BLANKS)))

    def test_keyword_and_none_reset_too(self):
        for reset in (lambda: reify.set_default_parser(None), lambda: reify.set_default_parser(new_parser=None)):
            reify.set_default_parser(new_parser=reify.makeparser(remove_blank_text=False))
            self.assertTrue(blank_text_kept(reify.fromstring(BLANKS)))
            reset()
            self.assertFalse(blank_text_kept(reify.fromstring(BLANKS)))

    def test_plain_tree_module_parser_gives_its_classes(self):
        reify.set_default_parser(etree.XMLParser())
        self.assertIs(type(reify.fromstring("<r><a/></r>")[0]), etree._Element)

    def test_not_a_parser_is_refused_and_changes_nothing(self):
        reify.set_default_parser(reify.makeparser(remove_blank_text=False))
        for bad in ("parser", etree.ElementClassLookup(), reify.ReifyElementClassLookup()):
            with self.assertRaises(TypeError) as caught:
                reify.set_default_parser(bad)
            self.assertEqual(str(caught.exception), "parser must inherit from arbo.etree.XMLParser")
        self.assertTrue(blank_text_kept(reify.fromstring(BLANKS)))


class ParseFunctions(DefaultParserTestCase):

    def test_fromstring_and_xml_give_this_modules_trees(self):
        for parse in (reify.fromstring, reify.XML):
            root = parse(u"<r><a>t</a><b/></r>")
            self.assertEqual([type(e) for e in root.iter()],
                             [reify.ReifiedElement, reify.StringElement, reify.StringElement])
            self.assertFalse(blank_text_kept(parse(BLANKS)))

    def test_parser_and_base_url_arguments(self):
        keep = reify.makeparser(remove_blank_text=False)
        for root in (reify.fromstring(BLANKS, keep, base_url="http://h/doc.xml"),
                     reify.XML(xml=BLANKS, parser=keep, base_url="http://h/doc.xml"),
                     reify.parse(BytesIO(BLANKS), keep, base_url="http://h/doc.xml").getroot()):
            self.assertTrue(blank_text_kept(root))
            self.assertEqual(root.base, "http://h/doc.xml")
        self.assertIsNone(reify.fromstring("<r/>", None, base_url=None).base)

    def test_parse_reads_files_and_returns_a_tree(self):
        tree = reify.parse(f=BytesIO(b"<r><a>t</a></r>"))
        self.assertIsInstance(tree, etree._ElementTree)
        self.assertIs(type(tree.getroot().a), reify.StringElement)

    def test_parse_errors_propagate(self):
        self.assertRaises(etree.XMLSyntaxError, reify.fromstring, "<r>")
        self.assertRaises(etree.XMLSyntaxError, reify.parse, BytesIO(b"<r>"))


ARGUMENT_ERRORS = [
    # function, args, kwargs, message
    (reify.makeparser, (True,), {}, "makeparser() takes exactly 0 positional arguments (1 given)"),
    (reify.makeparser, (), {1: True}, "makeparser() keywords must be strings"),
    (reify.set_default_parser, (None, None), {},
     "set_default_parser() takes at most 1 positional argument (2 given)"),
    (reify.set_default_parser, (), {"parser": None},
     "set_default_parser() got an unexpected keyword argument 'parser'"),
    (reify.fromstring, ("<r/>", None, None), {}, "fromstring() takes at most 2 positional arguments (3 given)"),
    (reify.fromstring, (), {}, "fromstring() takes at least 1 positional argument (0 given)"),
    (reify.fromstring, (), {"parser": None}, "fromstring() takes at least 1 positional argument (0 given)"),
    (reify.fromstring, ("<r/>",), {"xml": "<r/>"}, "fromstring() got multiple values for keyword argument 'xml'"),
    (reify.XML, ("<r/>", None, None), {}, "XML() takes at most 2 positional arguments (3 given)"),
    (reify.XML, ("<r/>",), {"text": "<r/>"}, "XML() got an unexpected keyword argument 'text'"),
    (reify.parse, ("f", None, None), {}, "parse() takes at most 2 positional arguments (3 given)"),
    (reify.parse, (), {"source": "f"}, "parse() got an unexpected keyword argument 'source'"),
]


RECORDS = ("<catalog>\n" + "".join("  <rec id='%d'>\n    <price>%d.25</price>\n    <name>n%d</name>\n  </rec>\n"
                                   % (i, i, i) for i in range(300)) + "</catalog>")


class Iterparse(DefaultParserTestCase):

    def test_records_are_reified_inside_the_loop(self):
        # Catches records made with the tree module's classes, or classed
        # before their content was parsed (a record proxy made empty).
        total = 0
        for event, rec in reify.iterparse(BytesIO(RECORDS), tag="rec"):
            self.assertIs(type(rec), reify.ReifiedElement)
            self.assertIs(type(rec.price), reify.FloatElement)
            total += rec.price + 1
            self.assertIsNone(rec.text)   # blank text removed, as by this module's parser
            rec.clear()
            # Indexing a reified element reaches its same-named siblings: remove().
            while rec.getprevious() is not None:
                rec.getparent().remove(rec.getprevious())
        self.assertEqual(total, sum(i + 1.25 for i in range(300)))

    def test_parser_choice(self):
        source = lambda: BytesIO(b"<r>\n  <a>1</a>\n</r>")
        # The default parser in force, or one made from parser options.
        reify.set_default_parser(reify.makeparser(remove_blank_text=False))
        it = reify.iterparse(source())
        list(it)
        self.assertTrue(blank_text_kept(it.root))
        reify.set_default_parser()
        for kw, kept in [({}, False), ({"remove_comments": True}, False), ({"remove_blank_text": False}, True),
                         ({"parser": reify.makeparser(remove_blank_text=False)}, True)]:
            it = reify.iterparse(source(), **kw)
            self.assertEqual([type(e) for _, e in it], [reify.IntElement, reify.ReifiedElement], kw)
            self.assertEqual(blank_text_kept(it.root), kept, kw)
        self.assertRaises(TypeError, reify.iterparse, source(), parser=reify.makeparser(), recover=True)

    def test_events_and_tag_pass_through(self):
        got = [(ev, e.tag) for ev, e in reify.iterparse(BytesIO(b"<r><a/><b/></r>"), ("start", "end"), "a")]
        self.assertEqual(got, [("start", "a"), ("end", "a")])
        self.assertRaises(TypeError, reify.iterparse)


class ArgumentErrors(unittest.TestCase):

    def test_messages(self):
        for function, args, kwargs, message in ARGUMENT_ERRORS:
            with self.assertRaises(TypeError) as caught:
                function(*args, **kwargs)
            self.assertEqual(str(caught.exception), message)

    def test_tree_module_errors_propagate(self):
        self.assertRaises(TypeError, reify.makeparser, no_such_option=True)
        self.assertRaises(TypeError, reify.fromstring, "<r/>", "not a parser")


if __name__ == "__main__":
    unittest.main()
