# find, findall, iterfind and findtext: the ElementPath language over arbo
# trees, checked against xml.etree.cElementTree where both agree on the
# meaning of a path, and on their own where arbo defines it more tightly
# (document order without duplicates, positions among a step's matches).
import copy
import unittest
import xml.etree.cElementTree as cET

from arbo import etree

FIXTURE = b"""<root xmlns:x="urn:x" xmlns:y="urn:y">
  <a x="1" k="one">t1<b>hi</b>u</a>
  <c/>
  <a x="2"><b>hi<d>there</d></b><b/></a>
  <a><e><b>deep</b></e></a>
  <x:item k="1">n1</x:item>
  <item x:k="2">plain</item>
  <y:item><x:item>inner</x:item></y:item>
  <item xmlns="urn:x">defaulted</item>
</root>"""

NS = {"p": "urn:x", "q": "urn:y"}


def index_paths(root):
    """Maps each element of a tree to its path of child indices from root."""
    paths = {}
    stack = [(root, ())]
    while stack:
        el, path = stack.pop()
        paths[el] = path
        for i, child in enumerate(el):
            stack.append((child, path + (i,)))
    return paths


class Trees(object):
    """The fixture parsed by arbo and by the oracle, with index maps."""

    def __init__(self, data):
        self.arbo = etree.fromstring(data)
        self.oracle = cET.fromstring(data)
        self.arbo_paths = index_paths(self.arbo)
        self.oracle_paths = index_paths(self.oracle)

    def arbo_all(self, path, namespaces=None):
        return [self.arbo_paths[e] for e in self.arbo.findall(path, namespaces)]

    def oracle_all(self, path):
        return [self.oracle_paths[e] for e in self.oracle.findall(path)]

    def arbo_first(self, path, namespaces=None):
        e = self.arbo.find(path, namespaces)
        return None if e is None else self.arbo_paths[e]

    def oracle_first(self, path):
        e = self.oracle.find(path)
        return None if e is None else self.oracle_paths[e]


# Paths on whose meaning arbo and xml.etree agree.
ORACLE_PATHS = [
    "a", "c", "*", ".", "./a", "a/b", "*/b", "a/*", "a/b/d", "./a/./b",
    ".//b", ".//*", "a//d", ".//b/d", ".//d/..", "a/..", "a/b/..", "..",
    "zzz", ".//zzz", "a/zzz/b",
    "{urn:x}item", ".//{urn:x}item", "{urn:y}item/{urn:x}item", "item",
    "a[@x]", "a[@x='2']", 'a[@x="1"]', "a[@k='one'][@x='1']", "a[@x='3']",
    "*[@x]", "item[@k]", "item[@{urn:x}k]", "item[@{urn:x}k='2']",
    "a[b]", "a[e]", "*[{urn:x}item]", "a[b='hi']", "a[b='hithere']", "a[b='']",
    "a[b][2]", "{urn:y}item[{urn:x}item='inner']",
    "a[1]", "a[2]", "a[3]", "a[4]", "a[1]/b", "a[2]/b[2]", ".//b[1]", ".//b[2]",
    "a[last()]", "a[last()-1]", "a[last()-2]", "a[last()-3]", "a/b[last()]",
    "a//", ".//", "a/b//", "{urn:y}item//",
]

# Prefixed paths and the Clark paths they stand for.
PREFIXED_PATHS = [
    ("p:item", "{urn:x}item"),
    (".//p:item", ".//{urn:x}item"),
    ("q:item/p:item", "{urn:y}item/{urn:x}item"),
    ("item[@p:k='2']", "item[@{urn:x}k='2']"),
    ("*[p:item]", "*[{urn:x}item]"),
    ("q:item[p:item='inner']", "{urn:y}item[{urn:x}item='inner']"),
]


class AgreesWithOracle(unittest.TestCase):
    def setUp(self):
        self.t = Trees(FIXTURE)

    def test_findall_find_findtext(self):
        t = self.t
        for path in ORACLE_PATHS:
            self.assertEqual(t.arbo_all(path), t.oracle_all(path), path)
            self.assertEqual(t.arbo_first(path), t.oracle_first(path), path)
            self.assertEqual(t.arbo.findtext(path), t.oracle.findtext(path), path)

    def test_prefixes_resolve_through_the_map(self):
        t = self.t
        for prefixed, clark in PREFIXED_PATHS:
            self.assertEqual(t.arbo_all(prefixed, NS), t.oracle_all(clark), prefixed)
            self.assertEqual(t.arbo_first(prefixed, NS), t.oracle_first(clark), prefixed)
            self.assertEqual(t.arbo.findtext(prefixed, namespaces=NS),
                             t.oracle.findtext(clark), prefixed)

    def test_iterfind_is_an_iterator_over_findall(self):
        it = self.t.arbo.iterfind(".//b")
        self.assertIs(iter(it), it)
        self.assertEqual(list(it), self.t.arbo.findall(".//b"))
        self.assertEqual(list(self.t.arbo.iterfind("p:item", NS)),
                         self.t.arbo.findall("{urn:x}item"))

    def test_findtext_empty_and_default(self):
        root = self.t.arbo
        self.assertEqual(root.findtext("c"), "")          # an element without text
        self.assertIsNone(root.findtext("zzz"))
        self.assertEqual(root.findtext("zzz", "none"), "none")
        self.assertEqual(root.findtext("zzz", default=7), 7)


def sorted_unique(paths):
    return sorted(set(paths))


class DocumentOrder(unittest.TestCase):
    # Nested matches: xml.etree repeats or reorders these; arbo gives the
    # same set once each, in document order.
    NESTED = b"""<r>
      <b n="1"><x><b n="2"><c n="1"/><b n="3"><c n="2"/></b></b></x><c n="3"/></b>
      <c n="4"/>
    </r>"""

    def setUp(self):
        self.t = Trees(self.NESTED)

    def test_nested_steps_give_sorted_unique_results(self):
        t = self.t
        for path in [".//b//c", ".//b/c", ".//b//b", ".//b/..", ".//c/..", ".//b/x/..",
                     ".//b//c/..", ".//c/../.."]:
            got = t.arbo_all(path)
            self.assertEqual(got, sorted_unique(t.oracle_all(path)), path)

    def test_find_returns_first_in_document_order(self):
        # The outer b's own child c comes after the inner b's c.
        c = self.t.arbo.find(".//b/c")
        self.assertEqual(c.get("n"), "1")
        self.assertEqual(self.t.arbo.findtext(".//b/c[@n]"), "")

    def test_parent_order(self):
        root = etree.fromstring(b"<r><p2><p1><x/></p1><x/></p2></r>")
        self.assertEqual([e.tag for e in root.findall(".//x/..")], ["p2", "p1"])

    def test_parent_stops_at_the_context(self):
        root = etree.fromstring(b"<r><a><b/></a></r>")
        a = root[0]
        self.assertEqual(a.findall(".."), [])
        self.assertEqual(a.findall("b/../.."), [])
        self.assertEqual(a.findall("b/.."), [a])


class Positions(unittest.TestCase):
    SIBLINGS = b"""<r><a/><b x="1"/><a x="1"/><b/><a x="1"/><d><a/><a x="1"/></d></r>"""

    def setUp(self):
        self.root = etree.fromstring(self.SIBLINGS)
        self.index = index_paths(self.root)

    def paths(self, path):
        return [self.index[e] for e in self.root.findall(path)]

    def test_positions_count_among_the_steps_matches(self):
        cases = [
            ("*[2]", [(1,)]),                     # the second element, whatever its tag
            ("*[last()]", [(5,)]),
            ("a[@x][2]", [(4,)]),                  # second among the a with x
            ("a[@x][last()]", [(4,)]),
            ("a[2][@x]", [(2,)]),
            ("a[1][@x]", []),
            ("a[@x][1]", [(2,)]),
            (".//a[@x][1]", [(2,), (5, 1)]),       # per parent
            (".//a[last()]", [(4,), (5, 1)]),
            ("*[@x][2]", [(2,)]),
            ("a[4]", []),
            ("a[99999999999999999999999]", []),
            ("a[last()-5]", []),
            (".[1]", [()]),
            ("d/..[1]", [()]),
        ]
        for path, expected in cases:
            self.assertEqual(self.paths(path), expected, path)

    def test_find_honours_positions_after_other_predicates(self):
        self.assertEqual(self.index[self.root.find("a[@x][2]")], (4,))
        self.assertEqual(self.index[self.root.find(".//a[last()]")], (4,))


class NamesAndNamespaces(unittest.TestCase):
    DOC = b"""<r xmlns:x="urn:x"><a/><x:a/><a xmlns="urn:y"/><x:b/><c/></r>"""

    def setUp(self):
        self.root = etree.fromstring(self.DOC)

    def tags(self, path, namespaces=None):
        return [e.tag for e in self.root.findall(path, namespaces)]

    def test_name_forms(self):
        cases = [
            ("a", ["a"]),
            ("{}a", ["a"]),                        # empty braces: no namespace
            ("{urn:x}a", ["{urn:x}a"]),
            ("{urn:x}*", ["{urn:x}a", "{urn:x}b"]),
            ("{}*", ["a", "c"]),
            ("{*}a", ["a", "{urn:x}a", "{urn:y}a"]),
            ("{*}*", self.tags("*")),
            ("{urn:z}a", []),
        ]
        for path, expected in cases:
            self.assertEqual(self.tags(path), expected, path)

    def test_prefix_forms(self):
        ns = {"p": "urn:x", "e": ""}
        self.assertEqual(self.tags("p:*", ns), ["{urn:x}a", "{urn:x}b"])
        self.assertEqual(self.tags("e:a", ns), ["a"])       # empty URI: no namespace
        self.assertEqual(self.tags(u"p:a", {u"p": u"urn:x"}), ["{urn:x}a"])

    def test_missing_prefix(self):
        for namespaces in (None, {}, {"q": "urn:x"}):
            with self.assertRaises(SyntaxError) as cm:
                self.root.find("p:a", namespaces)
            self.assertEqual(str(cm.exception), "prefix 'p' not found in prefix map")
        with self.assertRaises(SyntaxError):
            self.root.findall(".//a[@p:k]")

    def test_mapping_errors_propagate(self):
        class Broken(object):
            def __getitem__(self, key):
                raise ZeroDivisionError
        with self.assertRaises(ZeroDivisionError):
            self.root.find("p:a", Broken())
        with self.assertRaises(TypeError):
            self.root.find("p:a", {"p": 3})

    def test_unicode_names_and_values(self):
        root = etree.fromstring(u'<r><\xe9l v="\xfc">\u20ac</\xe9l><\xe9l/></r>'.encode("utf-8"))
        self.assertEqual(len(root.findall(u"\xe9l")), 2)
        self.assertEqual(root.findtext(u"\xe9l[@v='\xfc']"), u"\u20ac")
        self.assertEqual(len(root.findall(u".[\xe9l='\u20ac']")), 1)

    def test_names_made_in_every_way_are_found(self):
        # Each way of making a name must leave it findable (interned in the
        # document's dictionary).
        root = etree.fromstring(b"<root><parsed/></root>")
        etree.SubElement(root, "sub")
        etree.SubElement(root, "{urn:s}sub")
        renamed = etree.SubElement(root, "before")
        renamed.tag = "renamed"
        other = etree.fromstring(b"<o><moved><inner/></moved></o>")
        root.append(other[0])
        root.append(copy.deepcopy(etree.fromstring(b"<copied/>")))
        root.append(etree.Element("made", nsmap={"m": "urn:m"}))
        for path in ["parsed", "sub", "{urn:s}sub", "renamed", "moved", "moved/inner",
                     ".//inner", "copied", "made"]:
            self.assertIsNotNone(root.find(path), path)
        self.assertIsNone(root.find("before"))


class NodeKinds(unittest.TestCase):
    def test_comments_and_pis_never_match_steps(self):
        root = etree.fromstring(b"<r><!--c--><?pi data?><a><!--d--></a></r>")
        self.assertEqual([e.tag for e in root.findall("*")], ["a"])
        self.assertEqual([e.tag for e in root.findall(".//*")], ["a"])
        self.assertEqual(root.findall("*[1]"), [root[2]])
        comment = root[0]
        self.assertEqual(comment.findall("*"), [])
        self.assertEqual(comment.findall(".//*"), [])

    def test_entity_references_are_not_entered(self):
        root = etree.fromstring(b'<!DOCTYPE r [<!ENTITY e "<z>in</z>">]><r><y>&e;</y></r>',
                                etree.XMLParser(resolve_entities=False))
        self.assertEqual(root.findall(".//z"), [])
        self.assertEqual(root.findall("y/*"), [])
        self.assertEqual([e.tag for e in root.findall(".//*")], ["y"])

    def test_text_predicate_skips_comment_content(self):
        root = etree.fromstring(b"<r><p><a>x<!--c-->y<b>z</b>w<?pi q?></a></p></r>")
        self.assertEqual(len(root.findall("p[a='xyzw']")), 1)
        self.assertEqual(root.findall("p[a='xcyzw']"), [])
        self.assertEqual(root.findall("p[a='xy']"), [])

    def test_findtext_joins_text_and_cdata(self):
        root = etree.fromstring(b"<r><a>x<![CDATA[<y>]]>z<b/>tail</a></r>")
        self.assertEqual(root.findtext("a"), "x<y>z")
        self.assertEqual(len(root.findall(".[a='x<y>ztail']")), 1)


class BadPaths(unittest.TestCase):
    def setUp(self):
        self.root = etree.fromstring(b"<r><a x='1'><b/></a></r>")

    def test_syntax_errors(self):
        bad = ["", "   ", "a/", "a b", "a[", "a[1", "a[]", "a[@]", "a[@x='1]",
               "a[@x=1]", "a[@*]", "a[foo()]", "a[last(]", "a[last()+1]", "a[last()-]",
               "a[1.5]", "a[0]", "a[-1]", "a[.]", ".//.", ".//..", "a/./", "{urn:x",
               "{urn:x}", ":a", "p:", "[@x]", "a/[@x]", "a/@x", "a]", "a)", "a///b",
               "a=b", "a[b=]"]
        for path in bad:
            for method in ("find", "findall", "iterfind", "findtext"):
                with self.assertRaises(SyntaxError) as cm:
                    getattr(self.root, method)(path)
                self.assertTrue(str(cm.exception), (path, method))

    def test_absolute_path(self):
        for path in ["/a", "//a", " /a"]:
            with self.assertRaises(SyntaxError) as cm:
                self.root.findall(path)
            self.assertEqual(str(cm.exception), "cannot use absolute path on element")

    def test_error_names_the_place(self):
        with self.assertRaises(SyntaxError) as cm:
            self.root.findall("a[1]b")
        self.assertIn("a[1]b", str(cm.exception))
        with self.assertRaises(SyntaxError) as cm:
            self.root.findall(u"\xe9\xe9 x")
        self.assertIn("character 4 ", str(cm.exception))   # counted in characters

    def test_path_type(self):
        for path in [None, 3, ["a"]]:
            with self.assertRaises(TypeError):
                self.root.find(path)

    def test_whitespace_between_tokens(self):
        self.assertEqual(self.root.findall(" a / b "), self.root.findall("a/b"))
        self.assertEqual(self.root.findall("a[ @x = '1' ]"), [self.root[0]])
        self.assertEqual(self.root.findall("a[ last() - 0 ]"), [self.root[0]])
        self.assertEqual(self.root.findall("a[@x=' 1']"), [])   # quoted space counts


class DeepDocument(unittest.TestCase):
    DEPTH = 100000

    def test_deep_chain(self):
        data = b"<a>" * self.DEPTH + b"<leaf>end</leaf>" + b"</a>" * self.DEPTH
        root = etree.fromstring(data, etree.XMLParser(huge_tree=True))
        found = root.findall(".//a")
        self.assertEqual(len(found), self.DEPTH - 1)
        self.assertIs(found[0], root[0])
        self.assertEqual(root.find(".//leaf").text, "end")
        self.assertEqual(root.findtext(".//a/leaf"), "end")
        self.assertEqual(len(root.findall(".//a/a")), self.DEPTH - 2)
        self.assertIs(root.find(".//leaf/.."), found[-1])
        self.assertEqual(len(root.findall(".//a[leaf='end']")), 1)


if __name__ == "__main__":
    unittest.main()
