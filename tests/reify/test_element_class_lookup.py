# The element class lookup: every proxy of a document parsed through this
# module gets the class that structure, xsi:nil, the Python-type attribute,
# xsi:type, the text and the element's place give, whenever and in whatever
# order it is made.
import gc
import time
import unittest

from arbo import etree
import arbo.reify as reify
from arbo.reify import BoolElement, FloatElement, IntElement, NoneElement, ReifiedElement, StringElement

from support import NSDECLS, PYTYPE_NS, SANITIZED, XSI_NS
from support import string_types, text_type

R, S, N = ReifiedElement, StringElement, NoneElement
I, F, B = IntElement, FloatElement, BoolElement


class Tree(ReifiedElement):
    pass


class Empty(StringElement):
    pass


# One document per rule; each element's local name is its label.  "T" and
# "E" stand for the lookup's tree_class and empty_data_class.
DOCUMENTS = [
    # structure wins over annotations; comments and PIs count as children
    ('<root %s><parent xsi:nil="true" py:pytype="str"><x>1</x></parent>'
     '<withcomment><!--c--></withcomment><withpi><?p d?></withpi></root>' % NSDECLS,
     {"root": "T", "parent": "T", "x": I, "withcomment": "T", "withpi": "T"}),
    # xsi:nil must be exactly "true"
    ('<root %s><nil xsi:nil="true">text</nil><one xsi:nil="1"/><upper xsi:nil="True"/>'
     '<other xmlns:i="%s"><nil2 i:nil="true"/></other></root>' % (NSDECLS, "http://www.w3.org/2001/XMLSchema-instance"),
     {"root": "T", "nil": N, "one": "E", "upper": "E", "other": "T", "nil2": N}),
    # the Python-type attribute: TREE makes a leaf structural; an unknown name falls through
    ('<root %s><tree py:pytype="TREE"/><treetext py:pytype="TREE">5</treetext>'
     '<unknown py:pytype="nosuchtype">5</unknown><lower py:pytype="tree"/>'
     '<unqualified pytype="TREE"/></root>' % NSDECLS,
     {"root": "T", "tree": "T", "treetext": "T", "unknown": I, "lower": "E", "unqualified": "E"}),
    # xsi:type maps a registered datatype behind any prefix; an unknown one falls through to the text
    ('<root %s><int xsi:type="xsd:int">abc</int><bare xsi:type="boolean"/><other xsi:type="xsd:nosuch">5</other>'
     '<othertext xsi:type="nosuch">abc</othertext><pytype py:pytype="float" xsi:type="int">x</pytype></root>'
     % NSDECLS,
     {"root": "T", "int": I, "bare": B, "other": I, "othertext": "E", "pytype": F}),
    # without annotations: a root is structural, a leaf is guessed from its text, else data
    ('<root><empty/><text>abc</text><spaces>  </spaces><int> -5 </int><float>5.0</float><bool>true</bool>'
     '<one>1</one></root>',
     {"root": "T", "empty": "E", "text": "E", "spaces": "E", "int": I, "float": F, "bool": B, "one": I}),
    ('<lonely/>', {"lonely": "T"}),
    ('<lonely>text</lonely>', {"lonely": "T"}),
]


def parser_for(lookup):
    parser = reify.makeparser()
    parser.set_element_class_lookup(lookup)
    return parser


LOOKUPS = [
    # lookup, what "T" and "E" mean with it
    (None, {"T": R, "E": S}),
    (reify.ReifyElementClassLookup(Tree, Empty), {"T": Tree, "E": Empty}),
    (reify.ReifyElementClassLookup(empty_data_class=Empty, tree_class=Tree), {"T": Tree, "E": Empty}),
]


def in_document_order(root):
    return list(root.iter())


def labels_of(root):
    """The tags in document order; the proxies made for them die again."""
    tags = [e.tag for e in root.iter() if isinstance(e.tag, string_types)]
    gc.collect()
    return tags


def last_first(root):
    # Each element found by its tag, the last in document order first: a
    # child's proxy is made before its parent's.
    return [next(root.iter(tag)) for tag in reversed(labels_of(root))]


def by_paths_backwards(root):
    # Each element reached by indexing down from the root, the last first.
    paths = []
    for e in root.iter():
        path = []
        while e.getparent() is not None:
            path.insert(0, e.getparent().index(e))
            e = e.getparent()
        paths.append(path)
    del e
    gc.collect()
    found = []
    for path in reversed(paths):
        node = root
        for i in path:
            node = etree._Element.__getitem__(node, i)   # by position among the children
        found.append(node)
    return found


ORDERS = [in_document_order, last_first, by_paths_backwards]


class LookupRules(unittest.TestCase):

    def classes(self, xml, lookup, order):
        """{label: class} of the elements of a fresh parse, made in order."""
        parser = parser_for(lookup) if lookup is not None else None
        root = reify.fromstring(xml, parser)
        return dict((e.tag.split("}")[-1], type(e)) for e in order(root) if e.tag is not etree.Comment
                    and e.tag is not etree.PI)

    def test_every_element_gets_its_rules_class_in_any_order(self):
        for xml, expected in DOCUMENTS:
            for lookup, meaning in LOOKUPS:
                want = dict((name, meaning.get(cls, cls)) for name, cls in expected.items())
                for order in ORDERS:
                    self.assertEqual(self.classes(xml, lookup, order), want, (xml, lookup, order.__name__))

    def test_other_nodes_keep_the_tree_modules_classes(self):
        root = reify.fromstring('<!DOCTYPE r [<!ENTITY e "x">]><r><!--c--><?p d?>&e;</r>',
                                reify.makeparser(resolve_entities=False))
        self.assertEqual([type(n) for n in root.iterchildren()], [etree._Comment, etree._ProcessingInstruction, etree._Entity])

    def test_empty_text_is_a_string_whatever_the_empty_class(self):
        root = reify.fromstring("<r><a/><b/></r>", parser_for(reify.ReifyElementClassLookup(Tree, Empty)))
        etree._Element.text.__set__(root.a, "")
        gc.collect()   # the proxies die; the next access makes new ones
        self.assertEqual([type(e) for e in root.iterchildren()], [StringElement, Empty])

    def test_text_and_children_are_read_when_the_proxy_is_made(self):
        root = reify.fromstring("<r><a/></r>")
        self.assertIs(type(root.a), StringElement)
        etree.SubElement(root.a, "child")
        gc.collect()
        self.assertIs(type(root.a), ReifiedElement)

    def test_elements_made_in_a_document_get_classes_too(self):
        root = reify.fromstring("<r><a/></r>")
        self.assertIs(type(etree.SubElement(root, "new")), StringElement)
        self.assertIs(type(root.makeelement("loose")), ReifiedElement)

    def test_lookup_without_init_gives_the_tree_modules_classes(self):
        lookup = reify.ReifyElementClassLookup.__new__(reify.ReifyElementClassLookup)
        self.assertIs(type(reify.fromstring("<r/>", parser_for(lookup))), etree._Element)

    def test_init_again_replaces_both_classes(self):
        lookup = reify.ReifyElementClassLookup(Tree, Empty)
        lookup.__init__()
        root = reify.fromstring("<r><a/></r>", parser_for(lookup))
        self.assertEqual([type(root), type(root.a)], [ReifiedElement, StringElement])

    def test_classes_that_cannot_hold_a_proxy_fail_the_parse(self):
        # Nothing checks the classes up front; the tree module refuses them.
        parser = parser_for(reify.ReifyElementClassLookup(tree_class=dict))
        self.assertRaises(TypeError, reify.fromstring, "<r/>", parser)

    def test_argument_errors(self):
        for args, kwargs, message in [
                ((R, S, S), {}, "__init__() takes at most 2 positional arguments (3 given)"),
                ((R,), {"tree_class": R}, "__init__() got multiple values for keyword argument 'tree_class'"),
                ((), {"data_class": S}, "__init__() got an unexpected keyword argument 'data_class'")]:
            with self.assertRaises(TypeError) as caught:
                reify.ReifyElementClassLookup(*args, **kwargs)
            self.assertEqual(str(caught.exception), message)


class Colour(StringElement):
    pass


class Size(StringElement):
    pass


class CheckFailure(Exception):
    pass


def colour_check(text):
    if not text.startswith("#"):
        raise ValueError(text)


class SizeCheckRejection(TypeError):
    pass


def size_check(text):
    if not text.endswith("px"):
        raise SizeCheckRejection(text)


def failing_check(text):
    if text == "boom":
        raise CheckFailure(text)
    raise ValueError(text)


class RegisteredTypes(unittest.TestCase):
    """Annotations and texts map to the classes of registered types.  The
    types here use names, datatypes and texts that no default type claims."""

    def register(self, name, check, cls, schema_types=()):
        t = reify.PyType(name, check, cls)
        t.xmlSchemaTypes = list(schema_types)
        t.register()
        self.addCleanup(t.unregister)
        return t

    def setUp(self):
        self.register(u"x-colour", colour_check, Colour, [u"colour", u"b:shade"])
        self.register(u"x-size", size_check, Size, [u"size"])

    def classes(self, body):
        root = reify.fromstring("<root %s>%s</root>" % (NSDECLS, body))
        return [type(e) for e in root.iterchildren()]

    def test_python_type_attribute_names_a_registered_type(self):
        self.assertEqual(self.classes('<a py:pytype="x-colour">10px</a><b py:pytype="x-size"/>'
                                      '<c py:pytype="x-size" xsi:type="colour"/>'
                                      '<d py:pytype="x-colour" xsi:nil="true"/>'),
                         [Colour, Size, Size, NoneElement])

    def test_xsi_type_with_any_prefix(self):
        self.assertEqual(self.classes('<a xsi:type="colour"/><b xsi:type="xsd:colour"/>'
                                      '<c xsi:type="anything:size"/><d xsi:type="x:colour:z">1px</d>'
                                      '<e xsi:type="a:b:shade"/><f xsi:type="a:b:c">#1</f>'
                                      '<g py:pytype="unregistered" xsi:type="size"/>'),
                         [Colour, Colour, Size, Size, Colour, Colour, Size])

    def test_first_accepting_check_decides(self):
        self.assertEqual(self.classes('<a>#fff</a><b>12px</b><c>#12px</c><d>plain</d><e/>'),
                         [Colour, Size, Colour, StringElement, StringElement])

    def test_check_order_is_registration_order(self):
        self.register(u"x-early", lambda text: None, Empty)   # accepts everything, but comes last
        self.assertEqual(self.classes('<a>#fff</a><b>plain</b>'), [Colour, Empty])

    def test_a_failing_check_fails_the_element_access(self):
        self.register(u"x-failing", failing_check, Empty)
        root = reify.fromstring("<r><a>fine</a><b>boom</b></r>")
        self.assertIs(type(root.a), StringElement)
        self.assertRaises(CheckFailure, lambda: root.b)

    def test_later_proxies_follow_the_registry(self):
        t = self.register(u"x-late", lambda text: None, Empty)
        root = reify.fromstring("<r><a>x</a></r>")
        a = root.a
        self.assertIs(type(a), Empty)
        t.unregister()
        self.assertIs(type(root.a), Empty)   # the living proxy keeps its class
        del a
        gc.collect()
        self.assertIs(type(root.a), StringElement)

    def test_annotations_follow_the_registry_as_it_changes(self):
        # the same annotation texts, read again after each change, with a
        # name that is registered again under another class in between
        body = ('<a py:pytype="x-late">1</a><b xsi:type="late">1</b><c xsi:type="xsd:late">1</c>'
                '<d py:pytype="x-late" xsi:type="size">1</d>')
        self.assertEqual(self.classes(body), [IntElement, IntElement, IntElement, Size])
        t = self.register(u"x-late", None, Empty, [u"late"])
        self.assertEqual(self.classes(body), [Empty, Empty, Empty, Empty])
        t.unregister()
        self.assertEqual(self.classes(body), [IntElement, IntElement, IntElement, Size])
        self.register(u"x-late", None, Colour, [u"late"])
        self.assertEqual(self.classes(body), [Colour, Colour, Colour, Colour])


class RegistryKeysRunningCode(unittest.TestCase):
    """Registry keys whose comparisons run Python code, and registries
    changed behind register()'s back.  Each case used to read freed memory
    or pass a freed type on; under the sanitizer build a regression aborts."""

    def register(self, t):
        t.register()
        self.addCleanup(t.unregister)

    def test_a_key_that_rewrites_the_annotation_looked_up(self):
        value = u"abcdefghijklmnopqrstuvwxyz012"
        for attribute, annotation in [("{%s}pytype" % PYTYPE_NS, 'py:pytype="%s"' % value),
                                      ("{%s}type" % XSI_NS, 'xsi:type="%s"' % value)]:
            roots = []

            class Key(text_type):
                # compared with the annotation's text in the registry's probe
                def __hash__(self):
                    return hash(value)

                def __eq__(self, other):
                    if roots:
                        roots.pop().x.set(attribute, "q" * 200)   # frees the text looked up
                    return False

                def __ne__(self, other):
                    return not self.__eq__(other)

            class Datatype(object):
                def __unicode__(self):
                    return Key(u"x-datatype")

            t = reify.PyType(Key(u"x-name"), None, Empty)
            t.xmlSchemaTypes = [Datatype()]
            self.register(t)
            root = reify.fromstring("<root %s><x %s>5</x></root>" % (NSDECLS, annotation))
            roots.append(root)
            self.assertIs(type(root.x), IntElement)
            self.assertEqual(root.x.get(attribute), "q" * 200)

    def test_a_key_that_removes_the_xsi_type_read_next(self):
        # the Python-type lookup runs the key's __eq__ and finds nothing;
        # xsi:type, read next, is gone by then and the text decides
        value, roots = u"x-removes-xsi-type", []

        class Key(text_type):
            def __hash__(self):
                return hash(value)

            def __eq__(self, other):
                if roots:
                    del roots.pop().x.attrib["{%s}type" % XSI_NS]
                return False

            def __ne__(self, other):
                return not self.__eq__(other)

        self.register(reify.PyType(Key(u"x-other"), None, Empty))
        root = reify.fromstring('<root %s><x py:pytype="%s" xsi:type="float">5</x></root>' % (NSDECLS, value))
        roots.append(root)
        self.assertIs(type(root.x), IntElement)
        self.assertIsNone(root.x.get("{%s}type" % XSI_NS))

    def test_a_key_whose_comparison_raises(self):
        class Key(text_type):
            def __hash__(self):
                return hash(u"x-raising")

            def __eq__(self, other):
                if unicode.__eq__(other, u"x-raising") is True:   # only the annotation's probe
                    raise CheckFailure("eq")
                return unicode.__eq__(self, other)

        self.register(reify.PyType(Key(u"zzz"), None, Empty))
        root = reify.fromstring('<root %s><x py:pytype="x-raising">5</x></root>' % NSDECLS)
        self.assertRaises(CheckFailure, getattr, root, "x")

    def test_a_registry_emptied_behind_its_back(self):
        t = reify.PyType(u"x-hidden", None, Empty)
        t.register()
        root = reify.fromstring('<root %s><x py:pytype="x-hidden">5</x></root>' % NSDECLS)
        self.assertIs(type(root.x), Empty)
        registry = [d for d in gc.get_referrers(t) if isinstance(d, dict) and u"x-hidden" in d][0]
        del registry[u"x-hidden"], registry, t
        gc.collect()
        self.assertTrue(issubclass(type(root.x), reify.ReifiedDataElement))


@unittest.skipIf(SANITIZED, "timings mean nothing under the sanitizer")
class LookupCost(unittest.TestCase):

    def test_lookup_costs_little_over_the_default_classes(self):
        # Catches a lookup that does Python-level work for elements that the
        # C-level rules decide: those are most of this document.
        leaves = "".join('<a xmlns:py="urn:p" py:t="x">%d</a><b><c/></b>' % i for i in range(2000))
        xml = "<r>%s</r>" % leaves
        plain = etree.XMLParser(remove_blank_text=True)

        def best(parse):
            times = []
            for _ in range(5):
                start = time.time()
                for e in parse().iter():
                    pass
                times.append(time.time() - start)
            return min(times)

        self.assertLess(best(lambda: reify.fromstring(xml)), 4 * best(lambda: etree.fromstring(xml, plain)))


if __name__ == "__main__":
    unittest.main()
