"""Python code that runs while arbo.reify or the tree module holds a node
without its own proxy (a type check, a registry key's __eq__, an _init(),
an argument's iterator) and removes, moves or clears the nodes involved.
Every case must end in a Python exception or a correct result; a node freed
under a frame that still held it crashes the release build and aborts the
sanitizer build."""
import copy
import gc
import pickle
import unittest

from arbo import etree, reify

from support import PYTYPE_NS
from support import text_type

DOC = '<r><a>1</a><a>t</a><b>2</b><c><d>x</d><d>y</d></c></r>'
ANNOTATED = ('<r xmlns:py="%s"><a py:pytype="x">1</a><a py:pytype="x">t</a>'
             '<b py:pytype="x">2</b><c><d py:pytype="x">x</d></c></r>' % PYTYPE_NS)


# ----------------------------------------------------------------- actions
# What a callback does to the tree; each gets the root and the element whose
# proxy is being made (None where the hook does not know it).

def kids(element):
    # Children as the tree module counts them (len() and indexing of a
    # reified element count its same-named siblings).
    return list(element.iterchildren())


def remove_first_child(root, node):
    children = kids(root)
    if children:
        root.remove(children[0])


def remove_next_sibling(root, node):
    target = node.getnext() if node is not None else None
    if target is not None:
        node.getparent().remove(target)


def move_first_child_away(root, node):
    # Into another document that is dropped at once.
    children = kids(root)
    if children:
        etree.Element("elsewhere").append(children[0])


def move_inside(root, node):
    # The last child becomes the first grandchild of the first child.
    children = kids(root)
    if len(children) > 1:
        children[0].insert(0, children[-1])


def clear_root(root, node):
    root.clear()


def rewrite_texts(root, node):
    # Frees the text nodes a check may be reading.
    for e in root.iter():
        e.text = "z"


ACTIONS = [remove_first_child, remove_next_sibling, move_first_child_away,
           move_inside, clear_root, rewrite_texts]


# ----------------------------------------------------------------- hooks
# Each installs a callback running the action (on its first call only, or
# on every call), returns the document text to parse and an uninstaller.

class Hook(object):
    def __init__(self, action, every_call):
        self.action = action
        self.every_call = every_call
        self.root = None
        self.armed = False
        self.calls = 0

    def parse(self):
        return reify.fromstring(self.text)

    def fire(self, node=None):
        if not self.armed or self.root is None:
            return
        if not self.every_call and self.calls:
            return
        self.calls += 1
        self.armed = False     # the action's own proxies may call back
        try:
            self.action(self.root, node)
        finally:
            self.armed = True


class TypeCheckHook(Hook):
    text = DOC

    def install(self):
        def check(text):
            self.fire()
            if text != "t":
                raise ValueError(text)
        self.pytype = reify.PyType("reentrant", check, reify.StringElement)
        self.pytype.register(before=["int"])

    def uninstall(self):
        self.pytype.unregister()


class FailingTypeCheckHook(TypeCheckHook):
    # A check that fails with an unexpected exception after the action.
    def install(self):
        def check(text):
            self.fire()
            raise KeyError(text)
        self.pytype = reify.PyType("reentrant", check, reify.StringElement)
        self.pytype.register(before=["int"])


class KeyEqualityHook(Hook):
    text = ANNOTATED

    def install(self):
        hook = self

        class Name(text_type):
            def __eq__(self, other):
                hook.fire()
                return text_type.__eq__(self, other)

            def __ne__(self, other):
                return not self.__eq__(other)

            def __hash__(self):
                hook.fire()
                return text_type.__hash__(self)

        self.pytype = reify.PyType(Name(u"x"), None, reify.StringElement)
        self.pytype.register()

    def uninstall(self):
        self.pytype.unregister()


class InitHook(Hook):
    text = DOC

    def install(self):
        hook = self

        class Reentrant(reify.IntElement):
            def _init(self):
                reify.IntElement._init(self)
                hook.fire(self)

        self.pytype = reify.PyType("reentrant", lambda text: int(text), Reentrant)
        self.pytype.register(before=["int"])

    def uninstall(self):
        self.pytype.unregister()


class TreeClassHook(Hook):
    # The structural class of a lookup, whose _init() runs for every inner
    # element the lookup gives it to.
    text = DOC

    def install(self):
        hook = self

        class Tree(reify.ReifiedElement):
            def _init(self):
                hook.fire(self)

        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Tree))
        self.parser = parser

    def parse(self):
        return reify.fromstring(self.text, self.parser)

    def uninstall(self):
        pass


HOOKS = [TypeCheckHook, FailingTypeCheckHook, KeyEqualityHook, InitHook, TreeClassHook]


# ------------------------------------------------------------- operations

def child_lookup(root):
    return root.a


def sibling_index(root):
    return root.a[1]


def sibling_iteration(root):
    return list(root.a)


def sibling_count(root):
    return len(root.a)


def child_of_child(root):
    return root.c.d


def next_and_previous(root):
    a = root.a
    return a.getnext(), a.getprevious()


def findall_everything(root):
    return root.findall(".//*")


def iterate_everything(root):
    return list(root.iter())


def children(root):
    return root.getchildren()


def values(root):
    return [getattr(e, "pyval", None) for e in root.iter()]


def arithmetic_and_comparison(root):
    return root.b + 1, root.a == "t", hash(root.b)


def dump(root):
    return reify.dump(root)


def descendant_paths(root):
    return root.descendantpaths()


def deep_copy(root):
    return copy.deepcopy(root)


def pickling(root):
    return pickle.loads(pickle.dumps(root))


def serialise_and_reparse(root):
    return reify.fromstring(etree.tostring(root))


OPERATIONS = [child_lookup, sibling_index, sibling_iteration, sibling_count,
              child_of_child, next_and_previous, findall_everything,
              iterate_everything, children, values, arithmetic_and_comparison,
              dump, descendant_paths, deep_copy, pickling, serialise_and_reparse]


def check_sound(test, root):
    """The tree that is left reads and serialises consistently."""
    text = etree.tostring(root)
    again = etree.tostring(etree.fromstring(text))
    test.assertEqual(text, again)
    test.assertEqual([e.tag for e in root.iter()],
                     [e.tag for e in etree.fromstring(text).iter()])


class ReentrancyTableTest(unittest.TestCase):

    def run_case(self, hook_class, action, operation, every_call):
        """Runs one case; returns how often its callback ran."""
        hook = hook_class(action, every_call)
        hook.install()
        try:
            hook.root = hook.parse()
            hook.armed = True
            try:
                result = operation(hook.root)
            except (ValueError, TypeError, AttributeError, IndexError, KeyError):
                result = None
            hook.armed = False
            # Whatever came back is usable.
            repr(result)
        finally:
            hook.armed = False
            hook.uninstall()
        gc.collect()
        check_sound(self, hook.root)
        return hook.calls

    def test_table(self):
        failures = []
        for hook_class in HOOKS:
            fired = 0
            for action in ACTIONS:
                for operation in OPERATIONS:
                    for every_call in (False, True):
                        try:
                            fired += self.run_case(hook_class, action, operation, every_call)
                        except AssertionError as e:
                            failures.append("%s/%s/%s/%s: %s" % (
                                hook_class.__name__, action.__name__,
                                operation.__name__, every_call, e))
            # A hook that never runs would make its rows test nothing.
            self.assertTrue(fired >= len(OPERATIONS), hook_class.__name__)
        self.assertEqual(failures, [])


class PinnedNodeTest(unittest.TestCase):
    """A node that an outer frame holds only by a pin, while proxies of it
    are made and dropped by Python code that runs meanwhile."""

    def tearDown(self):
        for pytype in getattr(self, "registered", []):
            pytype.unregister()

    def register(self, pytype, **where):
        pytype.register(**where)
        self.registered = getattr(self, "registered", []) + [pytype]

    def test_type_check_removing_the_child_being_looked_up(self):
        busy = []
        state = {}

        def check(text):
            if not busy:
                busy.append(1)
                root = state["root"]
                root.remove(root.getchildren()[0])
            return 1

        self.register(reify.PyType("x", check, reify.StringElement), before=["int"])
        state["root"] = root = reify.fromstring("<r><a>t</a></r>")
        a = root.a
        gc.collect()
        self.assertEqual(a.tag, "a")
        self.assertEqual(a.text, "t")
        self.assertIsNone(a.getparent())
        self.assertEqual(etree.tostring(root), b"<r/>")

    def test_failing_type_check_after_removing_the_child(self):
        busy = []
        state = {}

        def check(text):
            if not busy:
                busy.append(1)
                root = state["root"]
                root.remove(root.getchildren()[0])
            raise ValueError(text)

        self.register(reify.PyType("x", check, reify.StringElement), before=["int"])
        state["root"] = root = reify.fromstring("<r><a>t</a></r>")
        a = root.a
        gc.collect()
        self.assertEqual(a.text, "t")
        self.assertEqual(etree.tostring(root), b"<r/>")

    def test_registry_key_equality_removing_the_child(self):
        busy = []
        state = {}

        class Name(text_type):
            def __eq__(self, other):
                root = state.get("root")
                if not busy and root is not None:
                    busy.append(1)
                    root.remove(root.getchildren()[0])
                return text_type.__eq__(self, other)

            def __hash__(self):
                return text_type.__hash__(self)

        self.register(reify.PyType(Name(u"x"), None, reify.StringElement))
        state["root"] = root = reify.fromstring(
            '<r xmlns:py="%s"><a py:pytype="x">t</a></r>' % PYTYPE_NS)
        a = root.a
        gc.collect()
        self.assertEqual(a.text, "t")
        self.assertIsInstance(a, reify.StringElement)
        self.assertEqual(kids(root), [])

    def test_init_removing_a_later_result_of_findall(self):
        done = []

        class Evil(reify.IntElement):
            def _init(self):
                reify.IntElement._init(self)
                if not done:
                    done.append(1)
                    self.getparent().remove(self.getnext())

        self.register(reify.PyType("evil", lambda s: int(s), Evil), before=["int"])
        root = reify.fromstring("<r><a>1</a><b>x</b><c>y</c></r>")
        found = root.findall("*")
        gc.collect()
        self.assertEqual([e.tag for e in found], ["a", "b", "c"])
        self.assertEqual(found[1].text, "x")
        self.assertIsNone(found[1].getparent())
        self.assertEqual([e.tag for e in root.iterchildren()], ["a", "c"])

    def test_init_moving_a_later_result_into_a_dropped_document(self):
        # The pinned node changes documents, and its new document loses its
        # last proxy: the pin keeps that document, not the old one.
        done = []

        class Mover(reify.IntElement):
            def _init(self):
                reify.IntElement._init(self)
                if not done:
                    done.append(1)
                    etree.Element("elsewhere").append(self.getnext())

        self.register(reify.PyType("mover", lambda s: int(s), Mover), before=["int"])
        root = reify.fromstring("<r><a>1</a><b>x</b><c>y</c></r>")
        found = root.findall("*")
        gc.collect()
        self.assertEqual([e.tag for e in found], ["a", "b", "c"])
        self.assertEqual(found[1].getparent().tag, "elsewhere")
        self.assertEqual(etree.tostring(found[1].getroottree()),
                         b"<elsewhere><b>x</b></elsewhere>")

    def test_many_proxies_born_and_dropped_while_pinned(self):
        # Proxies of every node come and go many times before the node that
        # is looked up leaves its tree.
        state = {}

        def check(text):
            root = state.get("root")
            if root is None or state.get("busy"):
                raise ValueError(text)
            state["busy"] = True
            for _ in range(10):
                [e.tag for e in root.iter()]
            remove_first_child(root, None)
            for _ in range(10):
                [e.tag for e in root.iter()]
            state["busy"] = False
            raise ValueError(text)

        self.register(reify.PyType("x", check, reify.StringElement), before=["int"])
        state["root"] = root = reify.fromstring("<r><a>t</a><a>u</a><a>v</a></r>")
        found = [e.text for e in root.findall("a")]
        gc.collect()
        self.assertEqual(found, ["t", "u", "v"])

    def test_init_annotating_while_later_results_of_findall_are_pinned(self):
        # Annotation meets nodes that findall holds by pins alone: it must
        # take their proxies from the tree module, never read a pin as one.
        done = []

        class Tree(reify.ReifiedElement):
            def _init(self):
                if not done and self.tag == "c":
                    done.append(1)
                    reify.pyannotate(self.getparent())

        # A check of the user's makes the walk hold each element by a proxy.
        self.register(reify.PyType("x", lambda s: int(s), reify.IntElement), before=["int"])
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Tree))
        root = reify.fromstring("<r><c><x>1</x></c><c><x>2</x></c><c><y>w</y></c></r>", parser)
        found = root.findall("*")
        gc.collect()
        self.assertEqual(done, [1])
        self.assertEqual([e.tag for e in found], ["c", "c", "c"])
        self.assertEqual([e.get("{%s}pytype" % PYTYPE_NS) for e in root.iter("x", "y")], ["x", "x", "str"])

if __name__ == "__main__":
    unittest.main()
