# XMLParser(target=...) and XMLParser.entity: the target sees the events
# xml.etree's parser gives for the same document, whatever the cut between
# feeds; its exceptions come out unchanged and leave the parser usable; it
# cannot re-enter the parse it is called from; undeclared entities take
# their text from XMLParser.entity where the document may declare them in
# a DTD that is not read.
import io
import unittest
from xml.etree import ElementTree as stdlib

from arbo import etree

from support import GROWTH_LIMIT, PY3, heap_growth, scaled


class Recorder(object):
    """Notes every call; adjacent data() calls count as one text."""

    def __init__(self):
        self.events = []

    def _note(self, *event):
        if event[0] == "data" and self.events and self.events[-1][0] == "data":
            self.events[-1] = ("data", self.events[-1][1] + event[1])
        else:
            self.events.append(event)

    def start(self, tag, attrib):
        self._note("start", tag, dict(attrib))

    def end(self, tag):
        self._note("end", tag)

    def data(self, text):
        self._note("data", text)

    def comment(self, text):
        self._note("comment", text)

    def pi(self, target, text):
        self._note("pi", target, text)

    def doctype(self, name, pubid, system):
        self._note("doctype", name, pubid, system)

    def close(self):
        return self.events


DOCS = [
    b"<r/>",
    b"<?xml version='1.0'?>\n<?p d?><!-- c --><r a='1' b=\"&lt;\">t<b>u</b>v<?q?></r><!--after-->",
    b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="v">x</p:a><b xmlns="">y</b></r>',
    u"<r>stra\u00dfe \u20ac \U0001f600<![CDATA[<x>]]></r>".encode("utf-8"),
    b'<!DOCTYPE r PUBLIC "-//X//Y" "r.dtd"><r>&amp;&#65;</r>',
    b"<!DOCTYPE r [<!ENTITY e 'val'>]><r a='&e;'>a&e;b&e;</r>",
    # Entities within entities, met again once libxml2 has expanded them.
    b'<!DOCTYPE r [<!ENTITY a "x"><!ENTITY b "&a;&a;">]><r>&a;&b;&b;</r>',
    b'<!DOCTYPE r [<!ENTITY a "<i/>"><!ENTITY b "&a;&a;">]><r>&a;&b;&b;</r>',
    b'<!DOCTYPE r [<!ENTITY a "x"><!ENTITY b "<c k=\'>&a;\'/><!--<-->&a;">]><r>&a;&b;&b;</r>',
]


def events_of(parser_class, data, size):
    parser = parser_class(target=Recorder())
    for i in range(0, len(data), size):
        parser.feed(data[i:i + size])
    return parser.close()


class EventsTest(unittest.TestCase):

    def test_events_match_xml_etree_whatever_the_cut(self):
        # Catches events lost, doubled or reordered between two feeds, tags
        # not in Clark notation, and attributes or text not decoded.
        for data in DOCS:
            expected = events_of(stdlib.XMLParser, data, len(data))
            for size in (1, 3, len(data)):
                self.assertEqual(events_of(etree.XMLParser, data, size), expected, (data, size))

    def test_entity_with_markup_is_seen_at_every_reference(self):
        # libxml2 parses an entity's content once and copies it afterwards:
        # the copies must reach the target too.
        data = b"<!DOCTYPE r [<!ENTITY e 'x<b k=\"1\">y</b><!--c-->'>]><r>&e;-&e;</r>"
        once = [("start", "b", {"k": "1"}), ("data", "y"), ("end", "b"), ("comment", "c")]
        # 3.x's xml.etree reports a DOCTYPE without an external DTD too; 2.7's does not.
        doctype = [("doctype", "r", None, None)] if PY3 else []
        self.assertEqual(events_of(etree.XMLParser, data, len(data)),
                         doctype + [("start", "r", {}), ("data", "x")] + once +
                         [("data", "-x")] + once + [("end", "r")])

    def test_parser_options_apply_to_the_events(self):
        data = b"<r>\n <!--c--><?p?><a> </a>\n</r>"   # the blank text in <a> is all it has
        parser = etree.XMLParser(target=Recorder(), remove_comments=True, remove_pis=True,
                                 remove_blank_text=True)
        parser.feed(data)
        self.assertEqual(parser.close(), [("start", "r", {}), ("start", "a", {}), ("data", " "), ("end", "a"),
                                          ("end", "r")])

    def test_tree_builder_target_gives_the_parsed_tree(self):
        data = DOCS[2]
        def content(root):
            return [(e.tag, e.text, e.tail, dict(e.attrib)) for e in root.iter()]

        root = etree.fromstring(data, etree.XMLParser(target=etree.TreeBuilder()))
        self.assertEqual(content(root), content(etree.fromstring(data)))

    def test_missing_methods_are_skipped(self):
        class OnlyEnd(object):
            def __init__(self):
                self.ends = []

            def end(self, tag):
                self.ends.append(tag)

        target = OnlyEnd()
        parser = etree.XMLParser(target=target)
        parser.feed(b"<?p?><!--c--><r>t<a/></r>")
        self.assertIsNone(parser.close())
        self.assertEqual(target.ends, ["a", "r"])
        self.assertIs(parser.target, target)


class EntryPointsTest(unittest.TestCase):

    class Closing(object):
        def __init__(self, value):
            self.value = value

        def start(self, tag, attrib):
            pass

        def close(self):
            return self.value

    def test_fromstring_and_parse_return_what_close_returns(self):
        sources = [lambda d: d, lambda d: io.BytesIO(d), lambda d: io.StringIO(d.decode("ascii"))]
        self.assertEqual(etree.fromstring(b"<r/>", etree.XMLParser(target=self.Closing(42))), 42)
        element = etree.Element("made")
        for source in sources[1:]:
            tree = etree.parse(source(b"<r/>"), etree.XMLParser(target=self.Closing(element)))
            self.assertIs(tree.getroot(), element)

    def test_parse_needs_an_element_from_close(self):
        with self.assertRaises(TypeError):
            etree.parse(io.BytesIO(b"<r/>"), etree.XMLParser(target=self.Closing(42)))

    def test_fromstring_continues_a_fed_document(self):
        # As in xml.etree, fromstring() with a parser is feed() and close().
        parser = etree.XMLParser(target=Recorder())
        parser.feed(b"<r>a")
        self.assertEqual(etree.fromstring(b"b</r>", parser),
                         [("start", "r", {}), ("data", "ab"), ("end", "r")])


class Failing(Recorder):
    class Stop(Exception):
        pass

    def __init__(self, fail_at):
        Recorder.__init__(self)
        self.fail_at = fail_at

    def start(self, tag, attrib):
        if tag == self.fail_at:
            raise self.Stop(tag)
        Recorder.start(self, tag, attrib)


class ErrorsTest(unittest.TestCase):

    def test_target_exception_propagates_and_parser_starts_afresh(self):
        target = Failing("bad")
        parser = etree.XMLParser(target=target)
        with self.assertRaises(Failing.Stop) as cm:
            parser.feed(b"<r><a/><bad/><b/>")
        self.assertEqual(cm.exception.args, ("bad",))
        self.assertEqual(target.events, [("start", "r", {}), ("start", "a", {}), ("end", "a")])
        target.events = []
        parser.feed(b"<s/>")
        self.assertEqual(parser.close(), [("start", "s", {}), ("end", "s")])

    def test_exception_in_close_path_and_in_fromstring(self):
        for call in (lambda p: etree.fromstring(b"<r><bad/></r>", p),
                     lambda p: (p.feed(b"<r>"), p.feed(b"<bad/></r>"), p.close())):
            target = Failing("bad")
            parser = etree.XMLParser(target=target)
            self.assertRaises(Failing.Stop, call, parser)
            target.events = []
            self.assertEqual(etree.fromstring(b"<ok/>", parser), [("start", "ok", {}), ("end", "ok")])

    def test_syntax_error_after_the_events_before_it(self):
        target = Recorder()
        parser = etree.XMLParser(target=target)
        with self.assertRaises(etree.XMLSyntaxError):
            parser.feed(b"<r><a/></b>")
        self.assertEqual(target.events, [("start", "r", {}), ("start", "a", {}), ("end", "a")])

    def test_target_cannot_reenter_its_parser(self):
        # A feed() or close() from inside the target would free the parse
        # that is calling it.
        class Reentering(Recorder):
            def start(self, tag, attrib):
                for call in (lambda: self.parser.feed(b"<x/>"), self.parser.close):
                    try:
                        call()
                    except ValueError as e:
                        self.errors.append(str(e))

        target = Reentering()
        target.errors = []
        target.parser = parser = etree.XMLParser(target=target)
        parser.feed(b"<r/>")
        self.assertEqual(parser.close(), [("end", "r")])
        self.assertEqual(len(target.errors), 2)

    def test_method_lookup_errors(self):
        class Raising(object):
            def __init__(self, name, error):
                self.name, self.error = name, error

            def __getattr__(self, name):
                if name == self.name:
                    raise self.error(name)
                return lambda *args: None

        for name in ("start", "end", "data", "comment", "pi", "doctype", "close"):
            self.assertRaises(KeyError, etree.XMLParser, target=Raising(name, KeyError))
            parser = etree.XMLParser(target=Raising(name, AttributeError))
            parser.feed(b"<!DOCTYPE r><?p?><!--c--><r>t</r>")
            self.assertIsNone(parser.close())


class EntityTest(unittest.TestCase):
    UNREAD_DTD = b'<!DOCTYPE r SYSTEM "r.dtd"><r a="1">x&q;y&amp;</r>'

    def parser(self, **entities):
        parser = etree.XMLParser()
        parser.entity.update(entities)
        return parser

    def test_undeclared_entity_takes_its_text(self):
        for text in (u"\u2019", "a<b>&amp;"):   # markup in the text stays text
            root = etree.fromstring(self.UNREAD_DTD, self.parser(q=text))
            self.assertEqual((root.text, len(root)), (u"x%sy&" % text, 0))
            parser = self.parser(q=text)
            for i in range(len(self.UNREAD_DTD)):
                parser.feed(self.UNREAD_DTD[i:i + 1])
            self.assertEqual(parser.close().text, u"x%sy&" % text)

    def test_declared_and_unknown_entities_are_left_alone(self):
        declared = b"<!DOCTYPE r [<!ENTITY q 'own'>]><r>&q;</r>"
        self.assertEqual(etree.fromstring(declared, self.parser(q="other")).text, "own")
        root = etree.fromstring(self.UNREAD_DTD, self.parser(other="z"))
        self.assertEqual([type(c) for c in root], [etree._Entity])
        # Without a DTD an undeclared entity is an error, as in xml.etree.
        self.assertRaises(etree.XMLSyntaxError, etree.fromstring, b"<r>&q;</r>", self.parser(q="z"))

    def test_entity_changes_between_feeds_apply(self):
        parser = etree.XMLParser(target=Recorder())
        parser.feed(b'<!DOCTYPE r SYSTEM "r.dtd"><r>')
        parser.entity["q"] = "late"
        parser.feed(b"&q;</r>")
        self.assertEqual(parser.close(), [("doctype", "r", None, "r.dtd"), ("start", "r", {}),
                                          ("data", "late"), ("end", "r")])

    def test_entity_values_must_be_strings(self):
        parser = self.parser(q=5)
        self.assertRaises(TypeError, etree.fromstring, self.UNREAD_DTD, parser)
        self.assertRaises(TypeError, parser.feed, b"<r/>")
        del parser.entity["q"]
        parser.feed(b"<r/>")
        self.assertEqual(parser.close().tag, "r")


class MemoryTest(unittest.TestCase):

    def test_target_parses_and_failures_leave_nothing_behind(self):
        data = DOCS[1] + b"<extra/>"

        def step():
            target = Recorder()
            parser = etree.XMLParser(target=target)
            target.parser = parser   # a cycle only the collector can free
            parser.entity["q"] = "z"
            parser.feed(DOCS[5])
            parser.close()
            try:
                parser.feed(data)
            except etree.XMLSyntaxError:
                pass
            try:
                etree.fromstring(b"<r><bad/></r>", etree.XMLParser(target=Failing("bad")))
            except Failing.Stop:
                pass

        growth, reader = heap_growth(step, scaled(2000, 300))
        self.assertLess(growth, GROWTH_LIMIT[reader])


if __name__ == "__main__":
    unittest.main()
