# Depth is no danger: a document 100,000 elements deep parses (when asked
# for), iterates, copies, serialises, changes at the bottom, moves and is
# freed, all without recursion that could overflow the C stack and without
# work that grows with the square of the depth.
import copy
import gc
import time
import unittest

from arbo import etree

from support import SANITIZED, bottom, deep_document

DEPTH = 100000
# Trees built with SubElement in a loop; building is slow enough at depth
# (see test_building_deep_costs_like_building_wide) that these stay smaller.
BUILT_DEPTH = 20000
HUGE = etree.XMLParser(huge_tree=True)


def parse_deep(depth=DEPTH):
    return etree.fromstring(deep_document(depth), HUGE)


def build_deep(depth=BUILT_DEPTH, tag="{urn:deep}n"):
    root = etree.Element("root", nsmap={"q": "urn:deep"})
    e = root
    for i in range(depth):
        e = etree.SubElement(e, tag, k=str(i % 10))
    e.text = "leaf"
    return root, e


class DeepParseTest(unittest.TestCase):

    def test_default_parser_refuses_excessive_depth(self):
        # Catches libxml2's depth limit lifted without huge_tree.
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            etree.fromstring(deep_document(DEPTH))
        self.assertIn("depth", str(cm.exception).lower())
        # A document well within the limit still parses.
        self.assertEqual(bottom(etree.fromstring(deep_document(200))).text, "bottom")

    def test_deep_document_round_trip(self):
        # Catches recursion in iteration, text iteration, copying or
        # serialisation (a crash), and lost levels.
        root = parse_deep()
        self.assertEqual(sum(1 for _ in root.iter()), DEPTH)
        self.assertEqual(sum(1 for _ in root.iter("d")), DEPTH)
        self.assertEqual(list(root.itertext()), ["bottom"])
        self.assertEqual(etree.tostring(root, method="text"), b"bottom")
        self.assertEqual(etree.tostring(root), deep_document(DEPTH).replace(b"<d></d>", b"<d/>"))
        dup = copy.deepcopy(root)
        self.assertEqual(sum(1 for _ in dup.iter()), DEPTH)
        self.assertEqual(bottom(dup).text, "bottom")
        self.assertEqual(etree.tostring(dup.getroottree()).rstrip(b"\n"), etree.tostring(root))
        del dup
        gc.collect()

    def test_changes_at_the_bottom(self):
        # Catches operations at depth that walk the ancestors recursively.
        root = parse_deep()
        low = bottom(root)
        low.text = "changed"
        low.set("{urn:x}k", "v")
        etree.SubElement(low, "{urn:x}child").text = "c"
        low.getparent().tail = "t"
        self.assertEqual(low.nsmap, {"ns0": "urn:x"})
        self.assertEqual(list(root.itertext()), ["changed", "c", "t"])
        self.assertEqual(root.find(".//{urn:x}child").text, "c")
        text = etree.tostring(root)
        self.assertIn(b'<ns0:child>c</ns0:child>', text)
        self.assertEqual(sum(1 for _ in etree.fromstring(text, HUGE).iter()), DEPTH + 1)

    def test_deep_parsed_subtree_moves_and_is_removed(self):
        # Catches recursion when a 100,000-deep subtree is re-homed in
        # another document, then detached and freed from its bottom proxy.
        root = parse_deep()
        low = bottom(root)
        target = etree.fromstring(b'<t xmlns="urn:t"/>')
        target.append(root[0])
        del root
        gc.collect()
        self.assertIs(low.getroottree().getroot(), target)
        self.assertEqual(sum(1 for _ in target.iter("d")), DEPTH - 1)
        self.assertEqual(etree.fromstring(etree.tostring(target), HUGE)[0].tag, "d")
        target.remove(target[0])
        del target
        gc.collect()
        self.assertEqual(low.text, "bottom")
        self.assertEqual(low.getparent().tag, "d")
        del low
        gc.collect()

    def test_deep_document_is_freed_from_any_proxy(self):
        # Catches a recursive free of the node tree (a crash on the last
        # proxy's death), from the root and from the bottom.
        for which in ("root", "bottom", "middle"):
            root = parse_deep()
            keep = {"root": root, "bottom": bottom(root), "middle": None}[which]
            if which == "middle":
                keep = root
                for _ in range(DEPTH // 2):
                    keep = keep[0]
            del root
            gc.collect()
            self.assertEqual(keep.tag, "d")
            del keep
            gc.collect()


class DeepBuiltTreeTest(unittest.TestCase):

    def test_built_tree_moves_whole_to_another_document(self):
        # Catches recursion when a deep subtree is re-homed (names,
        # namespaces, proxies) or serialised with borrowed declarations.
        root, leaf = build_deep()
        target = etree.fromstring(b'<t xmlns:q="urn:other"/>')
        target.append(root[0])
        del root
        gc.collect()
        self.assertEqual(leaf.text, "leaf")
        self.assertIs(leaf.getroottree().getroot(), target)
        self.assertEqual(sum(1 for _ in target.iter("{urn:deep}n")), BUILT_DEPTH)
        again = etree.fromstring(etree.tostring(target), HUGE)
        self.assertEqual(bottom(again).tag, "{urn:deep}n")
        self.assertEqual(bottom(again).get("k"), str((BUILT_DEPTH - 1) % 10))

    def test_built_tree_removed_copied_and_dropped(self):
        # Catches recursion in freeing, copying or cleaning a detached deep
        # subtree.
        root, leaf = build_deep()
        top = root[0]
        root.remove(top)
        self.assertEqual(len(root), 0)
        dup = copy.deepcopy(top)
        etree.strip_attributes(dup, "k")
        etree.cleanup_namespaces(dup)
        self.assertIsNone(bottom(dup).get("k"))
        self.assertEqual(bottom(dup).text, "leaf")
        del top, dup
        gc.collect()
        self.assertEqual(leaf.text, "leaf")   # the bottom proxy keeps the subtree
        self.assertEqual(leaf.getparent().get("k"), str((BUILT_DEPTH - 2) % 10))
        del leaf
        gc.collect()

    @unittest.skipIf(SANITIZED, "timing under the sanitizer says nothing")
    def test_building_deep_costs_like_building_wide(self):
        # Catches SubElement walking all ancestors of the new element (for
        # namespaces in scope): a tree n deep then costs n*n steps, and a
        # 100,000-deep one takes minutes instead of a fraction of a second.
        def build(n, deep, tag):
            start = time.time()
            e = etree.Element("root", nsmap={"q": "urn:deep"})
            for _ in range(n):
                child = etree.SubElement(e, tag)
                if deep:
                    e = child
            return time.time() - start
        for tag in ("n", "{urn:deep}n"):
            wide = min(build(BUILT_DEPTH, False, tag) for _ in range(3))
            deep = min(build(BUILT_DEPTH, True, tag) for _ in range(3))
            self.assertLess(deep, max(0.2, 8 * wide),
                            "%s: %d levels deep took %.2fs, as many siblings %.3fs"
                            % (tag, BUILT_DEPTH, deep, wide))

    @unittest.skipIf(SANITIZED, "timing under the sanitizer says nothing")
    def test_proxies_die_cheaply_in_a_deep_detached_subtree(self):
        # Catches a proxy's death that walks all its ancestors whenever the
        # document has a detached subtree: iterating a deep tree then takes
        # time that grows with the square of the depth.
        depth = 30000
        root = parse_deep(depth)
        start = time.time()
        self.assertEqual(sum(1 for _ in root.iter()), depth)
        attached = time.time() - start
        held = etree.SubElement(root, "held")
        root.remove(held)             # the document now has a detached subtree
        start = time.time()
        self.assertEqual(sum(1 for _ in root.iter()), depth)
        elapsed = time.time() - start
        self.assertLess(elapsed, max(0.5, 50 * attached),
                        "iterating took %.2fs with a detached subtree, %.3fs without"
                        % (elapsed, attached))
        top = root[0]
        root.remove(top)              # iterating the detached subtree itself
        start = time.time()
        self.assertEqual(sum(1 for _ in top.iter()), depth - 1)
        elapsed = time.time() - start
        self.assertLess(elapsed, max(0.5, 50 * attached),
                        "iterating the detached subtree took %.2fs" % elapsed)


if __name__ == "__main__":
    unittest.main()
