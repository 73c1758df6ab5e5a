# The module after import: its public names, its types, the state that
# other modules see, and a second import in the same process.
import unittest

from arbo import etree
import arbo.reify as reify

from support import PYTYPE_NS, run_python
from support import text_type

ALL = ["BoolElement", "DataElement", "E", "Element", "ElementMaker", "FloatElement", "IntElement",
       "LongElement", "NoneElement", "NumberElement", "ObjectPath", "ReifiedDataElement",
       "ReifiedElement", "ReifyElementClassLookup", "PYTYPE_ATTRIBUTE", "PyType", "StringElement",
       "SubElement", "XML", "annotate", "deannotate", "dump", "enable_recursive_str", "fromstring",
       "getRegisteredTypes", "makeparser", "parse", "pyannotate", "pytypename", "set_default_parser",
       "set_pytype_attribute_tag", "xsiannotate"]

# Module attributes that are not in __all__.
OTHER_ATTRIBUTES = ["__version__", "__test__", "__parseBool", "__checkBool", "__lower_bool",
                    "__unpickleElementTree", "iterparse"]

CLASSES = [
    # class, its base
    (reify.ReifiedElement, etree.ElementBase),
    (reify.ReifiedDataElement, reify.ReifiedElement),
    (reify.NumberElement, reify.ReifiedDataElement),
    (reify.IntElement, reify.NumberElement),
    (reify.LongElement, reify.NumberElement),
    (reify.FloatElement, reify.NumberElement),
    (reify.StringElement, reify.ReifiedDataElement),
    (reify.NoneElement, reify.ReifiedDataElement),
    (reify.BoolElement, reify.IntElement),
    (reify.PyType, object),
    (reify.ElementMaker, object),
    (reify.ReifyElementClassLookup, etree.ElementClassLookup),
    (reify.ObjectPath, object),
]


class PublicNames(unittest.TestCase):

    def test_star_import_gives_exactly_all(self):
        namespace = {}
        exec("from arbo.reify import *", namespace)
        del namespace["__builtins__"]
        self.assertEqual(sorted(namespace), sorted(ALL))

    def test_all_lists_the_names_in_order_as_unicode(self):
        self.assertEqual(reify.__all__, ALL)
        self.assertTrue(all(type(name) is text_type for name in reify.__all__))

    def test_every_module_attribute_exists(self):
        missing = [name for name in ALL + OTHER_ATTRIBUTES if not hasattr(reify, name)]
        self.assertEqual(missing, [])

    def test_import_time_names_are_gone(self):
        for name in ("etree", "re", "pickleReduceElementTree"):
            self.assertFalse(hasattr(reify, name), name)

    def test_values_shared_with_the_tree_module(self):
        self.assertIs(reify.SubElement, etree.SubElement)
        self.assertEqual(reify.__version__, etree.__version__)
        self.assertIsInstance(reify.E, reify.ElementMaker)
        self.assertEqual(reify.__test__, {})

    def test_pytype_attribute_is_the_default_clark_name(self):
        self.assertEqual(reify.PYTYPE_ATTRIBUTE, "{%s}pytype" % PYTYPE_NS)

    def test_functions_pickle_by_name(self):
        # pickle finds module functions through __module__ and their name.
        self.assertEqual(reify.fromstring.__module__, "arbo.reify")
        self.assertEqual(getattr(reify, "__unpickleElementTree").__module__, "arbo.reify")


class Types(unittest.TestCase):

    def test_names_bases_and_subclassing(self):
        for cls, base in CLASSES:
            self.assertEqual(cls.__module__ + "." + cls.__name__, "arbo.reify." + cls.__name__)
            self.assertIs(cls.__base__, base, cls)
            type("Sub" + cls.__name__, (cls,), {})   # every module type may be subclassed

    def test_docstrings_open_with_a_signature_where_it_takes_arguments(self):
        for cls, head in [(reify.ReifyElementClassLookup,
                           "ReifyElementClassLookup(self, tree_class=None, empty_data_class=None)"),
                          (reify.PyType, "PyType(self, name, type_check, type_class, stringify=None)"),
                          (reify.ElementMaker,
                           "ElementMaker(self, namespace=None, nsmap=None, annotate=True, makeelement=None)")]:
            self.assertTrue(cls.__doc__.startswith(head), cls)
        self.assertTrue(reify.ReifiedElement.__doc__.startswith("Main XML Element class."))

    def test_elements_come_only_from_the_element_factory(self):
        for cls in (reify.ReifiedElement, reify.StringElement, reify.IntElement):
            self.assertRaises(TypeError, cls)

    def test_pytype_stores_its_fields(self):
        check = lambda text: None
        t = reify.PyType(u"x", check, reify.StringElement, stringify=str)
        self.assertEqual((t.name, t.type_check, t.stringify, t.xmlSchemaTypes), (u"x", check, str, []))
        self.assertIs(reify.PyType("y", None, reify.StringElement).stringify, text_type)
        self.assertEqual(repr(t), "PyType(x, StringElement)")


# The same checks after each way of importing the module again: parsing
# gives this module's classes, pickling finds its functions, the module
# state still holds.
AFTER_SECOND_IMPORT = r"""
import pickle, sys
from arbo import etree
r = reify.fromstring("<r><a>t</a><b/></r>")
assert type(r) is reify.ReifiedElement and type(r.a) is reify.StringElement, [type(r), type(r.a)]
assert etree.tostring(pickle.loads(pickle.dumps(r.a))) == "<a>t</a>"
tree = pickle.loads(pickle.dumps(etree.ElementTree(r)))
leaves = list(reify.fromstring("<r><i>5</i><b>true</b></r>").iterchildren())
assert [type(e) for e in leaves] == [reify.IntElement, reify.BoolElement], leaves
assert [t.name for t in reify.getRegisteredTypes()][:3] == ["int", "float", "bool"]
assert type(tree.getroot()) is reify.ReifiedElement
reify.set_pytype_attribute_tag("{urn:x}t")
assert reify.fromstring('<r xmlns:x="urn:x"><a x:t="TREE"/></r>').a.__class__ is reify.ReifiedElement
assert reify.PYTYPE_ATTRIBUTE == "{urn:x}t"
reify.set_pytype_attribute_tag()
print("ok")
"""


class ImportTwice(unittest.TestCase):

    def assertWorks(self, code):
        status, out, err = run_python(code + AFTER_SECOND_IMPORT)
        self.assertEqual((status, out.strip()), (0, "ok"), err)

    def test_reload(self):
        self.assertWorks("import arbo.reify as reify\nfirst = reify.fromstring\n"
                         "reify = reload(reify)\nassert reify.fromstring is first\n")

    def test_import_after_removal_from_sys_modules(self):
        self.assertWorks("import sys\nimport arbo.reify\ndel sys.modules['arbo.reify']\n"
                         "import arbo.reify as reify\n")


class MissingTreeModuleAttribute(unittest.TestCase):

    def test_package_without_etree_attribute(self):
        # The tree module is imported, but the package does not name it.
        status, out, err = run_python(
            "import arbo.etree, arbo, sys\ndel arbo.etree\n"
            "try:\n    import arbo.reify\nexcept ImportError as e:\n    print(e)\n"
            "print('arbo.reify' in sys.modules)\n")
        self.assertEqual((status, out.split("\n")[:2]), (0, ["cannot import name etree", "False"]), err)


if __name__ == "__main__":
    unittest.main()
