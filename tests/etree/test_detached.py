# Subtrees taken out of their tree (remove, replace, item and slice deletion
# or assignment, clear) stay whole while a proxy refers into them, even once
# the tree they came from and every ancestor that declared their namespaces
# are gone.  (That they are freed afterwards is shown by test_memory.)
import copy
import gc
import random
import unittest

from arbo import etree

from support import scaled
from support import string_types

# <a> uses namespaces declared on <r> and on <m>, has text, tail,
# attributes in three namespaces, an element child with a tail, a comment,
# and a child in a namespace of <m>.
FIXTURE = (b'<r xmlns="urn:d" xmlns:p="urn:p"><m xmlns:q="urn:q">'
           b'<p:a p:k="v" q:j="w" k2="x">text<b>inner</b>btail<!--c--><q:z/></p:a>atail'
           b'<c/></m></r>')


def replacement():
    return etree.Element("n")


# Each takes the <m> element and takes its first child <a> out of it.
DETACHERS = [
    ("remove", lambda m: m.remove(m[0])),
    ("replace", lambda m: m.replace(m[0], replacement())),
    ("del item", lambda m: m.__delitem__(0)),
    ("del negative item", lambda m: m.__delitem__(-2)),
    ("set item", lambda m: m.__setitem__(0, replacement())),
    ("del slice", lambda m: m.__delitem__(slice(0, 1))),
    ("set slice", lambda m: m.__setitem__(slice(0, 1), [replacement()])),
    ("set empty slice", lambda m: m.__setitem__(slice(0, 2), [])),
    ("del extended slice", lambda m: m.__delitem__(slice(0, 2, 2))),
    ("set extended slice", lambda m: m.__setitem__(slice(0, 2, 2), [replacement()])),
    ("clear", lambda m: m.clear()),
    ("move into another document", lambda m: etree.Element("elsewhere").append(m[0])),
]


def check_whole(test, a):
    """The detached <a> reads and serialises as it did in its tree."""
    test.assertEqual(a.tag, "{urn:p}a")
    test.assertEqual(a.prefix, "p")
    test.assertEqual(a.text, "text")
    test.assertEqual(a.tail, "atail")
    test.assertEqual(a.get("{urn:p}k"), "v")
    test.assertEqual(a.get("{urn:q}j"), "w")
    test.assertEqual(a.get("k2"), "x")
    test.assertEqual(sorted(a.keys()), ["k2", "{urn:p}k", "{urn:q}j"])
    test.assertEqual([c.tag for c in a], ["{urn:d}b", etree.Comment, "{urn:q}z"])
    test.assertEqual((a[0].text, a[0].tail, a[1].text), ("inner", "btail", "c"))
    test.assertEqual(a.nsmap, {None: "urn:d", "p": "urn:p", "q": "urn:q"})
    test.assertEqual(list(a.itertext()), ["text", "inner", "btail"])
    test.assertIs(a[0].getparent(), a)
    # The serialisation must declare every namespace it uses and read back
    # to the same names.
    again = etree.fromstring(etree.tostring(a, with_tail=False))
    test.assertEqual([e.tag for e in again.iter()], [e.tag for e in a.iter()])
    test.assertEqual(sorted(again.items()), sorted(a.items()))
    test.assertTrue(etree.tostring(a).endswith(b"</p:a>atail"))


class DetachedSubtreeTest(unittest.TestCase):

    def test_detached_subtree_stays_whole(self):
        # Catches a detached subtree freed (or its namespaces left pointing
        # into freed declarations) while a proxy still holds it.
        for name, detach in DETACHERS:
            root = etree.fromstring(FIXTURE)
            m = root[0]
            a = m[0]
            detach(m)
            if name != "move into another document":
                self.assertIsNone(a.getparent(), name)
            self.assertNotIn(a, list(m), name)
            # Drop the tree and the ancestors that declared the namespaces.
            root.remove(m)
            del m, root
            gc.collect()
            try:
                check_whole(self, a)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (name, e))

    def test_tree_is_right_after_the_detach(self):
        # Catches a detach that takes the wrong node, or leaves the tail of
        # the removed element (or loses the following sibling).
        expected = {
            "remove": b"<m><c/></m>",
            "replace": b"<m><n/><c/></m>",
            "set slice": b"<m><n/><c/></m>",
            "set empty slice": b"<m/>",
            "clear": b"<m/>",
        }
        for name, detach in DETACHERS:
            root = etree.fromstring(FIXTURE)
            m = root[0]
            detach(m)
            want = expected.get(name)
            if want is None:
                want = b"<m><n/><c/></m>" if name.startswith("set") else b"<m><c/></m>"
            got = etree.tostring(m)
            got = got.replace(b' xmlns="urn:d"', b"").replace(b' xmlns:p="urn:p"', b"")
            got = got.replace(b' xmlns:q="urn:q"', b"").replace(b' xmlns=""', b"")
            self.assertEqual(got, want, name)

    def test_descendant_proxy_keeps_the_detached_top(self):
        # Catches a detached subtree freed when the proxy of its top dies
        # although a proxy of a node inside it lives on.
        root = etree.fromstring(FIXTURE)
        b = root[0][0][0]
        root[0].remove(root[0][0])
        del root
        gc.collect()
        a = b.getparent()
        self.assertIsNotNone(a)
        del a
        gc.collect()
        check_whole(self, b.getparent())
        self.assertEqual(b.getparent().getparent(), None)

    def test_detached_subtree_can_be_changed_and_put_back(self):
        # Catches a detached subtree whose nodes no longer take part in the
        # tree operations of their document.
        root = etree.fromstring(FIXTURE)
        m = root[0]
        a = m[0]
        m.remove(a)
        a.text = "new"
        a.set("{urn:p}k", "v2")
        etree.SubElement(a, "{urn:q}added").text = "x"
        a[0].tail = None
        m.insert(0, a)
        self.assertIs(m[0], a)
        self.assertEqual(a.getparent(), m)
        self.assertEqual(root.findtext(".//{urn:q}added"), "x")
        self.assertEqual(a.get("{urn:p}k"), "v2")
        self.assertEqual(list(root.itertext()), ["new", "inner", "x", "atail"])

    def test_detached_element_of_a_dropped_document_copies(self):
        # Catches copies that read names or namespaces through the freed
        # source tree.
        root = etree.fromstring(FIXTURE)
        a = root[0][0]
        root[0].remove(a)
        del root
        gc.collect()
        for dup in (copy.copy(a), copy.deepcopy(a)):
            check_whole(self, dup)

    def test_removing_elements_in_a_loop_over_the_children(self):
        # Catches list(children) proxies going stale when siblings leave.
        root = etree.fromstring(b"<r>" + b"<a/>t" * 50 + b"</r>")
        kids = list(root)
        for k in kids[::2]:
            root.remove(k)
        self.assertEqual(len(root), 25)
        self.assertTrue(all(k.getparent() is None for k in kids[::2]))
        self.assertTrue(all(k.tail == "t" for k in kids))
        self.assertEqual(etree.tostring(root), b"<r>" + b"<a/>t" * 25 + b"</r>")

    def test_remove_errors_leave_the_tree(self):
        root = etree.fromstring(FIXTURE)
        m = root[0]
        before = etree.tostring(root)
        self.assertRaises(ValueError, root.remove, m[1])            # a grandchild
        self.assertRaises(ValueError, m.remove, etree.Element("x"))  # a stranger
        self.assertRaises(TypeError, m.remove, "a")
        self.assertRaises(ValueError, root.replace, m[1], etree.Element("x"))
        self.assertRaises(IndexError, m.__delitem__, 5)
        self.assertEqual(etree.tostring(root), before)


def random_tree(rnd, i):
    ns = rnd.choice(["", "{urn:a}", "{urn:b}"])
    root = etree.fromstring(b'<r%d xmlns:a="urn:a" xmlns:b="urn:b"><a:x b:k="1">t<y/>u</a:x>v<z/></r%d>' % (i, i))
    etree.SubElement(root, ns + "n", {ns + "k": str(i)}).text = "s"
    return root


class RandomOperationsTest(unittest.TestCase):

    def test_random_moves_removals_and_drops(self):
        # Catches any order of detaching, moving, copying and dropping that
        # frees a node still held, or counts a detached subtree in the
        # wrong document: a seeded random walk over several documents,
        # checking every held proxy after each step (under the sanitizer
        # build a use-after-free aborts at once).
        rnd = random.Random(1234)
        held = []

        def pick():
            return rnd.choice(held) if held else None

        def elements_of(e):
            return [c for c in e.iter() if isinstance(c.tag, string_types)]

        steps = scaled(3000, 800)
        for step in range(steps):
            op = rnd.randrange(12)
            if op == 0 or len(held) < 3:
                held.append(random_tree(rnd, step))
                continue
            a, b = pick(), pick()
            try:
                if op == 1:
                    held.append(rnd.choice(elements_of(a)))
                elif op == 2 and a.getparent() is not None:
                    a.getparent().remove(a)
                elif op == 3:
                    b.append(a)
                elif op == 4:
                    b.insert(rnd.randrange(-2, 3), a)
                elif op == 5 and len(b):
                    b.replace(b[rnd.randrange(len(b))], a)
                elif op == 6 and b.getparent() is not None:
                    (b.addnext if rnd.random() < 0.5 else b.addprevious)(a)
                elif op == 7:
                    b[0:rnd.randrange(3)] = [a, copy.deepcopy(a)]
                elif op == 8:
                    b.clear()
                elif op == 9:
                    held.append(copy.deepcopy(a))
                elif op == 10:
                    del held[rnd.randrange(len(held))]
                    gc.collect()
                elif op == 11 and len(b):
                    del b[rnd.randrange(-len(b), len(b))]
            except (ValueError, TypeError):
                pass   # cycles and siblings of a root are refused
            if len(held) > 30:
                del held[:10]
                gc.collect()
            for e in held:
                root = e.getroottree().getroot()
                top = e
                while top.getparent() is not None:
                    top = top.getparent()
                if e.getparent() is not None:
                    self.assertIn(e, list(e.getparent()))
                etree.fromstring(etree.tostring(top, with_tail=False))
                self.assertTrue(root is None or isinstance(root.tag, string_types))
        del held[:]
        gc.collect()


if __name__ == "__main__":
    unittest.main()
