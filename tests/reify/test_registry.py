# The registry as import leaves it, as getRegisteredTypes lists it, and the
# names under which Python values are registered.
import unittest

import arbo.reify as reify
from arbo.reify import (BoolElement, FloatElement, IntElement, NoneElement, PyType, StringElement)

from data_support import RegistryTestCase, classes, leaf
from support import long_type, text_type

DEFAULTS = {
    # name: (type check, element class, stringify, datatypes)
    "int": (int, IntElement, text_type,
            ["integer", "int", "short", "byte", "unsignedShort", "unsignedByte", "nonPositiveInteger",
             "negativeInteger", "long", "nonNegativeInteger", "unsignedLong", "unsignedInt", "positiveInteger"]),
    "long": (None, IntElement, text_type, []),
    "float": (float, FloatElement, text_type, ["double", "float"]),
    "bool": (getattr(reify, "__checkBool"), BoolElement, getattr(reify, "__lower_bool"), ["boolean"]),
    "str": (None, StringElement, text_type,
            ["string", "normalizedString", "token", "language", "Name", "NCName", "ID", "IDREF", "ENTITY",
             "NMTOKEN"]),
    "NoneType": (None, NoneElement, text_type, []),
    "none": (None, NoneElement, text_type, []),
}


class DefaultTypes(unittest.TestCase):

    def test_the_defaults_and_their_order(self):
        types = reify.getRegisteredTypes()
        self.assertEqual([t.name for t in types[:3]], ["int", "float", "bool"])
        self.assertEqual(sorted(t.name for t in types[3:]), sorted(["long", "str", "NoneType", "none"]))
        for t in types:
            check, cls, stringify, datatypes = DEFAULTS[t.name]
            self.assertEqual((t.type_check, t.stringify, t.xmlSchemaTypes, repr(t)),
                             (check, stringify, datatypes, "PyType(%s, %s)" % (t.name, cls.__name__)))
            self.assertIs(type(t.name), text_type)
            self.assertTrue(all(type(name) is text_type for name in t.xmlSchemaTypes))

    def test_names_and_datatypes_map_to_the_classes(self):
        body, expected = "", []
        for name, (_, cls, _, datatypes) in sorted(DEFAULTS.items()):
            body += '<a py:pytype="%s">x</a>' % name
            expected.append(cls)
            for datatype in datatypes:
                body += '<a xsi:type="xsd:%s">x</a><a xsi:type="%s">x</a>' % (datatype, datatype)
                expected += [cls, cls]
        self.assertEqual(classes(body), expected)

    def test_listing_is_a_new_list_each_time(self):
        first = reify.getRegisteredTypes()
        first.pop()
        self.assertEqual(len(reify.getRegisteredTypes()), len(DEFAULTS))
        self.assertRaises(TypeError, reify.getRegisteredTypes, 1)


class Listing(RegistryTestCase):

    def test_checked_types_first_then_the_others_each_name_once(self):
        shadow = PyType("x-name", lambda text: None, StringElement)
        shadow.register(before=["int"])
        PyType("x-name", None, StringElement).register()   # the same name again, without a check
        PyType("x-plain", None, StringElement).register()
        names = [t.name for t in reify.getRegisteredTypes()]
        self.assertEqual(names[:4], ["x-name", "int", "float", "bool"])
        self.assertEqual(sorted(names[4:]), sorted(["long", "str", "NoneType", "none", "x-plain"]))
        self.assertIs(reify.getRegisteredTypes()[0], shadow)

    def test_relisting_restores_the_order(self):
        # What the listing's docstring advises: unregister everything, register again in a new order.
        class First(StringElement):
            pass

        new = PyType("x-first", lambda text: None, First)
        types = reify.getRegisteredTypes()
        for t in types:
            t.unregister()
        for t in [new] + types:
            t.register()
        self.assertEqual([t.name for t in reify.getRegisteredTypes()][:4], ["x-first", "int", "float", "bool"])
        self.assertEqual(classes("<a>5</a>"), [First])


class TypeNames(unittest.TestCase):

    def test_pytypename(self):
        class Local(object):
            pass

        class Text(text_type):
            pass

        for value, name in [(5, "int"), (long_type(5), "long"), (1.5, "float"), (True, "bool"), (None, "NoneType"),
                            ([], "list"), (u"a", "str"), ("a", "str"), (Text(u"t"), "str"), (Local(), "Local"),
                            (leaf(IntElement, "5"), "IntElement"), (reify.fromstring("<r/>"), "ReifiedElement"),
                            (reify.E, "ElementMaker"), (1j, "complex")]:
            self.assertEqual(reify.pytypename(value), name, value)
            self.assertIs(type(reify.pytypename(value)), text_type, value)
        self.assertEqual(reify.pytypename(obj=5), "int")
        for args, kwargs in [((), {}), ((1, 2), {}), ((1,), {"obj": 2}), ((), {"value": 1})]:
            self.assertRaises(TypeError, reify.pytypename, *args, **kwargs)


if __name__ == "__main__":
    unittest.main()
