# ObjectPath: paths given as text or as steps compile to the same walk,
# bad paths fail with their own messages, and applying a path finds, tests
# and writes the elements it names under the namespace rules of child
# lookup.
import gc
import os
import random
import unittest
import weakref

from arbo import etree
import arbo.reify as reify
from arbo.reify import ObjectPath

from support import GROWTH_LIMIT, OBJECT_LIMIT, growth, scaled
from test_descendant_paths import random_document
from support import text_type

# Under a root in urn:x: c in urn:x (twice), c without namespace, c in urn:y.
NAMESPACED = ('<root xmlns="urn:x" xmlns:y="urn:y"><y:c>y</y:c><c xmlns="">none</c><c>x0</c>'
              '<c>x1<d>deep</d></c></root>')
PLAIN = '<root xmlns:y="urn:y"><y:c>y</y:c><c>c0</c><c>c1</c><c>c2</c><b/></root>'

# Documents of stock Debian systems, the first present is used: a large one
# with a default namespace and many same-named siblings, then smaller ones.
SYSTEM_DOCUMENTS = ["/usr/share/mime/packages/freedesktop.org.xml", "/etc/fonts/fonts.conf",
                    "/usr/share/xml/iso-codes/iso_4217.xml"]


def error(callable_, *args, **kw):
    """(exception class, message) of what callable_ raises."""
    try:
        callable_(*args, **kw)
    except Exception as e:
        return type(e), text_type(e)
    raise AssertionError("nothing raised")


class Construction(unittest.TestCase):

    def test_bad_paths(self):
        for path, kind, message in [
                ("", ValueError, "invalid path"),
                ("  \t", ValueError, "invalid path"),
                ([], ValueError, "invalid path"),
                ((), ValueError, "invalid path"),
                ("root child", ValueError, "invalid path"),      # a step without its dot
                ("root.", ValueError, "invalid path"),
                ("root..child", ValueError, "invalid path"),
                ("root[0] .child", ValueError, "invalid path"),  # no space after a bracket
                ("root.child[1]x", ValueError, "invalid path"),
                ("root.{urn:x", ValueError, "invalid path"),
                ("root.a}", ValueError, "invalid path"),
                (u"root.a\x00b", ValueError, "invalid path"),    # would name a as a C string
                (u"{urn:\x00x}root", ValueError, "invalid path"),
                ("root[1]", ValueError, "index not allowed on root node"),
                ("root[-1]", ValueError, "index not allowed on root node"),
                (["root[1]"], ValueError, "index not allowed on root node"),
                (["root", "child[2"], ValueError, "index must be enclosed in []"),
                ("root.child[1-2]", ValueError, "invalid literal for int() with base 10: '1-2'"),
                ("root.child[-]", ValueError, "invalid literal for int() with base 10: '-'"),
                (["root", "child[]"], ValueError, "invalid literal for int() with base 10: ''"),
                ("root.child[99999999999999999999]", OverflowError, None),
                (["root", "child[-99999999999999999999]"], OverflowError, None),
                ("r\xc3\xa9", UnicodeDecodeError, None),
                (["root", 5], AttributeError, None),
                (["root", ""], ValueError, "Empty tag name"),
                (["root", u"a\x00"], ValueError, None),
                (5, TypeError, None),
                (None, TypeError, None)]:
            got_kind, got_message = error(ObjectPath, path)
            self.assertIs(got_kind, kind, (path, got_message))
            if message is not None:
                self.assertEqual(got_message, message, path)

    def test_argument_binding(self):
        self.assertEqual(str(ObjectPath(path="a.b")), "a.b")
        self.assertRaises(TypeError, ObjectPath)
        self.assertRaises(TypeError, ObjectPath, "a", "b")
        self.assertRaises(TypeError, ObjectPath, other="a")

    def test_str_is_the_text_given_or_the_joined_steps(self):
        class Text(text_type):
            pass
        text = Text(u"  root.child  ")
        for path, shown in [("  root.child  ", "  root.child  "), (u"root . child [ 2 ]", u"root . child [ 2 ]"),
                            (["root", "child[2]"], u"root.child[2]"), (("", "child"), u".child"),
                            ((s for s in ["root", u"child"]), u"root.child"),   # a generator is read once
                            (iter(["a", "b"]), u"a.b")]:
            self.assertEqual(str(ObjectPath(path)), shown, path)
        self.assertIs(text_type(ObjectPath(text)), text)
        self.assertEqual(text_type(ObjectPath([u"r\xe9", u"\xe9"])), u"r\xe9.\xe9")

    def test_steps_are_read_once_even_when_stripping_changes_them(self):
        steps = []

        class Step(str):
            def strip(self):
                del steps[:]
                return str.strip(self)
        steps.extend([Step("root"), Step("child"), Step("leaf")])
        path = ObjectPath(steps)
        self.assertEqual(str(path), "root.child.leaf")
        root = reify.fromstring("<root><child><leaf/></child></root>")
        self.assertIs(path(root), root.child.leaf)

    def test_initialising_again_takes_the_new_path_or_keeps_the_old(self):
        root = reify.fromstring("<root><a>1</a><b>2</b></root>")
        path = ObjectPath("root.a")
        path.__init__("root.b")
        self.assertEqual((str(path), path(root).text), ("root.b", "2"))
        self.assertRaises(ValueError, path.__init__, "root[2]")
        self.assertEqual((str(path), path(root).text), ("root.b", "2"))

    def test_a_path_never_initialised_walks_nothing(self):
        path = ObjectPath.__new__(ObjectPath)
        root = reify.fromstring("<root/>")
        self.assertEqual(str(path), "")
        self.assertIsNone(path.find)
        for apply in (path, path.hasattr):
            self.assertEqual(error(apply, root), (ValueError, "invalid path"))
        self.assertEqual(error(path.setattr, root, 1), (ValueError, "invalid path"))

    def test_cycles_through_the_path_are_collected(self):
        class Path(ObjectPath):
            pass
        path = Path("root.a")
        path.me = path
        alive = weakref.ref(path)
        del path
        gc.collect()
        self.assertIsNone(alive())

    def test_find_is_read_only(self):
        path = ObjectPath("root")
        self.assertRaises((AttributeError, TypeError), setattr, path, "find", None)


class Finding(unittest.TestCase):

    def test_string_and_list_forms_find_the_same(self):
        root = reify.fromstring(NAMESPACED)
        c = list(root.iterchildren())
        d = next(root.iter("{urn:x}d"))
        plain = reify.fromstring(PLAIN)
        p = list(plain.iterchildren())
        for tree, path, steps, expected in [
                (root, "root", ["root"], root),
                (root, "{urn:x}root", ["{urn:x}root"], root),
                (root, "{}root", ["{}root"], root),                    # no namespace on the root: any
                (root, "root.c", ["root", "c"], c[2]),                 # the root's namespace carries on
                (root, "root.c[1]", ["root", "c[1]"], c[3]),
                (root, "root.c[-1]", ["root", "c[-1]"], c[3]),
                (root, "root.c[-2]", ["root", "c[-2]"], c[2]),
                (root, "root.{}c", ["root", "{}c"], c[1]),             # {} leaves the namespace
                (root, "root.{urn:y}c", ["root", "{urn:y}c"], c[0]),
                (root, "root.c[1].d", ["root", "c[1]", "d"], d),
                (root, ".c[1].d", ["", "c[1]", "d"], d),
                (root, " root . c [ 1 ] ", [" root ", " c[1] "], c[3]),
                (root, "root.c[1]", ["root", "c[1]trailing"], c[3]),   # after the bracket: ignored
                (plain, "root.c", ["root", "c"], p[0]),                # no namespace: c in any
                (plain, "root.c[1]", ["root", "c[1]"], p[1]),
                (plain, "root.{}c", ["root", "{}c"], p[1]),
                (plain, "root.{}c[2]", ["root", "{}c[2]"], p[3]),
                (plain, "root.{urn:y}c", ["root", "{urn:y}c"], p[0]),
                (plain, ".", [""], plain),
                (plain, ".b", ["", "b"], p[4])]:
            for form in (path, steps, tuple(steps)):
                self.assertIs(ObjectPath(form)(tree), expected, form)
                self.assertIs(ObjectPath(form).find(tree), expected, form)
                self.assertTrue(ObjectPath(form).hasattr(tree), form)

    def test_missing_steps(self):
        root = reify.fromstring(NAMESPACED)
        for path, message in [
                ("root.missing", u"no such child: {urn:x}missing"),   # a name the document lacks
                ("root.c[5]", u"no such child: {urn:x}c"),
                ("root.c[-5]", u"no such child: {urn:x}c"),
                ("root.{}c[1]", u"no such child: {}c"),
                ("root.c.d", u"no such child: {urn:x}d"),
                ("root.{urn:z}c", u"no such child: {urn:z}c"),
                (u"root.\xe9", u"no such child: {urn:x}\xe9"),
                (".c.c", u"no such child: {urn:x}c")]:
            path = ObjectPath(path)
            self.assertEqual(error(path, root), (AttributeError, message))
            self.assertFalse(path.hasattr(root))
            sentinel = object()
            self.assertIs(path(root, sentinel), sentinel)
            self.assertIsNone(path(root, None))

    def test_root_mismatch(self):
        root = reify.fromstring(NAMESPACED)
        for path, message in [
                ("other.c", u"root element does not match: need {urn:x}other, got {urn:x}root"),
                ("{urn:y}root", u"root element does not match: need {urn:y}root, got {urn:x}root")]:
            path = ObjectPath(path)
            self.assertEqual(error(path, root), (ValueError, message))
            self.assertEqual(error(path.hasattr, root), (ValueError, message))
            self.assertEqual(path(root, 7), 7)
        self.assertEqual(error(ObjectPath("root.b"), reify.fromstring("<other/>")),
                         (ValueError, u"root element does not match: need root, got other"))

    def test_a_comment_is_no_root_even_for_a_relative_path(self):
        comment = reify.fromstring("<root><!--c--></root>").getchildren()[0]
        self.assertEqual(error(ObjectPath(".c"), comment)[0], ValueError)
        self.assertEqual(error(ObjectPath("."), etree.Comment("x"))[0], ValueError)
        self.assertEqual(ObjectPath(".c")(comment, None), None)

    def test_call_arguments(self):
        path = ObjectPath("root.a")
        root = reify.fromstring("<root><a/></root>")
        self.assertIs(path(root=root), root.a)
        for args, kw, message in [
                ((), {}, "__call__() takes at least 1 positional argument (0 given)"),
                ((root, 1, 2), {}, "invalid number of arguments: needs one or two"),
                ((root,), {"root": root}, "__call__() got multiple values for keyword argument 'root'"),
                ((), {"other": root}, "__call__() got an unexpected keyword argument 'other'"),
                ((None,), {}, "Argument 'root' has incorrect type (expected arbo.etree._Element, got NoneType)"),
                (("root",), {}, "Argument 'root' has incorrect type (expected arbo.etree._Element, got str)"),
                ((root.getroottree(),), {},
                 "Argument 'root' has incorrect type (expected arbo.etree._Element, got arbo.etree._ElementTree)")]:
            self.assertEqual(error(path, *args, **kw), (TypeError, message))
        self.assertEqual(error(path.hasattr, None)[0], TypeError)
        self.assertRaises(TypeError, path.hasattr)
        self.assertRaises(TypeError, path.hasattr, root, root)

    def test_plain_etree_elements_are_roots_too(self):
        root = etree.fromstring("<root><a><b/></a></root>")
        self.assertIs(ObjectPath("root.a.b")(root), root[0][0])

    def test_names_are_looked_up_afresh_where_the_document_changed(self):
        path = ObjectPath("root.b")
        first = reify.fromstring("<root><a/></root>")
        self.assertIsNone(path(first, None))
        b = etree.SubElement(first, "b")   # the name comes into the document only now
        self.assertIs(path(first), b)
        second = reify.fromstring("<root><c/><b>2</b></root>")
        self.assertEqual(path(second), 2)
        self.assertIs(path(first), b)
        list(second.iterchildren())[0].append(b)   # moved: its name is the other document's now
        del first
        gc.collect()
        self.assertEqual(path(second), 2)
        self.assertIs(ObjectPath("root.c.b")(second), b)
        third = reify.fromstring("<root><b>3</b></root>")
        self.assertEqual(path(third), 3)

    def test_a_path_is_applied_to_many_trees(self):
        path = ObjectPath("root.a[1].b")
        for number in range(20):
            root = reify.fromstring("<root><a/><a><b>%d</b></a></root>" % number)
            self.assertEqual(path(root), number)


class DescendantPaths(unittest.TestCase):
    """Every path that descendantpaths() lists finds its element."""

    def assertRoundTrip(self, root, label):
        elements = list(root.iter(tag=etree.Element))
        paths = root.descendantpaths()
        self.assertEqual(len(paths), len(elements), label)
        for path, element in zip(paths, elements):
            self.assertIs(ObjectPath(path)(root), element, (label, path))

    def test_a_document_of_the_system(self):
        found = [name for name in SYSTEM_DOCUMENTS if os.path.exists(name)]
        if not found:
            self.skipTest("none of the system's XML documents is installed: " + ", ".join(SYSTEM_DOCUMENTS))
        root = reify.parse(found[0]).getroot()
        self.assertRoundTrip(root, found[0])

    def test_generated_documents_with_namespaces_and_repeated_names(self):
        rng = random.Random(12)
        for _ in range(scaled(40, 15)):
            xml = random_document(rng, 60)
            self.assertRoundTrip(reify.fromstring(xml), xml)


class Unregistered(object):
    def __unicode__(self):
        return u"unregistered"


# Values of every kind that writing knows: registered types, text, None,
# runs of siblings, an element to copy, and a class without registered type.
VALUES = [5, u"x", "x", 1.5, True, None, 10 ** 30, [1, u"two"], (), Unregistered(),
          reify.fromstring('<e a="1"><f>2</f></e>')]


class Writing(unittest.TestCase):

    def test_setattr_makes_the_missing_steps_and_writes_as_assignment_does(self):
        for value in VALUES:
            by_path = reify.fromstring("<root><x/></root>")
            ObjectPath("root.a.b").setattr(by_path, value)
            by_assignment = reify.fromstring("<root><x/><a/></root>")
            by_assignment.a.b = value
            self.assertEqual(etree.tostring(by_path), etree.tostring(by_assignment), value)

    def test_setattr_replaces_an_existing_target_as_assignment_does(self):
        xml = '<root><a><b x="1">old<c/></b><d/><b>second</b></a></root>'
        for value in VALUES:
            by_path = reify.fromstring(xml)
            ObjectPath("root.a.b").setattr(by_path, value)
            by_assignment = reify.fromstring(xml)
            by_assignment.a.b = value
            self.assertEqual(etree.tostring(by_path), etree.tostring(by_assignment), value)
        root = reify.fromstring(xml)
        ObjectPath("root.a.b[-1]").setattr(root, 7)
        self.assertEqual([(b.text, b.get("x")) for b in root.a.b], [("old", "1"), ("7", None)])

    def test_addattr_appends_after_the_target_as_addattr_does(self):
        for value in VALUES:
            by_path = reify.fromstring("<root/>")
            path = ObjectPath("root.a.b")
            path.addattr(by_path, value)   # missing: made as setattr makes it
            path.addattr(by_path, value)   # present: one more under the same parent
            by_method = reify.fromstring("<root><a/></root>")
            by_method.a.addattr("b", value)
            by_method.a.addattr("b", value)
            self.assertEqual(etree.tostring(by_path), etree.tostring(by_method), value)

    def test_made_steps_take_the_namespace_that_the_path_means(self):
        for path, tags in [
                ("root.a.b", ["{urn:x}a", "{urn:x}b"]),
                ("root.{}a.b", ["a", "b"]),                 # {} leaves the namespace for good
                ("root.{urn:y}a.b", ["{urn:y}a", "{urn:y}b"]),
                (".a.{}b", ["{urn:x}a", "b"]),
                (["root", "{}a", "b"], ["a", "b"])]:
            root = reify.fromstring('<root xmlns="urn:x"/>')
            ObjectPath(path).setattr(root, 1)
            self.assertEqual([e.tag for e in root.iter()][1:], tags, path)
            self.assertEqual(ObjectPath(path)(root), 1, path)
        plain = reify.fromstring("<root/>")
        ObjectPath("root.a.b").setattr(plain, 1)
        self.assertEqual([e.tag for e in plain.iter()][1:], ["a", "b"])

    def test_root_paths_cannot_be_updated(self):
        root = reify.fromstring("<root><a/></root>")
        for path in ("root", ".", ["root"], [""]):
            for write in (ObjectPath(path).setattr, ObjectPath(path).addattr):
                self.assertEqual(error(write, root, 1), (TypeError, "cannot update root node"))
        # before the root is looked at
        self.assertEqual(error(ObjectPath("other").setattr, root, 1), (TypeError, "cannot update root node"))

    def test_write_errors(self):
        root = reify.fromstring("<root><a/></root>")
        for path, kind, message in [
                ("root.a[1]", TypeError, "creating indexed path attributes is not supported"),
                ("root.a[-2]", TypeError, "creating indexed path attributes is not supported"),
                ("root.b[1].c", TypeError, "creating indexed path attributes is not supported"),
                ("other.a", ValueError, "root element does not match: need other, got root")]:
            for write in (ObjectPath(path).setattr, ObjectPath(path).addattr):
                self.assertEqual(error(write, root, 1), (kind, message), path)
        self.assertEqual(etree.tostring(root), b"<root><a/></root>")
        # what was made before the failing step stays
        self.assertEqual(error(ObjectPath("root.n.m[1]").setattr, root, 1)[0], TypeError)
        self.assertEqual(etree.tostring(root), b"<root><a/><n/></root>")
        self.assertEqual(error(ObjectPath("root.a").setattr, None, 1)[0], TypeError)
        self.assertEqual(error(ObjectPath("root.a").setattr, root), (
            TypeError, "setattr() takes exactly 2 positional arguments (1 given)"))


class Reentrancy(unittest.TestCase):
    """Making a proxy runs Python code (the _init hook of its class), which
    may initialise the path anew while it is being applied."""

    def setUp(self):
        self.path = ObjectPath("root.a.b")
        self.again = None
        test = self

        def _init(self):
            if test.again:
                test.path.__init__(test.again)
                test.again = None
        Tree = type("Tree", (reify.ReifiedElement,), {"_init": _init})
        Empty = type("Empty", (reify.StringElement,), {"_init": _init})   # what makeSubElement makes
        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(Tree, Empty))
        self.root = reify.fromstring("<root><a><b><c/></b></a></root>", parser)

    def test_while_finding(self):
        self.again = "other.x.y.z"
        self.assertEqual(self.path(self.root).tag, "b")
        self.assertEqual(str(self.path), "other.x.y.z")
        self.again = "root"
        self.assertTrue(ObjectPath("root.a").hasattr(self.root))
        self.assertIs(self.path(self.root), self.root)

    def test_while_making_the_missing_steps(self):
        self.path.__init__("root.n.m.k")
        self.again = "o.p.q.r.s.t"   # when n is made
        self.path.setattr(self.root, 1)
        self.assertEqual(str(self.path), "o.p.q.r.s.t")
        self.assertEqual(self.root.n.m.k, 1)


class Memory(unittest.TestCase):

    def test_construction_and_evaluation_stay_flat(self):
        long_name = "n" * 300
        xml = "<root><%s><b/></%s></root>" % (long_name, long_name)
        root = reify.fromstring(xml)
        kept = ObjectPath("root.%s.b" % long_name)   # remembers the names of each new document

        def step():
            kept(reify.fromstring(xml))
            ObjectPath("root.%s.b" % long_name)(root)
            ObjectPath(["root", long_name, "b"]).find(root)
            ObjectPath((s for s in ["root", long_name])).hasattr(root)
            ObjectPath("root.%s.missing" % long_name)(root, None)
            for bad in ("root.%s[x]" % long_name, ["root", long_name + "["], "%s[1]" % long_name):
                try:
                    ObjectPath(bad)
                except ValueError:
                    pass
            for apply in (ObjectPath("root.%s.missing" % long_name), ObjectPath("x.%s" % long_name)):
                try:
                    apply(root)
                except (AttributeError, ValueError):
                    pass
        grown, reader, objects = growth(step, scaled(500, 200))
        if reader:
            self.assertLess(grown, GROWTH_LIMIT[reader])
        self.assertLess(objects, OBJECT_LIMIT)


if __name__ == "__main__":
    unittest.main()
