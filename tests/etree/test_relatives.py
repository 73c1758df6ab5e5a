# iterancestors, iterdescendants and itersiblings: order, tag filters, node
# kinds, and walks whose loop body changes the tree.
import unittest

from arbo import etree
from support import string_types

DOC = (b"<r xmlns:p='urn:p'><a><b><p:c><d/></p:c></b></a><!--m--><p:e/><?pi x?><f><g/></f>"
       b"<p:h/></r>")


def tags(it):
    return [e.tag if isinstance(e.tag, string_types) else e.tag.__name__ for e in it]


class Order(unittest.TestCase):

    def setUp(self):
        self.root = etree.fromstring(DOC)
        self.d = self.root.find(".//d")

    def test_ancestors_nearest_first(self):
        self.assertEqual(tags(self.d.iterancestors()), ["{urn:p}c", "b", "a", "r"])
        self.assertEqual(tags(self.root.iterancestors()), [])

    def test_descendants_in_document_order_without_self(self):
        self.assertEqual(tags(self.root.iterdescendants()),
                         ["a", "b", "{urn:p}c", "d", "Comment", "{urn:p}e", "ProcessingInstruction", "f", "g",
                          "{urn:p}h"])
        self.assertEqual(list(self.d.iterdescendants()), [])

    def test_siblings_both_ways_nearest_first(self):
        a = self.root[0]
        e = self.root.find("{urn:p}e")
        self.assertEqual(tags(a.itersiblings()),
                         ["Comment", "{urn:p}e", "ProcessingInstruction", "f", "{urn:p}h"])
        self.assertEqual(tags(e.itersiblings(preceding=True)), ["Comment", "a"])
        self.assertEqual(list(a.itersiblings(preceding=True)), [])

    def test_tag_filters(self):
        # Catches filters applied to the start node or ignored on a branch.
        cases = [
            (self.d.iterancestors("a"), ["a"]),
            (self.d.iterancestors("{urn:p}*"), ["{urn:p}c"]),
            (self.d.iterancestors("a", "r"), ["a", "r"]),
            (self.d.iterancestors(tag="b"), ["b"]),
            (self.d.iterancestors(None), ["{urn:p}c", "b", "a", "r"]),
            (self.root.iterdescendants("{urn:p}*"), ["{urn:p}c", "{urn:p}e", "{urn:p}h"]),
            (self.root.iterdescendants("d", "g"), ["d", "g"]),
            (self.root.iterdescendants(etree.Comment), ["Comment"]),
            (self.root.iterdescendants("{}d"), ["d"]),
            (self.root[0].itersiblings("{urn:p}*"), ["{urn:p}e", "{urn:p}h"]),
            (self.root[0].itersiblings(etree.Element), ["{urn:p}e", "f", "{urn:p}h"]),
            (self.root[-1].itersiblings("f", etree.PI, preceding=True), ["f", "ProcessingInstruction"]),
        ]
        for it, expected in cases:
            self.assertEqual(tags(it), expected)

    def test_bad_arguments(self):
        self.assertRaises(TypeError, self.d.iterancestors, preceding=True)
        self.assertRaises(TypeError, self.d.itersiblings, reversed=True)
        self.assertRaises(ValueError, self.d.iterancestors, "{urn:p")
        self.assertRaises(TypeError, self.d.itersiblings, 5)


class ChangingTree(unittest.TestCase):

    def test_removing_siblings_while_walking(self):
        # The walk goes on from the node handed out last, wherever it is.
        root = etree.fromstring(b"<r><a/><b/><c/><d/></r>")
        seen = []
        for s in root[0].itersiblings():
            seen.append(s.tag)
            root.remove(s)
        self.assertEqual(seen, ["b"])   # b left the tree: it has no siblings now
        self.assertEqual(tags(root), ["a", "c", "d"])

    def test_walk_holds_its_node(self):
        root = etree.fromstring(b"<r><a><b/></a></r>")
        it = root[0][0].iterancestors()
        del root
        self.assertEqual(tags(it), ["a", "r"])

    def test_ancestors_of_detached_subtree_stop_at_its_top(self):
        root = etree.fromstring(b"<r><a><b/></a></r>")
        a = root[0]
        root.remove(a)
        self.assertEqual(tags(a[0].iterancestors()), ["a"])


if __name__ == "__main__":
    unittest.main()
