# Item writes over same-named siblings: index and slice assignment, deletion,
# and string keys as a spelling of attribute writes.  A seeded random run
# checks index and slice writes against the same operations on a list.
import gc
import random
import unittest

from arbo import etree
import arbo.reify as reify

from support import PYTYPE_NS
from support import long_type, text_type

# Three a siblings between other children, each labelled by its text.
DOC = "<r><a>a1</a><b/><a>a2</a><a>a3</a><c/></r>"


def layout(root):
    """The tags of root's children, an a shown by its text."""
    return [c.text if c.tag == "a" else c.tag for c in root.iterchildren()]


def raises(error, message, call, *args):
    try:
        call(*args)
    except error as e:
        return text_type(e) == message or text_type(e)
    return "no %s" % error.__name__


class StringKeys(unittest.TestCase):

    def test_a_string_key_writes_a_child_as_setattr_does(self):
        root = reify.fromstring('<x:r xmlns:x="urn:x"><x:text>old</x:text></x:r>')
        root["text"] = 1                 # no reserved names here: a child named text
        root["tag"] = 2
        root["{urn:y}c"] = [3, 4]
        self.assertEqual([(c.tag, c.text) for c in root.iterchildren()],
                         [("{urn:x}text", "1"), ("{urn:x}tag", "2"), ("{urn:y}c", "3"), ("{urn:y}c", "4")])
        self.assertEqual(root.tag, "{urn:x}r")

    def test_deleting_a_string_key_removes_that_child_of_the_element(self):
        root = reify.fromstring("<r><a><b>1</b><b>2</b></a><b>r</b></r>")
        del root.a["b"]                  # a child of a, not of r
        self.assertEqual(etree.tostring(root), b"<r><a><b>2</b></a><b>r</b></r>")
        del root["b"]                    # on a root element too
        self.assertEqual(etree.tostring(root), b"<r><a><b>2</b></a></r>")
        self.assertIs(raises(AttributeError, "no such child: z", root.__delitem__, "z"), True)


class RootElements(unittest.TestCase):

    def test_a_root_has_no_siblings_to_write(self):
        root = reify.fromstring(DOC)
        for call, args, error, message in [
                (root.__setitem__, (0, 1), TypeError, "assignment to root element is invalid"),
                (root.__setitem__, (slice(None), []), TypeError, "assignment to root element is invalid"),
                (root.__delitem__, (0,), TypeError, "deleting items not supported by root element"),
                (root.__delitem__, (slice(None),), TypeError, "deleting items not supported by root element")]:
            self.assertIs(raises(error, message, call, *args), True, (call, args))
        self.assertEqual(etree.tostring(root), DOC)


class IndexAssignment(unittest.TestCase):

    def test_an_index_replaces_that_sibling(self):
        for index, expected in [(0, ["v", "b", "a2", "a3", "c"]), (-1, ["a1", "b", "a2", "v", "c"]),
                                (long_type(1), ["a1", "b", "v", "a3", "c"]), (True, ["a1", "b", "v", "a3", "c"])]:
            root = reify.fromstring(DOC)
            root.a[2 if index == -1 else 0][index] = "v"   # counted from the parent, wherever self is
            self.assertEqual(layout(root), expected, index)
        root = reify.fromstring(DOC)
        root.a[1] = 5
        self.assertEqual(root.a[1].attrib, {"{%s}pytype" % PYTYPE_NS: "int"})

    def test_an_index_beyond_the_siblings(self):
        root = reify.fromstring(DOC)
        for index in (3, -4):
            self.assertIs(raises(IndexError, text_type(index), root.a.__setitem__, index, 5), True)
        self.assertRaises(TypeError, root.a.__setitem__, 1.5, 5)
        self.assertRaises(TypeError, root.a.__setitem__, None, 5)
        self.assertEqual(etree.tostring(root), DOC)


class SliceAssignment(unittest.TestCase):

    def assign(self, key, values, doc=DOC):
        root = reify.fromstring(doc)
        root.a[key] = values
        return layout(root)

    def test_slices_that_select_siblings(self):
        for key, values, expected in [
                (slice(1, None), ["7"], ["a1", "b", "7", "c"]),
                (slice(1, 2), ["7", "8", "9"], ["a1", "b", "7", "8", "9", "a3", "c"]),
                (slice(None), [], ["b", "c"]),
                (slice(None, None, -1), ["x", "y", "z"], ["z", "b", "y", "x", "c"]),
                (slice(None, None, 2), ["x", "y"], ["x", "b", "a2", "y", "c"]),
                (slice(-2, None), "xy", ["a1", "b", "x", "y", "c"])]:   # a string is iterated
            self.assertEqual(self.assign(key, values), expected, key)

    def test_slices_that_select_no_sibling(self):
        two = "<r><a>a1</a><b/><a>a2</a><c/></r>"
        for key, expected in [
                (slice(5, None), ["a1", "b", "a2", "c", "x"]),     # no fifth sibling: the end of the parent
                (slice(1, 1), ["a1", "x", "b", "a2", "c"]),        # after the first
                (slice(-1, -1), ["a1", "x", "b", "a2", "c"]),      # after the second from the end
                (slice(0, 0), ["a1", "b", "a2", "x", "c"]),        # a start of 0 counts from the end
                (slice(-5, -5), ["a1", "b", "a2", "c", "x"]),
                (slice(None, 0), ["x", "a1", "b", "a2", "c"]),     # no start: before the first, as list insertion
                (slice(None, -5), ["x", "a1", "b", "a2", "c"]),
                (slice(2 ** 70, None), ["a1", "b", "a2", "c", "x"])]:
            self.assertEqual(self.assign(key, ["x"], two), expected, key)
        self.assertEqual(self.assign(slice(None, 0), ["x", "y"], two), ["x", "y", "a1", "b", "a2", "c"])

    def test_extended_slices_need_equal_sizes(self):
        root = reify.fromstring(DOC)
        for key, values, error, message in [
                (slice(None, None, 2), [1], ValueError, "attempt to assign sequence of size 1 to extended slice of size 2"),
                (slice(0, 3, 0), [], ValueError, "Invalid slice"),
                (slice(None, None, "x"), [], TypeError, None),
                (slice("x", None), [1], TypeError, None)]:
            result = raises(error, message, root.a.__setitem__, key, values)
            self.assertTrue(result is True or message is None and not result.startswith("no "), (key, result))
        self.assertEqual(etree.tostring(root), DOC)

    def test_element_items_are_copied_with_the_target_tag(self):
        other = reify.fromstring('<o><e k="v">t<sub/></e></o>')
        root = reify.fromstring(DOC)
        root.a[1:] = [other.e, root.b]
        self.assertEqual(etree.tostring(root),
                         b'<r><a>a1</a><b/><a k="v">t<sub/></a><a/><c/></r>')
        self.assertEqual(etree.tostring(other), b'<o><e k="v">t<sub/></e></o>')

    def test_a_list_value_on_a_sibling_is_a_full_slice(self):
        root = reify.fromstring(DOC)
        root.a[1] = [7, 8]
        self.assertEqual(layout(root), ["7", "b", "8", "c"])


class Deletion(unittest.TestCase):

    def test_deleting_siblings(self):
        for key, expected in [(1, ["a1", "b", "a3", "c"]), (-1, ["a1", "b", "a2", "c"]),
                              (slice(None), ["b", "c"]), (slice(None, None, 2), ["b", "a2", "c"]),
                              (slice(5, None), ["a1", "b", "a2", "a3", "c"])]:
            root = reify.fromstring(DOC)
            del root.a[key]
            self.assertEqual(layout(root), expected, key)
        root = reify.fromstring(DOC)
        self.assertIs(raises(IndexError, "3", root.a.__delitem__, 3), True)
        self.assertEqual(etree.tostring(root), DOC)

    def test_deleted_siblings_live_on(self):
        root = reify.fromstring(DOC)
        first = root.a
        del root.a[:]
        self.assertEqual((first.text, first.getparent()), ("a1", None))


class AgainstAList(unittest.TestCase):
    """Index and slice writes that select siblings place them as a list would."""

    OPERATIONS = 600

    def test_random_writes_match_a_list(self):
        rng = random.Random(20261221)
        root = reify.fromstring("<r><a>v0</a><b/><a>v1</a><a>v2</a><c/><a>v3</a><a>v4</a><b/><a>v5</a></r>")
        model = ["v0", "v1", "v2", "v3", "v4", "v5"]
        fresh = iter("v%d" % n for n in range(6, 10 ** 6))
        for step in range(self.OPERATIONS):
            size = len(model)
            # deletions only while the run is long, so that it stays some siblings long
            kind = rng.choice(["index", "slice", "extended"] + (["delete", "delete slice"] if size > 6 else []))
            index = rng.randrange(-size, size)
            start, stop = rng.randrange(-size - 2, size + 2), rng.randrange(-size - 2, size + 2)
            if kind in ("index", "delete"):
                key = index
            elif kind in ("slice", "delete slice"):
                key = slice(rng.choice([start, None]), rng.choice([stop, None]))
            else:
                key = slice(rng.choice([start, None]), rng.choice([stop, None]), rng.choice([-3, -2, -1, 2, 3]))
            selected = len(range(size)[key]) if isinstance(key, slice) else 1
            deleting = kind.startswith("delete")
            if selected == 0 or (deleting and selected == size):
                continue   # empty slices are placed by their own rule; the last sibling must stay
            if deleting:
                values = None
            elif kind == "index":
                values = next(fresh)
            elif kind == "extended":
                values = [next(fresh) for _ in range(selected)]
            else:
                fewest = selected if size <= 6 else 0   # a short run may only grow
                values = [next(fresh) for _ in range(rng.randrange(fewest, selected + 3))]
                if len(values) == 0 and selected == size:
                    values = [next(fresh)]
            if values is None:
                del model[key]
                del root.a[key]
            else:
                model[key] = values
                root.a[key] = values
            self.assertEqual([a.text for a in root.a], model, (step, kind, key, values))
        self.assertEqual([c.tag for c in root.iterchildren() if c.tag != "a"], ["b", "c", "b"])


class HostileParents(unittest.TestCase):
    """Python code that runs midway through a slice write (a value's
    __unicode__, an overridden getparent) must not leave a broken tree."""

    def test_siblings_placed_before_a_failure_keep_their_types(self):
        warm = reify.fromstring("<w><b/><b/></w>")
        warm.b[0:2] = ["1", "2"]     # the attribute name is known from here on
        root = reify.fromstring(DOC)

        class TakesA2Away(object):
            def __unicode__(self):
                root.remove(root.a[1])   # the second replace then fails
                return u"x"

        self.assertRaises(ValueError, root.a.__setitem__, slice(0, 2), ["1", TakesA2Away()])
        first = root.a
        self.assertEqual((first.text, first.get("{%s}pytype" % PYTYPE_NS)), ("1", "str"))
        self.assertEqual(first.pyval, "1")   # not guessed as the int 1

    def test_items_that_move_the_target_to_another_document(self):
        def lone_a():
            root = reify.fromstring("<r><a/><a/></r>")
            return root.a            # the only hold on its document
        a = lone_a()
        other = reify.fromstring("<o/>")

        def items():
            other.append(a)          # the first document goes with this
            gc.collect()
            yield 1
            yield 2
        a[0:1] = items()             # the new elements are made where a is now
        self.assertEqual([(c.tag, c.text) for c in other.iterchildren()], [("a", "1"), ("a", "2")])

    def test_a_start_that_frees_the_targets_namespace(self):
        root = reify.fromstring('<r><a xmlns="urn:q"><x/></a><a xmlns="urn:q"><x/></a></r>')
        target = root["{urn:q}a"]

        class Start(object):
            def __index__(self):
                return 9             # selects no sibling: the anchor is searched
            def __gt__(self, zero):
                target.tag = "a"     # its declaration of urn:q is unused now
                etree.cleanup_namespaces(root)
                return True
            def __sub__(self, one):
                return 0
        start = Start()
        target[start:start] = [1]    # read freed memory (sanitizer build)
        self.assertEqual([(c.tag, c.text) for c in root.iterchildren()],
                         [("a", None), ("{urn:q}a", "1"), ("{urn:q}a", None)])

    # Structural a siblings, which take the tree class.
    TREE_DOC = "<r><a><x/></a><b/><a><x/></a></r>"

    def _parented(self, parent):
        class Sub(reify.ReifiedElement):
            def getparent(self):
                return parent
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Sub))
        return reify.fromstring(self.TREE_DOC, parser)

    def test_a_parent_that_is_no_element_takes_no_siblings(self):
        xml = '<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>'
        entity = list(etree.fromstring(xml, etree.XMLParser(resolve_entities=False)))[0]
        for parent in (etree.Comment("c"), etree.ProcessingInstruction("p"), entity):
            root = self._parented(parent)
            for key in (slice(9, 9), slice(None, 0), slice(0, 1)):
                self.assertEqual(raises(TypeError, "this element does not have children or attributes",
                                        root.a.__setitem__, key, [1, 2]), True, (parent, key))
            self.assertEqual(etree.tostring(root), self.TREE_DOC)
            self.assertEqual(len(parent), 0)

    def test_a_parent_class_that_borrows_the_tree_methods_is_refused(self):
        class Fake(object):
            __slots__ = ()
            replace = etree._Element.replace
            remove = etree._Element.remove
        root = self._parented(Fake())
        for method, write in [("remove", lambda: root.a.__delitem__(0)),
                              ("replace", lambda: setattr(root, "a", 5))]:
            # The interpreter's refusal, not the C function run on a non-element.
            self.assertRaisesRegexp(TypeError, "descriptor '%s'" % method, write)
        self.assertEqual(etree.tostring(root), self.TREE_DOC)


if __name__ == "__main__":
    unittest.main()
