# Reading children as attributes: root.b is the first child b in the
# namespace that the name means, class attributes come first, special names
# are never children, and a lookup makes a proxy for its result only.
import re
import time
import unittest

from arbo import etree
import arbo.reify as reify
from arbo.reify import ReifiedElement, StringElement

from support import SANITIZED

# Under a root in urn:x: b in urn:x, b without namespace, b in urn:y, each
# labelled by its text; siblings in other namespaces come first.
NAMESPACED = ('<root xmlns="urn:x" xmlns:y="urn:y"><y:b>y</y:b><b xmlns="">none</b><b>x</b>'
              '<b>x2</b></root>')
# The same names under a root without namespace.
PLAIN = '<root xmlns:x="urn:x" xmlns:y="urn:y"><x:b>x</x:b><y:b>y</y:b><b>none</b></root>'


def message(callable_, *args):
    try:
        callable_(*args)
    except AttributeError as e:
        return str(e)
    raise AssertionError("no AttributeError")


class Namespaces(unittest.TestCase):

    def test_which_child_each_name_finds(self):
        for xml, name, text in [
                (NAMESPACED, "b", "x"),              # unqualified: the parent's namespace
                (NAMESPACED, "{urn:x}b", "x"),
                (NAMESPACED, "{}b", "none"),         # {} leaves the namespace
                (NAMESPACED, "{urn:y}b", "y"),
                (PLAIN, "b", "none"),                # unqualified under no namespace: none
                (PLAIN, "{}b", "none"),
                (PLAIN, "{urn:x}b", "x"),
                (PLAIN, "{urn:y}b", "y")]:
            root = reify.fromstring(xml)
            self.assertEqual(getattr(root, name).text, text, (xml, name))
            self.assertEqual(root[name].text, text, (xml, name))

    def test_missing_child_names_the_tag_it_looked_for(self):
        for xml, name, expected in [
                (NAMESPACED, "price", "no such child: {urn:x}price"),
                (NAMESPACED, "{}price", "no such child: {}price"),
                (NAMESPACED, "{urn:z}b", "no such child: {urn:z}b"),
                (PLAIN, "price", "no such child: price"),
                (PLAIN, "root", "no such child: root"),   # in the document, but no child
                ('<root xmlns="urn:x"><a><c/></a></root>', "c", "no such child: {urn:x}c")]:
            root = reify.fromstring(xml)
            self.assertEqual(message(getattr, root, name), expected, (xml, name))
            self.assertEqual(message(lambda: root[name]), expected, (xml, name))

    def test_non_ascii_names(self):
        root = reify.fromstring(u'<r><\xe9t\xe9>1</\xe9t\xe9></r>'.encode("utf-8"))
        self.assertEqual(root[u"\xe9t\xe9"].text, "1")
        self.assertEqual(getattr(root, u"\xe9t\xe9".encode("utf-8")).text, "1")
        try:
            root[u"\xe9"]
        except AttributeError as e:
            self.assertEqual(e.args[0], u"no such child: \xe9")
        else:
            self.fail("no AttributeError")

    def test_bad_names_raise_the_tree_modules_errors(self):
        root = reify.fromstring(PLAIN)
        for name, exception in [("", ValueError), ("{urn:x}", ValueError), ("{urn:x", ValueError),
                                ("a\x01", ValueError), (5, TypeError)]:
            self.assertRaises(exception, root.__getattr__, name)


class AttributeRead(unittest.TestCase):

    def test_class_attributes_come_before_children(self):
        root = reify.fromstring('<root>t<text>x</text><tag>y</tag><getchildren/><tail/></root>')
        self.assertEqual(root.text, "t")
        self.assertEqual(root.tag, "root")
        self.assertIsNone(root.tail)
        self.assertTrue(callable(root.getchildren))
        self.assertEqual([root["text"].text, root["tag"].text], ["x", "y"])
        self.assertEqual(root.__getattr__("text").text, "x")   # children only
        self.assertEqual(root["getchildren"].tag, "getchildren")

    def test_special_names_are_never_children(self):
        root = reify.fromstring('<root><__length_hint__/><__x__/><__y/></root>')
        for name in ("__length_hint__", "__x__"):
            self.assertEqual(message(getattr, root, name), name)
            self.assertEqual(message(root.__getattr__, name), name)
            self.assertEqual(root[name].tag, name)
        self.assertEqual(getattr(root, "__y").tag, "__y")   # not special: no closing __
        self.assertIs(getattr(root, "__x__", None), None)

    def test_special_names_are_what_the_pattern_matches(self):
        pattern = re.compile(u"__.*__$")
        root = reify.fromstring('<root/>')
        for name in ["__x__", "____", "___", "__a_", "_a__", "a__b__", "__a__b", "__a__\n", "__a\n__",
                     "__\n", "__a__\n\n", u"__\xe9__", u"__\xe9_"]:
            special = pattern.match(name) is not None
            expected = name if special else u"no such child: " + name
            try:
                root.__getattr__(name)
            except AttributeError as e:
                self.assertEqual(e.args[0], expected, repr(name))
            else:
                self.fail(repr(name))

    def test_attributes_of_subclass_instances(self):
        class Tree(ReifiedElement):
            shadow = "class attribute"

            @property
            def failing(self):
                raise AttributeError("from the property")

            @property
            def broken(self):
                raise KeyError("from the property")

        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Tree))
        root = reify.fromstring("<root><shadow/><failing>f</failing><broken/><x>1</x></root>", parser)
        self.assertEqual(root.shadow, "class attribute")
        self.assertEqual(root.failing.text, "f")   # the property's AttributeError gives way to the child
        self.assertRaises(KeyError, getattr, root, "broken")
        self.assertEqual(root.x.text, "1")
        self.assertEqual(message(getattr, root, "y"), "no such child: y")


class Proxies(unittest.TestCase):

    def test_only_the_result_gets_a_proxy(self):
        made = []

        class Counted(StringElement):
            def _init(self):
                made.append(self.tag)

        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(empty_data_class=Counted))
        root = reify.fromstring('<root><a/><b/><c/><b/><d/></root>', parser)
        self.assertEqual(root.d.tag, "d")
        self.assertEqual(root.b[1].tag, "b")
        self.assertRaises(AttributeError, getattr, root, "e")
        self.assertRaises(AttributeError, getattr, root, "root")
        self.assertEqual(made, ["d", "b", "b"])

    @unittest.skipIf(SANITIZED, "timings mean nothing under the sanitizer")
    def test_a_name_absent_from_the_document_costs_no_walk(self):
        def fastest(root, name):
            best = None
            for _ in range(20):
                start = time.time()
                for _ in range(20):
                    getattr(root, name, None)
                best = min(best, time.time() - start) if best is not None else time.time() - start
            return best

        wide = reify.fromstring("<root>%s<z/></root>" % ("<a/>" * 100000))
        narrow = reify.fromstring("<root><z/></root>")
        walked = fastest(wide, "z") / fastest(narrow, "z")
        probed = fastest(wide, "absent") / fastest(narrow, "absent")
        self.assertGreater(walked, 50)    # the measure sees a walk
        self.assertLess(probed, 5)

    def test_names_read_again_in_new_and_changed_documents(self):
        # a name absent from a document is found once an element brings it
        root = reify.fromstring("<root><a/></root>")
        self.assertRaises(AttributeError, getattr, root, "late")
        etree.SubElement(root, "late")
        self.assertEqual(root.late.tag, "late")
        # the same names in many documents, each dropped before the next
        for number in range(40):
            doc = reify.fromstring("<root><x%d/><name>%d</name></root>" % (number, number))
            self.assertEqual((doc.name.text, getattr(doc, "x%d" % number).tag), (str(number), "x%d" % number))
            self.assertRaises(AttributeError, getattr, doc, "x%d" % (number + 1))


class Children(unittest.TestCase):

    DOC = ('<!DOCTYPE r [<!ENTITY e "x">]>'
           '<r>t<a/>u<!--c--><?p d?>&e;<b>2</b>v</r>')

    def test_countchildren_and_getchildren_see_every_child_but_text(self):
        root = reify.fromstring(self.DOC, reify.makeparser(resolve_entities=False))
        children = root.getchildren()
        self.assertEqual(root.countchildren(), 5)
        self.assertEqual([type(c) for c in children],
                         [StringElement, etree._Comment, etree._ProcessingInstruction, etree._Entity,
                          type(root.b)])
        self.assertIs(children[0], root.a)
        self.assertEqual((reify.fromstring("<r>text</r>").countchildren(),
                          reify.fromstring("<r>text</r>").getchildren()), (0, []))

    def test_dict_holds_the_first_child_of_each_local_name(self):
        for xml, expected in [
                ('<r><a>1</a><b/><a>2</a><!--c--><?p d?></r>', {"a": "1", "b": None}),
                # without a namespace, children in one are left out
                ('<r xmlns:x="urn:x" xmlns:y="urn:y"><x:a/><y:a/><c/></r>', {"c": None}),
                # in a namespace, only children in it
                ('<r xmlns="urn:x" xmlns:y="urn:y"><y:a>y</y:a><a>x</a><b xmlns=""/></r>', {"a": "x"}),
                ('<r xmlns="urn:\xc3\xa9"><a>x</a><b xmlns=""/></r>', {"a": "x"}),
                ('<r/>', {})]:
            d = reify.fromstring(xml).__dict__
            self.assertEqual(dict((k, v.text) for k, v in d.items()), expected, xml)
        root = reify.fromstring('<r><child/><other/></r>')
        self.assertTrue({"child", "other", "getchildren", "tag"} <= set(dir(root)))
        self.assertNotIn("comment", dir(reify.fromstring('<r><!--c--></r>')))


if __name__ == "__main__":
    unittest.main()
