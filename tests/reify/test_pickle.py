# Pickling: elements and element trees travel as their XML text and are
# parsed again with the default parser in force when they are unpickled;
# the module's other objects copy and pickle as what they were made from,
# or refuse to.
import copy
import pickle
import unittest

from arbo import etree
import arbo.reify as reify
from support import copyreg, cPickle, text_type

DOC = ('<!--before--><r xmlns:p="urn:p"><p:a k="1">t<b>in</b>u</p:a>tail<c/></r><!--after-->')
PICKLERS = [(module, protocol) for module in (pickle, cPickle) for protocol in (0, 1, 2)]


def round_trip(obj):
    """obj pickled and unpickled by each pickler and protocol."""
    return [(module.__name__, protocol, module.loads(module.dumps(obj, protocol)))
            for module, protocol in PICKLERS]


class Elements(unittest.TestCase):

    def tearDown(self):
        reify.set_default_parser()

    def test_element_comes_back_as_a_new_root_with_the_same_xml(self):
        root = reify.fromstring(DOC)
        a = root["{urn:p}a"]
        for element in (root, a, a["{}b"]):
            expected = etree.tostring(element, with_tail=False)
            for name, protocol, copied in round_trip(element):
                self.assertEqual(etree.tostring(copied), expected, (name, protocol))
                self.assertIsNot(copied, element)
                self.assertIsNone(copied.getparent())
                self.assertIsInstance(copied, reify.ReifiedElement)

    def test_element_with_a_tail_can_be_unpickled(self):
        # The tail is not part of the element's pickle: text after the root
        # element would not parse.
        a = reify.fromstring(DOC)["{urn:p}a"]
        self.assertEqual(a.tail, "tail")
        self.assertIsNone(pickle.loads(pickle.dumps(a)).tail)

    def test_non_ascii_names_and_text_round_trip(self):
        # Catches a pickle written in ASCII, which cannot hold a non-ASCII
        # name: it would fail only when loaded.
        root = reify.fromstring(u"<r xmlns:\u00e9='urn:\u00e9'><stra\u00dfe \u00e9:gr\u00f6\u00dfe='\u4e2d'>"
                                u"\U0001F600</stra\u00dfe></r>".encode("utf-8"))
        expected = etree.tostring(root, encoding=text_type)
        for obj in (root, etree.ElementTree(root)):
            for name, protocol, copied in round_trip(obj):
                self.assertEqual(etree.tostring(copied, encoding=text_type), expected, (name, protocol))
        self.assertIsInstance(root.__reduce__()[1][0], str)   # UTF-8 bytes, no declaration
        self.assertFalse(root.__reduce__()[1][0].startswith("<?xml"))

    def test_reduce_names_this_modules_fromstring(self):
        constructor, args = reify.fromstring("<r><a>t</a>x</r>").a.__reduce__()
        self.assertIs(constructor, reify.fromstring)
        self.assertEqual(args, ("<a>t</a>",))

    def test_class_comes_from_the_lookup_on_unpickling(self):
        leaf = reify.fromstring("<r><a>t</a></r>").a
        self.assertIs(type(leaf), reify.StringElement)
        self.assertIs(type(pickle.loads(pickle.dumps(leaf))), reify.ReifiedElement)   # now a root

    def test_unpickling_uses_the_default_parser_in_force_then(self):
        data = pickle.dumps(reify.fromstring("<r><a/></r>"))
        tree_data = pickle.dumps(etree.ElementTree(reify.fromstring("<r><a/></r>")))
        reify.set_default_parser(etree.XMLParser())
        self.assertIs(type(pickle.loads(data)), etree._Element)
        self.assertIs(type(pickle.loads(tree_data).getroot()), etree._Element)


class ElementTrees(unittest.TestCase):

    def test_tree_keeps_its_document_level_nodes(self):
        tree = etree.fromstring(DOC).getroottree()   # a tree of the tree module, not of this module
        for name, protocol, copied in round_trip(tree):
            self.assertIsInstance(copied, etree._ElementTree)
            self.assertEqual(etree.tostring(copied), etree.tostring(tree), (name, protocol))
            self.assertIs(type(copied.getroot()), reify.ReifiedElement)

    def test_tree_of_an_inner_element(self):
        inner = reify.fromstring(DOC)["{urn:p}a"]
        copied = pickle.loads(pickle.dumps(etree.ElementTree(inner)))
        self.assertEqual(etree.tostring(copied), etree.tostring(inner, with_tail=False))

    def test_reduction_is_registered_for_the_tree_class(self):
        reduction = copyreg.dispatch_table[etree._ElementTree]
        constructor, args = reduction(etree.ElementTree(etree.fromstring("<r/>")))
        self.assertIs(constructor, getattr(reify, "__unpickleElementTree"))
        self.assertEqual(args, ("<r/>",))

    def test_unpickle_function(self):
        tree = getattr(reify, "__unpickleElementTree")(data="<r><a>t</a></r>")
        self.assertIs(type(tree.getroot().a), reify.StringElement)


# Copies on every protocol of both picklers, and both copies of the copy module.
COPIERS = ([("copy", copy.copy), ("deepcopy", copy.deepcopy)] +
           [("%s %d" % (module.__name__, protocol), lambda o, m=module, p=protocol: m.loads(m.dumps(o, p)))
            for module in (pickle, cPickle) for protocol in (0, 1, 2, -1)])


# Module level, so that pickles can name them.
class Tree(reify.ReifiedElement):
    pass


class Empty(reify.StringElement):
    pass


class LabelledPath(reify.ObjectPath):
    pass


class LabelledMaker(reify.ElementMaker):
    pass


class LabelledLookup(reify.ReifyElementClassLookup):
    pass


def marked_element(tag, attrib=None, nsmap=None):
    e = etree.Element(tag, attrib, nsmap)
    e.set("made", "here")
    return e


def labelled(obj):
    obj.label = "kept"
    return obj


def path_use(path):
    doc = reify.fromstring('<root><a>0</a><a>1<x/></a><a.b>dot</a.b><q:b xmlns:q="urn:q">q</q:b></root>')
    found = path(doc)
    path.setattr(doc, "new")
    return str(path), found.text, etree.tostring(doc), getattr(path, "label", None)


def maker_use(maker):
    root = maker.root(maker.leaf(5), maker.leaf("x", {"k": "v"}), maker.br)
    # a maker's missing attributes are builders
    return etree.tostring(root), type(next(root.iterchildren())), getattr(maker, "__dict__", {}).get("label")


def builder_use(builder):
    leaf, empty = builder(5, {"k": "v"}), builder()
    return etree.tostring(leaf), type(leaf), etree.tostring(empty)


def lookup_use(lookup):
    parser = reify.makeparser()
    parser.set_element_class_lookup(lookup)
    root = reify.fromstring("<r><a/><b>1</b></r>", parser)
    return type(root), type(root.a), type(root.b), getattr(lookup, "label", None)


class ModuleObjects(unittest.TestCase):
    """Copies and pickles of paths, makers, builders and lookups work as the
    originals do; a PyType refuses them all."""

    CASES = [
        ("path", lambda: reify.ObjectPath("root.a[1]"), path_use),
        ("relative path", lambda: reify.ObjectPath(u" .{urn:q}b "), path_use),
        ("path of steps", lambda: reify.ObjectPath(["root", "a.b"]), path_use),   # not the joined text
        ("path subclass", lambda: labelled(LabelledPath(("root", "a[-1]"))), path_use),
        ("E", lambda: reify.E, maker_use),
        ("maker", lambda: reify.ElementMaker(namespace="urn:x", nsmap={"x": "urn:x"}, annotate=False), maker_use),
        ("maker with a factory", lambda: reify.ElementMaker(makeelement=marked_element), maker_use),
        ("maker subclass", lambda: labelled(LabelledMaker(namespace=u"urn:\xe9")), maker_use),
        ("builder", lambda: reify.E.leaf, builder_use),
        ("namespaced builder", lambda: reify.ElementMaker(namespace=u"urn:\xe9", annotate=False).leaf, builder_use),
        ("builder with a factory", lambda: reify.ElementMaker(makeelement=marked_element).leaf, builder_use),
        ("lookup", lambda: reify.ReifyElementClassLookup(), lookup_use),
        ("lookup of classes", lambda: reify.ReifyElementClassLookup(Tree, Empty), lookup_use),
        ("lookup subclass", lambda: labelled(LabelledLookup(empty_data_class=Empty)), lookup_use),
    ]

    def test_copies_work_as_the_original(self):
        for name, make, use in self.CASES:
            original = make()
            expected = use(original)
            for how, copier in COPIERS:
                copied = copier(original)
                self.assertIsNot(copied, original, (name, how))
                self.assertIs(type(copied), type(original), (name, how))
                self.assertEqual(use(copied), expected, (name, how))
            self.assertEqual(use(original), expected, name)   # copying changed nothing

    def test_a_pytype_refuses_every_copy(self):
        for pytype in (reify.PyType("mine", int, reify.IntElement), reify.getRegisteredTypes()[0]):
            for how, copier in COPIERS:
                with self.assertRaises(TypeError) as caught:
                    copier(pytype)
                self.assertIn("PyType objects cannot be copied or pickled", str(caught.exception), how)

    def test_a_builder_a_maker_made_stays_as_made(self):
        # Builders are shared through their maker's cache.
        state = copy.copy(reify.E.other).__reduce__()[2]
        self.assertRaises(TypeError, reify.E.leaf.__setstate__, state)
        self.assertEqual(reify.E.leaf(1).tag, "leaf")
        self.assertRaises(TypeError, reify.ElementMaker().__setstate__, ({}, None, None))


class MissingNames(unittest.TestCase):
    """The module's functions are looked up when pickling and unpickling."""

    def without(self, name):
        saved = getattr(reify, name)
        delattr(reify, name)
        self.addCleanup(setattr, reify, name, saved)

    def test_without_fromstring(self):
        element = reify.fromstring("<r/>")
        tree_data = pickle.dumps(etree.ElementTree(element))
        self.without("fromstring")
        with self.assertRaises(NameError) as caught:
            element.__reduce__()
        self.assertEqual(str(caught.exception), "name 'fromstring' is not defined")
        self.assertRaises(NameError, pickle.loads, tree_data)

    def test_without_unpickle_function(self):
        tree = etree.ElementTree(reify.fromstring("<r/>"))
        self.without("__unpickleElementTree")
        self.assertRaises(NameError, pickle.dumps, tree)


if __name__ == "__main__":
    unittest.main()
