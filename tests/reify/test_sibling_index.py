# Indexing and counting same-named siblings read remembered lists of them
# (one per parent and name, once the walk is longer than a few nodes).  Each
# test here changes a tree after such a list was made and checks every index
# and len() against a fresh walk of the parent's children: a list that
# survived a change it should not have shows as a wrong element, a wrong
# count or, in the sanitizer build, a read of a freed node.
import gc
import random
import unittest

from arbo import etree
import arbo.reify as reify

from support import Trickle, scaled
from support import string_types

TreeElement = etree._Element
NAMES = ["a", "a", "b", "{urn:x}a"]


def split(tag):
    if tag.startswith("{"):
        uri, local = tag[1:].split("}", 1)
        return uri, local
    return None, tag


def fresh_walk(ref):
    """ref's same-named siblings, as the tree's own child iterator finds them."""
    parent = ref.getparent()
    if parent is None:
        return [ref]
    uri, local = split(ref.tag)
    found = []
    for c in TreeElement.iterchildren(parent):
        if not isinstance(c.tag, string_types):
            continue
        c_uri, c_local = split(c.tag)
        if c_local == local and (uri is None or c_uri == uri):
            found.append(c)
    return found


def long_document(count=60, inner=0, seed=0):
    """A root with count children named as NAMES says, with tails and a few
    comments; with inner > 0 every third child holds inner children too."""
    rng = random.Random(seed)
    parts = ['<root xmlns:x="urn:x">']
    for i in range(count):
        tag = rng.choice(NAMES).replace("{urn:x}", "x:")
        body = ""
        if inner and i % 3 == 0:
            body = "".join("<%s>%d</%s>\n" % (t, j, t) for j, t in
                           enumerate(rng.choice(NAMES).replace("{urn:x}", "x:") for _ in range(inner)))
        parts.append("<%s>%s</%s>\n" % (tag, body or "t%d" % i, tag))
        if rng.random() < 0.1:
            parts.append("<!-- c -->")
    parts.append("</root>")
    return reify.fromstring("".join(parts))


class Checks(object):

    def assertIndexesAgree(self, ref, rng=None, prefix=False):
        """Every index of ref (or, with prefix, a random few), in a random order."""
        expected = fresh_walk(ref)
        n = len(expected)
        indexes = range(-n - 1, n + 1)
        if rng:
            rng.shuffle(indexes)
            if prefix:
                indexes = indexes[:rng.randint(1, 4)]
        elif prefix:
            indexes = [n // 2]
        for i in indexes:
            if -n <= i < n:
                self.assertIs(ref[i], expected[i], (ref.tag, i))
            else:
                with self.assertRaises(IndexError):
                    ref[i]
        if not prefix:
            self.assertEqual(len(ref), n, ref.tag)

    def refs(self, parent):
        """One element of each name and namespace among parent's children."""
        seen = {}
        for c in TreeElement.iterchildren(parent):
            if isinstance(c.tag, string_types):
                seen.setdefault(c.tag, c)
        return [seen[tag] for tag in sorted(seen)]


class OneChange(Checks, unittest.TestCase):
    """Each kind of change to the children of a parent whose lists were made
    (some walked to the end, some only part of the way)."""

    def changes(self, root, other):
        a = root.a
        make = root.makeelement
        return [
            ("append", lambda: root.append(make("a"))),
            ("append moves", lambda: root.append(root.a[1])),
            ("insert", lambda: root.insert(3, make("a"))),
            ("remove", lambda: root.remove(root.a[2])),
            ("replace", lambda: root.replace(root.a[1], make("b"))),
            ("addnext", lambda: a[3].addnext(make("a"))),
            ("addprevious", lambda: a[3].addprevious(root.b)),
            ("tree item", lambda: TreeElement.__setitem__(root, 0, make("a"))),
            ("tree del item", lambda: TreeElement.__delitem__(root, 4)),
            ("tree slice", lambda: TreeElement.__setitem__(root, slice(2, 9), [make("a"), make("b")])),
            ("tree extended slice", lambda: TreeElement.__delitem__(root, slice(None, None, 3))),
            ("SubElement", lambda: etree.SubElement(root, "a")),
            ("extend", lambda: root.extend([make("a"), root.a[0]])),
            ("clear", lambda: root.clear()),
            ("rename", lambda: setattr(root.a[2], "tag", "b")),
            ("rename namespace", lambda: setattr(root.a[2], "tag", "{urn:x}a")),
            ("value replaces", lambda: setattr(root, "a", 5)),
            ("value item", lambda: root.a.__setitem__(4, "v")),
            ("value slice", lambda: root.a.__setitem__(slice(1, 4), [1, 2, 3, 4, 5])),
            ("value slice insertion", lambda: root.a.__setitem__(slice(3, 3), [7])),
            ("value del", lambda: root.a.__delitem__(2)),
            ("value del slice", lambda: root.a.__delitem__(slice(None, None, 2))),
            ("addattr", lambda: root.addattr("a", 1)),
            ("strip_tags", lambda: etree.strip_tags(root, "b")),
            ("strip_tags below", lambda: etree.strip_tags(root, "{urn:x}a")),
            ("strip_elements", lambda: etree.strip_elements(root, "{urn:x}a")),
            ("move in from another document", lambda: root.insert(5, other.a)),
            ("move out to another document", lambda: other.append(root.a[3])),
        ]

    def test_every_change_is_seen_by_the_next_index(self):
        for name in [n for n, _ in self.changes(long_document(), long_document())]:
            root, other = long_document(), long_document(seed=1)
            for ref in self.refs(root):
                self.assertIndexesAgree(ref, prefix=True)   # lists walked part of the way
            self.assertEqual(len(root.a), len(fresh_walk(root.a)))
            dict(self.changes(root, other))[name]()
            for ref in self.refs(root) + self.refs(other):
                self.assertIndexesAgree(ref)

    def test_text_changes_leave_the_lists_right(self):
        root = long_document()
        self.assertIndexesAgree(root.a)
        for c in root.a:
            c.tail = None
        TreeElement.text.__set__(root, "x")
        root.a[5].tail = "y"
        for ref in self.refs(root):
            self.assertIndexesAgree(ref)

    def test_namespace_rule(self):
        root = reify.fromstring('<r xmlns:x="urn:x">%s</r>' % "".join(
            "<a>%d</a><x:a>x%d</x:a><b/>" % (i, i) for i in range(30)))
        self.assertEqual(len(root.a), 60)             # no namespace: any namespace counts
        self.assertEqual(len(root["{urn:x}a"]), 30)   # one namespace: only it
        self.assertEqual(root["{urn:x}a"][-1].text, "x29")
        self.assertEqual(root.a[59].text, "x29")
        self.assertEqual(root.a[-2].text, "29")


class Lifetimes(Checks, unittest.TestCase):
    """Lists under nodes that are freed: no list may outlive its parent."""

    def test_a_freed_subtree_takes_its_lists_along(self):
        for _ in range(scaled(200, 40)):
            root = long_document(30, inner=40)
            inner = [c for c in TreeElement.iterchildren(root) if len(c) > 1][0]
            child = inner.a
            self.assertIndexesAgree(child)
            root.remove(inner)
            self.assertIndexesAgree(child)   # detached with its children: still right
            del inner, child
            gc.collect()                     # the subtree goes now
            # New nodes may take the freed nodes' places.
            fresh = long_document(30, inner=40, seed=2)
            for ref in self.refs(fresh)[:2]:
                self.assertIndexesAgree(ref)

    def test_a_freed_document_takes_its_lists_along(self):
        # The same text parsed again may well get the freed nodes' and
        # names' memory: a list kept for the old root would match the new.
        for seed in range(scaled(200, 40)):
            # (Not through root.a: child lookup keeps the names' dictionary.)
            root = long_document(seed=seed % 3)
            a, b = self.refs(root)[1:3]
            self.assertIndexesAgree(a, prefix=True)
            self.assertEqual(len(b), len(fresh_walk(b)))
            del root, a, b
            root = long_document(seed=seed % 3)
            for ref in self.refs(root):
                self.assertIndexesAgree(ref)

    def test_many_parents_in_turn(self):
        # More parents than lists are kept: the oldest make way.
        roots = [long_document(seed=seed) for seed in range(20)]
        for _ in range(3):
            for root in roots:
                self.assertIndexesAgree(root.a, prefix=True)
                self.assertIndexesAgree(root.b, prefix=True)
        for root in roots:
            root.append(root.makeelement("a"))
            self.assertIndexesAgree(root.a)


class Parsing(Checks, unittest.TestCase):

    def test_iterparse_adds_to_parents_whose_lists_were_made(self):
        # Each piece the parser reads adds siblings to the open root.
        rng = random.Random(15)
        text = '<root xmlns:x="urn:x">%s</root>' % "".join(
            "<a>%d</a><x:a/><b/>\n" % i for i in range(scaled(150, 60)))
        seen = 0
        for event, e in reify.iterparse(Trickle(text, 37), tag="a"):
            seen += 1
            self.assertIndexesAgree(e, rng, prefix=seen % 10 != 0)
            self.assertIs(e.getparent().a[-1], fresh_walk(e)[-1])
            # The loop changes the tree between pieces too.
            roll = rng.random()
            if roll < 0.2 and e.getprevious() is not None:
                e.getparent().remove(e.getprevious())
            elif roll < 0.3:
                e.addnext(e.makeelement("a"))
            self.assertIndexesAgree(e, rng, prefix=True)
        self.assertEqual(seen, scaled(150, 60))


class RandomInterleavings(Checks, unittest.TestCase):
    """Seeded random runs: a few indexed reads, a change of any kind at a
    random place, then every list checked against a fresh walk."""

    def elements(self, root):
        return [c for c in root.iter() if isinstance(c.tag, string_types)]

    def parents(self, root):
        return [root] + [c for c in self.elements(root) if TreeElement.__len__(c) > 0 and c is not root]

    def pick_movable(self, rng, root, parent):
        """An element of root that may move under parent (not parent or one of its ancestors)."""
        ancestors = set()
        p = parent
        while p is not None:
            ancestors.add(p)
            p = p.getparent()
        choices = [e for e in self.elements(root) if e not in ancestors]
        return rng.choice(choices) if choices else None

    def new_element(self, rng, root, other, parent):
        roll = rng.random()
        if roll < 0.4:
            return root.makeelement(rng.choice(NAMES))
        if roll < 0.55:
            return rng.choice(self.elements(other)[1:] or [other.makeelement("a")])   # another document's
        return self.pick_movable(rng, root, parent) or root.makeelement("a")

    def change(self, rng, root, other, keep):
        parent = rng.choice(self.parents(root))
        children = list(TreeElement.iterchildren(parent))
        elements = [c for c in children if isinstance(c.tag, string_types)]
        new = lambda: self.new_element(rng, root, other, parent)
        k = len(children)
        kind = rng.choice([
            "append", "insert", "remove", "replace", "addnext", "addprevious", "slice", "del slice",
            "item", "clear", "rename", "text", "value", "value item", "value slice", "move out",
            "free detached", "subelement", "strip"])
        if kind == "append":
            parent.append(new())
        elif kind == "insert":
            parent.insert(rng.randint(-k - 1, k + 1), new())
        elif kind == "remove" and elements:
            victim = rng.choice(elements)
            if rng.random() < 0.5:
                keep.append(victim)   # the detached subtree lives on
            parent.remove(victim)
        elif kind == "replace" and elements:
            node = new()
            if node is not parent:
                parent.replace(rng.choice(elements), node)
        elif kind in ("addnext", "addprevious") and elements and parent is not root or kind == "free detached":
            if kind == "free detached":
                del keep[:]
                gc.collect()
            else:
                sibling = rng.choice(elements)
                node = self.pick_movable(rng, root, sibling) if rng.random() < 0.5 else root.makeelement("a")
                if node is not None and node is not sibling:
                    getattr(sibling, kind)(node)
        elif kind == "slice":
            i = rng.randint(0, k)
            TreeElement.__setitem__(parent, slice(i, i + rng.randint(0, 4)),
                                    [root.makeelement(rng.choice(NAMES)) for _ in range(rng.randint(0, 4))])
        elif kind == "del slice":
            TreeElement.__delitem__(parent, slice(rng.randint(0, 3), None, rng.randint(2, 6)))
        elif kind == "item" and children:
            TreeElement.__setitem__(parent, rng.randrange(k), root.makeelement(rng.choice(NAMES)))
        elif kind == "clear" and parent is not root and rng.random() < 0.3:
            parent.clear()
        elif kind == "rename" and elements:
            rng.choice(elements).tag = rng.choice(NAMES)
        elif kind == "text" and elements:
            rng.choice(elements).tail = rng.choice([None, "", "tail"])
            TreeElement.text.__set__(parent, rng.choice([None, "text"]))
        elif kind == "value" and parent is not root or kind == "value" and rng.random() < 0.2:
            setattr(parent, rng.choice(["a", "b"]), rng.choice([1, "s", 2.5]))
        elif kind in ("value item", "value slice") and elements and parent is not root:
            ref = rng.choice(elements)
            n = len(ref)
            if kind == "value item":
                ref[rng.randrange(n)] = rng.choice([1, "s"])
            else:
                i = rng.randint(0, n)
                ref[i:i + rng.randint(0, 3)] = [7] * rng.randint(0, 3)
        elif kind == "move out" and elements:
            other.append(rng.choice(elements))
        elif kind == "subelement":
            etree.SubElement(parent, rng.choice(NAMES))
        elif kind == "strip" and parent is not root:
            strip = etree.strip_tags if rng.random() < 0.5 else etree.strip_elements
            strip(parent, rng.choice(NAMES))
        return kind

    def read_some(self, rng, root):
        parents = self.parents(root)
        for _ in range(3):
            refs = self.refs(rng.choice(parents))
            if refs:
                ref = rng.choice(refs)
                if rng.random() < 0.3:
                    self.assertEqual(len(ref), len(fresh_walk(ref)))
                self.assertIndexesAgree(ref, rng, prefix=True)

    def check_all(self, rng, root):
        for parent in [root] + rng.sample(self.parents(root)[1:], min(3, len(self.parents(root)) - 1)):
            for ref in self.refs(parent):
                self.assertIndexesAgree(ref, rng)

    def test_random_changes_against_a_fresh_walk(self):
        for seed in range(scaled(6, 3)):
            rng = random.Random(seed)
            root = long_document(60, inner=40, seed=seed)
            other = long_document(40, inner=40, seed=seed + 100)
            keep = []
            for step in range(scaled(150, 80)):
                self.read_some(rng, root)
                kind = self.change(rng, root, other, keep)
                try:
                    self.check_all(rng, root)
                    self.check_all(rng, other)
                except AssertionError as e:
                    raise AssertionError("seed %d step %d after %s: %s" % (seed, step, kind, e))
                if len(self.elements(root)) < 20:
                    root.extend([root.makeelement(rng.choice(NAMES)) for _ in range(40)])


if __name__ == "__main__":
    unittest.main()
