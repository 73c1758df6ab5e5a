# PyType: what the constructor accepts, and how register() and unregister()
# change the three tables, as the classes of proxies made afterwards show:
# the Python-type attribute finds a type by name, xsi:type by datatype, and
# an unannotated leaf gets the first type in guessing order that accepts it.
import unittest

import arbo.reify as reify
from arbo.reify import (BoolElement, FloatElement, IntElement, PyType, ReifiedElement,
                        StringElement)

from data_support import RegistryTestCase, classes, guessing_order, outcome
from support import text_type

I, F, B, S = IntElement, FloatElement, BoolElement, StringElement


class New(StringElement):
    pass


class Other(StringElement):
    pass


def accept_all(text):
    pass


# Texts that only int, only float, only bool and no default type accept.
GUESSED = "<a>5</a><a>5.5</a><a>true</a><a>abc</a>"


class Construction(unittest.TestCase):

    def test_fields(self):
        t = PyType("x", accept_all, New, stringify=repr)
        self.assertEqual((t.name, type(t.name), t.type_check, t.stringify, t.xmlSchemaTypes),
                         (u"x", text_type, accept_all, repr, []))
        self.assertIs(PyType(u"y", None, New).stringify, text_type)
        self.assertEqual(repr(PyType("x", None, StringElement)), "PyType(x, StringElement)")
        self.assertEqual(PyType("TREE", None, ReifiedElement).name, u"TREE")
        self.assertEqual(PyType("TREE", None, int).name, u"TREE")   # the tree type may name any class

    def test_errors(self):
        for args, kwargs, error, message in [
                ((5, None, New), {}, TypeError, "Type name must be a string"),
                ((None, None, New), {}, TypeError, "Type name must be a string"),
                (("x", 5, New), {}, TypeError, "Type check function must be callable (or None)"),
                (("x", None, int), {}, TypeError, "Data classes must inherit from ReifiedDataElement"),
                (("x", None, ReifiedElement), {}, TypeError, "Data classes must inherit from ReifiedDataElement"),
                (("x", None, 5), {}, TypeError, "issubclass() arg 1 must be a class"),
                (("\xe9", None, New), {}, UnicodeDecodeError, None),
                (("x", None), {}, TypeError, "__init__() takes at least 3 positional arguments (2 given)"),
                (("x", None, New, None, 1), {}, TypeError,
                 "__init__() takes at most 4 positional arguments (5 given)"),
                (("x", None, New), {"check": 1}, TypeError, "__init__() got an unexpected keyword argument 'check'"),
                (("x", None), {"name": "y", "type_class": New}, TypeError,
                 "__init__() got multiple values for keyword argument 'name'")]:
            with self.assertRaises(error) as caught:
                PyType(*args, **kwargs)
            if message is not None:
                self.assertEqual(str(caught.exception), message, args)

    def test_schema_types(self):
        t = PyType("x", None, New)
        self.assertIs(t.xmlSchemaTypes, t.xmlSchemaTypes)
        t.xmlSchemaTypes = ("a", u"b\xe9")
        self.assertEqual((t.xmlSchemaTypes, [type(n) for n in t.xmlSchemaTypes]), ([u"a", u"b\xe9"], [text_type] * 2))
        t.xmlSchemaTypes = (name for name in ["c"])
        self.assertEqual(t.xmlSchemaTypes, [u"c"])
        with self.assertRaises(NotImplementedError) as caught:
            del t.xmlSchemaTypes
        self.assertEqual(str(caught.exception), "__del__")
        self.assertRaises(TypeError, setattr, t, "xmlSchemaTypes", 5)
        self.assertRaises(UnicodeDecodeError, setattr, t, "xmlSchemaTypes", ["\xe9"])
        self.assertEqual(t.xmlSchemaTypes, [u"c"])
        for field in ("name", "type_check", "stringify"):
            self.assertRaises(AttributeError, setattr, t, field, "y")


class Registering(RegistryTestCase):

    def register(self, name, check, cls, schema_types=(), **places):
        t = PyType(name, check, cls)
        t.xmlSchemaTypes = schema_types
        t.register(**places)
        return t

    def test_before_and_after_place_the_check(self):
        for places, order, guessed in [
                ({}, ["int", "float", "bool", "new"], [I, F, B, New]),
                ({"before": ["float"]}, ["int", "new", "float", "bool"], [I, New, New, New]),
                ({"before": ["int"]}, ["new", "int", "float", "bool"], [New] * 4),
                ({"before": ["bool", "float"]}, ["int", "new", "float", "bool"], [I, New, New, New]),
                ({"before": ("bool",), "after": ["int"]}, ["int", "float", "new", "bool"], [I, F, New, New]),
                ({"after": ["int"]}, ["int", "float", "bool", "new"], [I, F, B, New]),
                ({"before": ["float"], "after": ["int"]}, ["int", "new", "float", "bool"], [I, New, New, New]),
                ({"before": ["nosuchtype"]}, ["int", "float", "bool", "new"], [I, F, B, New]),
                ({"before": [], "after": []}, ["int", "float", "bool", "new"], [I, F, B, New]),
                ({"before": "float"}, ["int", "new", "float", "bool"], [I, New, New, New])]:
            t = self.register("new", accept_all, New, **places)
            self.assertEqual(guessing_order(), order, places)
            self.assertEqual(classes(GUESSED), guessed, places)
            t.unregister()
            self.assertEqual(guessing_order(), ["int", "float", "bool"])

    def test_inconsistent_places_change_nothing(self):
        for places in [{"before": ["int"], "after": ["float"]}, {"before": ["float"], "after": ["float"]},
                       {"before": ["bool"], "after": ["int", "bool"]}]:
            t = PyType("new", accept_all, New)
            t.xmlSchemaTypes = ["newtype"]
            self.assertEqual(outcome(t.register, **places),
                             ("error", ValueError, "inconsistent before/after dependencies"))
            self.assertEqual(guessing_order(), ["int", "float", "bool"])
            self.assertEqual(classes('<a py:pytype="new">5</a><a xsi:type="newtype">5</a>' + GUESSED),
                             [I, I, I, F, B, S])

    def test_a_failed_reregistration_keeps_the_type_where_it_was(self):
        t = self.register("new", accept_all, New, ["newtype"], before=["bool"])
        self.assertRaises(ValueError, t.register, before=["int"], after=["float"])
        self.assertEqual(guessing_order(), ["int", "float", "new", "bool"])
        self.assertEqual(classes('<a py:pytype="new">5</a><a xsi:type="newtype">5</a>' + GUESSED),
                         [New, New, I, F, New, New])

    def test_registering_again_moves_the_check(self):
        t = self.register("new", accept_all, New)
        t.register(before=["int"])
        self.assertEqual(guessing_order(), ["new", "int", "float", "bool"])
        t.register()
        self.assertEqual(guessing_order(), ["int", "float", "bool", "new"])

    def test_containment_errors_change_nothing(self):
        t = self.register("new", accept_all, New, before=["bool"])
        self.assertRaises(TypeError, t.register, before=5)
        self.assertRaises(TypeError, t.register, after=5)
        self.assertEqual(guessing_order(), ["int", "float", "new", "bool"])

    def test_a_check_leaves_the_type_that_had_it(self):
        # int's pair goes; the new one comes last.  "int" keeps its name and datatypes.
        self.register("myint", int, New)
        self.assertEqual([t.name for t in reify.getRegisteredTypes()][:3], ["float", "bool", "myint"])
        self.assertEqual(classes(GUESSED + '<a py:pytype="int">5</a><a py:pytype="myint">5</a><a xsi:type="int">5</a>'),
                         [F, F, B, S, I, New, I])

    def test_names_and_datatypes_go_to_the_last_registration(self):
        first = self.register("x-name", None, New, ["x-data", "x-shared"])
        second = self.register("x-name", None, Other, ["x-shared"])
        body = '<a py:pytype="x-name"/><a xsi:type="x-data"/><a xsi:type="p:x-shared"/>'
        self.assertEqual(classes(body), [Other, New, Other])
        first.unregister()   # what the other type registered stays
        self.assertEqual(classes(body), [Other, S, Other])
        second.unregister()
        self.assertEqual(classes(body), [S, S, S])
        second.unregister()  # unregistering twice is no error
        self.assertEqual(classes(body), [S, S, S])

    def test_schema_types_are_read_at_registration(self):
        t = self.register("x-late", None, New, ["x-one"])
        t.xmlSchemaTypes = ["x-two"]
        self.assertEqual(classes('<a xsi:type="x-one"/><a xsi:type="x-two"/>'), [New, S])
        t.register()
        self.assertEqual(classes('<a xsi:type="x-one"/><a xsi:type="x-two"/>'), [New, New])
        t.unregister()
        self.assertEqual(classes('<a xsi:type="x-one"/><a xsi:type="x-two"/>'), [S, S])

    def test_unregistering_removes_a_default_type(self):
        int_type = [t for t in reify.getRegisteredTypes() if t.name == "int"][0]
        int_type.unregister()
        self.assertEqual(classes('<a>5</a><a py:pytype="int">x</a><a xsi:type="integer">x</a>'), [F, S, S])
        self.assertEqual(guessing_order(), ["float", "bool"])

    def test_the_tree_type_cannot_be_registered(self):
        for name in ("TREE", u"TREE"):
            self.assertEqual(outcome(PyType(name, None, ReifiedElement).register),
                             ("error", ValueError, "Cannot register tree type"))
        self.assertEqual(outcome(PyType(u"x", None, New).register, 1, 2, 3),
                         ("error", TypeError, "register() takes at most 2 positional arguments (3 given)"))
        self.assertEqual(outcome(PyType(u"x", None, New).register, first=1),
                         ("error", TypeError, "register() got an unexpected keyword argument 'first'"))


if __name__ == "__main__":
    unittest.main()
