# arbo.etree's C-level interface as an importing extension sees it: the
# capsule table and its binding checks, then the functions driven on real
# nodes through _capi_test, a test-only extension that binds them.
import gc
import os
import subprocess
import sys
import types
import unittest
import warnings

from arbo import etree
import _capi_test as capi

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from py2or3 import PY3, text_type  # noqa: E402

# The interface an importer expects: function name and the prototype text
# its capsule must carry, in binding order.
INTERFACE = [
    ("deepcopyNodeToDocument", "struct ArboElement *(struct ArboDocument *, xmlNode *)"),
    ("settleInOwnDocument", "int (struct ArboElement *)"),
    ("elementFactory", "struct ArboElement *(struct ArboDocument *, xmlNode *)"),
    ("liveProxyOf", "struct ArboElement *(xmlNode *)"),
    ("makeElement", "struct ArboElement *(PyObject *, struct ArboDocument *, PyObject *, PyObject *, "
                    "PyObject *, PyObject *, PyObject *)"),
    ("makeSubElement", "struct ArboElement *(struct ArboElement *, PyObject *, PyObject *, PyObject *, "
                       "PyObject *, PyObject *)"),
    ("makeElementFromParts", "struct ArboElement *(PyObject *, const struct ArboElementParts *)"),
    ("setElementClassLookupFunction", "void (ArboLookupFunction, PyObject *)"),
    ("lookupDefaultElementClass", "PyObject *(PyObject *, struct ArboDocument *, xmlNode *)"),
    ("callLookupFallback",
     "PyObject *(struct ArboFallbackElementClassLookup *, struct ArboDocument *, xmlNode *)"),
    ("tagMatches", "int (xmlNode *, const xmlChar *, const xmlChar *)"),
    ("documentOrRaise", "struct ArboDocument *(PyObject *)"),
    ("rootNodeOrRaise", "struct ArboElement *(PyObject *)"),
    ("hasText", "int (xmlNode *)"),
    ("hasTail", "int (xmlNode *)"),
    ("textOf", "PyObject *(xmlNode *)"),
    ("tailOf", "PyObject *(xmlNode *)"),
    ("setNodeText", "int (xmlNode *, PyObject *)"),
    ("setTailText", "int (xmlNode *, PyObject *)"),
    ("attributeValueFromNsName", "PyObject *(xmlNode *, const xmlChar *, const xmlChar *)"),
    ("iterattributes", "PyObject *(struct ArboElement *, int)"),
    ("collectAttributes", "PyObject *(xmlNode *, int)"),
    ("setAttributeValue", "int (struct ArboElement *, PyObject *, PyObject *)"),
    ("setAttributeFromNs", "int (xmlNode *, xmlNs *, const xmlChar *, const xmlChar *)"),
    ("delAttributeFromNsName", "int (xmlNode *, const xmlChar *, const xmlChar *)"),
    ("hasChild", "int (xmlNode *)"),
    ("findChild", "xmlNode *(xmlNode *, Py_ssize_t)"),
    ("findChildForwards", "xmlNode *(xmlNode *, Py_ssize_t)"),
    ("findChildBackwards", "xmlNode *(xmlNode *, Py_ssize_t)"),
    ("nextElement", "xmlNode *(xmlNode *)"),
    ("previousElement", "xmlNode *(xmlNode *)"),
    ("nextChildLikeInSubtree", "xmlNode *(xmlNode *, xmlNode *, Py_ssize_t *)"),
    ("findSameNamedSibling", "xmlNode *(xmlNode *, Py_ssize_t)"),
    ("countSameNamedSiblings", "Py_ssize_t (xmlNode *)"),
    ("findMatchingSibling", "xmlNode *(xmlNode *, const xmlChar *, const xmlChar *, Py_ssize_t)"),
    ("findChildByName", "xmlNode *(xmlNode *, const xmlChar *, PyObject *, int)"),
    ("internedStepName", "const xmlChar *(struct ArboNameTable *, xmlNode *, Py_ssize_t, const xmlChar *)"),
    ("releaseNameTable", "void (struct ArboNameTable *)"),
    ("appendChild", "int (struct ArboElement *, struct ArboElement *)"),
    ("pyunicode", "PyObject *(const xmlChar *)"),
    ("utf8", "PyObject *(PyObject *)"),
    ("getNsTag", "PyObject *(PyObject *)"),
    ("getNsTagWithEmptyNs", "PyObject *(PyObject *)"),
    ("namespacedName", "PyObject *(xmlNode *)"),
    ("namespacedNameFromNsName", "PyObject *(const xmlChar *, const xmlChar *)"),
    ("elementTag", "PyObject *(struct ArboElement *)"),
    ("findOrBuildNodeNsPrefix", "xmlNs *(struct ArboDocument *, xmlNode *, const xmlChar *, const xmlChar *)"),
    ("documentClassLookup", "PyObject *(struct ArboDocument *)"),
    ("rewriteElement", "int (struct ArboElement *, PyObject *, const xmlChar *, const xmlChar *)"),
]

TYPE_NAMES = ["ElementBase", "ElementClassLookup", "_Document", "_Element", "_ElementTree",
              "FallbackElementClassLookup", "_ElementTagMatcher", "_ElementIterator"]

XML_NS = "http://www.w3.org/XML/1998/namespace"
CDATA_PARSER = etree.XMLParser(strip_cdata=False)


def c_string(text):
    """What the binding's "z" format takes for the UTF-8 of text: the str on
    3.x, the UTF-8 bytes on 2.7."""
    return text if PY3 else text.encode("utf-8")


def xml(e):
    """The element's serialisation as text, to compare with literals."""
    return etree.tostring(e).decode("ascii")


class Marked(etree.ElementBase):
    """An element class that counts its _init() calls."""
    inits = 0

    def _init(self):
        Marked.inits += 1


def marked_parser():
    lookup = capi.CountingLookup(Marked)
    parser = etree.XMLParser()
    parser.set_element_class_lookup(lookup)
    return parser, lookup


# --------------------------------------------------------------- the binding

class CapsuleTable(unittest.TestCase):

    def test_exactly_the_interface_with_its_prototypes(self):
        self.assertEqual(capi.capsule_names(), dict(INTERFACE))

    def test_types_have_the_declared_sizes(self):
        # A size above the declared struct only warns: the layout drifted.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            capi.bind_from(etree)
        self.assertEqual([str(w.message) for w in caught], [])


def fake_etree(change):
    """A module exporting what arbo.etree does, with one change applied."""
    fake = types.ModuleType("fake")
    for name in TYPE_NAMES:
        setattr(fake, name, getattr(etree, name))
    fake._C_API = dict(etree._C_API)
    change(fake)
    return fake


class BindingFailures(unittest.TestCase):

    def test_failures_name_what_is_wrong(self):
        cases = [
            (lambda m: m._C_API.pop("textOf"), ImportError,
             "fake does not export expected C function textOf"),
            (lambda m: delattr(m, "_C_API"), ImportError,
             "fake does not export expected C function deepcopyNodeToDocument"),
            (lambda m: m._C_API.update(hasText=etree._C_API["textOf"]), TypeError,
             "C function fake.hasText has wrong signature (expected int (xmlNode *), "
             "got PyObject *(xmlNode *))"),
            (lambda m: m._C_API.update(utf8=5), TypeError,
             "C function fake.utf8 has wrong signature (expected PyObject *(PyObject *), got int)"),
            (lambda m: setattr(m, "_Element", 5), TypeError, "fake._Element is not a type object"),
            (lambda m: setattr(m, "_Document", object), ValueError,
             "fake._Document has the wrong size, try recompiling"),
            (lambda m: delattr(m, "ElementBase"), ImportError, "cannot import name ElementBase"),
        ]
        for change, error, message in cases:
            with self.assertRaises(error) as ctx:
                capi.bind_from(fake_etree(change), "fake")
            self.assertEqual(str(ctx.exception), message)

    def test_larger_type_only_warns(self):
        fake = fake_etree(lambda m: setattr(m, "ElementClassLookup", etree.FallbackElementClassLookup))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            capi.bind_from(fake, "fake")
        self.assertEqual([str(w.message) for w in caught],
                         ["fake.ElementClassLookup size changed, may indicate binary incompatibility"])


# ------------------------------------------------------------ text and tail

class TextAndTail(unittest.TestCase):

    def test_adjacent_text_and_cdata_are_joined(self):
        r = etree.fromstring("<a>x<![CDATA[y]]>z<b/>t<![CDATA[u]]><c/></a>", CDATA_PARSER)
        self.assertEqual(capi.text_of(r), "xyz")
        self.assertEqual(capi.tail_of(r[0]), "tu")
        self.assertEqual(capi.tail_of(r[1]), None)

    def test_absent_is_none_and_empty_is_empty(self):
        r = etree.fromstring("<a><b/></a>")
        self.assertIsNone(capi.text_of(r))
        self.assertIsNone(capi.tail_of(r[0]))
        capi.set_node_text(r[0], "")
        capi.set_tail_text(r[0], "")
        self.assertEqual((capi.text_of(r[0]), capi.tail_of(r[0])), ("", ""))
        self.assertEqual(capi.text_of(etree.fromstring("<a><![CDATA[]]></a>", CDATA_PARSER)), "")

    def test_special_nodes(self):
        r = etree.fromstring("<a><!--c--><?p d?></a>")
        self.assertEqual([capi.text_of(r[0]), capi.text_of(r[1])], ["c", "d"])
        capi.set_node_text(r[0], "new")
        self.assertEqual(xml(r), "<a><!--new--><?p d?></a>")
        self.assertRaises(ValueError, capi.set_node_text, r[0], "x--y")

    def test_ascii_gives_str_and_other_text_unicode(self):
        r = etree.fromstring("<a/>")
        capi.set_node_text(r, u"caf\xe9")
        self.assertEqual(capi.text_of(r), u"caf\xe9")
        self.assertIsInstance(capi.text_of(r), text_type)
        capi.set_node_text(r, u"plain")
        self.assertIs(type(capi.text_of(r)), str)

    def test_set_node_text_replaces_the_whole_run(self):
        cases = [
            ("<a>x<![CDATA[y]]><b/>t</a>", "new", "<a>new<b/>t</a>"),
            ("<a>x<![CDATA[y]]><b/>t</a>", None, "<a><b/>t</a>"),
            ("<a/>", "v", "<a>v</a>"),
            ("<a>x</a>", None, "<a/>"),
            ("<a><b/></a>", "v", "<a>v<b/></a>"),
        ]
        for source, value, expected in cases:
            r = etree.fromstring(source, CDATA_PARSER)
            capi.set_node_text(r, value)
            self.assertEqual(xml(r), expected, (source, value))
            # The element's child list must still be whole for appending.
            etree.SubElement(r, "z")
            self.assertEqual(xml(r), expected.replace("<a/>", "<a></a>").replace("</a>", "<z/></a>"))

    def test_set_tail_text_replaces_the_whole_run(self):
        cases = [
            ("<a>x<b/>t<![CDATA[u]]><c/></a>", "T", "<a>x<b/>T<c/></a>"),
            ("<a>x<b/>t<![CDATA[u]]><c/></a>", None, "<a>x<b/><c/></a>"),
            ("<a><b/></a>", "t", "<a><b/>t</a>"),
            ("<a><b/>t</a>", None, "<a><b/></a>"),
        ]
        for source, value, expected in cases:
            r = etree.fromstring(source, CDATA_PARSER)
            capi.set_tail_text(r[0], value)
            self.assertEqual(xml(r), expected, (source, value))
            etree.SubElement(r, "z")
            self.assertEqual(xml(r), expected.replace("</a>", "<z/></a>"))

    def test_invalid_value_leaves_text_and_tail_as_they_were(self):
        r = etree.fromstring("<a>x<b/>t</a>")
        for value, error in [(u"\x00", ValueError), ("\x01", ValueError), (5, TypeError)]:
            self.assertRaises(error, capi.set_node_text, r, value)
            self.assertRaises(error, capi.set_tail_text, r[0], value)
        self.assertEqual(xml(r), "<a>x<b/>t</a>")

    def test_has_text(self):
        cases = [
            ("<a>x<b/></a>", True),
            ("<a><![CDATA[x]]></a>", True),
            ("<a><![CDATA[]]></a>", True),
            ("<a><b/>x</a>", False),
            ("<a><!--c-->x</a>", False),
            ("<a/>", False),
        ]
        for source, expected in cases:
            self.assertIs(capi.has_text(etree.fromstring(source, CDATA_PARSER)), expected, source)


# ---------------------------------------------------------------- structure

class Structure(unittest.TestCase):

    def test_has_child_counts_child_like_nodes(self):
        cases = [
            ("<a>text</a>", False),
            ("<a/>", False),
            ("<a>t<b/></a>", True),
            ("<a>t<!--c--></a>", True),
            ("<a><?p x?></a>", True),
            ('<!DOCTYPE a [<!ENTITY e SYSTEM "e.txt">]><a>&e;</a>', True),
        ]
        for source, expected in cases:
            self.assertIs(capi.has_child(etree.fromstring(source)), expected, source)

    def test_find_child_backwards(self):
        r = etree.fromstring("<a><b/>t<!--c--><d/>u</a>")
        found = [capi.find_child_backwards(r, n) for n in range(4)]
        self.assertEqual([e.tag if e is not None else None for e in found], ["d", etree.Comment, "b", None])
        self.assertIs(found[0], r[2])

    def test_next_and_previous_skip_text_only(self):
        r = etree.fromstring("<a>x<b/>y<!--c-->z<d/>w</a>")
        b, c, d = r
        self.assertIs(capi.next_element(b), c)
        self.assertIs(capi.next_element(c), d)
        self.assertIsNone(capi.next_element(d))
        self.assertIs(capi.previous_element(d), c)
        self.assertIs(capi.previous_element(c), b)
        self.assertIsNone(capi.previous_element(b))

    def test_append_moves_the_child_with_its_tail(self):
        r = etree.fromstring("<r><a/>t<b/></r>")
        capi.append_child_to_element(r, r[0])
        self.assertEqual(xml(r), "<r><b/><a/>t</r>")

    def test_append_from_another_document(self):
        r = etree.fromstring("<r/>")
        other = etree.fromstring('<o xmlns:p="urn:p"><p:c p:k="1"/>tail</o>')
        c = other[0]
        capi.append_child_to_element(r, c)
        self.assertEqual(xml(other), '<o xmlns:p="urn:p"/>')
        self.assertIs(capi.document_of(c), capi.document_of(r))
        del other, c
        gc.collect()
        # The moved node must not use the freed document's names or declarations.
        self.assertEqual(xml(r), '<r><p:c xmlns:p="urn:p" p:k="1"/>tail</r>')

    def test_append_ancestor_fails_and_changes_nothing(self):
        r = etree.fromstring("<r><a><b/></a></r>")
        self.assertRaises(ValueError, capi.append_child_to_element, r[0][0], r)
        self.assertRaises(ValueError, capi.append_child_to_element, r, r)
        self.assertEqual(xml(r), "<r><a><b/></a></r>")


# ------------------------------------------- how the interpreter enters C++

class Entry(unittest.TestCase):

    def test_container_past_any_allocator_is_memory_error(self):
        r = etree.fromstring("<r><a/>t<b k='v'/><!--c--></r>")
        self.assertRaises(MemoryError, capi.gather_children_past_any_allocator, r)
        self.assertEqual(xml(r), "<r><a/>t<b k=\"v\"/><!--c--></r>")
        etree.SubElement(r, "d")
        self.assertEqual([c.tag for c in r][-1], "d")

    def test_error_result_without_exception(self):
        # The checked builds stop at the entry that broke the convention;
        # the others leave it to the interpreter's own SystemError.
        script = ("import _capi_test\n"
                  "try:\n"
                  "    _capi_test.fail_without_exception()\n"
                  "except SystemError:\n"
                  "    raise SystemExit(3)\n")
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.communicate()[0]
        if capi.CHECKS_RESULTS:
            self.assertIn(b"Fatal Python error", output)
            self.assertIn(b"capi_fail_without_exception", output)
        else:
            self.assertEqual(child.returncode, 3, output)


# --------------------------------------------------------- names and tags

class TagMatching(unittest.TestCase):

    def test_null_href_is_no_namespace_and_null_name_any_name(self):
        r = etree.fromstring('<r xmlns:x="urn:x"><a/><x:a/><b xmlns=""/><!--c--></r>')
        plain, namespaced, unset, comment = r
        cases = [
            (plain, None, "a", True),
            (plain, None, None, True),
            (plain, None, "b", False),
            (plain, "urn:x", "a", False),
            (plain, "urn:x", None, False),
            (namespaced, None, "a", False),
            (namespaced, None, None, False),
            (namespaced, "urn:x", "a", True),
            (namespaced, "urn:x", None, True),
            (namespaced, "urn:y", None, False),
            (unset, None, "b", True),
            (comment, None, None, False),
        ]
        for e, href, name, expected in cases:
            self.assertIs(capi.tag_matches(e, href, name), expected, (e.tag, href, name))

    def test_sibling_walk_null_href_is_any_namespace_and_empty_none(self):
        r = etree.fromstring('<r xmlns:x="urn:x"><a/><x:a/><?a pi?><b/><a xmlns=""/><x:a/></r>')
        first, last = r[0], r[5]
        cases = [
            # start, href, index, the index in r of what is found (None: nothing)
            (first, None, 0, 0), (first, None, 1, 1), (first, None, 3, 5), (first, None, 4, None),
            (first, "", 1, 4), (first, "", 2, None),
            (first, "urn:x", 0, 1), (first, "urn:x", 1, 5), (first, "urn:x", 2, None),
            (last, None, -1, 5), (last, None, -2, 4), (last, None, -4, 0),
            (last, "", -1, 4), (last, "urn:x", -2, 1),
        ]
        for start, href, index, expected in cases:
            found = capi.find_matching_sibling(start, href, first, index)
            self.assertIs(found, None if expected is None else r[expected], (href, index))


class Names(unittest.TestCase):

    def test_namespaced_name(self):
        r = etree.fromstring(u'<r xmlns:x="urn:x"><x:a/><b/><\xe9/></r>'.encode("utf-8"))
        self.assertEqual([capi.namespaced_name(e) for e in r], ["{urn:x}a", "b", u"\xe9"])

    def test_namespaced_name_from_ns_name(self):
        cases = [
            (None, "a", "a"),
            ("", "a", "{}a"),
            ("urn:x", "a", "{urn:x}a"),
            (c_string(u"urn:\xe9"), "a", u"{urn:\xe9}a"),
        ]
        for href, name, expected in cases:
            self.assertEqual(capi.namespaced_name_from_ns_name(href, name), expected)

    def test_get_ns_tag(self):
        cases = [
            ("a", (None, b"a"), (None, b"a")),
            ("{urn:x}a", (b"urn:x", b"a"), (b"urn:x", b"a")),
            ("{}a", (None, b"a"), (b"", b"a")),
            (u"{urn:\xe9}\xe4", (b"urn:\xc3\xa9", b"\xc3\xa4"), (b"urn:\xc3\xa9", b"\xc3\xa4")),
        ]
        for tag, plain, with_empty in cases:
            self.assertEqual(capi.get_ns_tag(tag), plain, tag)
            self.assertEqual(capi.get_ns_tag_with_empty_ns(tag), with_empty, tag)
            for part in capi.get_ns_tag_with_empty_ns(tag):
                self.assertIn(type(part), (bytes, type(None)))

    def test_get_ns_tag_rejects_invalid_tags(self):
        for tag, error in [("{a", ValueError), ("{x}", ValueError), ("", ValueError), ("{}", ValueError),
                           (u"a\x00", ValueError), (5, TypeError), (None, TypeError)]:
            self.assertRaises(error, capi.get_ns_tag, tag)
            self.assertRaises(error, capi.get_ns_tag_with_empty_ns, tag)

    def test_utf8_accepts_xml_text(self):
        cases = [
            ("abc", b"abc"),
            (u"abc", b"abc"),
            (u"caf\xe9", b"caf\xc3\xa9"),
            ("\t\n\r", b"\t\n\r"),
            (u"\U0001f600", b"\xf0\x9f\x98\x80"),
        ]
        for value, expected in cases:
            result = capi.utf8(value)
            self.assertIs(type(result), bytes)
            self.assertEqual(result, expected)

    def test_utf8_rejects_what_cannot_be_xml_text(self):
        for value in [u"\x00", "a\x00b", "\x01", b"\xff", b"\xc0\x80", u"\ud800", u"\ufffe", b"\xed\xa0\x80"]:
            self.assertRaises(ValueError, capi.utf8, value)
        for value in [5, None]:
            self.assertRaises(TypeError, capi.utf8, value)

    def test_pyunicode(self):
        self.assertIs(type(capi.pyunicode("abc")), str)
        self.assertEqual(capi.pyunicode("abc"), "abc")
        utf8 = c_string(u"caf\xe9")
        self.assertEqual(capi.pyunicode(utf8), u"caf\xe9")
        self.assertIs(type(capi.pyunicode(utf8)), text_type)
        self.assertIsNone(capi.pyunicode(None))


# --------------------------------------------------------------- attributes

class Attributes(unittest.TestCase):
    SOURCE = u'<a xmlns:x="urn:x" k="1" x:k="2" v="caf\xe9"/>'.encode("utf-8")

    def test_value_from_ns_name(self):
        a = etree.fromstring(self.SOURCE)
        cases = [
            (None, "k", "1"),
            ("urn:x", "k", "2"),
            ("urn:y", "k", None),
            (None, "m", None),
            ("urn:x", "v", None),
            (None, "v", u"caf\xe9"),
        ]
        for href, name, expected in cases:
            self.assertEqual(capi.attribute_value_from_ns_name(a, href, name), expected, (href, name))

    def test_delete_from_ns_name(self):
        a = etree.fromstring(self.SOURCE)
        self.assertEqual(capi.del_attribute_from_ns_name(a, None, "k"), 1)
        self.assertEqual(a.keys(), ["{urn:x}k", "v"])
        # Absent: 0, nothing changed.
        self.assertEqual(capi.del_attribute_from_ns_name(a, None, "k"), 0)
        self.assertEqual(capi.del_attribute_from_ns_name(a, "urn:y", "k"), 0)
        self.assertEqual(a.keys(), ["{urn:x}k", "v"])
        self.assertEqual(capi.del_attribute_from_ns_name(a, "urn:x", "k"), 1)
        self.assertEqual(a.keys(), ["v"])

    def test_set_attribute_value(self):
        a = etree.fromstring('<a k="old"/>')
        capi.set_attribute_value(a, "k", "new")
        capi.set_attribute_value(a, u"{urn:x}m", u"caf\xe9")
        self.assertEqual(capi.attribute_value_from_ns_name(a, None, "k"), "new")
        self.assertEqual(capi.attribute_value_from_ns_name(a, "urn:x", "m"), u"caf\xe9")
        self.assertEqual(etree.fromstring(xml(a)).attrib, {"k": "new", "{urn:x}m": u"caf\xe9"})

    def test_namespaced_attribute_never_uses_the_default_namespace(self):
        a = etree.fromstring('<a xmlns="urn:x"/>')
        capi.set_attribute_value(a, "{urn:x}k", "v")
        self.assertEqual(etree.fromstring(xml(a)).attrib, {"{urn:x}k": "v"})

    def test_set_rejects_bad_names_and_values(self):
        a = etree.fromstring('<a k="1"/>')
        for name, value, error in [("1k", "v", ValueError), ("{a", "v", ValueError),
                                   ("k", u"\x00", ValueError), ("k", 5, TypeError)]:
            self.assertRaises(error, capi.set_attribute_value, a, name, value)
        self.assertEqual(xml(a), '<a k="1"/>')

    def test_iterattributes(self):
        a = etree.fromstring(self.SOURCE)
        cases = [
            (1, ["k", "{urn:x}k", "v"]),
            (2, ["1", "2", u"caf\xe9"]),
            (3, [("k", "1"), ("{urn:x}k", "2"), ("v", u"caf\xe9")]),
        ]
        for kind, expected in cases:
            it = capi.iterattributes(a, kind)
            self.assertIs(iter(it), it)
            self.assertEqual(list(it), expected)
        self.assertEqual(list(capi.iterattributes(etree.fromstring("<a/>"), 3)), [])


# --------------------------------------------------------------- namespaces

class NamespacePrefixes(unittest.TestCase):

    def test_declaration_in_scope_is_reused(self):
        r = etree.fromstring('<r xmlns:p="urn:p"><a/></r>')
        self.assertEqual(capi.find_or_build_ns_prefix(r[0], "urn:p", "q"), ("p", "urn:p"))
        self.assertEqual(xml(r), '<r xmlns:p="urn:p"><a/></r>')

    def test_missing_declaration_is_made_on_the_node(self):
        r = etree.fromstring("<r><a/></r>")
        self.assertEqual(capi.find_or_build_ns_prefix(r[0], "urn:n", "n"), ("n", "urn:n"))
        self.assertEqual(r[0].nsmap, {"n": "urn:n"})
        self.assertEqual(r.nsmap, {})
        # Found the second time, not declared again.
        self.assertEqual(capi.find_or_build_ns_prefix(r[0], "urn:n", "m"), ("n", "urn:n"))
        self.assertEqual(xml(r), '<r><a xmlns:n="urn:n"/></r>')

    def test_taken_or_shadowed_prefix_gets_another(self):
        cases = [
            ('<r xmlns:p="urn:p"><a/></r>', "urn:other", "p"),
            ('<r xmlns:p="urn:1"><a xmlns:p="urn:2"/></r>', "urn:1", "p"),
            ('<r><a xmlns:p="urn:p"/></r>', "urn:other", "p"),
        ]
        for source, href, wanted in cases:
            r = etree.fromstring(source)
            a = r[0]
            prefix, got_href = capi.find_or_build_ns_prefix(a, href, wanted)
            self.assertEqual(got_href, href)
            self.assertNotEqual(prefix, wanted, source)
            self.assertIsNotNone(prefix)
            self.assertEqual(a.nsmap[prefix], href)
            self.assertEqual(a.nsmap[wanted], etree.fromstring(source)[0].nsmap[wanted])
            self.assertEqual(capi.find_or_build_ns_prefix(a, href, wanted), (prefix, href))

    def test_wanted_prefix_is_never_the_default_namespace(self):
        # The result names attributes, which a default namespace cannot do.
        r = etree.fromstring('<r xmlns="urn:d"><a/></r>')
        prefix, href = capi.find_or_build_ns_prefix(r[0], "urn:d", "d")
        self.assertEqual((prefix, href), ("d", "urn:d"))

    def test_default_namespace_without_prefix(self):
        r = etree.fromstring('<r xmlns="urn:d"><a/></r>')
        self.assertEqual(capi.find_or_build_ns_prefix(r[0], "urn:d", None), (None, "urn:d"))
        self.assertEqual(xml(r), '<r xmlns="urn:d"><a/></r>')

    def test_xml_namespace_and_prefix(self):
        r = etree.fromstring("<r/>")
        self.assertEqual(capi.find_or_build_ns_prefix(r, XML_NS, "x"), ("xml", XML_NS))
        self.assertEqual(xml(r), "<r/>")
        prefix, href = capi.find_or_build_ns_prefix(r, "urn:q", "xml")
        self.assertNotEqual(prefix, "xml")
        self.assertEqual(r.nsmap, {prefix: "urn:q"})


# -------------------------------------------------- documents and proxies

class Proxies(unittest.TestCase):

    def test_root_node_or_raise(self):
        r = etree.fromstring("<r><a/></r>")
        self.assertIs(capi.root_node_or_raise(r), r)
        self.assertIs(capi.root_node_or_raise(r[0]), r[0])
        self.assertIs(capi.root_node_or_raise(etree.ElementTree(r)), r)
        self.assertIs(capi.root_node_or_raise(r.getroottree()), r)
        for bad in [etree.ElementTree(), 5, None]:
            self.assertRaises(TypeError, capi.root_node_or_raise, bad)

    def test_document_of(self):
        r = etree.fromstring("<r><a/></r>")
        doc = capi.document_of(r)
        self.assertIsInstance(doc, etree._Document)
        self.assertIs(capi.document_of(r[0]), doc)
        self.assertIs(capi.document_of(etree.ElementTree(r)), doc)
        self.assertRaises(TypeError, capi.document_of, 5)

    def test_document_changes_count_changes_to_children_only(self):
        # A walk that runs Python code relies on the count to see any element
        # added, moved, removed or renamed in its document, and nothing else.
        r = etree.fromstring("<r><a><b/></a><c/></r>")
        other = etree.fromstring("<o/>")
        for change, counts in [
                (lambda: r.set("k", "v"), False), (lambda: setattr(r[0], "text", "t"), False),
                (lambda: setattr(r[0], "tail", "t"), False), (lambda: other.append(etree.Element("x")), False),
                (lambda: r[0].remove(r[0][0]), True), (lambda: r.append(etree.Element("d")), True),
                (lambda: r.insert(0, r[-1]), True), (lambda: other.append(r[0]), True),
                (lambda: setattr(r[0], "tag", "e"), True), (lambda: r.clear(), True)]:
            before = capi.document_changes(r)
            change()
            self.assertEqual(capi.document_changes(r) != before, counts, etree.tostring(r))

    def test_new_references_are_owned_by_the_caller(self):
        r = etree.fromstring("<r><a/></r>")
        tree = etree.ElementTree(r)
        doc = capi.document_of(r)
        before = sys.getrefcount(r), sys.getrefcount(doc)
        for _ in range(10):
            capi.root_node_or_raise(r)
            capi.root_node_or_raise(tree)
            capi.document_of(r)
            capi.element_factory(r)
        self.assertEqual((sys.getrefcount(r), sys.getrefcount(doc)), before)

    def test_element_factory_reuses_the_live_proxy(self):
        r = etree.fromstring("<r><a/></r>")
        a = r[0]
        self.assertIs(capi.element_factory(r), r)
        self.assertIs(capi.element_factory(r, 0), a)
        self.assertIsNone(capi.element_factory(r, 5))

    def test_element_factory_asks_the_lookup_and_calls_init(self):
        parser, lookup = marked_parser()
        r = etree.fromstring("<r><a/></r>", parser)
        calls, inits = lookup.calls, Marked.inits
        a = capi.element_factory(r, 0)
        self.assertIs(type(a), Marked)
        self.assertEqual((lookup.calls, Marked.inits), (calls + 1, inits + 1))
        self.assertIs(capi.element_factory(r, 0), a)
        self.assertEqual((lookup.calls, Marked.inits), (calls + 1, inits + 1))

    def test_live_proxy_of_never_makes_one_nor_gives_a_pin(self):
        seen = []

        class Looking(etree.ElementBase):
            def _init(self):
                if self.tag == "a" and not seen:
                    r = self.getparent()
                    seen.append([capi.live_proxy_of(r, i) for i in range(3)])

        parser = etree.XMLParser()
        parser.set_element_class_lookup(capi.CountingLookup(Looking))
        r = etree.fromstring("<r><a/><b/><c/></r>", parser)
        self.assertIs(capi.live_proxy_of(r), r)
        self.assertIsNone(capi.live_proxy_of(r, 2))
        b = r[1]
        self.assertIs(capi.live_proxy_of(r, 1), b)
        # findall pins its later results while the first one's _init() runs:
        # c has a pin and no proxy, b has both.
        r.findall("*")
        self.assertEqual(len(seen), 1)
        self.assertIsNone(seen[0][2])
        self.assertIs(seen[0][1], b)
        del b, seen[:]
        gc.collect()
        self.assertIsNone(capi.live_proxy_of(r, 1))


class Rewriting(unittest.TestCase):
    """rewriteElement: a child that only its new proxy refers to is made a
    new element of its name in place, its tail kept; anything else leaves it
    untouched."""

    DOC = ('<r xmlns:p="urn:p"><a k="1" p:t="old" p:u="2">x<b/><!--c-->y</a>tail<![CDATA[t]]>'
           '<a/></r>')

    def test_everything_but_the_name_the_text_the_tail_and_the_kept_attribute_goes(self):
        for text, href, name, expected in [
                ("new", "urn:p", "t", '<a p:t="old">new</a>'),
                (u"\xe9", None, None, "<a>&#233;</a>"),
                (None, "urn:p", "missing", "<a/>"),
                ("", None, None, "<a></a>")]:
            r = etree.fromstring(self.DOC, CDATA_PARSER)
            self.assertEqual(capi.rewrite_child(r, 0, text, href, name), 1)
            self.assertEqual(xml(r), '<r xmlns:p="urn:p">%stail<![CDATA[t]]><a/></r>' % expected)   # the parent's text
            self.assertIsNone(r[0].sourceline)

    def test_what_refers_into_it_leaves_it_untouched(self):
        r = etree.fromstring(self.DOC, CDATA_PARSER)
        for hold in (lambda: r[0], lambda: r[0][0], lambda: r[0][1]):
            held = hold()
            self.assertEqual(capi.rewrite_child(r, 0, "new", None, None), 0)
            self.assertEqual(xml(r), self.DOC)
            del held
        for doc in ('<r><p:a xmlns:p="urn:p">1</p:a></r>', '<r xmlns:p="urn:p"><p:a>1</p:a></r>',
                    '<r xmlns="urn:d"><a>1</a></r>', '<r><a xmlns:q="urn:q">1</a></r>'):
            r = etree.fromstring(doc)
            self.assertEqual(capi.rewrite_child(r, 0, "new", None, None), 0)
            self.assertEqual(xml(r), doc)
        r = etree.fromstring("<r><!--c--></r>")
        self.assertEqual(capi.rewrite_child(r, 0, "new", None, None), 0)

    def test_text_that_cannot_be_xml_leaves_it_untouched(self):
        r = etree.fromstring(self.DOC, CDATA_PARSER)
        self.assertRaises(ValueError, capi.rewrite_child, r, 0, u"\x00", None, None)
        self.assertEqual(xml(r), self.DOC)

    def test_document_class_lookup(self):
        parser, lookup = marked_parser()
        self.assertIs(capi.document_class_lookup(etree.fromstring("<a/>", parser)), lookup)
        self.assertIsNone(capi.document_class_lookup(etree.fromstring("<a/>")))
        self.assertIsNone(capi.document_class_lookup(etree.Element("a")))


class Factories(unittest.TestCase):

    def test_make_element_in_a_new_document(self):
        e = capi.make_element("{urn:x}a", None, None, "t", None, {"k": "v"}, {"p": "urn:x"})
        self.assertEqual(xml(e), '<p:a xmlns:p="urn:x" k="v">t</p:a>')
        self.assertIsNone(e.getparent())
        self.assertIs(e.getroottree().getroot(), e)
        self.assertIs(type(e), etree._Element)

    def test_make_element_takes_classes_from_the_parser(self):
        parser, lookup = marked_parser()
        e = capi.make_element("a", None, parser, None, None, None, None)
        self.assertIs(type(e), Marked)
        self.assertEqual(lookup.calls, 1)
        # Elements made under it later follow the same parser.
        self.assertIs(type(etree.SubElement(e, "b")), Marked)

    def test_make_element_in_an_existing_document(self):
        parser, _ = marked_parser()
        owner = etree.fromstring("<r/>", parser)
        b = capi.make_element("b", owner, None, "t", "tail", {"k": "v"}, None)
        self.assertIs(capi.document_of(b), capi.document_of(owner))
        self.assertIsNone(b.getparent())
        self.assertIs(type(b), Marked)
        self.assertEqual(xml(owner), "<r/>")
        capi.append_child_to_element(owner, b)
        self.assertEqual(xml(owner), '<r><b k="v">t</b>tail</r>')

    def test_make_element_rejects_a_parser_that_is_not_one(self):
        # Run apart: a wrong object taken for a parser can crash the process.
        script = ("import _capi_test as capi\n"
                  "for parser in [5, 'abc', object()]:\n"
                  "    try:\n"
                  "        capi.make_element('a', None, parser, None, None, None, None)\n"
                  "    except TypeError:\n"
                  "        continue\n"
                  "    raise SystemExit('accepted %r' % (parser,))\n")
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.communicate()[0]
        self.assertEqual(child.returncode, 0, output)
        self.assertEqual(output, b"")

    def test_make_element_errors(self):
        owner = etree.fromstring("<r/>")
        for tag, attrib, error in [("{a", None, ValueError), ("1a", None, ValueError), (5, None, TypeError),
                                   ("a", {"k": u"\x00"}, ValueError), ("a", {"1k": "v"}, ValueError)]:
            for doc_of in [None, owner]:
                self.assertRaises(error, capi.make_element, tag, doc_of, None, None, None, attrib, None)
        self.assertEqual(xml(owner), "<r/>")

    def test_make_element_from_parts(self):
        parser, lookup = marked_parser()
        e = capi.make_element_from_parts(parser, "urn:x", "a", u"t\xe9",
                                         [(None, "urn:d"), ("x", "urn:x"), ("xml", XML_NS)],
                                         [("urn:x", "k", "1"), (None, "k", u"\xe9"), ("urn:y", "k", "2"),
                                          (None, "k", "3")])
        # Declared in order (the xml prefix needs none), the tag takes its
        # declaration, an undeclared attribute namespace gets one, and a
        # later attribute of the same name replaces the earlier.
        self.assertEqual(xml(e), u'<x:a xmlns="urn:d" xmlns:x="urn:x" xmlns:ns0="urn:y" x:k="1" k="3" '
                                 u'ns0:k="2">t&#233;</x:a>')
        self.assertIs(type(e), Marked)
        self.assertEqual(lookup.calls, 1)
        self.assertIs(e.getroottree().getroot(), e)
        bare = capi.make_element_from_parts(None, None, "b", None, [], [])
        self.assertEqual((xml(bare), type(bare)), ("<b/>", etree._Element))

    def test_elements_from_parts_keep_their_declarations_apart(self):
        # Elements made with the same declarations share them until one is
        # changed or moved; more maps than are shared still declare the same.
        def made(i):
            return capi.make_element_from_parts(None, "urn:d%d" % i, "a", None,
                                                [("p", "urn:%d" % i), ("p", "urn:dup"), (None, "urn:d%d" % i)],
                                                [("urn:%d" % i, "k", "v")])

        def written(i):
            return '<a xmlns:p="urn:%d" xmlns="urn:d%d" p:k="v"/>' % (i, i)

        first = [made(i) for i in range(12)]
        second = [made(i) for i in range(12)]
        self.assertEqual([xml(e) for e in first], [written(i) for i in range(12)])
        r = etree.fromstring('<r xmlns:p="urn:3"/>')
        for e in first:
            r.append(e)
        first[5].set("{urn:q}k", "w")
        etree.cleanup_namespaces(first[7])
        self.assertEqual(xml(r[3]), '<a xmlns="urn:d3" xmlns:p="urn:3" p:k="v"/>')
        again = etree.fromstring(xml(r))
        self.assertEqual([(e.tag, e.get("{urn:%d}k" % i)) for i, e in enumerate(again)],
                         [("{urn:d%d}a" % i, "v") for i in range(12)])
        self.assertEqual(again[5].get("{urn:q}k"), "w")
        del r, first, again
        gc.collect()
        self.assertEqual([xml(e) for e in second], [written(i) for i in range(12)])

    def test_elements_from_parts_of_other_parsers_made_while_a_proxy_is_made(self):
        # _init() makes elements of another parser, which start in a new
        # nursery: the element being made keeps its own.
        class Making(etree.ElementBase):
            made = []

            def _init(self):
                if not Making.made:
                    Making.made.append(capi.make_element_from_parts(etree.XMLParser(), None, "other", None, [], []))

        parser = etree.XMLParser()
        parser.set_element_class_lookup(capi.CountingLookup(Making))
        e = capi.make_element_from_parts(parser, None, "a", "t", [("p", "urn:p")], [("urn:p", "k", "v")])
        gc.collect()
        self.assertEqual(xml(e), '<a xmlns:p="urn:p" p:k="v">t</a>')
        self.assertEqual(xml(Making.made[0]), "<other/>")
        self.assertIs(e.getroottree().getroot(), e)

    def test_make_element_from_parts_checks_what_makeelement_checks(self):
        cases = [(("1a", [], []), ValueError, "Invalid tag name '1a'"),
                 (("a", [("1p", "urn:p")], []), ValueError, "Invalid namespace prefix '1p'"),
                 (("a", [], [(None, "1k", "v")]), ValueError, "Invalid attribute name '1k'"),
                 (("a", [], [(None, "k", 5)]), TypeError, None),
                 (("a", [], [(None, "k", u"\x00")]), ValueError, None)]
        for (name, declarations, attributes), error, message in cases:
            with self.assertRaises(error) as caught:
                capi.make_element_from_parts(None, None, name, None, declarations, attributes)
            if message:
                self.assertEqual(str(caught.exception), message)
        self.assertRaises(ValueError, capi.make_element_from_parts, None, None, "a", u"\x01", [], [])
        self.assertRaises(TypeError, capi.make_element_from_parts, etree.Element("p"), None, "a", None, [], [])

    def test_make_sub_element(self):
        r = etree.fromstring('<r xmlns:x="urn:x"><a/></r>')
        c = capi.make_sub_element(r, "{urn:x}c", "t", "tail", {"k": "v"}, None)
        self.assertIs(r[-1], c)
        # The parent's declaration is used, not declared again.
        self.assertEqual(xml(r), '<r xmlns:x="urn:x"><a/><x:c k="v">t</x:c>tail</r>')
        d = capi.make_sub_element(r, "{urn:q}d", None, None, None, {"q": "urn:q"})
        self.assertEqual(xml(d), '<q:d xmlns:q="urn:q"/>')

    def test_make_sub_element_under_a_default_namespace(self):
        r = etree.fromstring('<r xmlns="urn:d"/>')
        for tag, nsmap in [("c", None), ("{urn:d}d", None), ("{urn:e}e", {None: "urn:e"})]:
            capi.make_sub_element(r, tag, None, None, None, nsmap)
        self.assertEqual(xml(r), '<r xmlns="urn:d"><c xmlns=""/><d/><e xmlns="urn:e"/></r>')
        self.assertEqual([e.tag for e in etree.fromstring(xml(r))], ["c", "{urn:d}d", "{urn:e}e"])

    def test_make_sub_element_takes_classes_from_the_document(self):
        parser, lookup = marked_parser()
        r = etree.fromstring("<r/>", parser)
        self.assertIs(type(capi.make_sub_element(r, "c", None, None, None, None)), Marked)

    def test_failed_make_sub_element_adds_no_child(self):
        r = etree.fromstring("<r><a/></r>")
        for tag, text, attrib, error in [("{a", None, None, ValueError), ("1a", None, None, ValueError),
                                         ("c", u"\x00", None, ValueError), ("c", None, {"k": 5}, TypeError)]:
            self.assertRaises(error, capi.make_sub_element, r, tag, text, None, attrib, None)
        self.assertEqual(xml(r), "<r><a/></r>")
        comment = etree.fromstring("<r><!--c--></r>")[0]
        self.assertRaises(TypeError, capi.make_sub_element, comment, "c", None, None, None, None)

    def test_deepcopy_node_to_document(self):
        parser, _ = marked_parser()
        owner = etree.fromstring("<o/>", parser)
        src = etree.fromstring('<r xmlns:x="urn:x"><x:a x:k="1"><b>t</b><!--c--></x:a>tail</r>')
        c = capi.deepcopy_node_to_document(owner, src[0])
        self.assertIsNot(c, src[0])
        self.assertIs(capi.document_of(c), capi.document_of(owner))
        self.assertIs(type(c), Marked)
        self.assertIsNone(c.getparent())
        self.assertIsNone(c.tail)
        c[0].text = "changed"
        self.assertEqual(src[0][0].text, "t")
        del src
        gc.collect()
        self.assertEqual(xml(c), '<x:a xmlns:x="urn:x" x:k="1"><b>changed</b><!--c--></x:a>')
        self.assertEqual(xml(owner), "<o/>")
        owner.append(c)
        self.assertEqual(xml(owner), '<o><x:a xmlns:x="urn:x" x:k="1"><b>changed</b><!--c--></x:a></o>')


# ------------------------------------------------------------ class lookups

class Lookups(unittest.TestCase):

    def test_default_classes(self):
        parser = etree.XMLParser()
        parser.set_element_class_lookup(capi.TrivialLookup())
        r = etree.fromstring("<r><a/><!--c--><?p x?></r>", parser)
        self.assertEqual([type(e) for e in [r] + list(r)],
                         [etree._Element, etree._Element, etree._Comment, etree._ProcessingInstruction])

    def test_global_lookup_serves_documents_without_their_own(self):
        lookup = capi.CountingLookup(Marked)
        own = etree.XMLParser()
        own.set_element_class_lookup(capi.TrivialLookup())
        capi.set_global_lookup(lookup)
        try:
            self.assertIs(type(etree.fromstring("<a/>")), Marked)
            self.assertIs(type(etree.Element("a")), Marked)
            self.assertIs(type(etree.fromstring("<a/>", own)), etree._Element)
            capi.set_global_lookup(capi.CountingLookup(5))
            self.assertRaises(TypeError, etree.fromstring, "<a/>")
        finally:
            capi.set_global_lookup(None)
        self.assertIs(type(etree.fromstring("<a/>")), etree._Element)

    def test_call_lookup_fallback(self):
        r = etree.fromstring("<r><!--c--></r>")
        with_fallback = etree.FallbackElementClassLookup(capi.CountingLookup(Marked))
        self.assertIs(capi.call_lookup_fallback(with_fallback, r), Marked)
        self.assertIs(capi.call_lookup_fallback(with_fallback, r[0]), etree._Comment)
        self.assertIs(capi.call_lookup_fallback(etree.FallbackElementClassLookup(), r), etree._Element)


if __name__ == "__main__":
    unittest.main()
