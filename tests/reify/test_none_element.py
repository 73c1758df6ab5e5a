# None leaves: whatever their text, they stand for None.
import operator
import unittest

from arbo.reify import NoneElement, StringElement

from data_support import leaf
from support import text_type

OPERATORS = [operator.lt, operator.le, operator.eq, operator.ne, operator.gt, operator.ge]


class NoneValues(unittest.TestCase):

    def test_compares_as_none_in_either_order(self):
        e = leaf(NoneElement, "text")
        for other in [None, 0, "", u"", False, leaf(NoneElement), leaf(StringElement, "x")]:
            plain = getattr(other, "pyval", other)
            for op in OPERATORS:
                self.assertEqual(op(e, other), op(None, plain), (other, op))
                self.assertEqual(op(other, e), op(plain, None), (other, op))

    def test_forms(self):
        e = leaf(NoneElement)
        self.assertEqual((str(e), type(str(e))), ("None", str))
        self.assertEqual((text_type(e), repr(e), type(repr(e)), bool(e), hash(e)), (u"None", "None", str, False,
                                                                                    hash(None)))


if __name__ == "__main__":
    unittest.main()
