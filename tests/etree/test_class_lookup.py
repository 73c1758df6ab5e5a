# Element class lookups: a parser's lookup decides the class of every proxy
# made for its documents, whenever it is made, and ElementBase subclasses
# get _init() once per new proxy.  The C-level lookups and the C-level
# element class come from _capi_test, the test-only binding extension.
import copy
import gc
import unittest

from arbo import etree
import _capi_test as capi

DOC = '<r xmlns:x="urn:x"><a k="1">t<b/></a><x:c/><!--note--><a/></r>'


class Counted(etree.ElementBase):
    """Counts _init() calls and remembers what the proxy looked like then."""
    inits = 0
    seen = []

    def _init(self):
        Counted.inits += 1
        Counted.seen.append((self.tag, self.text, dict(self.attrib)))


class Other(etree.ElementBase):
    pass


def parser_with(lookup):
    parser = etree.XMLParser()
    parser.set_element_class_lookup(lookup)
    return parser


def elements(root):
    return [e for e in root.iter() if e.tag is not etree.Comment]


class LookupTestCase(unittest.TestCase):

    def setUp(self):
        Counted.inits = 0
        Counted.seen = []
        self.lookup = capi.CountingLookup(Counted)
        self.parser = parser_with(self.lookup)


class EveryProxyGetsTheClass(LookupTestCase):

    def test_elements_reached_by_navigation(self):
        root = etree.fromstring(DOC, self.parser)
        reached = [root, root[0], root[0][0], root[-1], root.find("a/b"), root.find("{urn:x}c"),
                   root[0][0].getparent(), root[0].getnext(), root[1].getprevious(),
                   root.getroottree().getroot()]
        reached += root.findall(".//a") + list(root.iterchildren("a")) + elements(root)
        for e in reached:
            self.assertIs(type(e), Counted, e.tag)
        self.assertIs(type(root[2]), etree._Comment)

    def test_elements_created_under_them(self):
        root = etree.fromstring(DOC, self.parser)
        made = [etree.SubElement(root, "n"), etree.SubElement(root[0][0], "{urn:y}m", k="v"),
                root.makeelement("m"), root[0].makeelement("m").makeelement("deeper")]
        for e in made:
            self.assertIs(type(e), Counted, e.tag)
        for copied in [copy.deepcopy(root), copy.copy(root[0]), copy.deepcopy(made[1])]:
            for e in elements(copied):
                self.assertIs(type(e), Counted, e.tag)

    def test_elements_of_other_documents_keep_default_classes(self):
        self.assertIs(type(etree.Element("x")), etree._Element)
        self.assertIs(type(etree.fromstring(DOC)[0]), etree._Element)
        self.assertEqual(self.lookup.calls, 0)

    def test_moved_element_follows_its_new_document_once_remade(self):
        root = etree.fromstring(DOC, self.parser)
        other = etree.fromstring("<o/>")
        moved = root[0]
        other.append(moved)
        self.assertIs(type(moved), Counted)   # a proxy keeps its class
        del moved
        gc.collect()
        self.assertIs(type(other[0]), etree._Element)
        self.assertIs(type(other[0][0]), etree._Element)

    def test_lookup_and_init_see_the_finished_node(self):
        # Classes may depend on attributes and text: new nodes are complete first.
        self.lookup = capi.CountingLookup(Counted, record=True)
        self.parser = parser_with(self.lookup)
        root = etree.fromstring("<r/>", self.parser)
        etree.SubElement(root, "{urn:y}s", {"k": "v"})
        capi.make_sub_element(root, "m", "text", None, {"j": "w"}, None)
        capi.make_element("e", None, self.parser, "t2", None, {"i": "u"}, None)
        capi.make_element("d", root, None, "t3", None, None, None)
        self.assertEqual(self.lookup.seen, [
            ("r", None, []),
            ("{urn:y}s", None, [("k", "v")]),
            ("m", "text", [("j", "w")]),
            ("e", "t2", [("i", "u")]),
            ("d", "t3", []),
        ])
        self.assertEqual(Counted.seen, [(tag, text, dict(attrs)) for tag, text, attrs in self.lookup.seen])


class InitOncePerProxy(LookupTestCase):

    def test_init_runs_once_for_each_new_proxy(self):
        root = etree.fromstring("<r><a/><b/><c/></r>", self.parser)
        self.assertEqual(Counted.inits, 1)
        a = root[0]
        self.assertIs(root[0], a)
        self.assertEqual(Counted.inits, 2)
        children = list(root)          # a is alive: only b and c are new
        self.assertEqual(Counted.inits, 4)
        list(root.iter())
        root.find("b")
        self.assertEqual(Counted.inits, 4)
        self.assertEqual(self.lookup.calls, 4)
        del a, children

    def test_proxy_made_again_asks_the_lookup_again(self):
        root = etree.fromstring("<r><a/></r>", self.parser)
        a = root[0]
        calls, inits = self.lookup.calls, Counted.inits
        del a
        gc.collect()
        a = root[0]
        self.assertEqual((self.lookup.calls, Counted.inits), (calls + 1, inits + 1))
        # ... and follows the lookup in force at that moment.
        self.parser.set_element_class_lookup(capi.CountingLookup(Other))
        del a
        gc.collect()
        self.assertIs(type(root[0]), Other)
        self.assertIs(type(root), Counted)

    def test_no_argument_restores_the_default_classes(self):
        root = etree.fromstring(DOC, self.parser)
        for reset in [lambda: self.parser.set_element_class_lookup(),
                      lambda: self.parser.set_element_class_lookup(None)]:
            self.parser.set_element_class_lookup(self.lookup)
            reset()
            self.assertIs(type(etree.fromstring(DOC, self.parser)), etree._Element)
            self.assertIs(type(root[0]), etree._Element)   # a new proxy of an older document
        self.assertRaises(TypeError, self.parser.set_element_class_lookup, 5)

    def test_fallback_lookup_on_a_parser(self):
        fallback = etree.FallbackElementClassLookup(self.lookup)
        parser = parser_with(fallback)
        self.assertIs(type(etree.fromstring("<r/>", parser)), Counted)
        fallback.set_fallback(capi.CountingLookup(Other))
        self.assertIs(type(etree.fromstring("<r/>", parser)), Other)
        fallback.set_fallback(None)
        self.assertIs(type(etree.fromstring("<r/>", parser)), etree._Element)


class BadInit(etree.ElementBase):
    def _init(self):
        raise ValueError("no init")


class KeepingBadInit(etree.ElementBase):
    kept = []

    def _init(self):
        KeepingBadInit.kept.append(self)
        raise ValueError("kept, then failed")


class FailingLookups(LookupTestCase):

    def test_non_class_answer_fails_the_parse(self):
        for answer in [5, None, dict, etree._Document, etree.XMLParser]:
            parser = parser_with(capi.CountingLookup(answer))
            self.assertRaises(TypeError, etree.fromstring, DOC, parser)

    def test_any_element_class_is_accepted(self):
        for answer in [etree._Element, etree.ElementBase, Counted, capi.FieldElement]:
            parser = parser_with(capi.CountingLookup(answer))
            self.assertIs(type(etree.fromstring(DOC, parser)), answer)

    def test_raising_lookup_passes_its_exception_on(self):
        parser = parser_with(capi.RaisingLookup(KeyError("boom")))
        with self.assertRaises(KeyError) as ctx:
            etree.fromstring(DOC, parser)
        self.assertEqual(ctx.exception.args, ("boom",))

    def test_failing_init_fails_the_parse(self):
        self.assertRaises(ValueError, etree.fromstring, DOC, parser_with(capi.CountingLookup(BadInit)))

    def failing_lookups(self):
        return [capi.CountingLookup(5), capi.RaisingLookup(KeyError("boom")), capi.CountingLookup(BadInit)]

    def test_failed_navigation_leaves_the_tree_intact(self):
        root = etree.fromstring(DOC, self.parser)
        before = etree.tostring(root)
        for bad in self.failing_lookups():
            self.parser.set_element_class_lookup(bad)
            for reach in [lambda: root[0], lambda: root.find("a"), lambda: list(root.iter()),
                          lambda: capi.find_child_backwards(root, 0), lambda: capi.element_factory(root, 1)]:
                self.assertRaises((TypeError, KeyError, ValueError), reach)
            self.assertEqual(etree.tostring(root), before)
        self.parser.set_element_class_lookup(self.lookup)
        self.assertIs(type(root[0]), Counted)
        self.assertEqual(etree.tostring(root), before)

    def test_failed_creation_adds_no_child(self):
        root = etree.fromstring(DOC, self.parser)
        before = etree.tostring(root)
        for bad in self.failing_lookups():
            self.parser.set_element_class_lookup(bad)
            makers = [lambda: etree.SubElement(root, "n"), lambda: etree.SubElement(root[0][0], "n"),
                      lambda: root.makeelement("n"),
                      lambda: capi.make_sub_element(root, "n", "t", "tail", {"k": "v"}, None),
                      lambda: capi.make_element("n", root, None, None, None, None, None)]
            for i, make in enumerate(makers):
                self.assertRaises((TypeError, KeyError, ValueError), make)
                self.assertEqual(etree.tostring(root), before, "answer %r, maker %d" % (bad.answer, i))

    def test_failed_copy_leaves_the_source_intact(self):
        root = etree.fromstring(DOC, self.parser)
        before = etree.tostring(root)
        self.parser.set_element_class_lookup(capi.CountingLookup(5))
        self.assertRaises(TypeError, copy.deepcopy, root)
        self.assertRaises(TypeError, capi.deepcopy_node_to_document, root, root)
        self.assertEqual(etree.tostring(root), before)

    def test_init_that_keeps_its_proxy_then_fails(self):
        KeepingBadInit.kept = []
        self.assertRaises(ValueError, etree.fromstring, "<r><a/></r>",
                          parser_with(capi.CountingLookup(KeepingBadInit)))
        root = etree.fromstring("<r><a/></r>", self.parser)
        self.parser.set_element_class_lookup(capi.CountingLookup(KeepingBadInit))
        self.assertRaises(ValueError, etree.SubElement, root, "n")
        self.assertRaises(ValueError, capi.make_sub_element, root, "m", None, None, None, None)
        gc.collect()
        # The proxies _init kept stay usable; the failed calls added no child.
        self.assertEqual([e.tag for e in KeepingBadInit.kept], ["r", "n", "m"])
        self.assertEqual(etree.tostring(root), b"<r><a/></r>")
        for e in KeepingBadInit.kept:
            e.set("k", "v")
            self.assertTrue(etree.tostring(e).startswith(('<%s k="v"' % e.tag).encode("ascii")), e.tag)
        KeepingBadInit.kept = []
        gc.collect()
        self.assertEqual(etree.tostring(root), b"<r><a/></r>")


class FieldElementClass(unittest.TestCase):
    """A C-level ElementBase subclass with a field of its own."""

    def setUp(self):
        self.parser = parser_with(capi.CountingLookup(capi.FieldElement))

    def test_instances_carry_their_field(self):
        root = etree.fromstring('<r xmlns:x="urn:x"><a>t</a><x:b/></r>', self.parser)
        self.assertEqual([(type(e), e.value) for e in root.iter()],
                         [(capi.FieldElement, "r"), (capi.FieldElement, "a"), (capi.FieldElement, "{urn:x}b")])
        sub = etree.SubElement(root[0], "s")
        self.assertEqual((type(sub), sub.value, root[0].text, len(root[0])), (capi.FieldElement, "s", "t", 1))
        self.assertEqual(copy.deepcopy(root)[1].value, "{urn:x}b")

    def test_instances_are_freed(self):
        def churn():
            root = etree.fromstring("<r><a><b/></a><c/></r>", self.parser)
            for e in list(root.iter()):
                etree.SubElement(e, "n").value
            copy.deepcopy(root[0])
            root.makeelement("m")
            root.remove(root[1])

        def documents():
            return sum(1 for o in gc.get_objects() if type(o) is etree._Document)

        churn()
        gc.collect()
        alive, inits = capi.field_element_stats()
        docs = documents()
        churn()
        per_churn = capi.field_element_stats()[1] - inits
        for _ in range(199):
            churn()
        gc.collect()
        self.assertEqual(capi.field_element_stats(), (alive, inits + 200 * per_churn))
        self.assertEqual(documents(), docs)


if __name__ == "__main__":
    unittest.main()
