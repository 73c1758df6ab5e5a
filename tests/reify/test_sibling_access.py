# An element read as root.c stands for all its same-named siblings: len(),
# indexes counted from the parent's first (or last) child, slices and
# iteration; a string key looks a child up instead.
import unittest

import arbo.reify as reify
from support import long_type, text_type

# c, d, c, then a c in urn:y and a c in urn:x, each labelled by its text.
DOC = ('<r xmlns:x="urn:x" xmlns:y="urn:y"><c>0</c><d>d</d><c>1</c><y:c>y</y:c><x:c>x0</x:c>'
       '<text>t</text><x:c>x1</x:c></r>')


def texts(elements):
    return [e.text for e in elements]


class Index(object):
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Counting(unittest.TestCase):

    def test_length_counts_self_and_same_named_siblings(self):
        root = reify.fromstring(DOC)
        # without a namespace, siblings in any namespace count; with one, only those in it
        self.assertEqual([len(root.c), len(root.c[1]), len(root["{urn:x}c"]), len(root["{urn:y}c"]),
                          len(root.d), len(root)], [5, 5, 2, 1, 1, 1])
        self.assertEqual(len(reify.fromstring("<r><only/></r>").only), 1)

    def test_integer_index_counts_from_the_parents_first_or_last_child(self):
        root = reify.fromstring(DOC)
        for element, index, text in [
                (root.c, 0, "0"), (root.c, 1, "1"), (root.c[1], 0, "0"),   # the element's place does not matter
                (root.c, 2, "y"), (root.c, 3, "x0"), (root.c, -1, "x1"), (root.c, -4, "1"),
                (root["{urn:x}c"], 0, "x0"), (root["{urn:x}c"], -1, "x1"), (root["{urn:x}c"], 1, "x1"),
                (root.c, long_type(1), "1"), (root.c, True, "1"), (root.c, Index(-2), "x0")]:
            self.assertEqual(element[index].text, text, (element.text, index))
        self.assertIs(root.c[0], root.c)

    def test_a_root_is_its_only_sibling(self):
        root = reify.fromstring(DOC)
        self.assertIs(root[0], root)
        self.assertIs(root[-1], root)
        for index in (1, -2):
            with self.assertRaises(IndexError) as caught:
                root[index]
            self.assertEqual(caught.exception.args, (text_type(index),))

    def test_index_beyond_the_siblings(self):
        root = reify.fromstring(DOC)
        for element, index in [(root.c, 5), (root.c, -6), (root["{urn:x}c"], 2), (root.d, -2),
                               (root.c, Index(7))]:
            with self.assertRaises(IndexError) as caught:
                element[index]
            self.assertEqual(caught.exception.args, (text_type(index),))

    def test_keys_that_are_not_indexes(self):
        root = reify.fromstring(DOC)
        self.assertRaises(TypeError, lambda: root.c[1.0])
        self.assertRaises(TypeError, lambda: root.c[None])
        self.assertRaises(OverflowError, lambda: root.c[2 ** 70])
        self.assertRaises(OverflowError, lambda: root.c[Index(2 ** 70)])

    def test_sequence_protocol_uses_the_same_siblings(self):
        root = reify.fromstring(DOC)
        self.assertEqual(texts(reversed(root["{urn:x}c"])), ["x1", "x0"])   # length and item slots


class Iterating(unittest.TestCase):

    def test_iteration_and_slices_follow_the_tag(self):
        root = reify.fromstring(DOC)
        # the tree module's iterator matches the tag itself: no namespace means none
        self.assertEqual(texts(root.c), ["0", "1"])
        self.assertEqual(texts(root.c[1]), ["0", "1"])
        self.assertEqual(texts(root["{urn:x}c"]), ["x0", "x1"])
        for key, expected in [(slice(1, None), ["1"]), (slice(None, None, -1), ["1", "0"]),
                              (slice(-1, None), ["1"]), (slice(5, None), []), (slice(None, None, 2), ["0"])]:
            self.assertEqual(texts(root.c[key]), expected, key)
        self.assertEqual(texts(root["{urn:x}c"][:]), ["x0", "x1"])
        self.assertEqual(texts(root.c[1:]), ["1"])   # the slicing syntax of Python 2 reaches it too
        self.assertIsInstance(root.c[:], list)

    def test_a_root_iterates_over_itself(self):
        root = reify.fromstring(DOC)
        self.assertEqual(list(root), [root])
        self.assertEqual(root[:], [root])

    def test_iteration_asks_the_elements_own_getparent(self):
        class Alone(reify.ReifiedElement):
            def getparent(self):
                return None          # stands for no siblings but itself
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Alone))
        root = reify.fromstring("<r><c><x/></c><c><x/></c></r>", parser)
        self.assertEqual(list(root.c), [root.c])
        self.assertEqual(root.c[:], [root.c])
        self.assertEqual(len(root.c), 2)   # counting walks the nodes themselves


class Detached(unittest.TestCase):

    def test_an_element_taken_out_of_its_tree_stands_alone(self):
        root = reify.fromstring("<r><c>1</c><c>2</c>tail</r>")
        c = root.c
        root.remove(c)
        self.assertEqual((len(c), list(c), c[0] is c, c[-1] is c), (1, [c], True, True))
        self.assertRaises(IndexError, lambda: c[1])
        self.assertEqual(len(root.c), 1)


class StringKeys(unittest.TestCase):

    def test_strings_look_children_up(self):
        root = reify.fromstring(DOC)
        self.assertEqual([root["text"].text, root["{urn:y}c"].text, root[u"d"].text], ["t", "y", "d"])

        class Name(str):
            pass

        self.assertEqual(root[Name("d")].text, "d")
        with self.assertRaises(AttributeError) as caught:
            root["missing"]
        self.assertEqual(str(caught.exception), "no such child: missing")


if __name__ == "__main__":
    unittest.main()
