# String leaves: their value is their text (u"" when there is none); they
# compare, hash, join, repeat, format and convert as that string does.
import operator
import unittest

import arbo.reify as reify
from arbo.reify import IntElement, NoneElement, StringElement

from data_support import leaf, outcome
from support import long_type, text_type

OPERATORS = [operator.lt, operator.le, operator.eq, operator.ne, operator.gt, operator.ge]


class StringValues(unittest.TestCase):

    def test_text_forms(self):
        for text, pyval, representation, length, truth in [
                (None, u"", "u''", 0, False),
                ("abc", "abc", "'abc'", 3, True),
                (u"\xe9t\xe9", u"\xe9t\xe9", "u'\\xe9t\\xe9'", 3, True)]:
            e = leaf(StringElement, text)
            self.assertEqual((e.pyval, type(e.pyval)), (pyval, type(pyval)), text)
            self.assertEqual(text_type(e), pyval, text)
            self.assertEqual((repr(e), e.strlen(), bool(e), hash(e)), (representation, length, truth, hash(pyval)))

    def test_comparison_is_by_value_in_either_order(self):
        for text, others in [(None, ["", u"", "a", None, 0]), ("b", ["a", u"b", "c", leaf(StringElement, "b")]),
                             (u"\xe9", [u"\xe9", u"e", u"\xe9\xe9"])]:
            e = leaf(StringElement, text)
            value = e.pyval
            for other in others:
                plain = getattr(other, "pyval", other)
                for op in OPERATORS:
                    self.assertEqual(op(e, other), op(value, plain), (text, other, op))
                    self.assertEqual(op(other, e), op(plain, value), (other, text, op))
        self.assertEqual({leaf(StringElement, "k"): 1}["k"], 1)

    def test_addition_joins_string_values(self):
        ab, empty = leaf(StringElement, "ab"), leaf(StringElement)
        structural = reify.fromstring("<r>tree<x/></r>")
        for left, right, result in [
                (ab, 5, u"ab5"), (5, ab, u"5ab"), (ab, None, u"ab"), (None, ab, u"ab"),
                (ab, leaf(StringElement, "y"), "aby"), (ab, u"\xe9", u"ab\xe9"), ("x", ab, "xab"),
                (empty, "a", u"a"), (ab, leaf(IntElement, "7"), "ab7"), (ab, structural, "abtree"),
                (ab, leaf(NoneElement), u"ab"), (leaf(NoneElement, "n"), ab, "nab")]:
            self.assertEqual(outcome(operator.add, left, right), ("value", type(result), result), (left, right))

    def test_multiplication_repeats_the_raw_text(self):
        abc = leaf(StringElement, "abc")
        for left, right, expected in [
                (abc, 2, ("value", str, "abcabc")), (2, abc, ("value", str, "abcabc")),
                (abc, leaf(IntElement, "2"), ("value", str, "abcabc")),
                (leaf(StringElement, u"\xe9"), 2, ("value", text_type, u"\xe9\xe9")),
                (leaf(StringElement), 2, outcome(operator.mul, None, 2)),
                (2, leaf(StringElement), outcome(operator.mul, 2, None)),
                (abc, "x", outcome(operator.mul, "abc", "x"))]:
            self.assertEqual(outcome(operator.mul, left, right), expected, (left, right))

    def test_remainder_formats_the_string_value(self):
        for text, right, result in [("%s-%s", (1, 2), "1-2"), ("%d", leaf(IntElement, "5"), "5"),
                                    (None, (), u""), (u"%s\xe9", "x", u"x\xe9")]:
            self.assertEqual(leaf(StringElement, text) % right, result)
        self.assertRaises(TypeError, operator.mod, leaf(StringElement, "%s %s"), 1)

    def test_conversions_fail_as_the_built_ins_do(self):
        # The built-in on the raw text is the expectation, errors and messages included.
        for text in [None, "5", " -7 ", "1.5", "1e3", "x", u"\u0665", "1+2j"]:
            e = leaf(StringElement, text)
            for convert in (int, long_type, float, complex):
                self.assertEqual(outcome(convert, e), outcome(convert, text), (convert, text))


if __name__ == "__main__":
    unittest.main()
