# ElementMaker and E: nested calls build trees whose leaves carry the type
# of their value, and come back with it after serialising and parsing;
# builders are cached per name, within a bound; element factories are
# checked, and one answering None is accepted only where nothing is lost.
import gc
import unittest
from collections import OrderedDict

from arbo import etree
import arbo.reify as reify
from arbo.reify import E

from support import GROWTH_LIMIT, OBJECT_LIMIT, PYTYPE_NS, XSD_NS, XSI_NS, growth, scaled
from support import BytesIO, long_type

PYTYPE = "{%s}pytype" % PYTYPE_NS
XSI_NIL = "{%s}nil" % XSI_NS
STANDARD_NSMAP = {"py": PYTYPE_NS, "xsi": XSI_NS, "xsd": XSD_NS}


def reparsed(e):
    return reify.fromstring(etree.tostring(e))


class Leaves(unittest.TestCase):

    def test_children_give_text_and_annotation(self):
        # (children, text, pytype, xsi:nil, class)
        cases = [((), None, None, None, reify.ReifiedElement),
                 (("a",), "a", "str", None, reify.StringElement),
                 ((5,), "5", "int", None, reify.IntElement),
                 ((long_type(5),), "5", "long", None, reify.IntElement),
                 ((1.5,), "1.5", "float", None, reify.FloatElement),
                 ((True,), "true", "bool", None, reify.BoolElement),
                 ((1, 2), "12", "str", None, reify.StringElement),
                 (("a", 5), "a5", "str", None, reify.StringElement),
                 (([1],), "[1]", "str", None, reify.StringElement),
                 ((None,), None, None, "true", reify.NoneElement),
                 ((None, None), None, None, None, reify.ReifiedElement),
                 ((u"\xe9", "b"), u"\xe9b", "str", None, reify.StringElement)]
        for children, text, pytype, nil, cls in cases:
            e = E.leaf(*children)
            self.assertEqual((e.text, e.get(PYTYPE), e.get(XSI_NIL)), (text, pytype, nil), children)
            self.assertEqual(e.nsmap, STANDARD_NSMAP, children)
            # The class follows the annotation at once, and again after parsing.
            self.assertIs(type(e), cls, children)
            self.assertIs(type(reparsed(e)), cls, children)

    def test_tree_round_trip_keeps_every_type(self):
        root = E.root(E.a(5), E.b("x"), E.c(1.5), E.d(False), E.e(None), E.f(long_type(7)), E.g(E.h(2)))
        again = reparsed(root)
        self.assertEqual([type(e) for e in again.iterchildren()],
                         [reify.IntElement, reify.StringElement, reify.FloatElement, reify.BoolElement,
                          reify.NoneElement, reify.IntElement, reify.ReifiedElement])
        self.assertEqual([again.a + 1, again.b + "y", again.c * 2, bool(again.d), again.e, again.g.h - 2],
                         [6, "xy", 3.0, False, None, 0])
        self.assertIsNone(root.get(PYTYPE))
        self.assertIsNone(root.g.get(PYTYPE))

    def test_leaves_use_the_declarations_of_their_root(self):
        # The standard namespaces are declared once, on the root: a leaf's
        # own repeats give way when it is put in place.
        root = E.root(E.a(1), E.b(E.c("x")))
        declarations = ' xmlns:py="%s" xmlns:xsd="%s" xmlns:xsi="%s"' % (PYTYPE_NS, XSD_NS, XSI_NS)
        self.assertEqual(etree.tostring(root), '<root%s><a py:pytype="int">1</a><b><c py:pytype="str">x</c></b>'
                                               '</root>' % declarations)
        self.assertEqual([e.nsmap for e in root.iter()], [STANDARD_NSMAP] * 4)
        # Taken out again, a leaf declares what it uses.
        other = etree.Element("other")
        other.append(root.a)
        self.assertEqual(etree.tostring(other), '<other><a xmlns:py="%s" py:pytype="int">1</a></other>' % PYTYPE_NS)
        self.assertIs(type(reparsed(other).a), reify.IntElement)

    def test_text_around_children_is_text_and_tails(self):
        root = E.root("a", E.child(), "b", 5)
        self.assertEqual((root.text, root.child.tail, root.get(PYTYPE)), ("a", "b5", None))
        self.assertIsNone(root.child.get(PYTYPE))

    def test_dict_children_are_attributes_and_keywords_win(self):
        self.assertEqual(E.root({"a": 1}, a="2").get("a"), "2")
        e = E.root({"b": 1, "c": True, "d": "x", "e": [1]}, {"b": 2.5}, "t")
        self.assertEqual((e.get("b"), e.get("c"), e.get("d"), e.get("e"), e.get(PYTYPE)),
                         ("2.5", "true", "x", "[1]", "str"))
        tree = E.root({"k": 1}, E.child())
        self.assertEqual((tree.get("k"), len(tree)), ("1", 1))

    def test_attributes_are_keywords_then_dict_items_in_their_order(self):
        # Catches dict items merged with the keywords into one unordered
        # mapping: the document shows the order the caller gave.
        plain = reify.ElementMaker(annotate=False)
        to_element = reify.ElementMaker(makeelement=etree.Element)
        zb = OrderedDict([("z", "1"), ("b", "2")])
        for make, keys in [
                (lambda: E.root(zb), ["z", "b"]),                               # a leaf, made whole
                (lambda: plain.root({"a": "1"}, z="2"), ["z", "a"]),
                (lambda: E.root(zb, y="0", x="0"), ["x", "y", "z", "b"]),        # keywords as made
                (lambda: E.root({"b": "0"}, zb), ["b", "z"]),                    # a later dict updates in place
                (lambda: E.root(5, zb), ["z", "b", PYTYPE]),                    # the annotation last
                (lambda: E.root(E.c(), zb, y="0"), ["y", "z", "b"]),             # an element made before its children
                (lambda: to_element.root(zb, "t", y="0"), ["y", "z", "b", PYTYPE])]:   # by a factory
            e = make()
            self.assertEqual(e.keys(), keys)
            self.assertEqual(reparsed(e).keys(), keys)
        self.assertEqual(E.root({"b": "0"}, zb).get("b"), "2")

    def test_a_dict_annotation_gives_the_leaf_its_class_at_once(self):
        e = reify.ElementMaker(annotate=False).leaf(OrderedDict([("k", "v"), (PYTYPE, "int")]), "5")
        self.assertEqual((type(e), e.keys(), e + 1), (reify.IntElement, ["k", PYTYPE], 6))

    def test_builder_as_child_is_not_called(self):
        root = E.root(E.br, "x", E.br)
        self.assertEqual([c.tag for c in root.iterchildren()], ["br", "br"])
        self.assertEqual((root.text, root.br.tail), (None, "x"))
        self.assertEqual(root.br.attrib, {})

    def test_changed_type_attribute_tag_is_written(self):
        reify.set_pytype_attribute_tag("{urn:x}t")
        try:
            e = E.leaf(5)
            self.assertEqual((e.get("{urn:x}t"), e.get(PYTYPE), type(e)), ("int", None, reify.IntElement))
        finally:
            reify.set_pytype_attribute_tag()

    def test_type_attribute_name_assigned_directly_is_written(self):
        saved = reify.PYTYPE_ATTRIBUTE
        reify.PYTYPE_ATTRIBUTE = "{urn:q}z"
        try:
            self.assertEqual(E.leaf(5).get("{urn:q}z"), "int")
            reify.PYTYPE_ATTRIBUTE = "{urn:q}bad name"
            self.assertRaises(ValueError, E.leaf, 5)
        finally:
            reify.PYTYPE_ATTRIBUTE = saved
        self.assertEqual(E.leaf(5).get(PYTYPE), "int")

    def test_registered_stringify_writes_the_text(self):
        class Celsius(float):
            pass

        pytype = reify.PyType("Celsius", None, reify.FloatElement, stringify=lambda v: u"%.1f" % v)
        pytype.register()
        try:
            e = E.t(Celsius(21.25), {"a": Celsius(3)})
            self.assertEqual((e.text, e.get(PYTYPE), e.get("a"), type(e)), ("21.2", "Celsius", "3.0",
                                                                             reify.FloatElement))
        finally:
            pytype.unregister()

    def test_a_renamed_class_is_written_under_its_new_name(self):
        # Catches a type remembered by its class alone: after the rename the
        # old registration's name and stringify would still be written.
        class Money(object):
            def __init__(self, cents):
                self.cents = cents

            def __unicode__(self):
                return u"%d cents" % self.cents

        old = reify.PyType("Money", None, reify.StringElement, stringify=lambda m: u"$%d" % m.cents)
        new = reify.PyType("Cash", None, reify.StringElement, stringify=lambda m: u"%dc" % m.cents)
        old.register()
        self.addCleanup(old.unregister)
        self.assertEqual(E.a(Money(1), {"k": Money(1)}).attrib, {PYTYPE: "Money", "k": "$1"})
        Money.__name__ = "Cash"
        e = E.a(Money(2), {"k": Money(2)})
        self.assertEqual((e.text, e.attrib), ("2 cents", {PYTYPE: "str", "k": "2 cents"}))
        new.register()
        self.addCleanup(new.unregister)
        e = E.a(Money(3), {"k": Money(3)})
        self.assertEqual((e.text, e.attrib), ("3c", {PYTYPE: "Cash", "k": "3c"}))

    def test_errors_propagate(self):
        class Unprintable(object):
            def __unicode__(self):
                raise RuntimeError("no text")

        child = E.child()
        for make, error in [(lambda: E.root(child, Unprintable()), RuntimeError),
                            (lambda: E.root(Unprintable()), RuntimeError),
                            (lambda: E.root(child, u"\x01"), ValueError),
                            (lambda: E("bad tag"), ValueError),
                            (lambda: E.root(**{"bad name": "1"}), ValueError)]:
            with self.assertRaises(error):
                make()


class FreshLeafDeclarations(unittest.TestCase):
    """New leaves start on declarations they share with every leaf made with
    the same namespace map: whatever one of them goes through, the others
    keep theirs."""

    DECLARED = ' xmlns:py="%s" xmlns:xsd="%s" xmlns:xsi="%s"' % (PYTYPE_NS, XSD_NS, XSI_NS)

    def assertUntouched(self, *leaves):
        for e in leaves:
            self.assertEqual(etree.tostring(e), '<%s%s py:pytype="int">1</%s>' % (e.tag, self.DECLARED, e.tag))
            self.assertEqual(e.nsmap, STANDARD_NSMAP)

    def test_changing_one_leaf_leaves_the_others_alone(self):
        def into_partial_scope(e):
            p = reify.fromstring('<p xmlns:py="%s"/>' % PYTYPE_NS)
            p.append(e)
            return p

        def into_plain_tree(e):
            p = etree.Element("p")
            p.append(e)
            return p

        def retagged(e):
            e.tag = "{urn:t}x"
            return e

        def attribute(e):
            e.set("{urn:q}k", "v")
            return e

        def cleaned(e):
            etree.cleanup_namespaces(e)
            return e

        # (change, what the changed tree writes)
        cases = [(into_partial_scope, '<p xmlns:py="%s"><x xmlns:xsd="%s" xmlns:xsi="%s" py:pytype="int">1</x></p>'
                  % (PYTYPE_NS, XSD_NS, XSI_NS)),
                 (into_plain_tree, '<p><x%s py:pytype="int">1</x></p>' % self.DECLARED),
                 (retagged, '<ns0:x%s xmlns:ns0="urn:t" py:pytype="int">1</ns0:x>' % self.DECLARED),
                 (attribute, '<x%s xmlns:ns0="urn:q" py:pytype="int" ns0:k="v">1</x>' % self.DECLARED),
                 (cleaned, '<x xmlns:py="%s" py:pytype="int">1</x>' % PYTYPE_NS),
                 (lambda e: etree.ElementTree(e).getroot(), '<x%s py:pytype="int">1</x>' % self.DECLARED)]
        for change, written in cases:
            before = E.before(1)
            changed = change(E.x(1))
            self.assertEqual(etree.tostring(changed), written, change.__name__)
            self.assertUntouched(before, E.after(1))
            again = [e for e in reparsed(changed).iter() if e.tag.endswith("x")]
            self.assertIs(type(again[0]), reify.IntElement, change.__name__)

    def test_root_that_takes_its_own_copies_keeps_its_leaves_right(self):
        # The leaves use the root's declarations; the root then copies them
        # (a new namespace), a leaf leaves, and the root goes.
        root = E.root(E.a(1), E.b(E.c(1)))
        root.set("{urn:q}k", "v")
        self.assertEqual(etree.tostring(root.a), '<a xmlns:py="%s" py:pytype="int">1</a>' % PYTYPE_NS)
        leaf = root.b.c
        del root
        gc.collect()
        self.assertEqual(leaf.nsmap, dict(STANDARD_NSMAP, ns0="urn:q"))
        other = etree.Element("o")
        other.append(leaf)
        self.assertEqual(etree.tostring(other), '<o><c xmlns:py="%s" py:pytype="int">1</c></o>' % PYTYPE_NS)
        self.assertUntouched(E.x(1))


class FreshElementTrees(unittest.TestCase):
    """New elements are each a tree of their own, whatever they share
    behind the scenes."""

    def test_each_new_element_roots_its_own_tree(self):
        a, b = E.a(1), E.b(E.c(2))
        for e, root in [(a, a), (b, b), (b.c, b)]:
            tree = e.getroottree()
            self.assertIs(tree.getroot(), root)
            self.assertIs(etree.ElementTree(e).getroot(), e)
        # Document-wide settings of one tree are not another's.
        a.getroottree().docinfo.URL = "file:///a.xml"
        self.assertEqual((a.base, b.base, E.d(1).base), ("file:///a.xml", None, None))
        t = etree.ElementTree()
        t._setroot(E.e(1))
        t.docinfo.URL = "file:///e.xml"
        self.assertIsNone(E.f(1).getroottree().docinfo.URL)

    def test_proxies_stay_what_they_were_when_a_tree_is_made(self):
        root = E.root(E.a(1), E.b(E.c("x")))
        kept = [root.a, root.b, root.b.c]
        tree = root.b.c.getroottree()
        self.assertIs(tree.getroot(), root)
        self.assertEqual([root.a, root.b, root.b.c], kept)
        self.assertEqual([type(e) for e in kept], [reify.IntElement, reify.ReifiedElement, reify.StringElement])
        self.assertIs(type(reparsed(root).b.c), reify.StringElement)

    def test_comments_beside_a_new_root(self):
        root = E.root(E.a(1))
        root.addprevious(etree.Comment("before"))
        root.addnext(etree.PI("after"))
        written = etree.tostring(root.getroottree()).replace("\n", "")
        self.assertTrue(written.startswith("<!--before--><root"), written)
        self.assertTrue(written.endswith("</root><?after?>"), written)
        self.assertRaises(TypeError, E.x(1).addnext, E.y(2))

    def test_generated_prefixes_count_per_element(self):
        for _ in range(2):
            e = E.a(1)
            e.set("{urn:g}k", "v")
            self.assertEqual(e.nsmap["ns0"], "urn:g")

    def test_canonical_form_of_an_inner_element_has_the_declarations_in_scope(self):
        # Inclusive C14N writes what the root declares, as for a parsed tree.
        root = E.root(E.a(E.b("x")))
        written = '<a%s><b py:pytype="str">x</b></a>' % FreshLeafDeclarations.DECLARED
        self.assertEqual(etree.tostring(root.a, method="c14n"), written)
        self.assertEqual(etree.tostring(reify.fromstring(etree.tostring(root)).a, method="c14n"), written)
        # A tree whose element has since moved into a new one.
        e = E.x(1)
        tree = etree.ElementTree(e)
        E.p(E.q(2)).append(e)
        out = BytesIO()
        tree.write_c14n(out)
        self.assertEqual(out.getvalue(), '<x%s py:pytype="int">1</x>' % FreshLeafDeclarations.DECLARED)

    def test_generated_prefixes_count_per_tree(self):
        # As in a document of its own: a prefix made for an ancestor is not
        # one an element below already uses, so the one below can reuse it.
        made = E.r(E.s(E.t(1)))
        parsed = reify.fromstring(etree.tostring(made))
        for r in (made, parsed):
            r.s.set("{urn:u1}k", "v")
            r.set("{urn:u2}k", "v")
            r.s.t.set("{urn:u2}k", "v")
        self.assertEqual(etree.tostring(made), etree.tostring(parsed))
        self.assertEqual(etree.tostring(made).count('"urn:u2"'), 1)
        made.getroottree()   # its own document counts on
        for r in (made, parsed):
            r.set("{urn:u3}k", "v")
        self.assertEqual(etree.tostring(made), etree.tostring(parsed))

    def test_what_leaves_a_new_tree_stays_with_it(self):
        # As for a parsed tree: a removed or replaced element still belongs
        # to the document of the tree it left.
        for root in (E.root(E.a(1), E.b(2)), reify.fromstring(etree.tostring(E.root(E.a(1), E.b(2))))):
            a, b, c = root.a, root.b, etree.Comment("c")
            root.append(c)
            root.remove(a)
            root.remove(c)
            root.b = 3
            for gone in (a, b, c):
                self.assertIs(gone.getroottree().getroot(), root)
            self.assertRaises(TypeError, a.addnext, etree.Comment("x"))
            self.assertEqual(etree.tostring(a), '<a xmlns:py="%s" py:pytype="int">1</a>' % PYTYPE_NS)

    def test_tails_go_with_the_tree(self):
        e = E.a(1)
        e.tail = "t"
        tree = e.getroottree()
        self.assertEqual((e.tail, etree.tostring(e)[-1:]), ("t", "t"))
        self.assertIs(tree.getroot(), e)


class Makers(unittest.TestCase):

    def test_without_annotation(self):
        m = reify.ElementMaker(annotate=False)
        e = m.root(5)
        self.assertEqual((e.text, e.attrib, e.nsmap), ("5", {}, {}))
        self.assertIs(type(e), reify.IntElement)   # guessed from the text

    def test_namespace_applies_to_plain_names_only(self):
        m = reify.ElementMaker(namespace="urn:x")
        self.assertEqual(m.root().tag, "{urn:x}root")
        self.assertEqual(m("{urn:y}root").tag, "{urn:y}root")
        self.assertEqual(m.root(m.child).child.tag, "{urn:x}child")

    def test_nsmap(self):
        e = reify.ElementMaker(nsmap={"a": "urn:a"}).root("x")
        self.assertEqual((e.nsmap["a"], e.get(PYTYPE)), ("urn:a", "str"))

    def test_call_with_tags_that_are_no_names(self):
        e = E("tricky-tag", "some text", a="1")
        self.assertEqual((e.tag, e.text, e.get("a")), ("tricky-tag", "some text", "1"))
        self.assertEqual(E(tag="t").tag, "t")

    def test_argument_errors(self):
        cases = [(lambda: reify.ElementMaker("urn:x"), TypeError,
                  "__init__() takes exactly 0 positional arguments (1 given)"),
                 (lambda: reify.ElementMaker(spam=1), TypeError,
                  "__init__() got an unexpected keyword argument 'spam'"),
                 (lambda: reify.ElementMaker(makeelement=5), TypeError,
                  "argument of 'makeelement' parameter must be callable, got <type 'int'>"),
                 (lambda: E(), TypeError, "__call__() takes at least 1 positional argument (0 given)"),
                 (lambda: E("a", tag="b"), TypeError, "__call__() got multiple values for keyword argument 'tag'"),
                 (lambda: E.root(**{5: "x"}), TypeError, "__call__() keywords must be strings"),
                 (lambda: E.__nothing__, AttributeError, None)]
        for make, error, message in cases:
            with self.assertRaises(error) as caught:
                make()
            if message:
                self.assertEqual(str(caught.exception), message)

    def test_subclasses_keep_their_own_attributes(self):
        class Maker(reify.ElementMaker):
            greeting = "hello"

        m = Maker()
        m.own = 1
        self.assertEqual((m.greeting, m.own, m.root(5).text), ("hello", 1, "5"))
        self.assertEqual(m.__getattr__("x").__class__.__name__, "_ReifyElementMakerCaller")

    def test_subclass_without_init_still_builds_and_caches(self):
        class Bare(reify.ElementMaker):
            def __init__(self):
                pass

        m = Bare()
        self.assertIs(m.x, m.x)
        self.assertEqual((m.x(5).text, m.x(5).get(PYTYPE)), ("5", None))

    def test_module_maker(self):
        self.assertIsInstance(E, reify.ElementMaker)
        self.assertIs(E.__class__, reify.ElementMaker)
        self.assertIs(reify._ReifyElementMakerCaller, type(E.x))   # pickles of builders name it
        with self.assertRaises(TypeError):
            type(E.x)(5)


class BuilderCache(unittest.TestCase):

    def test_builders_are_cached_per_requested_name(self):
        m = reify.ElementMaker(namespace="urn:x")
        self.assertIs(m.a, m.a)
        builder = m.b
        m("b")
        self.assertIs(m.b, builder)

    def test_special_names_are_built_but_not_cached(self):
        m = reify.ElementMaker()
        with self.assertRaises(AttributeError):
            m.__special__
        self.assertEqual(m("__special__").tag, "__special__")
        with self.assertRaises(AttributeError):
            m.__special__

    def test_cache_is_emptied_past_its_bound(self):
        m = reify.ElementMaker()
        first = m.t0
        for i in range(1, 201):
            getattr(m, "t%d" % i)
        self.assertIs(m.t0, first)          # 201 entries: still all kept
        m.t201                               # the 202nd name empties the cache first
        self.assertIsNot(m.t0, first)


class ElementFactories(unittest.TestCase):

    def test_factory_makes_every_element(self):
        calls = []

        def factory(*args):
            calls.append(args)
            return etree.Element(*args)

        m = reify.ElementMaker(makeelement=factory)
        root = m.root(m.br, 5, a="1")
        self.assertIs(type(root), etree._Element)
        self.assertEqual(calls, [("root", {"a": "1"}, STANDARD_NSMAP), ("br",)])
        self.assertEqual((root[0].tag, root[0].tail, root.get("a")), ("br", "5", "1"))
        self.assertEqual(m.leaf(5).get(PYTYPE), "int")

    def test_factory_result_must_be_an_element(self):
        m = reify.ElementMaker(makeelement=lambda *args: "no element")
        with self.assertRaises(TypeError) as caught:
            m.root()
        self.assertEqual(str(caught.exception), "Cannot convert str to arbo.etree._Element")
        with self.assertRaises(TypeError):
            E.root(m.child)

    def test_factory_giving_a_comment_or_pi(self):
        for made in (lambda: etree.Comment("c"), lambda: etree.ProcessingInstruction("p")):
            m = reify.ElementMaker(makeelement=lambda *args: made())
            for children, kw in [((5,), {}), (("t",), {}), ((None,), {}), ((m.y,), {}), ((E.z(),), {}),
                                 (({"a": 1},), {}), ((), {"a": "1"})]:
                # the tree module's refusal, not libxml2's failure as MemoryError
                with self.assertRaises(TypeError) as caught:
                    m.x(*children, **kw)
                self.assertEqual(str(caught.exception), "this element does not have children or attributes")
            self.assertIs(type(m.x()), type(made()))
            self.assertEqual(len(E.root(m.y)), 1)   # as a child it is fine

    def test_factory_answering_none(self):
        m = reify.ElementMaker(makeelement=lambda *args: None)
        for children in [(), (None, None), ({},)]:
            self.assertIsNone(m.root(*children), children)
        for children, kw in [((5,), {}), (("",), {}), ((None,), {}), (({"a": 1},), {}), ((), {"a": "1"}),
                             ((E.child(),), {}), ((m.child,), {})]:
            with self.assertRaises(TypeError) as caught:
                m.root(*children, **kw)
            self.assertEqual(str(caught.exception), "Cannot convert NoneType to arbo.etree._Element")
        self.assertIsNone(reify.ElementMaker(makeelement=lambda *args: None, annotate=False).root())


class FlatMemory(unittest.TestCase):

    def test_building_frees_what_it_made(self):
        text = u"t" * 400
        m = reify.ElementMaker(namespace="urn:" + "n" * 300, makeelement=etree.Element)

        def build():
            E.root(E.a(5), E.b(text, {"k": text}), text, E.c(None), E.br, m.x(text, m.y))
            E("t" * 300, text, 1.5)
            fresh = reify.ElementMaker()
            for i in range(3):
                getattr(fresh, "n%d" % i)(text)
            for call in (lambda: E.root(E.child(), u"\x01"), lambda: E("bad tag", text),
                         lambda: reify.ElementMaker(makeelement=lambda *a: None).x(text)):
                try:
                    call()
                except (ValueError, TypeError):
                    pass

        heap, reader, objects = growth(build, scaled(1000, 300))
        if reader:
            self.assertLess(heap, GROWTH_LIMIT[reader])
        self.assertLess(objects, OBJECT_LIMIT)

    def test_makers_and_builders_take_part_in_garbage_collection(self):
        class Maker(reify.ElementMaker):
            def make(self, *args):
                return etree.Element(*args)

        holder = Maker()
        # maker -> cache -> builder -> bound method -> the first maker
        m = Maker(makeelement=holder.make)
        holder.other = m
        m.x
        del m, holder
        gc.collect()
        self.assertFalse([o for o in gc.get_objects() if isinstance(o, Maker)])


if __name__ == "__main__":
    unittest.main()
