# annotate, pyannotate and xsiannotate: every element of a subtree gets the
# type that the next parse should give it again, written as the Python-type
# attribute, xsi:type or both; confirmed hints first, then the guess.
import gc
import os
import time
import unittest

from arbo import etree
import arbo.reify as reify

from support import GROWTH_LIMIT, NSDECLS, OBJECT_LIMIT, PYTYPE_NS, SANITIZED, XSD_NS, XSI_NS, growth, scaled
from data_support import RegistryTestCase
from support import string_types

PY = "{%s}pytype" % PYTYPE_NS
XSI_TYPE = "{%s}type" % XSI_NS
NIL = "{%s}nil" % XSI_NS
SHORT_NAMES = {PY: "py", XSI_TYPE: "xsi", NIL: "nil"}


def annotations(element):
    """The element's type attributes under short names: py, xsi, nil."""
    return dict((SHORT_NAMES[name], value) for name, value in element.attrib.items() if name in SHORT_NAMES)


def parse(body):
    """A root with the type namespaces declared around body."""
    return reify.fromstring("<root %s>%s</root>" % (NSDECLS, body))


def annotated(body, function, **kwargs):
    """The annotations of the first child of <root>body</root> after function(root, **kwargs)."""
    root = parse(body)
    function(root, **kwargs)
    return annotations(next(root.iterchildren()))


def xsi_annotate(root, **kwargs):
    return reify.annotate(root, annotate_xsi=1, **kwargs)


PYANNOTATE, XSIANNOTATE, ANNOTATE, BOTH = reify.pyannotate, reify.xsiannotate, reify.annotate, xsi_annotate

# (the first child, the function, its keyword arguments, the child's annotations after it)
CASES = [
    # guessing
    ("<a>5</a>", PYANNOTATE, {}, {"py": "int"}),
    ("<a>5</a>", XSIANNOTATE, {}, {"xsi": "xsd:integer"}),
    ("<a>5</a>", BOTH, {}, {"py": "int", "xsi": "xsd:integer"}),
    ("<a>1.5</a>", BOTH, {}, {"py": "float", "xsi": "xsd:double"}),
    ("<a>true</a>", BOTH, {}, {"py": "bool", "xsi": "xsd:boolean"}),
    ("<a>word</a>", BOTH, {}, {"py": "str", "xsi": "xsd:string"}),
    (u"<a>\u00e9t\u00e9</a>", BOTH, {}, {"py": "str", "xsi": "xsd:string"}),
    ("<a><![CDATA[7]]></a>", PYANNOTATE, {}, {"py": "int"}),
    ("<a/>", BOTH, {}, {}),
    # xsi:nil, exactly "true"
    ('<a xsi:nil="true"/>', PYANNOTATE, {}, {"py": "NoneType", "nil": "true"}),
    ('<a xsi:nil="true" xsi:type="xsd:string" py:pytype="str"/>', XSIANNOTATE, {}, {"nil": "true", "py": "str"}),
    ('<a xsi:nil="true" xsi:type="xsd:string"/>', BOTH, {}, {"py": "NoneType", "nil": "true"}),
    ('<a xsi:nil="True">5</a>', PYANNOTATE, {}, {"py": "int", "nil": "True"}),
    # the Python-type attribute as a hint, confirmed by the type's check
    ('<a py:pytype="int">abc</a>', PYANNOTATE, {}, {"py": "str"}),
    ('<a py:pytype="str">5</a>', PYANNOTATE, {}, {"py": "str"}),
    ('<a py:pytype="str">5</a>', PYANNOTATE, {"ignore_old": True}, {"py": "int"}),
    ('<a py:pytype="str">5</a>', ANNOTATE, {}, {"py": "int"}),
    ('<a py:pytype="str">5</a>', ANNOTATE, {"ignore_old": False}, {"py": "str"}),
    ('<a py:pytype="float">5</a>', PYANNOTATE, {}, {"py": "float"}),
    ('<a py:pytype="long">5</a>', PYANNOTATE, {}, {"py": "int"}),        # long has no check
    ('<a py:pytype="unknown">5</a>', PYANNOTATE, {}, {"py": "int"}),
    ('<a py:pytype="none"/>', PYANNOTATE, {}, {}),                       # nil alone makes None
    ('<a py:pytype="float">5</a>', XSIANNOTATE, {}, {"py": "float", "xsi": "xsd:double"}),
    ('<a py:pytype="float">5</a>', XSIANNOTATE, {"ignore_pytype": True}, {"py": "float", "xsi": "xsd:integer"}),
    # xsi:type as a hint: a registered datatype name, with or without a prefix
    ('<a xsi:type="xsd:double">5</a>', PYANNOTATE, {}, {"py": "float", "xsi": "xsd:double"}),
    ('<a xsi:type="xsd:double">5</a>', PYANNOTATE, {"ignore_xsi": True}, {"py": "int", "xsi": "xsd:double"}),
    ('<a xsi:type="xsd:int">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:int"}),
    ('<a xsi:type="xsd:int">5</a>', XSIANNOTATE, {"ignore_old": True}, {"xsi": "xsd:integer"}),
    ('<a xsi:type="int">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:int"}),
    ('<a xsi:type="other:short">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:short"}),
    ('<a xsi:type="xsd:int">abc</a>', XSIANNOTATE, {}, {"xsi": "xsd:string"}),
    ('<a xsi:type="xsd:string">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:string"}),   # no check for strings
    ('<a xsi:type="xsd:token">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:token"}),
    # unregistered datatypes stay on empty leaves, prefixed as the namespace is declared
    ('<a xsi:type="other:Address"/>', XSIANNOTATE, {}, {"xsi": "xsd:Address"}),
    ('<a xsi:type="Address" py:pytype="str"/>', BOTH, {}, {"xsi": "xsd:Address"}),
    ('<a xsi:type="Address">5</a>', XSIANNOTATE, {}, {"xsi": "xsd:integer"}),
    # "TREE" stays on an element without children when the attribute is consulted
    ('<a py:pytype="TREE"/>', PYANNOTATE, {}, {"py": "TREE"}),
    ('<a py:pytype="TREE"/>', ANNOTATE, {}, {}),
    ('<a py:pytype="TREE"><b/></a>', PYANNOTATE, {}, {}),
    # xsi:type is consulted first, and the string type needs no confirming
    ('<a py:pytype="TREE" xsi:type="xsd:string"/>', BOTH, {"ignore_old": False}, {"py": "str", "xsi": "xsd:string"}),
    ('<a xsi:type="xsd:string"><b>1</b></a>', BOTH, {}, {"py": "str", "xsi": "xsd:string"}),
    # structural elements: none, the empty type, or the string type for text of their own
    ('<a py:pytype="str" xsi:type="xsd:int"><b>1</b></a>', BOTH, {}, {}),
    ("<a><b>1</b></a>", BOTH, {"empty_pytype": "str"}, {"py": "str"}),
    ("<a><b>1</b></a>", BOTH, {"empty_type": "string"}, {"py": "str"}),
    ("<a>text<b>1</b></a>", BOTH, {}, {"py": "str"}),
    ("<a><!--c--></a>", PYANNOTATE, {"empty_pytype": "str"}, {"py": "str"}),   # a comment is a child
    # the empty type
    ("<a/>", PYANNOTATE, {"empty_pytype": "str"}, {"py": "str"}),
    ("<a/>", PYANNOTATE, {"empty_pytype": u"str"}, {"py": "str"}),
    ("<a/>", PYANNOTATE, {"empty_pytype": "unknown"}, {}),
    ("<a/>", BOTH, {"empty_type": "string"}, {"py": "str", "xsi": "xsd:string"}),
    ("<a/>", BOTH, {"empty_type": "token", "empty_pytype": "int"}, {"py": "str", "xsi": "xsd:token"}),
    ("<a/>", BOTH, {"empty_type": "Unknown"}, {"xsi": "xsd:Unknown"}),
    ("<a/>", XSIANNOTATE, {"empty_type": "double"}, {"xsi": "xsd:double"}),
    ("<a/>", XSIANNOTATE, {"empty_type": "other:double"}, {"xsi": "xsd:double"}),
    ("<a>x</a>", XSIANNOTATE, {"empty_type": "double"}, {"xsi": "xsd:string"}),
    # nothing asked for, nothing changed
    ('<a py:pytype="int" xsi:type="xsd:int">x</a>', ANNOTATE, {"annotate_pytype": 0},
     {"py": "int", "xsi": "xsd:int"}),
    # flags by their truth value
    ("<a>5</a>", ANNOTATE, {"annotate_xsi": "yes", "annotate_pytype": []}, {"xsi": "xsd:integer"}),
]

# A type without XML Schema names (NoneType, TREE) meets a datatype name that
# is not its own: the name is dropped, so xsi:type is removed.
NAMELESS_TYPE_CASES = [
    ('<a xsi:type="xsd:Address"/>', BOTH, {"empty_pytype": "NoneType"}, {"py": "NoneType", "nil": "true"}),
    ('<a xsi:type="xsd:Address"/>', PYANNOTATE, {"empty_pytype": "NoneType"},
     {"py": "NoneType", "nil": "true", "xsi": "xsd:Address"}),
    ('<a xsi:type="xsd:Address" py:pytype="TREE"/>', XSIANNOTATE, {}, {"py": "TREE"}),
    ('<a xsi:type="xsd:Address" py:pytype="TREE"/>', PYANNOTATE, {}, {"py": "TREE", "xsi": "xsd:Address"}),
]


class DecidingEachElement(unittest.TestCase):

    def check_cases(self, cases):
        for body, function, kwargs, expected in cases:
            self.assertEqual(annotated(body, function, **kwargs), expected, (body, function.__name__, kwargs))

    def test_cases(self):
        self.check_cases(CASES)

    def test_a_type_without_schema_names_drops_a_foreign_name(self):
        # Catches an IndexError raised halfway through the walk.
        self.check_cases(NAMELESS_TYPE_CASES)

    def test_annotating_nothing_changes_nothing(self):
        body = '<a py:pytype="int" xsi:type="xsd:int">x</a><b>5</b><c xsi:nil="true"/>'
        root = parse(body)
        before = etree.tostring(root)
        reify.annotate(root, annotate_xsi=0, annotate_pytype=0)
        reify.annotate(root, annotate_xsi=False, annotate_pytype=False, empty_type=5)
        self.assertEqual(etree.tostring(root), before)

    def test_the_prefix_in_scope_is_used_and_nothing_is_redeclared(self):
        root = reify.fromstring('<root xmlns:xs="%s" xmlns:xsi="%s"><a xsi:type="xs:int">5</a><b>5</b>'
                                '<c xsi:type="xsd:short">5</c></root>' % (XSD_NS, XSI_NS))
        reify.xsiannotate(root)
        self.assertEqual([e.get(XSI_TYPE) for e in root.iterchildren()], ["xs:int", "xs:integer", "xs:short"])
        self.assertNotIn(b"xmlns:xsd", etree.tostring(root))
        self.assertEqual(etree.tostring(root).count(b"xmlns:"), 2)

    def test_missing_declarations_are_made_with_the_preferred_prefixes(self):
        root = reify.fromstring("<root><a>5</a><b/></root>")
        reify.annotate(root, annotate_xsi=1)
        self.assertEqual(root.a.nsmap, {"py": PYTYPE_NS, "xsi": XSI_NS, "xsd": XSD_NS})
        self.assertEqual(annotations(root.a), {"py": "int", "xsi": "xsd:integer"})
        self.assertEqual(root.b.nsmap, {})          # nothing written, nothing declared
        # A preferred prefix taken by another namespace is not redefined.
        root = reify.fromstring('<root xmlns:py="urn:other" xmlns:xsd="urn:other2"><a>5</a></root>')
        reify.annotate(root, annotate_xsi=1)
        a = next(root.iterchildren())
        prefixes = dict((uri, prefix) for prefix, uri in a.nsmap.items())
        self.assertEqual(a.get(XSI_TYPE), "%s:integer" % prefixes[XSD_NS])
        self.assertNotIn(prefixes[XSD_NS], ("xsd", "py"))
        self.assertEqual(type(next(reify.fromstring(etree.tostring(root)).iterchildren())), reify.IntElement)

    def test_element_tree_and_keyword(self):
        for function in (reify.annotate, reify.pyannotate, reify.xsiannotate):
            root = parse("<a>5</a>")
            function(root.getroottree())
            self.assertTrue(annotations(root.a), function.__name__)
            root = parse("<a>5</a>")
            function(element_or_tree=root)
            self.assertTrue(annotations(root.a), function.__name__)

    def test_only_the_subtree_is_walked(self):
        # Catches a walk that goes on to the start element's siblings or
        # parent, or that misses elements after comments and PIs.
        root = parse("<a>1</a><b><!--c--><?pi x?><c>2</c><d><e>3</e></d><f>4</f></b><g>5</g>")
        reify.pyannotate(root.b)
        self.assertEqual([(e.tag, annotations(e)) for e in root.iter() if isinstance(e.tag, str)],
                         [("root", {}), ("a", {}), ("b", {}), ("c", {"py": "int"}), ("d", {}),
                          ("e", {"py": "int"}), ("f", {"py": "int"}), ("g", {})])
        reify.pyannotate(root.b.f)
        self.assertEqual(annotations(root.g), {})

    def test_entity_references_are_passed_over(self):
        parser = reify.makeparser(resolve_entities=False)
        root = reify.fromstring('<!DOCTYPE root [<!ENTITY e "<x>5</x>">]><root><a>&e;</a><b>7</b></root>', parser)
        reify.pyannotate(root)
        self.assertEqual(annotations(root.b), {"py": "int"})
        self.assertIn(b"<a>&e;</a>", etree.tostring(root))

    def test_no_proxies_are_made(self):
        # Catches a walk that makes proxies (and runs the class lookup for
        # every element) although no Python code can change the tree: the
        # default types' checks are judged in C.
        made = []

        class Tree(reify.ReifiedElement):
            def _init(self):
                made.append(self.tag)

        class Leaf(reify.StringElement):
            def _init(self):
                made.append(self.tag)
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(Tree, Leaf))
        root = reify.fromstring("<r><s><t><u/><v>true</v></t><w>x</w></s></r>", parser)
        del made[:]
        reify.annotate(root, annotate_xsi=1)
        self.assertEqual(made, [])
        self.assertEqual(annotations(root.s.t.v), {"py": "bool", "xsi": "xsd:boolean"})

    def test_the_attribute_tag_in_force_is_written(self):
        reify.set_pytype_attribute_tag("{urn:x}kind")
        self.addCleanup(reify.set_pytype_attribute_tag)
        root = reify.fromstring('<root xmlns:x="urn:x"><a x:kind="float">5</a><b %s py:pytype="float">5</b></root>'
                                % NSDECLS)
        reify.pyannotate(root)
        self.assertEqual(root.a.get("{urn:x}kind"), "float")
        self.assertEqual(root.b.get("{urn:x}kind"), "int")
        self.assertEqual(root.b.get(PY), "float")        # the old name is left alone

    def test_argument_errors(self):
        root = parse("<a>5</a>")
        for function in (reify.annotate, reify.pyannotate, reify.xsiannotate):
            with self.assertRaises(TypeError) as caught:
                function(root, True)
            self.assertEqual(str(caught.exception),
                             "%s() takes exactly 1 positional argument (2 given)" % function.__name__)
            self.assertRaises(TypeError, function)
            self.assertRaises(TypeError, function, "not an element")
            self.assertRaises(TypeError, function, root, no_such=1)
        self.assertRaises(TypeError, reify.pyannotate, root, empty_type="string")
        self.assertRaises(TypeError, reify.xsiannotate, root, empty_pytype="str")
        self.assertRaises(TypeError, reify.annotate, root, empty_pytype=[])   # unhashable
        self.assertRaises(UnicodeDecodeError, reify.annotate, root, empty_pytype="\xff")
        self.assertEqual(annotations(root.a), {})

    def test_docstrings_open_with_the_signature(self):
        for function, signature in [
                (reify.annotate, "annotate(element_or_tree, ignore_old=True, ignore_xsi=False, empty_pytype=None, "
                                 "empty_type=None, annotate_xsi=0, annotate_pytype=1)"),
                (reify.pyannotate, "pyannotate(element_or_tree, ignore_old=False, ignore_xsi=False, "
                                   "empty_pytype=None)"),
                (reify.xsiannotate, "xsiannotate(element_or_tree, ignore_old=False, ignore_pytype=False, "
                                    "empty_type=None)")]:
            self.assertEqual(function.__doc__.splitlines()[0], signature)


class Failures(RegistryTestCase):

    def test_a_raising_check_stops_the_walk(self):
        # Catches a walk that goes on, swallows the error, or leaves the
        # failing element changed.
        def check(text):
            if text == "boom":
                raise LookupError("no such thing")
            raise ValueError(text)
        reify.PyType("odd", check, reify.StringElement).register(before=["int"])
        root = parse('<a>1</a><b py:pytype="float" xsi:type="xsd:double">boom</b><c>2</c>')
        before = etree.tostring(root.b)
        for function in (reify.pyannotate, reify.xsiannotate, xsi_annotate):
            with self.assertRaises(LookupError):
                function(root)
            self.assertTrue(annotations(root.a), function.__name__)
            self.assertEqual(etree.tostring(root.b), before)
            self.assertEqual(annotations(root.c), {})

    def test_a_name_that_cannot_be_written_changes_nothing_on_its_element(self):
        # The datatype name is written before the type name would fail: the
        # element keeps its old xsi:type, and gets no declaration either.
        bad = reify.PyType(u"bad\x01", str, reify.StringElement)
        bad.xmlSchemaTypes = ["badtype"]
        bad.register()
        root = reify.fromstring('<root xmlns:xsi="%s"><n>1</n><a xsi:type="badtype">v</a><m>2</m></root>'
                                % XSI_NS)
        before = etree.tostring(root.a)
        with self.assertRaises(ValueError):
            xsi_annotate(root)
        self.assertEqual(annotations(root.n), {"py": "int", "xsi": "xsd:integer"})
        self.assertEqual(etree.tostring(root.a), before)
        self.assertEqual(annotations(root.m), {})
        for name in (u"bad\x01name", 5):
            root = parse("<a/>")
            self.assertRaises((ValueError, TypeError), reify.xsiannotate, root, empty_type=name)
            self.assertEqual(annotations(root.a), {})

    def test_a_schema_list_emptied_after_registering(self):
        t = reify.PyType("thing", str, reify.StringElement)
        t.xmlSchemaTypes = ["thing"]
        t.register(before=["int"])
        t.xmlSchemaTypes = []
        self.assertEqual(annotated('<a xsi:type="thing">v</a>', xsi_annotate), {"py": "thing"})

    def test_registered_checks_are_consulted_in_their_order(self):
        def even(text):
            if int(text) % 2:
                raise ValueError(text)
        t = reify.PyType("even", even, reify.IntElement)
        t.xmlSchemaTypes = ["evenNumber"]
        t.register(before=["int"])
        root = parse('<a>2</a><b>3</b><c xsi:type="evenNumber">5</c>')
        reify.annotate(root, annotate_xsi=1)
        self.assertEqual([annotations(e) for e in root.iterchildren()],
                         [{"py": "even", "xsi": "xsd:evenNumber"}, {"py": "int", "xsi": "xsd:integer"},
                          {"py": "int", "xsi": "xsd:integer"}])

    def changing_check(self, change):
        """Registers a check that runs change() once, on the text "boom"."""
        runs = []

        def check(text):
            if text == "boom" and not runs:
                runs.append(1)
                change()
                gc.collect()
            raise ValueError(text)
        t = reify.PyType("changing", check, reify.StringElement)
        t.register(before=["int"])
        self.addCleanup(t.unregister)
        return runs

    def test_a_check_that_moves_or_removes_elements_makes_it_raise(self):
        # Catches a walk that, from an element a check took away, ends in
        # silence (the rest unannotated) or walks on through another tree;
        # and one that reads what the change freed (a crash under the
        # sanitizer).  The judged element's only proxy goes with the change.
        changes = [("the element", lambda root, other: root.b.remove(root.b.c)),
                   ("its parent", lambda root, other: root.remove(root.b)),
                   ("the element, to another tree", lambda root, other: other.append(root.b.c)),
                   ("its parent, to another tree", lambda root, other: other.append(root.b)),
                   ("its parent, within the tree", lambda root, other: root.append(root.b)),
                   ("everything", lambda root, other: root.clear())]
        for name, change in changes:
            for function, first in [(reify.pyannotate, {"py": "int"}),
                                    (xsi_annotate, {"py": "int", "xsi": "xsd:integer"})]:
                root = parse("<a>1</a><b><c>boom</c><d>2</d></b><g>4</g>")
                a, other = root.a, reify.fromstring("<other><o>5</o></other>")
                held = [root.b.c]
                runs = self.changing_check(lambda: (held.pop(), change(root, other)))
                with self.assertRaises(RuntimeError, msg=name):
                    function(root)
                self.assertEqual(runs, [1], name)
                self.assertEqual(annotations(a), first, name)
                self.assertEqual([annotations(e) for e in other.iter()], [{}] * len(list(other.iter())), name)
                self.assertEqual([annotations(e) for e in root.iter("g")], [{}] * len(list(root.iter("g"))), name)
                self.doCleanups()

    def test_a_check_that_changes_texts_or_other_documents_lets_it_finish(self):
        # A tree that E made waits with the new elements of E in one document
        # until it is settled: new elements made by a check are not its.
        other = reify.fromstring("<other><o>5</o></other>")
        made = lambda: reify.E.r(reify.E.a(1), reify.E.b(reify.E.c("boom"), reify.E.d(2)), reify.E.g(4))
        for change, fixture in [(lambda root: setattr(root.g, "tail", "x"), None),
                                (lambda root: root.g.set("k", "v"), None),
                                (lambda root: other.append(other.o), None),
                                (lambda root: reify.E.x(reify.E.y(1)), None),
                                (lambda root: reify.E.x(reify.E.y(1)), made)]:
            root = fixture() if fixture else parse("<a>1</a><b><c>boom</c><d>2</d></b><g>4</g>")
            runs = self.changing_check(lambda: change(root))
            reify.pyannotate(root, ignore_old=True)
            self.assertEqual(runs, [1])
            self.assertEqual([annotations(e).get("py") for e in root.iter("a", "c", "d", "g")],
                             ["int", "str", "int", "int"])
            self.doCleanups()


# ------------------------------------------------------------ round trips

# Documents that Debian ships, in packages most systems have.
SYSTEM_DOCUMENTS = ["/usr/share/mime/packages/freedesktop.org.xml", "/etc/fonts/fonts.conf"]


def generated_document(records=300):
    """Records with every kind of leaf, namespaces, comments, PIs, nil and
    mixed content."""
    parts = ['<catalog xmlns="urn:catalog" xmlns:m="urn:meta" xmlns:xsi="%s">' % XSI_NS]
    for n in range(records):
        parts.append(
            '<record id="r%d"><name>item %d</name><qty>%d</qty><price>%d.%02d</price>'
            '<big>%d</big><ok>%s</ok><code>%s</code><empty/><m:note xsi:nil="true"/>'
            '<!-- c %d --><?pi %d?><text>see <b>%d</b> here</text>'
            '<m:tags><m:tag>t%d</m:tag><m:tag>%d</m:tag></m:tags><blank> </blank>'
            u'<name>\u00e9\u4e2d %d</name></record>'
            % (n, n, n % 50, n, n % 100, 10 ** 20 + n, ("true", "false")[n % 2], ("0x%x" % n, "-%d" % n)[n % 2],
               n, n, n, n, -n, n))
    parts.append("</catalog>")
    return u"".join(parts).encode("utf-8")


def leaf_classes(root):
    return [(e.tag, type(e)) for e in root.iter() if isinstance(e.tag, string_types)]


CHECKED_CLASSES = {"int": reify.IntElement, "float": reify.FloatElement, "bool": reify.BoolElement}


class RoundTrips(unittest.TestCase):

    def round_trip(self, data, what, parser=None):
        original = reify.fromstring(data, parser)
        etree.cleanup_namespaces(original)     # a declaration that nothing uses goes with the annotations
        serialised = etree.tostring(original)
        classes = leaf_classes(original)
        for function, attribute, registry in ((reify.pyannotate, PY, "pytype"),
                                              (reify.xsiannotate, XSI_TYPE, "xsi")):
            root = reify.fromstring(serialised)
            function(root)
            text = etree.tostring(root)
            again = reify.fromstring(text)
            self.assertEqual(leaf_classes(again), classes, "%s, %s" % (what, function.__name__))
            # The classes come from the annotations: a registry that guesses
            # nothing gives them all the same.
            self.assertAnnotationsDecide(text, classes, attribute)
            reify.deannotate(again, cleanup_namespaces=True)
            self.assertEqual(etree.tostring(again), serialised, "%s, %s" % (what, function.__name__))

    def assertAnnotationsDecide(self, text, classes, attribute):
        saved = reify.getRegisteredTypes()
        checked = [t for t in saved if t.type_check is not None]
        try:
            for t in checked:
                t.unregister()
            for t in checked:    # back under their names, never guessed
                copy = reify.PyType(t.name, None, CHECKED_CLASSES[t.name])
                copy.xmlSchemaTypes = t.xmlSchemaTypes
                copy.register()
            self.assertEqual(leaf_classes(reify.fromstring(text)), classes)
        finally:
            for t in reify.getRegisteredTypes():
                t.unregister()
            for t in saved:
                t.register()

    def test_generated_document(self):
        self.round_trip(generated_document(), "generated")
        root = reify.fromstring(generated_document(1))
        self.assertEqual(set(cls for _, cls in leaf_classes(root)),   # every kind of element is there
                         {reify.ReifiedElement, reify.StringElement, reify.IntElement, reify.FloatElement,
                          reify.BoolElement, reify.NoneElement})

    def test_system_documents(self):
        present = [path for path in SYSTEM_DOCUMENTS if os.path.exists(path)]
        if not present:
            self.skipTest("none of %s is installed (Debian's shared-mime-info, fontconfig-config)"
                          % ", ".join(SYSTEM_DOCUMENTS))
        for path in present:
            with open(path, "rb") as source:
                self.round_trip(source.read(), path)


# ------------------------------------------------------------ depth and memory

DEPTH = 200000
HUGE = reify.makeparser(huge_tree=True)


def deep_document(depth, text=""):
    """depth nested elements under a root that declares the type namespaces,
    each level with text before its child; an integer leaf at the bottom."""
    return ("<root %s>" % NSDECLS + ("<d>%s" % text) * depth + "<n>7</n>" + "</d>" * depth
            + "</root>").encode("ascii")


def bottom(element):
    """The deepest first-child descendant, found without recursion."""
    while True:
        child = next(element.iterchildren(), None)
        if child is None:
            return element
        element = child


class Depth(unittest.TestCase):

    def test_a_deep_document(self):
        # Catches recursion on depth in the walk (a crash), and a walk that
        # loses its way back up.
        for text in ("", "x"):
            data = deep_document(DEPTH, text)
            root = reify.fromstring(data, HUGE)
            reify.annotate(root, annotate_xsi=1)
            low = bottom(root)
            self.assertEqual(annotations(low), {"py": "int", "xsi": "xsd:integer"})
            self.assertEqual(annotations(low.getparent()), {"py": "str"} if text else {})
            reify.deannotate(root, cleanup_namespaces=True)
            fresh = reify.fromstring(data, HUGE)
            etree.cleanup_namespaces(fresh)
            self.assertEqual(etree.tostring(root), etree.tostring(fresh))

    @unittest.skipIf(SANITIZED, "timing under the sanitizer says nothing")
    def test_deep_costs_like_wide(self):
        # Catches a namespace search through all ancestors for every element:
        # annotating a deep document then costs depth * depth steps.
        depth = 20000
        deep = reify.fromstring(deep_document(depth, "x"), HUGE)
        wide = reify.fromstring("<root %s>%s</root>" % (NSDECLS, "<d>x<d/></d>" * depth))

        def timed(root):
            start = time.time()
            reify.pyannotate(root, ignore_old=True)
            return time.time() - start
        wide_time = min(timed(wide) for _ in range(3))
        deep_time = min(timed(deep) for _ in range(3))
        self.assertLess(deep_time, max(0.2, 8 * wide_time),
                        "%d levels took %.2fs, as many siblings %.3fs" % (depth, deep_time, wide_time))


N = scaled(2000, 500)
LONG = "t" * 400
MEMORY_DOC = ('<r %s><a>%s</a><b py:pytype="TREE"/><c xsi:nil="true"/><d xsi:type="xsd:x">1</d>'
              '<e xsi:type="other:%s"/><f><g>1.5</g><!--c--></f><h>true</h></r>' % (NSDECLS, LONG, LONG))


def annotate_trees():
    root = reify.fromstring(MEMORY_DOC)
    reify.annotate(root, annotate_xsi=1, empty_type=LONG)
    reify.pyannotate(root.getroottree(), empty_pytype="str")
    reify.xsiannotate(root)
    reify.annotate(reify.fromstring("<r><a>5</a></r>"), annotate_xsi=1)
    for call in (lambda: reify.xsiannotate(root, empty_type=u"\x01" + LONG), lambda: reify.annotate(5)):
        try:
            call()
        except (TypeError, ValueError):
            pass
    # A check that changes the tree makes the walk raise half-way.
    changed = reify.fromstring("<r><a>boom</a><b>%s</b></r>" % LONG)

    def check(text):
        if text == "boom" and changed.countchildren() == 2:
            changed.remove(changed.b)
        raise ValueError(text)
    t = reify.PyType("changing", check, reify.StringElement)
    t.register(before=["int"])
    try:
        reify.pyannotate(changed)
    except RuntimeError:
        pass
    finally:
        t.unregister()


class Memory(unittest.TestCase):

    def test_annotating_frees_what_it_made(self):
        heap, reader, objects = growth(annotate_trees, N)
        if reader:
            self.assertLess(heap, GROWTH_LIMIT[reader], "heap grew over %d runs (%s)" % (4 * N, reader))
        self.assertLess(objects, OBJECT_LIMIT)


if __name__ == "__main__":
    unittest.main()
