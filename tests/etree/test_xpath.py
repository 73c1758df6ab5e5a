# XPath 1.0: agreement with findall, every kind of result, variables,
# namespaces, errors, compiled expressions over changing trees, "/" in
# detached and new trees, and the memory model of results.
import gc
import os
import unittest

from arbo import etree

import _capi_test as capi
import support
from test_elementpath import FIXTURE, NS, ORACLE_PATHS, PREFIXED_PATHS, DocumentOrder, Positions, index_paths
from support import string_types, text_type


def expressible(path):
    """ElementPath paths that mean the same in XPath 1.0: not a bare "..",
    which stops at the context in ElementPath, nor a trailing "//", a
    predicate on "." or "..", or a namespace wildcard."""
    return (path != ".." and not path.endswith("//") and ".[" not in path and "{*}" not in path)


class AgreesWithFindall(unittest.TestCase):
    # Clark names go through ETXPath, prefixes through namespaces.

    def check(self, root, paths, namespaces=None):
        index = index_paths(root)
        for path in filter(expressible, paths):
            expected = [index[e] for e in root.findall(path, namespaces)]
            self.assertEqual([index[e] for e in etree.ETXPath(path, namespaces)(root)], expected, path)
            if "{" not in path:
                self.assertEqual([index[e] for e in root.xpath(path, namespaces=namespaces)], expected, path)

    def test_find_suite_paths(self):
        root = etree.fromstring(FIXTURE)
        self.check(root, ORACLE_PATHS)
        self.check(root, [p for p, _ in PREFIXED_PATHS], NS)
        self.check(root, ["{}a", "a[@x][2]", ".//a[leaf='x']", "*[@k='1'][1]"])

    def test_order_and_position_paths(self):
        self.check(etree.fromstring(DocumentOrder.NESTED),
                   [".//b//c", ".//b/c", ".//b//b", ".//b/..", ".//c/..", ".//b/x/..", ".//b//c/.."])
        self.check(etree.fromstring(Positions.SIBLINGS),
                   ["*[2]", "*[last()]", "a[@x][2]", "a[@x][last()]", "a[2][@x]", "a[1][@x]", "a[@x][1]",
                    ".//a[@x][1]", ".//a[last()]", "*[@x][2]", "a[4]", "a[99999999999999999999999]",
                    "a[last()-5]"])


RESULTS = b"""<r xmlns:p="urn:p" id="top"><a k="v" p:k="w">text<b/>tail one<!--note--><?pi data?></a>""" \
          b"""<c>caf\xc3\xa9</c></r>"""


class ResultKinds(unittest.TestCase):
    def setUp(self):
        self.root = etree.fromstring(RESULTS)
        self.a = self.root[0]

    def test_scalars(self):
        cases = [
            ("count(//*)", 4.0, float),
            ("1 div 0 > 1", True, bool),
            ("//a/@k = 'v'", True, bool),
            ("string(//a/@k)", "v", str),
            ("string(//c)", u"caf\xe9", text_type),
            ("concat('x', 1)", "x1", str),
        ]
        for path, value, kind in cases:
            got = self.root.xpath(path)
            self.assertEqual(got, value, path)
            self.assertIs(type(got), kind, path)

    def test_nodes_come_as_their_proxies(self):
        self.assertEqual(self.root.xpath("//b"), [self.a[0]])
        self.assertIs(self.root.xpath("//b")[0], self.a[0])
        comment, pi = self.root.xpath("//a/comment() | //a/processing-instruction()")
        self.assertIs(comment.tag, etree.Comment)
        self.assertEqual(pi.target, "pi")
        tree, = self.root.xpath("/")
        self.assertIsInstance(tree, etree._ElementTree)
        self.assertIs(tree.getroot(), self.root)

    def test_strings_know_where_they_came_from(self):
        cases = [
            # path, value, parent, is_attribute, is_text, is_tail, attrname
            ("//a/@k", "v", "a", True, False, False, "k"),
            ("//a/@p:k", "w", "a", True, False, False, "{urn:p}k"),
            ("//a/text()[1]", "text", "a", False, True, False, None),
            ("//a/text()[2]", "tail one", "b", False, False, True, None),
            ("//c/text()", u"caf\xe9", "c", False, True, False, None),
        ]
        for path, value, parent, attribute, text, tail, name in cases:
            got, = self.root.xpath(path, namespaces={"p": "urn:p"})
            self.assertEqual(got, value, path)
            self.assertIsInstance(got, str if isinstance(value, str) else text_type)
            self.assertEqual(got.getparent().tag, parent, path)
            self.assertEqual((got.is_attribute, got.is_text, got.is_tail, got.attrname),
                             (attribute, text, tail, name), path)

    def test_namespace_nodes_are_pairs(self):
        self.assertIn(("p", "urn:p"), self.a.xpath("namespace::*"))

    def test_tree_xpath_is_relative_to_the_root(self):
        tree = self.root.getroottree()
        self.assertEqual(tree.xpath("a"), [self.a])
        self.assertEqual(tree.xpath("/r/c"), [self.root[1]])
        self.assertEqual(etree.XPath("a/b")(tree), [self.a[0]])


class RootOfTheTree(unittest.TestCase):
    # "/" is the top of the tree the context node is in, never another tree.

    def test_detached_subtree(self):
        root = etree.fromstring(b"<r><d><e/></d>tail<f/></r>")
        d = root[0]
        root.remove(d)
        d.tail = "kept"
        self.assertEqual(d[0].xpath("/*"), [d])
        self.assertEqual(d.xpath("//*"), [d, d[0]])
        self.assertEqual(len(d[0].xpath("ancestor::node()")), 2)   # d, then the tree's root node
        # The tree is itself again afterwards.
        self.assertIsNone(d.getparent())
        self.assertEqual(d.tail, "kept")
        self.assertEqual(etree.tostring(d), b"<d><e/></d>kept")
        root.append(d)
        self.assertEqual(etree.tostring(root), b"<r><f/><d><e/></d>kept</r>")

    def test_new_elements_see_only_their_own_tree(self):
        first = etree.Element("first")
        etree.SubElement(first, "x")
        second = etree.Element("second")
        etree.SubElement(second, "x")
        self.assertEqual(first[0].xpath("/*"), [first])
        self.assertEqual(second.xpath("//x"), [second[0]])
        self.assertEqual([e.tag for e in second.xpath("/")[0].getroot().iter()], ["second", "x"])

    def test_attached_tree_reaches_the_document(self):
        root = etree.fromstring(b"<!--before--><r><a/></r>")
        self.assertEqual(len(root[0].xpath("/comment()")), 1)
        self.assertEqual(root[0].xpath("/r"), [root])


class Variables(unittest.TestCase):
    def setUp(self):
        self.root = etree.fromstring(b"<r><a n='1'>x</a><a n='2'>y</a></r>")

    def test_values(self):
        a1, a2 = self.root
        cases = [
            ("$v", {"v": "text"}, "text"),
            ("$v", {"v": u"caf\xe9"}, u"caf\xe9"),
            ("$v * 2", {"v": 21}, 42.0),
            ("$v * 2", {"v": 1.5}, 3.0),
            ("$v * 2", {"v": 10 ** 20}, 2e20),
            ("$v", {"v": True}, True),
            ("not($v)", {"v": False}, True),
            ("$v/@n", {"v": a2}, ["2"]),
            ("count($v)", {"v": [a1, a2]}, 2.0),
            ("count($v)", {"v": ()}, 0.0),
            ("//a[@n = $n]", {"n": 2}, [a2]),
            ("$x = $y", {"x": "1", "y": 1}, True),
        ]
        for path, variables, expected in cases:
            self.assertEqual(self.root.xpath(path, **variables), expected, (path, variables))
            self.assertEqual(etree.XPath(path)(self.root, **variables), expected, (path, variables))

    def test_unsupported_values(self):
        for value in (None, object(), {"a": 1}, [self.root, "x"], b"\x00"):
            with self.assertRaises((TypeError, ValueError)):
                self.root.xpath("$v", v=value)

    def test_variables_of_one_call_are_gone_in_the_next(self):
        find = etree.XPath("$v")
        self.assertEqual(find(self.root, v=1), 1.0)
        with self.assertRaises(etree.XPathEvalError):
            find(self.root)


class Namespaces(unittest.TestCase):
    DOC = b"<r xmlns='urn:d' xmlns:q='urn:q'><a/><q:a/></r>"

    def test_prefixes_come_from_the_mapping(self):
        root = etree.fromstring(self.DOC)
        self.assertEqual(root.xpath("d:a", namespaces={"d": "urn:d"}), [root[0]])
        self.assertEqual(root.xpath("x:a", {"x": "urn:q"}), [root[1]])
        self.assertEqual(root.xpath("a"), [])   # no default namespace in XPath 1.0
        self.assertEqual(etree.ETXPath("{urn:q}a | {urn:d}a")(root), [root[0], root[1]])
        self.assertEqual(etree.ETXPath("//*[name() = '{urn:q}a']")(root), [])   # literals untouched

    def test_no_default_namespace(self):
        root = etree.fromstring(self.DOC)
        for namespaces in ({None: "urn:d"}, {"": "urn:d"}):
            with self.assertRaises(ValueError) as cm:
                root.xpath("a", namespaces=namespaces)
            self.assertIn("default namespace", str(cm.exception))
            with self.assertRaises(ValueError):
                etree.XPath("a", namespaces)


class Errors(unittest.TestCase):
    def setUp(self):
        self.root = etree.fromstring(b"<r/>")

    def test_syntax_errors(self):
        for path, offset in (("//a[", 4), ("a b", 2), ("", 0), ("'open", 5)):
            for compile_ in (self.root.xpath, etree.XPath):
                with self.assertRaises(etree.XPathSyntaxError) as cm:
                    compile_(path)
                self.assertIsInstance(cm.exception, etree.XPathError)
                self.assertIn("offset %d" % offset, str(cm.exception), path)
        with self.assertRaises(etree.XPathSyntaxError):
            etree.ETXPath("{urn:x")

    def test_evaluation_errors(self):
        cases = [
            ("p:a", "Undefined namespace prefix"),
            ("$nope", "Undefined variable"),
            ("nope()", "Unregistered function"),
            ("count(1)", "Invalid type"),
        ]
        for path, message in cases:
            with self.assertRaises(etree.XPathEvalError) as cm:
                self.root.xpath(path)
            self.assertIn(message, str(cm.exception))
            self.assertIn(path, str(cm.exception))

    def test_bad_arguments(self):
        with self.assertRaises(TypeError):
            self.root.xpath(3)
        with self.assertRaises(TypeError):
            etree.XPath("a")("not a node")
        with self.assertRaises(TypeError):
            etree.XPath("a")(etree.ElementTree())


class CompiledAndLifetime(unittest.TestCase):
    def test_a_changed_tree_gives_the_new_answer(self):
        root = etree.fromstring(b"<r><a/></r>")
        find = etree.XPath("count(//a)")
        self.assertEqual(find(root), 1.0)
        etree.SubElement(root, "a")
        self.assertEqual(find(root), 2.0)
        root.remove(root[0])
        self.assertEqual(find(root), 1.0)

    def test_results_outlive_the_other_proxies(self):
        def results():
            root = etree.fromstring(b"<r><a k='v'>t<b/>tail</a></r>")
            return root.xpath("//a/@k | //a/text() | //b")
        attribute, text, b, tail = results()
        gc.collect()
        self.assertEqual(attribute.getparent().getparent().tag, "r")
        self.assertEqual(text.getparent().get("k"), "v")
        self.assertEqual(b.getparent().tag, "a")
        self.assertIs(tail.getparent(), b)

    def test_proxy_code_that_changes_the_tree(self):
        # A class lookup's code runs while results are made: nodes it removes
        # are still handed out (pinned), never freed under the result list.
        class Pruning(etree.ElementBase):
            pruned = False

            def _init(self):
                if self.tag == "a" and not Pruning.pruned:
                    Pruning.pruned = True
                    parent = self.getparent()
                    while len(parent) > 1:
                        del parent[-1]
        parser = etree.XMLParser()
        parser.set_element_class_lookup(capi.CountingLookup(Pruning))
        root = etree.fromstring(b"<r><a/><a/><a/><a/></r>", parser)
        found = root.xpath("a")
        self.assertEqual([e.tag for e in found], ["a"] * 4)
        self.assertEqual(len(root), 1)

    def test_initialising_again_during_a_call_is_refused(self):
        # Catches a call evaluating the expression that __init__, run by a
        # variable's own code, freed meanwhile (a wrong error or a crash).
        root = etree.fromstring(b"<r><a/></r>")
        find = etree.XPath("count(//a) + $n")

        class Reinitialising(int):
            def __float__(self):
                find.__init__("string(1)")
                return 1.0
        self.assertRaises(ValueError, find, root, n=Reinitialising(1))
        self.assertEqual(find(root, n=1), 2.0)
        find.__init__("count(//a)")   # outside a call it may be
        self.assertEqual(find(root), 1.0)

    def test_no_leaks(self):
        root = etree.fromstring(RESULTS)
        compiled = etree.XPath("//a/@* | //text() | //comment() | namespace::* | /")
        def step():
            compiled(root)
            root.xpath("//a[@k=$v]", v="v")
            root.xpath("count(//*) + $n", n=1)
            detached = etree.fromstring(b"<x><y/></x>")[0]
            detached.xpath("/*")
            try:
                root.xpath("$missing")
            except etree.XPathEvalError:
                pass
        growth, reader = support.heap_growth(step, support.scaled(500, 100))
        self.assertLess(growth, support.GROWTH_LIMIT[reader])


MACHINE_DOCUMENTS = ["/usr/share/xml/iso-codes/iso_639-3.xml", "/usr/share/mime/packages/freedesktop.org.xml",
                     "/usr/share/X11/xkb/rules/evdev.xml"]


class MachineDocuments(unittest.TestCase):
    # Real documents, as installed: XPath and the tree agree on what is there.

    def test_counts_and_tags_agree_with_the_tree(self):
        found = [p for p in MACHINE_DOCUMENTS if os.path.exists(p)]
        if not found:
            self.skipTest("none of the documents is installed")
        for path in found:
            root = etree.parse(path).getroot()
            elements = [e for e in root.iter() if isinstance(e.tag, string_types)]
            self.assertEqual(root.xpath("count(//*)"), len(elements), path)
            self.assertEqual(root.xpath("count(//@*)"), sum(len(e.attrib) for e in elements), path)
            for tag in sorted(set(e.tag for e in elements))[:10]:
                self.assertEqual(etree.ETXPath("//" + tag)(root), list(root.iter(tag)), (path, tag))


if __name__ == "__main__":
    unittest.main()
