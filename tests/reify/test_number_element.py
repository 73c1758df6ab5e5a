# Numeric leaves behave like the number their text denotes: every
# operation, in either operand order, gives what the plain value gives,
# errors included.
import __future__
import gc
import operator
import unittest

from arbo.reify import FloatElement, IntElement, LongElement, NoneElement, NumberElement, StringElement

from data_support import leaf, outcome, set_text
from support import classic_div, long_type, text_type


class Sub(IntElement):
    pass


def numbers():
    """Number elements with the plain value each stands for; small, so that any power is quick."""
    return [(leaf(IntElement, "7"), 7), (leaf(IntElement, "-2"), -2), (leaf(IntElement, u"\u0663"), 3),
            (leaf(LongElement, "7"), long_type(7)), (leaf(FloatElement, "1.5"), 1.5), (leaf(FloatElement, u" 2e1 "), 20.0),
            (leaf(Sub, "5"), 5)]


PLAIN_OPERANDS = [2, -3, 0, long_type(2), 2.5, True, 1j]

BINARY = [operator.add, operator.sub, operator.mul, classic_div, operator.truediv, operator.mod,
          operator.lshift, operator.rshift, operator.and_, operator.xor, operator.or_, operator.pow]

UNARY = [operator.neg, operator.pos, abs, operator.invert, bool, int, long_type, float, complex, hex, oct, str,
         text_type, repr, hash]


class ActsAsItsValue(unittest.TestCase):

    def test_binary_operations_in_either_order(self):
        elements = numbers()
        for e, value in elements:
            for op in BINARY:
                for other in PLAIN_OPERANDS:
                    self.assertEqual(outcome(op, e, other), outcome(op, value, other), (op, e, other))
                    self.assertEqual(outcome(op, other, e), outcome(op, other, value), (op, other, e))
                for f, other in elements:
                    self.assertEqual(outcome(op, e, f), outcome(op, value, other), (op, e, f))

    def test_unary_operations_and_conversions(self):
        big = long_type(123456789012345678901234567890)
        for e, value in numbers() + [(leaf(LongElement, str(big)), big), (leaf(IntElement, str(big)), big)]:
            for op in UNARY:
                self.assertEqual(outcome(op, e), outcome(op, value), (op, e))
            self.assertEqual(e.pyval, value)
            self.assertIs(type(e.pyval), type(value))

    def test_comparison_and_hashing(self):
        elements = numbers()
        for e, value in elements:
            for other in [5, 7, 7.0, 1.5, -long_type(2), None, "7"] + [f for f, _ in elements]:
                plain = getattr(other, "pyval", other)
                for op in (operator.lt, operator.le, operator.eq, operator.ne, operator.gt, operator.ge):
                    self.assertEqual(op(e, other), op(value, plain), (op, e, other))
                    self.assertEqual(op(other, e), op(plain, value), (op, other, e))
            self.assertEqual({value: "found"}[e], "found")
        self.assertEqual(sorted([leaf(IntElement, "5"), 3, leaf(FloatElement, "4.5"), 10.0]), [3, 4.5, 5, 10.0])

    def test_in_place_operators_rebind_to_the_value(self):
        e = x = leaf(IntElement, "7")
        x += 1
        self.assertEqual((x, type(x), e.text), (8, int, "7"))

    def test_division(self):
        seven, two = leaf(IntElement, "7"), leaf(IntElement, "2")
        self.assertEqual(seven / two, 3)
        self.assertEqual(7 / two, 3)
        self.assertEqual(operator.truediv(seven, two), 3.5)
        self.assertEqual(operator.truediv(7, two), 3.5)
        true_division = compile("a / b", "<division>", "eval", __future__.division.compiler_flag)
        self.assertEqual(eval(true_division, {"a": seven, "b": two}), 3.5)

    def test_three_operand_power(self):
        three, two, five = leaf(IntElement, "3"), leaf(IntElement, "2"), leaf(IntElement, "5")
        for args in [(three, 2, 5), (3, two, 5), (3, 2, five), (three, two, five), (three, 2, None)]:
            plain = tuple(getattr(a, "pyval", a) for a in args)
            self.assertEqual(pow(*args), pow(*plain), args)
        self.assertEqual(outcome(pow, three, 2, "5"), outcome(pow, 3, 2, "5"))
        self.assertEqual(outcome(pow, leaf(FloatElement, "3"), 2, 5), outcome(pow, 3.0, 2, 5))

    def test_forms(self):
        self.assertEqual(str(leaf(IntElement, "007")), "7")
        self.assertEqual(repr(leaf(LongElement, "7")), "7L")
        self.assertEqual(hex(leaf(IntElement, "255")), "0xff")
        self.assertEqual(type(str(leaf(FloatElement, "1.5"))), str)
        self.assertEqual(text_type(leaf(IntElement, u"\u0661\u0662")), u"12")


class OtherOperands(unittest.TestCase):

    def test_data_and_other_objects_take_part_by_their_pyval(self):
        class WithValue(object):
            pyval = 3

        class Failing(object):
            @property
            def pyval(self):
                raise LookupError("pyval")

        seven = leaf(IntElement, "7")
        self.assertEqual((seven + WithValue(), WithValue() * seven), (10, 21))
        self.assertEqual(outcome(operator.add, seven, leaf(StringElement, "1")), outcome(operator.add, 7, "1"))
        self.assertEqual(outcome(operator.add, leaf(StringElement, "1"), seven), ("value", str, "17"))
        self.assertEqual(outcome(operator.mul, seven, leaf(NoneElement)), outcome(operator.mul, 7, None))
        for op in (operator.add, operator.lt, operator.eq):
            self.assertRaises(LookupError, op, seven, Failing())
            self.assertRaises(LookupError, op, Failing(), seven)


class MissingAndBadTexts(unittest.TestCase):

    def test_the_parsers_errors_reach_every_operation(self):
        for cls, parser in [(IntElement, int), (LongElement, long_type), (FloatElement, float)]:
            for text in [None, "x", "1 2"]:
                e = leaf(cls, text)
                expected = outcome(parser, text)
                for op in [lambda e: e.pyval, bool, str, repr, hash, lambda e: e + 1, lambda e: 1 - e,
                           lambda e: e == 1, lambda e: -e, int, float, hex]:
                    self.assertEqual(outcome(op, e), expected, (cls, text, op))

    def test_without_a_value_parser(self):
        # A plain NumberElement has none; calling None fails as the interpreter says.
        e = leaf(NumberElement, "5")
        expected = outcome(lambda: None("5"))
        for op in [lambda: e.pyval, lambda: e + 1, lambda: str(e), lambda: bool(e)]:
            self.assertEqual(outcome(op), expected)

    def test_set_value_parser(self):
        texts = []

        def hexadecimal(text):
            texts.append(text)
            return int(text or "0", 16)

        e = leaf(IntElement, "ff")
        self.assertIsNone(e._setValueParser(hexadecimal))
        self.assertEqual((e.pyval, e + 1, str(e)), (255, 256, "255"))
        set_text(e, None)
        self.assertEqual(e.pyval, 0)
        self.assertEqual(texts[-1], None)
        e._setValueParser(None)
        self.assertRaises(TypeError, lambda: e.pyval)
        self.assertRaises(TypeError, e._setValueParser)
        self.assertRaises(TypeError, lambda: e._setValueParser(function=int))

    def test_init_installs_the_parser_of_the_class(self):
        for cls, parser in [(IntElement, int), (LongElement, long_type), (FloatElement, float)]:
            e = leaf(cls, "5")
            e._setValueParser(str)
            self.assertEqual(e.pyval, "5")
            self.assertIsNone(e._init())
            self.assertEqual(e.pyval, parser("5"))

    def test_value_parser_takes_part_in_garbage_collection(self):
        class Marker(object):
            pass

        e = leaf(IntElement, "1")
        marker = Marker()
        e._setValueParser(lambda text, e=e, marker=marker: int(text))   # element -> parser -> element
        del e, marker
        gc.collect()
        self.assertFalse([o for o in gc.get_objects() if type(o) is Marker])


if __name__ == "__main__":
    unittest.main()
