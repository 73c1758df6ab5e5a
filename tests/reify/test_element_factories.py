# Element() and DataElement(): new elements carry their annotations from
# birth, so the default parser's lookup gives them their classes; a data
# element given as value lends its annotations, attributes and namespaces;
# the caller's attribute mapping is used as given or copied as the rules say.
import gc
import unittest

from arbo import etree
import arbo.reify as reify

from support import GROWTH_LIMIT, OBJECT_LIMIT, PYTYPE_NS, XSD_NS, XSI_NS, growth, scaled
from support import long_type

PYTYPE = "{%s}pytype" % PYTYPE_NS
XSI_TYPE = "{%s}type" % XSI_NS
XSI_NIL = "{%s}nil" % XSI_NS
STANDARD_NSMAP = {"py": PYTYPE_NS, "xsi": XSI_NS, "xsd": XSD_NS}
XSD_MESSAGE = "XSD types require the XSD namespace"


def annotations(e):
    return e.get(PYTYPE), e.get(XSI_TYPE), e.get(XSI_NIL)


def reparsed(e):
    return reify.fromstring(etree.tostring(e))


class Element(unittest.TestCase):

    def tearDown(self):
        reify.set_default_parser()

    def test_structural_element_with_the_standard_namespaces(self):
        root = reify.Element("root")
        self.assertIs(type(root), reify.ReifiedElement)
        self.assertEqual(root.get(PYTYPE), "TREE")
        self.assertEqual(root.nsmap, STANDARD_NSMAP)
        self.assertIsNone(root.getparent())
        self.assertIs(type(reparsed(root)), reify.ReifiedElement)

    def test_pytype_decides_the_class(self):
        root = reify.Element("root", _pytype="int")
        self.assertEqual((type(root), root.get(PYTYPE)), (reify.IntElement, "int"))

    def test_attributes_by_dict_keyword_and_both(self):
        self.assertEqual(reify.Element("r", {"a": "1"}, b="2", a="3").attrib,
                         {"a": "3", "b": "2", PYTYPE: "TREE"})
        e = reify.Element(_tag="r", attrib={"a": "1"}, nsmap={"x": "urn:x"})
        self.assertEqual((e.nsmap["x"], e.get("a"), e.get(PYTYPE)), ("urn:x", "1", "TREE"))

    def test_callers_attrib_is_used_itself_only_without_keywords(self):
        taken = {"a": "1"}
        reify.Element("root", taken)
        self.assertEqual(taken, {"a": "1", PYTYPE: "TREE"})
        kept = {"a": "1"}
        reify.Element("root", kept, b="2")
        self.assertEqual(kept, {"a": "1"})

    def test_callers_pytype_entry_is_replaced(self):
        self.assertEqual(reify.Element("r", {PYTYPE: "int"}).get(PYTYPE), "TREE")

    def test_default_parser_decides_the_class(self):
        class Tree(reify.ReifiedElement):
            pass

        parser = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(tree_class=Tree))
        reify.set_default_parser(parser)
        self.assertIs(type(reify.Element("root")), Tree)
        reify.set_default_parser(etree.XMLParser())
        self.assertIs(type(reify.Element("root")), etree._Element)

    def test_changed_type_attribute_tag_is_written(self):
        reify.set_pytype_attribute_tag("{urn:x}t")
        try:
            root = reify.Element("root")
            self.assertEqual((root.get("{urn:x}t"), root.get(PYTYPE)), ("TREE", None))
            self.assertIs(type(root), reify.ReifiedElement)
        finally:
            reify.set_pytype_attribute_tag()

    def test_errors(self):
        cases = [((), {}, TypeError, "Element() takes at least 1 positional argument (0 given)"),
                 (("r", None, None, "int"), {}, TypeError,
                  "Element() takes at most 3 positional arguments (4 given)"),
                 (("r",), {"_tag": "s"}, TypeError, "Element() got multiple values for keyword argument '_tag'"),
                 (("r", 5), {}, TypeError, None),
                 (("bad tag",), {}, ValueError, None),
                 (("r", None, {"x": 5}), {}, TypeError, None)]
        for args, kw, error, message in cases:
            with self.assertRaises(error) as caught:
                reify.Element(*args, **kw)
            if message:
                self.assertEqual(str(caught.exception), message)

    def test_missing_pytype_attribute_name(self):
        saved = reify.PYTYPE_ATTRIBUTE
        del reify.PYTYPE_ATTRIBUTE
        try:
            for make in (lambda: reify.Element("r"), lambda: reify.DataElement(5), lambda: reify.E.x(5),
                         lambda: reify.E("x", "t")):
                with self.assertRaises(NameError) as caught:
                    make()
                self.assertIn("PYTYPE_ATTRIBUTE", str(caught.exception))
        finally:
            reify.PYTYPE_ATTRIBUTE = saved


class DataElementValues(unittest.TestCase):

    def test_values_give_text_annotation_and_class(self):
        # (value, keywords, text, (pytype, xsi:type, xsi:nil), class)
        cases = [
            (5, {}, "5", ("int", None, None), reify.IntElement),
            (long_type(5), {}, "5", ("long", None, None), reify.IntElement),
            (1.5, {}, "1.5", ("float", None, None), reify.FloatElement),
            (True, {}, "true", ("bool", None, None), reify.BoolElement),
            (False, {}, "false", ("bool", None, None), reify.BoolElement),
            ("abc", {}, "abc", ("str", None, None), reify.StringElement),
            (u"\xe9", {}, u"\xe9", ("str", None, None), reify.StringElement),
            ("5", {}, "5", ("str", None, None), reify.StringElement),
            (None, {}, None, (None, None, "true"), reify.NoneElement),
            ([1, 2], {}, "[1, 2]", (None, None, None), reify.ReifiedElement),
            (None, {"_pytype": "str"}, "None", ("str", None, None), reify.StringElement),
            (None, {"_pytype": ""}, None, (None, None, "true"), reify.NoneElement),
            (1, {"_pytype": "bool"}, "true", ("bool", None, None), reify.BoolElement),
            (0, {"_pytype": "bool"}, "false", ("bool", None, None), reify.BoolElement),
            (5, {"_pytype": "none"}, None, (None, None, "true"), reify.NoneElement),
            (5, {"_pytype": "unregistered"}, "5", (None, None, None), reify.IntElement),
            (5, {"_xsi": "integer"}, "5", ("int", "xsd:integer", None), reify.IntElement),
            (5, {"_xsi": "xsd:double"}, "5", ("float", "xsd:double", None), reify.FloatElement),
            (5, {"_xsi": "xsd:unknown"}, "5", ("int", "xsd:unknown", None), reify.IntElement),
            ("5", {"_xsi": "string", "_pytype": "str"}, "5", ("str", "xsd:string", None), reify.StringElement),
        ]
        for value, kw, text, annotation, cls in cases:
            e = reify.DataElement(value, **kw)
            label = (value, kw)
            self.assertEqual((e.tag, e.text, annotations(e)), ("value", text, annotation), label)
            self.assertIs(type(e), cls, label)
            self.assertEqual(e.nsmap, STANDARD_NSMAP, label)
            self.assertIs(type(reparsed(e)), cls, label)

    def test_values_read_back(self):
        for value in (5, -long_type(7), 2.25, True, False, "text", u"\u20ac", None):
            self.assertEqual(reparsed(reify.DataElement(value)).pyval, value)

    def test_tree_of_data_elements_round_trips(self):
        values = [5, long_type(7), 2.5, True, "x", u"\u20ac", None, [1]]
        root = reify.Element("root")
        for value in values:
            root.append(reify.DataElement(value))
        again = reparsed(root)
        self.assertEqual([type(e) for e in again.iterchildren()],
                         [reify.IntElement, reify.IntElement, reify.FloatElement, reify.BoolElement,
                          reify.StringElement, reify.StringElement, reify.NoneElement, reify.StringElement])
        self.assertEqual([e.pyval for e in again.iterchildren()][:-1], values[:-1])

    def test_type_check_refuses_the_text(self):
        with self.assertRaises(ValueError):
            reify.DataElement("abc", _pytype="int")
        with self.assertRaises(TypeError):
            reify.DataElement(None, _pytype="int")
        with self.assertRaises(ValueError):
            reify.DataElement("maybe", _pytype="bool")

    def test_attributes_and_the_callers_mapping(self):
        taken = {"a": "1"}
        e = reify.DataElement(5, taken)
        self.assertEqual(taken, {"a": "1", PYTYPE: "int"})
        self.assertEqual(e.get("a"), "1")
        kept = {"a": "1"}
        e = reify.DataElement(5, kept, b="2", a="3")
        self.assertEqual(kept, {"a": "1"})
        self.assertEqual((e.get("a"), e.get("b")), ("3", "2"))
        self.assertEqual(reify.DataElement(5, {}, c="3").get("c"), "3")

    def test_argument_messages(self):
        for args, kw, message in [((), {}, "DataElement() takes at least 1 positional argument (0 given)"),
                                  ((5, None, None, "int"), {},
                                   "DataElement() takes at most 3 positional arguments (4 given)"),
                                  ((5,), {"_value": 6}, "DataElement() got multiple values for keyword argument "
                                                        "'_value'")]:
            with self.assertRaises(TypeError) as caught:
                reify.DataElement(*args, **kw)
            self.assertEqual(str(caught.exception), message)

    def test_errors_propagate(self):
        class Unprintable(object):
            def __unicode__(self):
                raise RuntimeError("no text")

        for args, kw, error in [((), {}, TypeError), ((5, None, None, None), {}, TypeError),
                                ((5,), {"_value": 5}, TypeError), ((5,), {"_pytype": []}, TypeError),
                                ((5,), {"_xsi": 5}, TypeError), ((5, [("a", "1")]), {}, TypeError),
                                ((Unprintable(),), {}, RuntimeError), ((5,), {"bad name": "1"}, ValueError)]:
            with self.assertRaises(error):
                reify.DataElement(*args, **kw)


class DataElementXsiPrefixes(unittest.TestCase):

    def test_prefix_follows_the_namespace_map(self):
        cases = [({"x": XSD_NS}, "int", "x:int"),
                 ({None: XSD_NS}, "int", "int"),
                 ({"a": "urn:a", "x": XSD_NS}, "x:int", "x:int"),
                 (STANDARD_NSMAP, "xsd:int", "xsd:int")]
        for nsmap, xsi, written in cases:
            e = reify.DataElement(5, nsmap=nsmap, _xsi=xsi)
            self.assertEqual((e.get(XSI_TYPE), e.get(PYTYPE)), (written, "int"), (nsmap, xsi))
            self.assertIs(type(e), reify.IntElement)

    def test_schema_namespace_is_required(self):
        for nsmap, xsi in [(None, "foo:int"), ({"x": "urn:x"}, "int"), ({"x": "urn:x"}, "x:int"),
                           ({"x": XSD_NS}, "xsd:int")]:
            with self.assertRaises(ValueError) as caught:
                reify.DataElement(5, nsmap=nsmap, _xsi=xsi)
            self.assertEqual(str(caught.exception), XSD_MESSAGE)


class DataElementOfAnElement(unittest.TestCase):

    def test_plain_call_copies(self):
        old = reify.DataElement(5, a="1")
        new = reify.DataElement(old)
        self.assertIsNot(new, old)
        self.assertEqual((type(new), new.text, new.attrib), (reify.IntElement, "5", old.attrib))
        tree = reify.fromstring("<r><a>1</a></r>")
        copy = reify.DataElement(tree)
        self.assertIs(type(copy), reify.ReifiedElement)
        self.assertEqual(etree.tostring(copy), etree.tostring(tree))

    def test_new_type_keeps_the_old_attributes(self):
        old = reify.DataElement(5, a="1")
        new = reify.DataElement(old, _pytype="str")
        self.assertIs(type(new), reify.StringElement)
        self.assertEqual((new.text, new.get("a"), new.get(PYTYPE)), ("5", "1", "str"))

    def test_old_annotations_are_reused(self):
        old = reify.DataElement(5, _xsi="short")
        new = reify.DataElement(old, b="2")
        self.assertEqual((new.get(XSI_TYPE), new.get(PYTYPE), new.get("b")), ("xsd:short", "int", "2"))
        self.assertIs(type(new), reify.IntElement)

    def test_old_namespaces_are_kept_and_the_new_ones_win(self):
        old = reify.fromstring('<r xmlns:x="urn:x" xmlns:y="urn:y"><a>5</a></r>').a
        new = reify.DataElement(old, nsmap={"y": "urn:new"})
        self.assertEqual(new.nsmap, {"x": "urn:x", "y": "urn:new"})
        # A guessed leaf has no annotation to lend: its class name is no registered type.
        self.assertEqual((new.text, new.get(PYTYPE), type(new)), ("5", None, reify.IntElement))

    def test_value_element_is_left_alone(self):
        old = reify.DataElement(5, a="1")
        reify.DataElement(old, _pytype="float", a="2")
        self.assertEqual((old.get("a"), old.get(PYTYPE)), ("1", "int"))


class FlatMemory(unittest.TestCase):

    def test_factories_free_what_they_made(self):
        text = u"t" * 400
        element = reify.DataElement(5, a=text)

        def make():
            reify.Element("r" * 300, {"a": text})
            reify.DataElement(text, b=text)
            reify.DataElement(element, _pytype="str")
            reify.DataElement(element)
            reify.DataElement(5, _xsi="x" * 300)
            for call in (lambda: reify.DataElement(text, _pytype="int"),
                         lambda: reify.DataElement(5, nsmap={"x": text}, _xsi="int")):
                try:
                    call()
                except ValueError:
                    pass

        heap, reader, objects = growth(make, scaled(2000, 500))
        if reader:
            self.assertLess(heap, GROWTH_LIMIT[reader])
        self.assertLess(objects, OBJECT_LIMIT)
        gc.collect()


if __name__ == "__main__":
    unittest.main()
