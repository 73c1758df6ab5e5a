# TreeBuilder: trees from start/data/end calls, text and tails as the calls
# place them, custom element factories, and the errors of unbalanced calls.
import unittest
import xml.etree.ElementTree as pyET

from arbo import etree
from support import text_type


def build(builder, events):
    for event in events:
        getattr(builder, event[0])(*event[1:])
    return builder.close()


EVENTS = [("data", "dropped"), ("start", "r", {"k": "v"}), ("data", "t"), ("data", u"\u00e9"),
          ("start", "{urn:x}a", {}), ("end", "{urn:x}a"), ("data", "tail"), ("start", "b", {}),
          ("data", "in"), ("end", "b"), ("end", "r")]


class Building(unittest.TestCase):

    def test_text_and_tails_go_where_the_calls_put_them(self):
        root = build(etree.TreeBuilder(), EVENTS)
        self.assertEqual(etree.tostring(root, encoding=text_type),
                         u'<r k="v">t\u00e9<ns0:a xmlns:ns0="urn:x"/>tail<b>in</b></r>')
        # One document for the whole tree, with the default factory.
        self.assertTrue(all(e.getroottree().getroot() is root for e in root.iter()))

    def test_start_and_end_return_the_element(self):
        b = etree.TreeBuilder()
        r = b.start("r", {})
        a = b.start("a", None)
        self.assertIs(b.end("a"), a)
        self.assertIs(a.getparent(), r)
        self.assertIs(b.end("r"), r)
        self.assertIs(b.close(), r)

    def test_custom_factories(self):
        made = []

        def factory(tag, attrib):
            made.append(tag)
            return etree.Element(tag, attrib)

        root = build(etree.TreeBuilder(element_factory=factory), EVENTS)
        self.assertEqual(made, ["r", "{urn:x}a", "b"])
        self.assertEqual(root[0].tail, "tail")
        # Any element type with the xml.etree protocol will do.
        other = build(etree.TreeBuilder(element_factory=pyET.Element), EVENTS)
        self.assertIsInstance(other, pyET.Element)
        self.assertEqual((other.text, other[0].tail, other[1].text), (u"t\u00e9", "tail", "in"))

    def test_factory_that_ends_and_drops_the_parent(self):
        # The factory is Python code: it may close the open element and let
        # go of it while the builder still has to append the new one there.
        appended = []

        class Parent(pyET.Element):
            def append(self, child):
                appended.append((self.tag, child.tag))

        def factory(tag, attrib):
            if tag == "child":
                b.end("root")                 # the stack lets go of root ...
                b.start("other", {})
                b.end("other")                # ... and so does the last element
            return Parent(tag, attrib)

        b = etree.TreeBuilder(element_factory=factory)
        b.start("root", {})
        b.start("child", {})
        self.assertEqual(appended, [("root", "child")])

    def test_unbalanced_calls(self):
        b = etree.TreeBuilder()
        self.assertRaises(AssertionError, b.close)    # nothing built
        b.start("r", {})
        self.assertRaises(AssertionError, b.close)    # r is still open
        with self.assertRaises(AssertionError) as cm:
            b.end("x")
        self.assertEqual(str(cm.exception), "end tag mismatch (expected r, got x)")
        self.assertRaises(IndexError, b.end, "r")
        self.assertRaises(TypeError, b.data, 5)
        self.assertRaises(ValueError, etree.TreeBuilder().start, "a b", {})
        self.assertRaises(RuntimeError, etree.TreeBuilder.__new__(etree.TreeBuilder).start, "a", {})

    def test_mismatch_with_a_tag_that_cannot_be_shown(self):
        # Catches the mismatch message made from a tag that has no UTF-8
        # (a lone surrogate): its encoding error must stand, not a crash.
        b = etree.TreeBuilder()
        b.start("r", {})
        self.assertRaises(UnicodeError, b.end, u"\ud800")

    def test_subclass(self):
        class Counting(etree.TreeBuilder):
            starts = 0

            def start(self, tag, attrs):
                self.starts += 1
                return etree.TreeBuilder.start(self, tag, attrs)

        b = Counting()
        root = build(b, EVENTS)
        self.assertEqual((b.starts, root.tag), (3, "r"))


if __name__ == "__main__":
    unittest.main()
