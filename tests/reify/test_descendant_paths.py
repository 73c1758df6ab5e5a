# descendantpaths(): one object path per element of the subtree, in
# document order, each leading to the element it was listed for when read
# as object paths read it.
import random
import re
import unittest

from arbo import etree
import arbo.reify as reify
from support import text_type

STEP = re.compile(r"(?:\{([^}]*)\})?([^.{}\[\]]+)(?:\[(-?\d+)\])?")


def steps(path):
    found, position = [], 0
    while True:
        match = STEP.match(path, position)
        namespace, name, index = match.groups()
        found.append((namespace, name, int(index or 0)))
        position = match.end()
        if position == len(path):
            return found
        assert path[position] == ".", path
        position += 1


def namespace_of(element):
    return element.tag[1:].split("}")[0] if element.tag.startswith("{") else None


def local_name(element):
    return element.tag.split("}")[-1]


def resolve(root, path):
    """The element that an object path names: the first step is the root,
    whatever its namespace; a later step without namespace keeps the one of
    the step before it, {} is none, and no namespace at all (under a root
    without one) matches any."""
    (_, name, _), rest = steps(path)[0], steps(path)[1:]
    assert local_name(root) == name, path
    href = namespace_of(root)
    node = root
    for namespace, name, index in rest:
        if namespace is not None:
            href = namespace
        matching = [c for c in node.iterchildren(tag=etree.Element) if local_name(c) == name and
                    (href is None or (namespace_of(c) or "") == href)]
        node = matching[index]
    return node


def random_document(rng, size):
    """Text of a tree of elements with few local names in few namespaces,
    declared on the root, again on single elements, or as a default."""
    uris = [None, "urn:x", "urn:y"]
    root = etree.Element("{%s}root" % rng.choice(uris[1:]) if rng.random() < 0.5 else "root")
    elements = [root]
    for number in range(size):
        parent = rng.choice(elements)
        uri = rng.choice(uris)
        tag = "{%s}%s" % (uri, rng.choice("ab")) if uri else rng.choice("ab")
        nsmap = None
        if uri and rng.random() < 0.3:   # the URI declared again, under another prefix or as default
            nsmap = {rng.choice([None, "p%d" % number]): uri}
        elements.append(etree.SubElement(parent, tag, nsmap=nsmap))
        if rng.random() < 0.1:
            parent.append(etree.Comment("c"))
    return etree.tostring(root)


class Paths(unittest.TestCase):

    def test_paths_in_document_order_with_indexes_per_parent(self):
        root = reify.fromstring("<root><a/><b><c/><b/><c/></b><a>x<!--c--><?p d?></a></root>")
        self.assertEqual(root.descendantpaths(),
                         ["root", "root.a", "root.b", "root.b.c", "root.b.b", "root.b.c[1]", "root.a[1]"])
        self.assertEqual(root.b.descendantpaths(), ["b", "b.c", "b.b", "b.c[1]"])
        self.assertEqual(root.a.descendantpaths(), ["a"])
        self.assertTrue(all(type(p) is text_type for p in root.descendantpaths()))

    def test_prefixes(self):
        root = reify.fromstring("<root><a/></root>")
        for prefix, first in [("x.y", "x.y.root"), (u"x.y", "x.y.root"), (["x", "y"], "x.y.root"),
                              (("x", u"y"), "x.y.root"), (iter(["x", "y"]), "x.y.root"),
                              ("x.", "x.root"), ("", "root"), ([], "root"), (None, "root")]:
            self.assertEqual(root.descendantpaths(prefix), [first, first + ".a"], prefix)
        self.assertEqual(root.descendantpaths(prefix="p"), ["p.root", "p.root.a"])
        self.assertRaises(TypeError, root.descendantpaths, 5)
        self.assertRaises(TypeError, root.descendantpaths, [1])
        self.assertRaises(TypeError, root.descendantpaths, "a", "b")
        self.assertRaises(TypeError, root.descendantpaths, other="a")

    def test_namespaces_are_written_where_they_change(self):
        for xml, expected in [
                ('<root xmlns="urn:x" xmlns:y="urn:y"><a/><b xmlns=""><c/></b><y:c><y:d/><e xmlns=""/></y:c></root>',
                 ["{urn:x}root", "{urn:x}root.a", "{urn:x}root.{}b", "{urn:x}root.{}b.c",
                  "{urn:x}root.{urn:y}c", "{urn:x}root.{urn:y}c.d", "{urn:x}root.{urn:y}c.{}e"]),
                ('<root xmlns:y="urn:y"><y:a/><a/></root>',
                 ["root", "root.{urn:y}a", "root.a[1]"])]:
            self.assertEqual(reify.fromstring(xml).descendantpaths(), expected, xml)

    def test_each_path_leads_to_its_element(self):
        documents = [
            # an unqualified step under a root without namespace matches any namespace
            '<root xmlns:y="urn:y"><y:c/><c><d/><y:d/><d/></c><c/><y:c/></root>',
            # the same URI declared again on a child, and as a default
            '<x:root xmlns:x="urn:x"><x:c/><c xmlns="urn:x"/><x:c/><x:c xmlns:x="urn:x"><x:c/></x:c></x:root>',
            '<root xmlns="urn:x"><a/><b xmlns=""><c/><d xmlns="urn:x"/><c/></b><a/><b/></root>',
        ]
        rng = random.Random(17)
        documents += [random_document(rng, 40) for _ in range(30)]
        for xml in documents:
            root = reify.fromstring(xml)
            elements = list(root.iter(tag=etree.Element))
            paths = root.descendantpaths()
            self.assertEqual(len(paths), len(elements), xml)
            for path, element in zip(paths, elements):
                self.assertIs(resolve(root, path), element, (xml, path))


if __name__ == "__main__":
    unittest.main()
