# Iteration: iter() with its tag filters, iterchildren() and
# ElementChildIterator forwards and backwards, itertext(), and iterators
# that survive changes to the tree made while they run.
import gc
import unittest

import xml.etree.cElementTree as cET

from arbo import etree
from support import string_types

DOC = (b'<r xmlns:x="urn:x" xmlns:y="urn:y">t0<a>t1<x:a>t2</x:a>t3<b/></a>t4'
       b'<!--c--><x:b><y:a/><a xmlns="">t5</a></x:b><?p d?>t6<b xmlns="urn:x"/></r>')

# Without comments and PIs, for the oracle (whose parser drops them).
PLAIN = (b'<r xmlns:x="urn:x">t0<a>t1<x:a>t2</x:a>t3<b/></a>t4<x:b><a>t5<c/>t7</a></x:b>t6</r>')


def tags(nodes):
    return [n.tag if isinstance(n.tag, string_types) else n.tag.__name__ for n in nodes]


class IterTest(unittest.TestCase):

    def test_tag_filters(self):
        # Catches a filter that matches across namespaces, or misses
        # special nodes or elements without a namespace.
        root = etree.fromstring(DOC)
        cases = [
            ((), ["{}r", "a", "{urn:x}a", "b", "Comment", "{urn:x}b", "{urn:y}a", "a",
                  "ProcessingInstruction", "{urn:x}b"]),
            ((None,), None),
            (("*",), ["r", "a", "{urn:x}a", "b", "{urn:x}b", "{urn:y}a", "a", "{urn:x}b"]),
            (("a",), ["a", "a"]),
            (("{}a",), ["a", "a"]),
            (("{urn:x}a",), ["{urn:x}a"]),
            (("{urn:x}*",), ["{urn:x}a", "{urn:x}b", "{urn:x}b"]),
            (("{*}a",), ["a", "{urn:x}a", "{urn:y}a", "a"]),
            (("{urn:z}*",), []),
            (("nope",), []),
            ((etree.Comment,), ["Comment"]),
            ((etree.PI,), ["ProcessingInstruction"]),
            ((etree.Element,), ["r", "a", "{urn:x}a", "b", "{urn:x}b", "{urn:y}a", "a", "{urn:x}b"]),
            (("b", etree.Comment), ["b", "Comment"]),
            (("{urn:x}b", "{urn:y}*"), ["{urn:x}b", "{urn:y}a", "{urn:x}b"]),
            (("b", None), None),
        ]
        everything = tags(root.iter())
        for args, expected in cases:
            expected = everything if expected is None else [t.replace("{}", "") for t in expected]
            self.assertEqual(tags(root.iter(*args)), expected, repr(args))
            self.assertEqual(tags(root.getiterator(*args)), expected, repr(args))
        self.assertEqual(tags(root.iter(tag="b")), ["b"])
        self.assertEqual(tags(root.getroottree().iter("a")), ["a", "a"])
        self.assertEqual(tags(root[0].iter()), ["a", "{urn:x}a", "b"])

    def test_against_the_oracle(self):
        mine, theirs = etree.fromstring(PLAIN), cET.fromstring(PLAIN)
        for tag in (None, "a", "{urn:x}a", "{urn:x}b", "c", "nope"):
            self.assertEqual(tags(mine.iter(tag)), tags(theirs.iter(tag)), tag)
            self.assertEqual(list(mine.itertext()), list(theirs.itertext()))
            self.assertEqual([list(e.itertext()) for e in mine.iter()],
                             [list(e.itertext()) for e in theirs.iter()])

    def test_filters_refuse_bad_tags(self):
        root = etree.fromstring(DOC)
        for bad in ("{urn:x", "{urn:x}", ""):
            self.assertRaises(ValueError, lambda: list(root.iter(bad)))


class ChildIteratorTest(unittest.TestCase):

    def test_iterchildren(self):
        root = etree.fromstring(DOC)
        all_children = ["a", "Comment", "{urn:x}b", "ProcessingInstruction", "{urn:x}b"]
        cases = [
            ({}, all_children),
            ({"reversed": True}, all_children[::-1]),
            ({"tag": "{urn:x}b"}, ["{urn:x}b", "{urn:x}b"]),
            ({"tag": "{urn:x}b", "reversed": True}, ["{urn:x}b", "{urn:x}b"]),
            ({"tag": "*"}, ["a", "{urn:x}b", "{urn:x}b"]),
            ({"tag": "*", "reversed": True}, ["{urn:x}b", "{urn:x}b", "a"]),
            ({"tag": etree.Comment}, ["Comment"]),
            ({"tag": "a"}, ["a"]),
            ({"tag": "{urn:x}*"}, ["{urn:x}b", "{urn:x}b"]),
            ({"tag": "{}b"}, []),
        ]
        for kw, expected in cases:
            self.assertEqual(tags(root.iterchildren(**kw)), expected, repr(kw))
            self.assertEqual(tags(etree.ElementChildIterator(root, **kw)), expected, repr(kw))
        self.assertEqual(tags(iter(root)), all_children)
        self.assertEqual(list(etree.Element("e").iterchildren()), [])
        self.assertEqual(list(etree.Comment("c").iterchildren()), [])

    def test_reversed_children_are_the_same_proxies(self):
        root = etree.fromstring(DOC)
        self.assertEqual(list(root.iterchildren(reversed=True)), list(root)[::-1])


class TextIteratorTest(unittest.TestCase):

    def test_itertext(self):
        # Catches the top's tail leaking in, comment or PI text read as
        # element text, or the filter applied to the wrong nodes.
        root = etree.fromstring(DOC)
        self.assertEqual(list(root.itertext()), ["t0", "t1", "t2", "t3", "t4", "t5", "t6"])
        self.assertEqual(list(root[0].itertext()), ["t1", "t2", "t3"])
        self.assertEqual(list(root[0].itertext(with_tail=False)), ["t1", "t2"])
        self.assertEqual(list(root.itertext("{urn:x}a")), ["t2", "t3"])
        self.assertEqual(list(root.itertext("a")), ["t1", "t4", "t5"])
        # Comments and PIs hold no text content, only their tails count.
        self.assertEqual(list(root.itertext(etree.PI)), ["t6"])
        self.assertEqual(list(root.itertext(etree.Comment, with_tail=False)), [])
        self.assertEqual(list(etree.Element("e").itertext()), [])

    def test_empty_texts_are_not_yielded(self):
        # Catches "" handed out for a text or tail set empty, which
        # xml.etree does not yield.
        for module in (etree, cET):
            root = module.Element("r")
            root.text = ""
            a = module.SubElement(root, "a")
            a.text, a.tail = "", ""
            module.SubElement(root, "b").tail = u""
            self.assertEqual(list(root.itertext()), [], module.__name__)
            a.tail = "t"
            self.assertEqual(list(root.itertext()), ["t"], module.__name__)


class GetchildrenTest(unittest.TestCase):

    def test_getchildren_is_the_list_of_children(self):
        # Old ElementTree programs call it; missing, they fail at once.
        root = etree.fromstring(DOC)
        self.assertEqual(root.getchildren(), list(root))
        self.assertEqual(etree.Element("e").getchildren(), [])
        kids = root.getchildren()
        kids.pop()
        self.assertEqual(len(root), len(kids) + 1)   # a new list, not a view
        self.assertEqual(tags(etree.fromstring(PLAIN).getchildren()),
                         tags(list(cET.fromstring(PLAIN))))

    def test_getchildren_warns_as_xml_etree_does(self):
        import warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            etree.Element("e").getchildren()
        self.assertEqual([w.category for w in caught], [DeprecationWarning])
        self.assertIn("list(elem)", str(caught[0].message))


class MutationDuringIterationTest(unittest.TestCase):

    def test_removing_nodes_while_iterating(self):
        # Catches an iterator that steps from a node freed (or moved) by the
        # loop body; under the sanitizer build a use-after-free.
        for remove_what in ("current", "next", "parent"):
            root = etree.fromstring(b"<r>" + b"<a><b/><c/></a>" * 20 + b"</r>")
            seen = 0
            for e in root.iter():
                seen += 1
                if e.tag == "b":
                    if remove_what == "current":
                        e.getparent().remove(e)
                    elif remove_what == "next":
                        e.getparent().remove(e.getnext())
                    else:
                        root.remove(e.getparent())
                gc.collect()
            self.assertLess(seen, 100)
            etree.fromstring(etree.tostring(root))

    def test_changing_children_while_iterating_them(self):
        # The iterator has already taken the next child when the body runs:
        # removing that child must not leave it stepping from a freed node.
        root = etree.fromstring(b"<r>" + b"<a/>t" * 10 + b"</r>")
        for c in root:
            if c.getnext() is not None:
                root.remove(c.getnext())
            gc.collect()
        self.assertEqual(etree.fromstring(etree.tostring(root)).tag, "r")
        for c in root.iterchildren(reversed=True):
            root.remove(c)
        self.assertEqual(len(root), 0)
        root = etree.fromstring(b"<r><a>x<b/>y</a>z</r>")
        it = root.itertext()
        self.assertEqual(next(it), "x")
        root.clear()
        gc.collect()
        list(it)

    def test_moving_nodes_out_while_iterating(self):
        root = etree.fromstring(b"<r>" + b"<a><b/></a>" * 10 + b"</r>")
        other = etree.Element("o")
        for e in root.iter("a"):
            other.append(e)
        del root
        gc.collect()
        self.assertGreaterEqual(len(other), 1)
        self.assertEqual(etree.tostring(other).count(b"<a>"), len(other))


if __name__ == "__main__":
    unittest.main()
