# Boolean leaves: exactly "true", "false", "1" and "0" are truth values;
# the element prints, hashes and compares as True or False and counts as 1
# or 0 in arithmetic.  The module functions share that grammar.
import unittest

import arbo.reify as reify
from arbo.reify import BoolElement

from data_support import children, leaf, outcome
from support import text_type

parse_bool = getattr(reify, "__parseBool")
check_bool = getattr(reify, "__checkBool")
lower_bool = getattr(reify, "__lower_bool")

VALID = [("true", True), ("1", True), ("false", False), ("0", False), (u"true", True), (u"0", False)]
INVALID = ["True", "TRUE", "yes", " true", "true ", "", "2", u"fals\xe9"]


class Failing(object):
    def __eq__(self, other):
        raise LookupError("compared")

    def __nonzero__(self):
        raise LookupError("truth")


class BooleanValues(unittest.TestCase):

    def test_valid_texts_act_as_their_bool(self):
        for text, value in VALID + [(None, False)]:
            e = leaf(BoolElement, text)
            for op in [lambda x: x.pyval if x is e else x, bool, str, text_type, repr, hash, int, float, hex,
                       lambda x: x + 1, lambda x: 1 - x, lambda x: x & True, lambda x: x == 1,
                       lambda x: x == value, lambda x: x < 1]:
                self.assertEqual(outcome(op, e), outcome(op, value), (text, op))
            self.assertIs(e.pyval, value)

    def test_invalid_texts_fail_every_value_operation(self):
        for text in INVALID:
            e = leaf(BoolElement, text)
            for op in [lambda: e.pyval, lambda: bool(e), lambda: str(e), lambda: repr(e), lambda: hash(e),
                       lambda: e == True, lambda: e + 1, lambda: int(e)]:
                self.assertEqual(outcome(op), ("error", ValueError, "Invalid boolean value: '%s'" % text),
                                 (text, op))

    def test_init_takes_the_parser_the_module_names_now(self):
        original = parse_bool
        try:
            reify.__dict__["__parseBool"] = lambda text: 41
            e = children('<b py:pytype="bool">true</b>')[0]
            self.assertEqual((e + 1, e.pyval), (42, True))   # arithmetic goes through the parser
            del reify.__dict__["__parseBool"]
            self.assertEqual(outcome(children, '<b py:pytype="bool">true</b>'),
                             ("error", NameError, "name '__parseBool' is not defined"))
        finally:
            reify.__dict__["__parseBool"] = original
        self.assertEqual(children('<b py:pytype="bool">true</b>')[0] + 1, 2)


class BoolFunctions(unittest.TestCase):

    def test_parse_bool(self):
        for text, value in VALID + [(None, False)]:
            self.assertIs(parse_bool(text), value, text)
        for text in INVALID:
            self.assertEqual(outcome(parse_bool, text), ("error", ValueError, "Invalid boolean value: '%s'" % text))
        self.assertRaises(LookupError, parse_bool, Failing())
        self.assertRaises(TypeError, parse_bool)

    def test_check_bool(self):
        for text, _ in VALID:
            self.assertIsNone(check_bool(text))
        for text in INVALID + [None, 1, True]:
            with self.assertRaises(ValueError) as caught:
                check_bool(text)
            self.assertEqual(caught.exception.args, ())
        self.assertRaises(LookupError, check_bool, Failing())

    def test_lower_bool(self):
        for value, text in [(0, u"false"), ([1], u"true"), (True, u"true"), ("", u"false")]:
            self.assertEqual((lower_bool(value), type(lower_bool(value))), (text, text_type))
        self.assertRaises(LookupError, lower_bool, Failing())


if __name__ == "__main__":
    unittest.main()
