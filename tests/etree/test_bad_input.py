# Bad input to the element API raises ValueError or TypeError, never
# crashes, and leaves the tree as it was: every check comes before the
# first change.
import unittest

from arbo import etree

FIXTURE = b'<r xmlns:p="urn:p"><a p:k="v">text<b/>tail</a><c/></r>'

BAD_NAMES = ["", "1a", "a b", "a:b", "{urn:x}", "{urn:x", "{}", "-a", ".a", "a>", "<a",
             "a/b", "a\x00b", u"a\u0000", "{urn:x}1a", "{urn:x}a:b", "{urn:x}a b", u"\u00b7a", b"\xffa"]

BAD_TEXTS = ["\x00", "a\x00b", "\x01", "\x08", "\x0b", "\x0c", "\x1f", u"\ufffe", u"\uffff",
             u"\ud800", u"a\udc00", b"\xff", b"\xc3"]

GOOD_TEXTS = ["", "\t\n\r", u"\u00e9", u"\U0001F600", "a<b>&c", u"\u2028", "]]>"]


def around(before, text, after=""):
    """before + text + after in the kind of string text is (a bad byte
    string stays bytes on 3.x, where str and bytes do not mix)."""
    if isinstance(text, bytes):
        return before.encode("ascii") + text + after.encode("ascii")
    return before + text + after


def snapshot(root):
    return etree.tostring(root), [(e.tag, e.text, e.tail, sorted(e.items())) for e in root.iter()]


class BadInputTest(unittest.TestCase):

    maxDiff = None

    def setUp(self):
        self.root = etree.fromstring(FIXTURE)
        self.failures = []

    def assertRefused(self, exc, call, case):
        """Notes a call that does not raise exc or that changes the tree;
        every case of a table is tried, then allRefused() lists what failed."""
        before = snapshot(self.root)
        try:
            call()
        except exc:
            pass
        except Exception as e:
            self.failures.append("%s: raised %s(%s), not %s" % (case, type(e).__name__, e, exc))
        else:
            self.failures.append("%s: nothing raised" % case)
        if snapshot(self.root) != before:
            self.failures.append("%s changed the tree" % case)

    def allRefused(self):
        self.assertEqual(self.failures, [])

    def test_invalid_tag_names(self):
        # Catches a name check missing on one way of naming an element.
        a = self.root[0]
        for name in BAD_NAMES:
            for how, call in [
                ("Element", lambda: etree.Element(name)),
                ("SubElement", lambda: etree.SubElement(a, name)),
                ("makeelement", lambda: a.makeelement(name)),
                ("tag setter", lambda: setattr(a, "tag", name)),
            ]:
                self.assertRefused(ValueError, call, "%s(%r)" % (how, name))
        self.allRefused()

    def test_invalid_attribute_names(self):
        a = self.root[0]
        for name in BAD_NAMES:
            for how, call in [
                ("set", lambda: a.set(name, "v")),
                ("attrib[]", lambda: a.attrib.__setitem__(name, "v")),
                ("attrib.update", lambda: a.attrib.update({name: "v"})),
                ("Element attrib", lambda: etree.Element("x", {name: "v"})),
                ("SubElement attrib", lambda: etree.SubElement(a, "x", {name: "v"})),
                ("keyword extra", lambda: etree.SubElement(a, "x", **{name: "v"})),
            ]:
                self.assertRefused(ValueError, call, "%s(%r)" % (how, name))
        self.allRefused()

    def test_invalid_pi_targets_and_prefixes(self):
        for name in BAD_NAMES + ["xml", "XML"]:
            self.assertRefused(ValueError, lambda: etree.ProcessingInstruction(name), "PI(%r)" % name)
        for prefix in ["", "1p", "a b", "a:b"]:
            self.assertRefused(ValueError, lambda: etree.Element("x", nsmap={prefix: "urn:x"}),
                               "nsmap prefix %r" % prefix)
            self.assertRefused(ValueError, lambda: etree.SubElement(self.root, "x", nsmap={prefix: "urn:x"}),
                               "SubElement nsmap prefix %r" % prefix)
        self.allRefused()

    def test_text_that_xml_cannot_hold(self):
        # Catches control characters, NUL bytes, non-characters, lone
        # surrogates or broken UTF-8 written into the tree, which would make
        # a document that no parser reads back.
        a = self.root[0]
        comment = etree.Comment("c")
        self.root.append(comment)
        for text in BAD_TEXTS:
            for how, call in [
                ("text", lambda: setattr(a, "text", text)),
                ("tail", lambda: setattr(a, "tail", text)),
                ("set", lambda: a.set("k", text)),
                ("attrib[]", lambda: a.attrib.__setitem__("k", text)),
                ("Element extra", lambda: etree.Element("x", k=text)),
                ("SubElement attrib", lambda: etree.SubElement(a, "x", {"k": text})),
                ("comment text", lambda: setattr(comment, "text", text)),
                ("Comment", lambda: etree.Comment(text)),
                ("PI", lambda: etree.PI("t", text)),
                ("nsmap uri", lambda: etree.SubElement(a, "x", nsmap={"q": around("urn:", text)})),
                ("tag uri", lambda: etree.SubElement(a, around("{urn:", text, "}x"))),
            ]:
                self.assertRefused(ValueError, call, "%s = %r" % (how, text))
        self.allRefused()

    def test_text_that_xml_can_hold_round_trips(self):
        # Keeps the refusals from catching valid characters, and catches
        # a serialiser that loses some of them (a bare \r, "]]>").
        for text in GOOD_TEXTS:
            e = etree.Element("x", k=text)
            e.text = text
            e.tail = text
            again = etree.fromstring(etree.tostring(e, with_tail=False))
            self.assertEqual(again.text or "", text, repr(text))
            self.assertEqual(again.get("k"), text, repr(text))
            self.assertEqual(e.tail, text)
        e = etree.Element("x")
        e.text = u"\U0001F600"
        self.assertEqual(etree.tostring(e), b"<x>&#128512;</x>")

    def test_bad_comment_and_pi_content(self):
        for text in ["a--b", "--", "ends-", "-"]:
            self.assertRefused(ValueError, lambda: etree.Comment(text), "Comment(%r)" % text)
        self.assertRefused(ValueError, lambda: etree.PI("t", "a?>b"), "PI text ?>")
        self.allRefused()

    def test_wrong_argument_types(self):
        # Catches a missing type check (a crash on a non-element, or a
        # partial change before the check).
        r, a = self.root, self.root[0]
        good = etree.Element("good")
        cases = [
            ("append int", lambda: r.append(1)),
            ("append None", lambda: r.append(None)),
            ("append str", lambda: r.append("a")),
            ("append tree", lambda: r.append(etree.ElementTree(etree.Element("t")))),
            ("insert str", lambda: r.insert(0, "x")),
            ("insert bad index", lambda: r.insert("0", good)),
            ("extend with a bad item", lambda: r.extend([good, 1])),
            ("extend int", lambda: r.extend(5)),
            ("remove None", lambda: r.remove(None)),
            ("replace None", lambda: r.replace(a, None)),
            ("replace old None", lambda: r.replace(None, good)),
            ("addnext int", lambda: a.addnext(1)),
            ("addprevious str", lambda: a.addprevious("x")),
            ("set item int", lambda: r.__setitem__(0, 1)),
            ("set slice bad item", lambda: r.__setitem__(slice(0, 1), [good, 1])),
            ("set slice int", lambda: r.__setitem__(slice(0, 1), 5)),
            ("index str", lambda: r.__getitem__("a")),
            ("Element None", lambda: etree.Element(None)),
            ("Element int", lambda: etree.Element(1)),
            ("Element attrib int", lambda: etree.Element("x", 5)),
            ("Element nsmap list", lambda: etree.Element("x", nsmap=[("p", "urn:p")])),
            ("Element attrib key int", lambda: etree.Element("x", {1: "v"})),
            ("SubElement of str", lambda: etree.SubElement("r", "x")),
            ("SubElement tag None", lambda: etree.SubElement(r, None)),
            ("tag int", lambda: setattr(a, "tag", 1)),
            ("text int", lambda: setattr(a, "text", 1)),
            ("tail list", lambda: setattr(a, "tail", [])),
            ("set key int", lambda: a.set(1, "v")),
            ("set value int", lambda: a.set("k", 1)),
            ("set value None", lambda: a.set("k", None)),
            ("attrib value int", lambda: a.attrib.__setitem__("k", 2)),
            ("attrib.update int", lambda: a.attrib.update(5)),
            ("get key int", lambda: a.get(1)),
            ("index of str", lambda: r.index("a")),
            ("iter int", lambda: list(r.iter(1))),
            ("iterchildren int", lambda: list(r.iterchildren(1))),
            ("ElementChildIterator str", lambda: etree.ElementChildIterator("r")),
            ("tostring int", lambda: etree.tostring(1)),
            ("tostring None", lambda: etree.tostring(None)),
            ("strip_attributes int", lambda: etree.strip_attributes(1, "k")),
            ("cleanup_namespaces str", lambda: etree.cleanup_namespaces("r")),
            ("ElementTree of str", lambda: etree.ElementTree("r")),
            ("Comment int", lambda: etree.Comment(1)),
            ("PI target None", lambda: etree.PI(None)),
        ]
        for case, call in cases:
            self.assertRefused(TypeError, call, case)
        self.allRefused()

    def test_bulk_changes_are_checked_before_they_start(self):
        # Catches an update that sets the good attributes before it meets
        # the bad one (a half-changed element).
        a = self.root[0]
        for case, call in [
            ("update pairs", lambda: a.attrib.update([("ok1", "1"), ("1bad", "2")])),
            ("update bad value", lambda: a.attrib.update([("ok2", "1"), ("k2", "\x00")])),
            ("update bad type", lambda: a.attrib.update([("ok3", "1"), ("k2", 3)])),
        ]:
            self.assertRefused((ValueError, TypeError), call, case)
        self.allRefused()

    def test_extend_checks_every_element_before_moving_any(self):
        # Catches z appended before the ancestor among the new children
        # was refused.
        root = etree.fromstring(b"<r><a><b/></a></r>")
        b = root[0][0]
        for items in ([etree.Element("z"), root[0]], [etree.Element("z"), root],
                      [etree.Element("z"), b], [etree.Element("z"), "not an element"]):
            self.assertRaises((ValueError, TypeError), b.extend, items)
            self.assertEqual(etree.tostring(root), b"<r><a><b/></a></r>")
        b.extend([etree.Element("z"), etree.Element("y")])
        self.assertEqual(etree.tostring(root), b"<r><a><b><z/><y/></b></a></r>")

    def test_index_errors(self):
        r = self.root
        for case, call in [
            ("item", lambda: r[5]),
            ("negative item", lambda: r[-3]),
            ("set item", lambda: r.__setitem__(5, etree.Element("x"))),
            ("del item", lambda: r.__delitem__(-3)),
        ]:
            self.assertRefused(IndexError, call, case)
        self.assertRefused(ValueError, lambda: r.index(etree.Element("x")), "index of a stranger")
        self.assertRefused(ValueError, lambda: r.__setitem__(slice(0, 2, 2), []),
                           "extended slice of the wrong size")
        self.assertRefused(KeyError, lambda: r[0].attrib.__delitem__("nope"), "del missing attribute")
        self.assertRefused(KeyError, lambda: r[0].attrib["nope"], "missing attribute")
        self.assertRefused(KeyError, lambda: r[0].attrib.pop("nope"), "pop missing attribute")
        self.allRefused()


if __name__ == "__main__":
    unittest.main()
