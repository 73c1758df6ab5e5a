# The data element base class and the rules every data class shares:
# values are read from the text at each use, and operands are compared by
# their pyval.
import operator
import unittest

import arbo.reify as reify
from arbo.reify import (BoolElement, FloatElement, IntElement, LongElement, NoneElement, ReifiedDataElement,
                        StringElement)

from data_support import leaf, set_text
from support import text_type


class ValuesAreNeverCached(unittest.TestCase):

    def test_every_class_sees_a_text_changed_through_the_tree_module(self):
        for cls, first, second, read in [
                (ReifiedDataElement, "a", u"\xe9", lambda e: e.pyval),
                (StringElement, "a", u"\xe9", lambda e: (e.pyval, e + "", e.strlen(), hash(e))),
                (IntElement, "7", u"\u0668", lambda e: (e.pyval, e + 0, -e, str(e), hash(e), e == 7)),
                (LongElement, "7", "8", lambda e: (e.pyval, e * 1, repr(e))),
                (FloatElement, "1.5", "2.5", lambda e: (e.pyval, e + 0, float(e))),
                (BoolElement, "true", "false", lambda e: (e.pyval, bool(e), e + 0, str(e)))]:
            e = leaf(cls, first)
            before = read(e)
            set_text(e, second)
            self.assertEqual(read(e), read(leaf(cls, second)), cls)
            self.assertNotEqual(read(e), before, cls)
            e._setText(first)
            self.assertEqual(read(e), before, cls)

    def test_a_none_element_stays_none_whatever_its_text(self):
        e = leaf(NoneElement, "5")
        set_text(e, "6")
        self.assertEqual((e.pyval, str(e), repr(e), bool(e)), (None, "None", "None", False))


class PlainDataElement(unittest.TestCase):

    def test_text_forms(self):
        for text, pyval, string, representation in [
                (None, None, "", ""),
                ("", "", "", ""),
                ("a b", "a b", "a b", "a b"),
                ("tab\tquote'", "tab\tquote'", "tab\tquote'", "tab\\tquote'"),
                (u"\xe9\u20ac", u"\xe9\u20ac", u"\xe9\u20ac", "\\xe9\\u20ac")]:
            e = leaf(ReifiedDataElement, text)
            self.assertEqual(e.pyval, pyval, text)
            self.assertEqual(text_type(e), string, text)
            self.assertEqual(repr(e), representation, text)
            self.assertIs(type(repr(e)), str)

    def test_set_text(self):
        e = leaf(ReifiedDataElement, "old")
        self.assertIsNone(e._setText(u"n\xe9w"))
        self.assertEqual(e.text, u"n\xe9w")
        e._setText(None)
        self.assertIsNone(e.text)
        for args, error in [((5,), TypeError), ((), TypeError), (("a", "b"), TypeError)]:
            self.assertRaises(error, e._setText, *args)
        self.assertRaises(TypeError, lambda: e._setText(s="x"))


class OperandValues(unittest.TestCase):
    """Comparison reads pyval of any operand, falling back on the operand itself."""

    def test_pyval_of_other_objects(self):
        class HasValue(object):
            pyval = "abc"

        class Failing(object):
            @property
            def pyval(self):
                raise LookupError("pyval")

        class Missing(object):
            @property
            def pyval(self):
                raise AttributeError("pyval")

        for cls in (StringElement, IntElement, BoolElement):
            e = leaf(cls, "1")
            self.assertRaises(LookupError, operator.eq, e, Failing())
            self.assertRaises(LookupError, operator.lt, Failing(), e)
            missing = Missing()
            self.assertEqual(e == missing, e.pyval == missing)
        self.assertTrue(leaf(StringElement, "abc") == HasValue())
        self.assertTrue(HasValue() == leaf(StringElement, "abc"))

    def test_structural_elements_compare_as_themselves(self):
        root = reify.fromstring("<r><a/></r>")
        self.assertFalse(leaf(StringElement, "x") == root)
        self.assertEqual(leaf(StringElement) + root, u"")


if __name__ == "__main__":
    unittest.main()
