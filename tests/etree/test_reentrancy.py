"""Python code that runs in the middle of a tree operation (a class lookup,
_init(), a mapping's items(), a generator) and changes the tree under it.
Each case used to free or misread nodes; under the sanitizer build a
regression aborts at once."""
import copy
import gc
import unittest

from arbo import etree
import _capi_test as capi


def parser_with(cls):
    parser = etree.XMLParser()
    parser.set_element_class_lookup(capi.CountingLookup(cls))
    return parser


class LookupAndInitTest(unittest.TestCase):

    def test_init_removing_later_results_of_findall(self):
        # findall had collected the nodes first: _init() of the first result
        # freed the others before their proxies were made.
        class Cutting(etree.ElementBase):
            def _init(self):
                parent = self.getparent()
                if self.tag == "b" and parent is not None:
                    del parent[2:]
        root = etree.fromstring("<r><a/><b/><b/><b/></r>", parser_with(Cutting))
        found = root.findall("b")
        gc.collect()
        self.assertEqual([e.tag for e in found], ["b", "b", "b"])
        self.assertEqual(etree.tostring(root), b"<r><a/><b/></r>")

    def test_lookup_returning_the_wrong_kind_of_class(self):
        # A comment class for an element made repr() read past None.
        root = etree.fromstring("<r><a/></r>", parser_with(etree.ElementBase))
        self.assertEqual(root.tag, "r")
        self.assertRaises(TypeError, etree.fromstring, "<r><a/></r>", parser_with(etree._Comment))

    def test_class_that_becomes_the_wrong_kind_after_acceptance(self):
        # An accepted class was taken on trust afterwards, even once its
        # __bases__ had made it a comment class.
        class Shifting(etree.ElementBase):
            pass

        parser = parser_with(Shifting)
        self.assertIs(type(etree.fromstring("<r><a/></r>", parser)), Shifting)
        Shifting.__bases__ = (etree._Comment,)
        self.assertRaises(TypeError, etree.fromstring, "<r><a/></r>", parser)

    def test_fallback_chains_cannot_loop(self):
        first = etree.FallbackElementClassLookup()
        self.assertRaises(ValueError, first.set_fallback, first)
        second = etree.FallbackElementClassLookup(first)
        self.assertRaises(ValueError, first.set_fallback, second)
        parser = etree.XMLParser()
        parser.set_element_class_lookup(second)
        self.assertEqual(etree.fromstring("<r/>", parser).tag, "r")


class ArgumentsRunningCodeTest(unittest.TestCase):

    def test_attrib_whose_items_change_the_parent(self):
        # SubElement had linked the new node before items() ran and freed it.
        root = etree.fromstring("<r><a/></r>")

        class Mapping(dict):
            def items(self):
                del root[:]
                return dict.items(self)
        child = etree.SubElement(root, "x", Mapping(k="1"))
        self.assertEqual(etree.tostring(root), b'<r><x k="1"/></r>')
        self.assertIs(child.getparent(), root)

    def test_attrib_items_that_are_not_pairs(self):
        class Mapping(dict):
            def items(self):
                return [["a", "b"]]
        self.assertRaises(TypeError, etree.Element, "x", Mapping(a="b"))
        self.assertRaises(TypeError, etree.Element, "x", 5)

    def test_slice_values_from_a_generator_that_removes_children(self):
        # The slice had been measured before the generator emptied the parent.
        root = etree.fromstring("<r><a/><b/><c/><d/><e/><f/></r>")

        def values():
            del root[1:]
            for tag in "xyz":
                yield etree.Element(tag)
        self.assertRaises(ValueError, root.__setitem__, slice(None, None, 2), values())
        self.assertEqual(etree.fromstring(etree.tostring(root)).tag, "r")


class TreeMethodsTest(unittest.TestCase):

    def test_tree_copy_ignores_an_element_copy_override(self):
        class Odd(etree.ElementBase):
            def __copy__(self):
                return 42
        tree = etree.fromstring("<r><a/></r>", parser_with(Odd)).getroottree()
        self.assertEqual(etree.tostring(copy.copy(tree)), b"<r><a/></r>")

    def test_empty_tree_has_no_root_to_iterate(self):
        # As in xml.etree; and no crash on the missing root.
        for name in ("iter", "getiterator"):
            self.assertRaises(AttributeError, getattr(etree.ElementTree(), name), "a")


class WalksLeavingTheirSubtreeTest(unittest.TestCase):

    def test_iter_does_not_follow_a_node_moved_elsewhere(self):
        root = etree.fromstring("<r><a><b/><c/></a><z><y/></z></r>")
        seen = []
        for e in root[0].iter():
            seen.append(e.tag)
            if e.tag == "a":
                root[1].insert(0, e[0])
        self.assertEqual(seen, ["a", "c"])

    def test_itertext_stops_when_its_node_leaves(self):
        root = etree.fromstring("<r><a>A<b>B</b>b<c>C</c></a><z><y>Y</y>z</z>R</r>")
        out = []
        for s in root[0].itertext():
            out.append(s)
            if s == "A":
                root[1].insert(0, root[0][0])
        self.assertNotIn("Y", out)
        self.assertNotIn("R", out)


if __name__ == "__main__":
    unittest.main()
