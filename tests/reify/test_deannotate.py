# deannotate: the Python-type attribute, xsi:type and (when asked) xsi:nil
# go from an element and all its descendants; namespace declarations stay
# unless the cleanup is asked for.
import unittest

from arbo import etree
import arbo.reify as reify

from support import NSDECLS, PYTYPE_NS, XSI_NS

DOC = ('<r %s xmlns:x="urn:x" py:pytype="TREE" xsi:type="t" k="v">'
       '<a py:pytype="int" xsi:type="xsd:int" x:t="int">1</a>'
       '<b><c xsi:nil="true" py:pytype="none" other="o"/></b></r>' % NSDECLS)

PY = "{%s}pytype" % PYTYPE_NS
TYPE = "{%s}type" % XSI_NS
NIL = "{%s}nil" % XSI_NS
ALL_ATTRIBUTES = {"r": {PY, TYPE, "k"}, "a": {PY, TYPE, "{urn:x}t"}, "b": set(), "c": {NIL, PY, "other"}}


def without(removed):
    return dict((tag, names - removed) for tag, names in ALL_ATTRIBUTES.items())


CASES = [
    # keyword arguments, attributes left, prefixes still declared on the root
    ({}, without({PY, TYPE}), {"py", "xsi", "xsd", "x"}),
    ({"xsi_nil": True}, without({PY, TYPE, NIL}), {"py", "xsi", "xsd", "x"}),
    ({"pytype": False, "xsi": False}, ALL_ATTRIBUTES, {"py", "xsi", "xsd", "x"}),
    ({"pytype": 0, "xsi": 1, "xsi_nil": "yes"}, without({TYPE, NIL}), {"py", "xsi", "xsd", "x"}),
    ({"xsi_nil": True, "cleanup_namespaces": True}, without({PY, TYPE, NIL}), {"x"}),
    ({"cleanup_namespaces": True}, without({PY, TYPE}), {"xsi", "x"}),
]


def attributes(root):
    return dict((e.tag, set(e.attrib)) for e in root.iter())


class Deannotate(unittest.TestCase):

    def tearDown(self):
        reify.set_pytype_attribute_tag()

    def test_flags(self):
        for kwargs, left, prefixes in CASES:
            for tree in (False, True):
                root = reify.fromstring(DOC)
                self.assertIsNone(reify.deannotate(root.getroottree() if tree else root, **kwargs))
                self.assertEqual(attributes(root), left, kwargs)
                self.assertEqual(set(root.nsmap), prefixes, kwargs)

    def test_element_or_tree_by_keyword(self):
        root = reify.fromstring(DOC)
        reify.deannotate(element_or_tree=root.a)
        self.assertEqual(set(root.a.attrib), {"{urn:x}t"})
        self.assertEqual(set(root.attrib), {PY, TYPE, "k"})   # only the subtree

    def test_strips_the_attribute_under_its_current_name(self):
        reify.set_pytype_attribute_tag("{urn:x}t")
        root = reify.fromstring(DOC)
        reify.deannotate(root, xsi=False)
        self.assertEqual(set(root.a.attrib), {PY, TYPE})

    def test_errors(self):
        with self.assertRaises(TypeError) as caught:
            reify.deannotate(reify.fromstring(DOC), True)
        self.assertEqual(str(caught.exception), "deannotate() takes exactly 1 positional argument (2 given)")
        self.assertRaises(TypeError, reify.deannotate)
        self.assertRaises(TypeError, reify.deannotate, "not an element")
        self.assertRaises(TypeError, reify.deannotate, reify.fromstring(DOC), xsi_nill=True)


if __name__ == "__main__":
    unittest.main()
