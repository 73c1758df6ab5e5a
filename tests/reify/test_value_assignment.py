# Writing values as attributes: root.a = v replaces the first child a by a
# new element carrying v (or appends one), annotated with the registered
# type's name; element values are copied, lists become runs of siblings,
# five names are reserved, and a value that fails leaves the tree as it was.
import copy
import gc
import math
import unittest
from fractions import Fraction

from arbo import etree
import arbo.reify as reify
from arbo.reify import (BoolElement, FloatElement, IntElement, NoneElement, PyType, ReifiedElement,
                        StringElement)

from data_support import RegistryTestCase
from support import NSDECLS, PYTYPE_NS, XSI_NS, Trickle
from support import long_type, text_type

PYTYPE = "{%s}pytype" % PYTYPE_NS
NIL = "{%s}nil" % XSI_NS
XML_BASE = "{http://www.w3.org/XML/1998/namespace}base"


def shape(element):
    """(tag, text, attributes) of every child, the way a reader sees them."""
    return [(c.tag, c.text, dict(c.attrib)) for c in element.iterchildren()]


class Money(object):
    def __init__(self, cents):
        self.cents = cents


class Refusing(object):
    def __unicode__(self):
        raise RuntimeError("no text")


class Values(RegistryTestCase):

    def test_every_registered_type_is_written_with_its_name(self):
        for value, text, name, cls in [
                (5, "5", "int", IntElement), (long_type(5), "5", "long", IntElement), (-1.5, "-1.5", "float", FloatElement),
                (True, "true", "bool", BoolElement), (False, "false", "bool", BoolElement),
                ("x", "x", "str", StringElement), (u"\xe9", u"\xe9", "str", StringElement),
                ("5", "5", "str", StringElement)]:   # a string stays a string, whatever it reads like
            for body in ("", '<a old="1"><z/></a>'):   # absent, and existing with attributes and children
                root = reify.fromstring("<r>%s<b/></r>" % body)
                root.a = value
                self.assertEqual(shape(root)[-1 if not body else 0], ("a", text, {PYTYPE: name}), value)
                self.assertIs(type(root.a), cls, value)
                self.assertEqual(root.a.pyval, value, value)

    def test_none_is_nil_without_text_or_type(self):
        root = reify.fromstring('<r %s><a py:pytype="int">5</a></r>' % NSDECLS)
        root.a = None
        root.b = None
        self.assertEqual(shape(root), [("a", None, {NIL: "true"}), ("b", None, {NIL: "true"})])
        self.assertIs(type(root.a), NoneElement)

    def test_unregistered_values_are_written_as_unicode_without_a_type(self):
        root = reify.fromstring('<r %s><a py:pytype="int">5</a></r>' % NSDECLS)
        root.a = Fraction(1, 3)
        root.b = [Money(5)][0].__class__   # a class: its unicode() is the text
        self.assertEqual(shape(root), [("a", "1/3", {}), ("b", text_type(Money), {})])

    def test_a_registered_type_writes_with_its_stringify(self):
        class MoneyElement(StringElement):
            pass

        PyType("Money", None, MoneyElement, stringify=lambda m: u"%d.%02d" % divmod(m.cents, 100)).register()
        root = reify.fromstring("<r/>")
        root.price = Money(1234)
        self.assertEqual(shape(root), [("price", "12.34", {PYTYPE: "Money"})])
        self.assertIs(type(root.price), MoneyElement)
        PyType("int", int, IntElement, stringify=lambda v: u"%x" % v).register()   # the registry in force
        root.n = 255
        self.assertEqual(root.n.text, "ff")

    def test_a_renamed_class_is_written_under_its_new_name(self):
        class MoneyElement(StringElement):
            pass

        PyType("Cash", None, MoneyElement).register()
        root = reify.fromstring("<r/>")
        root.a = Money(1)
        Money.__name__ = "Cash"
        try:
            root.b = Money(2)
        finally:
            Money.__name__ = "Money"
        self.assertEqual([c.attrib for c in root.iterchildren()], [{}, {PYTYPE: "Cash"}])

    def test_annotations_use_the_preferred_prefixes(self):
        # A tree that declares them is used; one that does not gets them on the new element.
        for doc in ("<r %s/>" % NSDECLS, "<r/>"):
            root = reify.fromstring(doc)
            root.a = 1
            root.b = None
            text = etree.tostring(root)
            self.assertIn('py:pytype="int">1</a>', text)
            self.assertIn('xsi:nil="true"/>', text)
            self.assertNotIn("ns0", text)
        declared = reify.fromstring("<r %s/>" % NSDECLS)
        for value in (1, 2.5, "s", [1, 2]):
            declared.a = value
        self.assertEqual(etree.tostring(declared).count("xmlns:py"), 1)

    def test_a_changed_attribute_tag_is_written(self):
        root = reify.fromstring("<r/>")
        root.a = 1   # the default attribute, remembered
        reify.set_pytype_attribute_tag("{urn:t}kind")
        try:
            root.b = 2
            root.a = 3
        finally:
            reify.set_pytype_attribute_tag()
        root.c = 4
        self.assertEqual([c.attrib for c in root.iterchildren()],
                         [{"{urn:t}kind": "int"}, {"{urn:t}kind": "int"}, {PYTYPE: "int"}])

    def test_the_module_attribute_pytype_attribute_is_read_at_each_write(self):
        saved = reify.PYTYPE_ATTRIBUTE
        root = reify.fromstring("<r/>")
        try:
            reify.PYTYPE_ATTRIBUTE = "{urn:q}z"
            root.a = 1
            del reify.PYTYPE_ATTRIBUTE
            self.assertRaises(NameError, setattr, root, "b", 1)
            reify.PYTYPE_ATTRIBUTE = "{urn:q}bad name"
            self.assertRaises(ValueError, setattr, root, "c", 1)
        finally:
            reify.PYTYPE_ATTRIBUTE = saved
        self.assertEqual(shape(root), [("a", "1", {"{urn:q}z": "int"})])

    def test_namespaces(self):
        root = reify.fromstring('<x:r xmlns:x="urn:x"><x:a>1</x:a><a>2</a></x:r>')
        root.a = 5                      # the parent's namespace
        setattr(root, "{}a", 6)          # none
        setattr(root, "{urn:y}a", 7)     # another
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)],
                         [("{urn:x}a", "5"), ("a", "6"), ("{urn:y}a", "7")])
        plain = reify.fromstring('<r><x:a xmlns:x="urn:x">1</x:a></r>')
        plain.a = 2                     # an unqualified name under an unqualified parent: no namespace
        self.assertEqual([tag for tag, _, _ in shape(plain)], ["{urn:x}a", "a"])


class Subfloat(float):
    pass


# Floats whose str() (12 significant digits) reads back as another float,
# and the special values.
FLOATS = [1 / 7.0, 12345678901234567.0, 0.1, 1e300, 5e-324, 2.0 ** 53 + 2, -0.0, float("inf"), float("-inf"),
          float("nan"), Subfloat(1 / 7.0), Subfloat(-2.0 / 3)]


def same_float(a, b):
    if a != a:
        return b != b
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def precise_leaf(root):
    root.p = 1 / 7.0
    root.p += 0
    return root


def float_writers():
    """(name, function(value) -> the element written), one for every way a
    float becomes text."""
    def assigned(v):
        root = reify.fromstring("<r><a>old</a></r>")
        root.a = v
        return root.a

    def new_child(v):
        root = reify.fromstring("<r/>")
        root.a = v
        return root.a

    def item(v):
        root = reify.fromstring("<r><a/><a/></r>")
        root.a[1] = v
        return root.a[1]

    def sliced(v):
        root = reify.fromstring("<r><a/></r>")
        root.a[:] = [v, v]
        return root.a[1]

    def path(v):
        root = reify.fromstring("<r/>")
        reify.ObjectPath("r.a").setattr(root, v)
        return root.a

    return [("assignment", assigned), ("new child", new_child), ("item", item), ("slice", sliced),
            ("path", path), ("E", lambda v: reify.E.a(v)), ("E, attribute", lambda v: reify.E.a({"k": v})),
            ("DataElement", reify.DataElement), ("DataElement, float", lambda v: reify.DataElement(v, _pytype="float"))]


class FloatTexts(unittest.TestCase):
    """Every writer gives a float the text that reads back as the same
    float; str() of a float leaf, which is display, stays short."""

    def test_every_writer_round_trips_every_float(self):
        for name, write in float_writers():
            for value in FLOATS:
                e = write(value)
                text = e.get("k") if name == "E, attribute" else e.text
                self.assertTrue(same_float(float(text), value), (name, value, text))
                again = reify.fromstring(etree.tostring(e, with_tail=False))
                read = again.get("k") if name == "E, attribute" else again.text
                self.assertEqual(read, text, (name, value))

    def test_a_float_leaf_reads_back_with_its_type_and_value(self):
        root = reify.fromstring("<r/>")
        for i, value in enumerate(FLOATS):
            setattr(root, "v%d" % i, float(value))
        root = precise_leaf(root)
        again = reify.fromstring(etree.tostring(root))
        for i, value in enumerate(FLOATS):
            leaf = getattr(again, "v%d" % i)
            self.assertIs(type(leaf), FloatElement, value)
            self.assertTrue(same_float(leaf.pyval, value), (value, leaf.text))
        self.assertEqual(again.p.pyval, 1 / 7.0)

    def test_display_and_own_texts_stay(self):
        class Rounded(float):
            def __str__(self):
                return "%.2f" % self

        root = reify.fromstring("<r/>")
        root.a = 1 / 7.0
        self.assertEqual((str(root.a), "%s" % root.a, text_type(root.a)), ("0.142857142857",) * 3)
        self.assertEqual(repr(root.a), "0.14285714285714285")
        root.b = Rounded(1 / 7.0)
        self.assertEqual((root.b.text, reify.E.b(Rounded(2 / 3.0)).text), ("0.14", "0.67"))


class ElementValues(unittest.TestCase):

    SOURCE = '<s><e k="v">text<sub n="1">deep</sub>tail</e>after</s>'

    def test_elements_are_copied_under_the_new_name(self):
        source = reify.fromstring(self.SOURCE)
        for body in ("", "<a>old</a>"):
            root = reify.fromstring("<r>%s</r>" % body)
            root.a = source.e
            root.addattr("b", source.e)
            self.assertEqual(etree.tostring(root),
                             b'<r><a k="v">text<sub n="1">deep</sub>tail</a><b k="v">text<sub n="1">deep</sub>tail</b></r>')
        self.assertEqual(etree.tostring(source), self.SOURCE)   # the value's tree is untouched

    def test_copies_outlive_their_source(self):
        root = reify.fromstring("<r><a/></r>")
        source = reify.fromstring(self.SOURCE)
        root.a = source.e
        root.b = [source.e, source.e.sub]
        del source
        gc.collect()
        others = [reify.fromstring(self.SOURCE) for _ in range(3)]   # to take the freed memory
        self.assertEqual(root.a.sub.text, "deep")
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)], [("a", "text"), ("b", "text"), ("b", "deep")])
        root.a.sub = 1   # the copy is part of its new tree
        self.assertEqual(etree.tostring(root.a),
                         '<a k="v">text<sub xmlns:py="%s" py:pytype="int">1</sub>tail</a>' % PYTYPE_NS)
        self.assertEqual(len(others), 3)

    def test_an_element_of_the_same_tree(self):
        root = reify.fromstring("<r><a>1</a><b>2</b></r>")
        root.a = root.b
        root.b = root
        self.assertEqual(etree.tostring(root), b"<r><a>2</a><b><a>2</a><b>2</b></b></r>")


class Lists(unittest.TestCase):

    def test_a_list_on_an_absent_child_appends_one_child_per_item(self):
        root = reify.fromstring("<r><b/></r>")
        root.a = [1, "x", None]
        root.c = (1, [2, (3,)], [])   # nested sequences are flattened
        root.d = []
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)],
                         [("b", None), ("a", "1"), ("a", "x"), ("a", None), ("c", "1"), ("c", "2"), ("c", "3")])

    def test_a_list_on_existing_children_replaces_them_all(self):
        root = reify.fromstring("<r><a>1</a><b/><a>2</a><a>3</a></r>")
        root.a = [7, 8]
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)], [("a", "7"), ("b", None), ("a", "8")])
        root.a = []
        self.assertEqual([tag for tag, _, _ in shape(root)], ["b"])

    def test_a_list_that_holds_itself(self):
        looped = []
        looped.append(looped)
        root = reify.fromstring("<r/>")
        self.assertRaises(RuntimeError, setattr, root, "a", looped)
        self.assertEqual(etree.tostring(root), b"<r/>")


class ReservedNames(unittest.TestCase):

    def test_text_and_pyval_are_not_writable(self):
        root = reify.fromstring("<r><n>5</n></r>")
        for element, name, cls in [(root, "text", "ReifiedElement"), (root, "pyval", "ReifiedElement"),
                                   (root.n, "text", "IntElement"), (root.n, u"pyval", "IntElement")]:
            with self.assertRaises(TypeError) as caught:
                setattr(element, name, 1)
            self.assertEqual(str(caught.exception), "attribute '%s' of '%s' objects is not writable" % (name, cls))
        self.assertEqual(etree.tostring(root), b"<r><n>5</n></r>")

    def test_tail_tag_and_base(self):
        root = reify.fromstring("<r><a/></r>")
        root.a.tail = "t"
        root.a.tag = "{urn:x}b"
        root.tag = "new"
        self.assertEqual(etree.tostring(root), b'<new><ns0:b xmlns:ns0="urn:x"/>t</new>')
        root.base = "http://x/"   # the tree module's xml:base, not a child named base
        self.assertEqual((root.base, root.get(XML_BASE), len(root)), ("http://x/", "http://x/", 1))
        root.base = None
        self.assertEqual((root.base, root.attrib), (None, {}))
        self.assertRaises(ValueError, setattr, root, "tag", "not a name")

    def test_every_other_name_is_a_child(self):
        root = reify.fromstring("<r/>")
        root.append = 1
        root.attrib = 2
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)], [("append", "1"), ("attrib", "2")])
        self.assertTrue(callable(root.append))   # reading still finds the class's attributes first
        self.assertEqual(root["append"].text, "1")

    def test_the_write_slots_are_documented(self):
        self.assertTrue(ReifiedElement.__setattr__.__doc__.startswith(
            "Set the value of the (first) child with the given tag name."))
        self.assertTrue(ReifiedElement.__setitem__.__doc__.startswith(
            "Set the value of a sibling, counting from the first child of the"))
        self.assertTrue(ReifiedElement.addattr.__doc__.startswith("addattr(self, tag, value)"))

    def test_attribute_names_must_be_strings(self):
        root = reify.fromstring("<r/>")
        self.assertRaises(TypeError, ReifiedElement.__setattr__, root, 5, 1)


class AddAttr(unittest.TestCase):

    def test_addattr_appends_even_when_the_child_exists(self):
        root = reify.fromstring('<x:r xmlns:x="urn:x"><x:a>1</x:a></x:r>')
        self.assertIsNone(root.addattr("a", 2))
        root.addattr(tag="a", value=[3, 4])
        root.addattr("{}b", None)
        self.assertEqual([(tag, text) for tag, text, _ in shape(root)],
                         [("{urn:x}a", "1"), ("{urn:x}a", "2"), ("{urn:x}a", "3"), ("{urn:x}a", "4"), ("b", None)])

    def test_addattr_arguments(self):
        root = reify.fromstring("<r/>")
        for args, kwargs, message in [
                (("a",), {}, "addattr() takes exactly 2 positional arguments (1 given)"),
                (("a", 1, 2), {}, "addattr() takes exactly 2 positional arguments (3 given)"),
                (("a",), {"tag": "b", "value": 1}, "addattr() got multiple values for keyword argument 'tag'"),
                (("a", 1), {"other": 1}, "addattr() got an unexpected keyword argument 'other'")]:
            with self.assertRaises(TypeError) as caught:
                root.addattr(*args, **kwargs)
            self.assertEqual(str(caught.exception), message)
        self.assertRaises(ValueError, root.addattr, "", 1)
        self.assertEqual(etree.tostring(root), b"<r/>")


class Deleting(unittest.TestCase):

    def test_del_removes_the_first_child_of_that_name(self):
        root = reify.fromstring("<r><a>1</a><text>t</text><a>2</a></r>")
        del root.a
        del root.text   # a child, not the property
        self.assertEqual(etree.tostring(root), b"<r><a>2</a></r>")
        with self.assertRaises(AttributeError) as caught:
            del root.b
        self.assertEqual(str(caught.exception), "no such child: b")
        under = reify.fromstring('<x:r xmlns:x="urn:x"/>')
        with self.assertRaises(AttributeError) as caught:
            del under.b
        self.assertEqual(str(caught.exception), "no such child: {urn:x}b")

    def test_a_removed_child_lives_on_alone(self):
        root = reify.fromstring("<r><a><b>1</b></a></r>")
        a = root.a
        del root.a
        self.assertIsNone(a.getparent())
        self.assertEqual(a.b + 1, 2)


class FailuresLeaveTheTree(RegistryTestCase):
    """A value that fails is found out before anything in the tree changes."""

    DOC = '<r %s><a k="1">1</a><b/><a>2</a></r>' % NSDECLS

    def check_unchanged(self, write, error):
        root = reify.fromstring(self.DOC)
        other = reify.fromstring("<o><e>x</e></o>")
        before = etree.tostring(root)
        self.assertRaises(error, write, root, other.e)
        self.assertEqual(etree.tostring(root), before)
        self.assertEqual(etree.tostring(other), b"<o><e>x</e></o>")

    def test_failing_values(self):
        def fail(value):
            raise ValueError("refused")

        PyType("Money", None, StringElement, stringify=fail).register()
        for write, error in [
                (lambda root, e: setattr(root, "a", Money(1)), ValueError),            # replacing
                (lambda root, e: setattr(root, "c", Money(1)), ValueError),            # appending
                (lambda root, e: setattr(root, "a", [e, 1, Money(1)]), ValueError),    # a run of siblings
                (lambda root, e: setattr(root, "c", [e, 1, Money(1)]), ValueError),    # appended
                (lambda root, e: root.addattr("a", [e, Refusing()]), RuntimeError),
                (lambda root, e: setattr(root, "a", u"bad \x00 text"), ValueError),
                (lambda root, e: setattr(root, "c", [1, u"\x01"]), ValueError),
                (lambda root, e: setattr(root, "a", Refusing()), RuntimeError),
                (lambda root, e: root.a.__setitem__(slice(None), (x if x < 3 else fail(x) for x in range(5))),
                 ValueError),                                                          # an iterable that fails
                (lambda root, e: root.a.__setitem__(slice(None, None, 2), [e, 1, 2]), ValueError),
                (lambda root, e: setattr(root, "a b", 1), ValueError)]:
            self.check_unchanged(write, error)


class RewrittenInPlace(RegistryTestCase):
    """A leaf that nothing else refers to is made the new element in its
    place; the tree must read as when a live proxy of the old element makes
    the write replace it by a new one."""

    DOCS = [
        "<r %s><a>1.5</a><b/></r>" % NSDECLS,
        '<r %s><a py:pytype="float">1.5</a></r>' % NSDECLS,
        '<r %s>\n<a k="1" xsi:nil="true" py:pytype="int" xsi:type="xsd:int">5</a>tail<b/></r>' % NSDECLS,
        "<r %s><a>x<z><y/></z><!--c--><?p?>y<![CDATA[z]]></a><![CDATA[t]]>t<a>2</a></r>" % NSDECLS,
        "<r %s><a>&amp;<![CDATA[c]]></a></r>" % NSDECLS,
        '<r %s><a xmlns:q="urn:q" q:k="1">1</a></r>' % NSDECLS,   # declarations of its own
        '<r xmlns="urn:x" %s><a>1</a></r>' % NSDECLS,               # in a namespace
        '<r %s><q:a xmlns:q="urn:q">1</q:a><a xmlns="">2</a></r>' % NSDECLS,
        '<r xmlns:q="urn:q" %s><q:a>1</q:a></r>' % NSDECLS,
        '<r xmlns="urn:x" %s><a xmlns="">1</a></r>' % NSDECLS,
        '<!DOCTYPE r [<!ATTLIST a id ID #IMPLIED>]><r %s><a id="i">1</a></r>' % NSDECLS,
        "<r><a>1</a></r>",                                            # no declaration of py in scope
        '<r xmlns:t="%s" %s><a t:pytype="int">1</a></r>' % (PYTYPE_NS, NSDECLS),   # another prefix
    ]
    VALUES = [2.5, 7, "x", u"\xe9", "", True, Money(3)]

    def setUp(self):
        super(RewrittenInPlace, self).setUp()
        warm = reify.fromstring("<w><a/></w>")
        warm.a = 1   # from here on the Python-type attribute is known

    def written(self, doc, value, keep_old):
        root = reify.fromstring(doc)
        tag = next(root.iterchildren()).tag
        name = tag if tag.startswith("{") else "{}" + tag
        old = getattr(root, name) if keep_old else None
        setattr(root, name, value)
        return ([(c.tag, c.sourceline, type(c)) for c in root.iterchildren()], etree.tostring(root),
                getattr(root, name).pyval), old

    def test_the_tree_reads_as_after_a_replacement(self):
        for doc in self.DOCS:
            for value in self.VALUES:
                in_place, _ = self.written(doc, value, False)
                replaced, old = self.written(doc, value, True)
                self.assertEqual(in_place[:2], replaced[:2], (doc, value))
                self.assertEqual(type(in_place[2]), type(replaced[2]), (doc, value))
                self.assertIsNone(old.getparent())

    def test_a_live_proxy_keeps_the_old_element(self):
        root = reify.fromstring('<r %s><a k="1">1.5<z/></a>t<b/></r>' % NSDECLS)
        old = root.a
        root.a = 2
        self.assertEqual((old.text, old.get("k"), old.z.tag, old.tail, old.getparent()), ("1.5", "1", "z", "t", None))
        self.assertEqual(shape(root), [("a", "2", {PYTYPE: "int"}), ("b", None, {})])

    def test_a_live_proxy_under_the_old_element_keeps_it(self):
        root = reify.fromstring("<r><a>1<z/></a></r>")
        z = root.a.z
        root.a = 2
        self.assertEqual((z.getparent().text, z.getparent().getparent()), ("1", None))
        self.assertEqual(shape(root), [("a", "2", {PYTYPE: "int"})])

    def test_a_dying_proxy_of_the_old_element_sees_the_old_element(self):
        seen = []

        class Noted(StringElement):
            def __del__(self):
                seen.append((self.text, self.getparent()))

        PyType("noted", None, Noted).register()
        root = reify.fromstring('<r %s><a py:pytype="noted">old</a></r>' % NSDECLS)
        root.a = 5
        self.assertEqual(seen, [("old", None)])
        self.assertEqual(shape(root), [("a", "5", {PYTYPE: "int"})])

    def test_a_stringify_that_changes_what_the_write_would_run(self):
        # The write runs what it finds once the text is made: a dying proxy
        # with a __del__ still sees the old element, and a new element's
        # Python class is still made for the replacement.
        seen = []

        class Plain(StringElement):
            pass

        class Recording(ReifiedElement):
            def _init(self):
                seen.append(("made", self.tag))

        def give_a_del(root, parser):
            Plain.__del__ = lambda self: seen.append((self.text, self.getparent()))

        def look_up_in_python(root, parser):
            parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Recording))

        PyType("plain", None, Plain).register()
        for change, a, expected in [(give_a_del, '<a py:pytype="plain">old</a>', ("old", None)),
                                    (look_up_in_python, "<a>old</a>", ("made", "a"))]:
            del seen[:]
            parser = reify.makeparser()
            root = reify.fromstring("<r %s>%s</r>" % (NSDECLS, a), parser)

            def stringify(value):
                change(root, parser)
                return "7"

            PyType("Money", None, StringElement, stringify=stringify).register()
            root.a = Money(1)
            gc.collect()
            self.assertIn(expected, seen, change.__name__)
            self.assertEqual(shape(root), [("a", "7", {PYTYPE: "Money"})])

    def test_a_stringify_that_takes_the_old_element(self):
        root = reify.fromstring("<r><a>1</a></r>")
        taken = []

        def stringify(value):
            taken.append(root.a)
            return "7"

        PyType("Money", None, StringElement, stringify=stringify).register()
        root.a = Money(1)
        self.assertEqual(len(taken), 1)
        self.assertEqual((taken[0].text, taken[0].getparent()), ("1", None))
        self.assertEqual(shape(root), [("a", "7", {PYTYPE: "Money"})])

    def test_a_stringify_that_renames_or_moves_the_old_element(self):
        # The new element goes where getparent() then finds the old one.
        for change, expected in [(lambda root, other: setattr(root.a, "tag", "renamed"), ["r", "a", "b", "o"]),
                                 (lambda root, other: root.b.append(root.a), ["r", "b", "a", "o"]),
                                 (lambda root, other: other.append(root.a), ["r", "b", "o", "a"])]:
            root, other = reify.fromstring("<r><a>1</a><b/></r>"), reify.fromstring("<o/>")

            def stringify(value):
                change(root, other)
                return "7"

            PyType("Money", None, StringElement, stringify=stringify).register()
            root.a = Money(1)
            self.assertEqual([e.tag for e in list(root.iter()) + list(other.iter())], expected)
            written = list(root.iter("a")) + list(other.iter("a"))
            self.assertEqual([(e.text, e.get(PYTYPE)) for e in written], [("7", "Money")])

    def test_an_element_the_parser_still_writes_into_is_replaced(self):
        text = "<r><a><x/>%s</a></r>" % ("<y/>" * 40)
        for event, e in reify.iterparse(Trickle(text), events=("start",), tag="x"):
            root = e.getparent().getparent()
            del e
            root.a = 5
        self.assertEqual(shape(root), [("a", "5", {PYTYPE: "int"})])
        self.assertEqual(root.a.countchildren(), 0)   # the parse went on in the old one


class TailsStay(unittest.TestCase):
    """The text after an element is its parent's content, not the element's
    value: every write that puts a new element in its place keeps it, and an
    element value brings no tail of its own."""

    PARSER = reify.makeparser(remove_blank_text=False)
    DOCS = ["<p>Hello <b>x</b> world<c/>!</p>",
            "<r>\n  <a>1</a>\n  <b>x</b>\n  <c/>\n</r>",
            "<r>\n  <b>x</b>\n  <b>z</b>\n</r>"]
    # (name, write, which of the b siblings it replaces)
    WRITERS = [
        ("attribute", lambda root, v: setattr(root, "b", v), slice(0, 1)),
        ("string key", lambda root, v: root.__setitem__("b", v), slice(0, 1)),
        ("index", lambda root, v: root.b.__setitem__(0, v), slice(0, 1)),
        ("negative index", lambda root, v: root.b.__setitem__(-1, v), slice(-1, None)),
        ("slice", lambda root, v: root.b.__setitem__(slice(0, 1), [v]), slice(0, 1)),
        ("full slice", lambda root, v: root.b.__setitem__(slice(None), [v] * len(root.b)), slice(None)),
        ("extended slice", lambda root, v: root.b.__setitem__(slice(None, None, -1), [v] * len(root.b)), slice(None)),
        ("list value", lambda root, v: setattr(root, "b", [v] * len(root.b)), slice(None)),
        ("path setattr", lambda root, v: reify.ObjectPath(".b").setattr(root, v), slice(0, 1)),
    ]

    @staticmethod
    def text_around(root):
        return [root.text] + [(c.tag, c.tail) for c in root.iterchildren()]

    def values(self):
        source = etree.fromstring("<s><v>new<z/></v>value's tail</s>")[0]
        return [("y", "y"), (7, "7"), (None, None), (source, "new")]

    def test_every_writer_keeps_the_tail_on_both_paths(self):
        for doc in self.DOCS:
            for name, write, replaced in self.WRITERS:
                for value, text in self.values():
                    for keep_old in (False, True):   # in place, or replaced with a live proxy of the old
                        root = reify.fromstring(doc, self.PARSER)
                        before = self.text_around(root)
                        texts = [b.text for b in root.b]
                        texts[replaced] = [text] * len(texts[replaced])
                        old = root.b[replaced] if keep_old else []
                        write(root, value)
                        case = (doc, name, value, keep_old)
                        self.assertEqual(self.text_around(root), before, case)
                        self.assertEqual([b.text for b in root.b], texts, case)
                        reread = reify.fromstring(etree.tostring(root), self.PARSER)
                        self.assertEqual(self.text_around(reread), before, case)
                        self.assertEqual([e.getparent() for e in old], [None] * len(old), case)

    def test_appending_writers_add_no_tail(self):
        for name, write in [("addattr", lambda root, v: root.addattr("b", v)),
                            ("path addattr", lambda root, v: reify.ObjectPath(".b").addattr(root, v)),
                            ("new child", lambda root, v: setattr(root, "n", v))]:
            for value, text in self.values():
                root = reify.fromstring(self.DOCS[0], self.PARSER)
                before = self.text_around(root)
                write(root, value)
                self.assertEqual(self.text_around(root)[:-1], before, (name, value))
                self.assertIsNone(next(root.iterchildren(reversed=True)).tail, (name, value))


class OverriddenMethods(unittest.TestCase):

    def test_a_class_that_overrides_the_tree_methods_is_called(self):
        calls = []

        class Recording(ReifiedElement):
            def replace(self, old, new):
                calls.append(("replace", old.tag, new.tag))
                return ReifiedElement.replace(self, old, new)

            def makeelement(self, tag, *args, **kwargs):
                calls.append(("makeelement", tag))
                return ReifiedElement.makeelement(self, tag, *args, **kwargs)

        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Recording))
        root = reify.fromstring("<r><a><x/></a><b>1</b></r>", parser)
        root.a = 1   # a (structural) makes its replacement; r replaces it
        self.assertEqual(calls, [("makeelement", "a"), ("replace", "a", "a")])
        self.assertEqual(shape(root)[0], ("a", "1", {PYTYPE: "int"}))

    def test_a_makeelement_that_gives_no_element(self):
        for made in (lambda: etree.Comment("c"), lambda: etree.ProcessingInstruction("p")):
            class MakesOther(ReifiedElement):
                def makeelement(self, *args, **kwargs):
                    return made()
            parser = reify.makeparser()
            parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=MakesOther))
            root = reify.fromstring("<r><a><x/></a></r>", parser)
            for value in (5, None, "x"):
                # the tree module's own refusal, not a MemoryError
                self.assertRaisesRegexp(TypeError, "does not have children or attributes", setattr, root, "a", value)
            self.assertEqual(etree.tostring(root), b"<r><a><x/></a></r>")

    def test_an_overridden_replace_gets_the_new_elements_whole(self):
        class PutsCopies(ReifiedElement):
            def replace(self, old, new):
                return ReifiedElement.replace(self, old, copy.deepcopy(new))

        warm = reify.fromstring("<w><b/><b/></w>")
        warm.b = "1"
        warm.b[0:2] = ["1", "2"]     # the attribute name is known from here on
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=PutsCopies))
        root = reify.fromstring("<r><a><x/></a><c><x/></c><c><x/></c></r>", parser)
        root.a = "1"
        root.c[0:2] = ["2", "3"]
        self.assertEqual([(c.text, c.get(PYTYPE)) for c in root.iterchildren()],
                         [("1", "str"), ("2", "str"), ("3", "str")])
        self.assertEqual([c.pyval for c in root.iterchildren()], ["1", "2", "3"])   # not guessed as ints


if __name__ == "__main__":
    unittest.main()
