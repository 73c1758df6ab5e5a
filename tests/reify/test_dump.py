# dump(): one line per element (tag, value, class) and per attribute, children
# indented below their parent, this module's annotations abbreviated and the
# structural marker left out; str() of a structural element gives the same
# once the recursive form is on.
import unittest

import arbo.reify as reify

from support import NSDECLS, PYTYPE_NS
from support import text_type

# The reprs of the texts the listings show: u'\xe9' and u'' on 2.7,
# '\xe9' (printed as it is) and '' on 3.x.
E_ACUTE = repr(u"\xe9")
EMPTY = repr(u"")

DOC = ('<root %s xmlns:o="urn:o" py:pytype="TREE" o:k="v" plain="p">'
       '<a py:pytype="int">1</a><b xsi:type="xsd:string">text</b>'
       u'<c>mixed<d xsi:nil="true"/><f> x\n</f><g>\xe9</g></c><e py:pytype="TREE"/></root>' % NSDECLS).encode("utf-8")

LISTING = u"""\
root = None [ReifiedElement]
  * {urn:o}k = 'v'
  * plain = 'p'
    a = 1 [IntElement]
      * py:pytype = 'int'
    b = 'text' [StringElement]
      * xsi:type = 'xsd:string'
    c = 'mixed' [ReifiedElement]
        d = None [NoneElement]
          * xsi:nil = 'true'
        f = ' x\\n' [StringElement]
        g = %(e_acute)s [StringElement]
    e = None [ReifiedElement]""" % {"e_acute": E_ACUTE, "empty": EMPTY}


def catalog():
    """An XML catalog in the form of the one that Debian's xml-core package
    installs: a document type, a default namespace, comments, repeated
    entries and a nested group."""
    return """<?xml version="1.0"?>
<!DOCTYPE catalog SYSTEM "catalog.dtd">

<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">

<public publicId="-//Arbo//DTD Example V1.0//EN" uri="example.dtd"/>
<system systemId="http://arbo.invalid/dtd/example.dtd" uri="example.dtd"/>

<!-- ====== local additions ====== -->

<group prefer="public" xml:base="http://arbo.invalid/xml/">
  <public publicId="-//Arbo//DTD Extension V1.0//EN" uri="extension.dtd"/>
  <system systemId="http://arbo.invalid/dtd/extension.dtd" uri="extension.dtd"/>
</group>
<nextCatalog catalog="local.xml"/>

</catalog>
"""


CATALOG_LISTING = u"""\
{urn:oasis:names:tc:entity:xmlns:xml:catalog}catalog = None [ReifiedElement]
    {urn:oasis:names:tc:entity:xmlns:xml:catalog}public = %(empty)s [StringElement]
      * publicId = '-//Arbo//DTD Example V1.0//EN'
      * uri = 'example.dtd'
    {urn:oasis:names:tc:entity:xmlns:xml:catalog}system = %(empty)s [StringElement]
      * systemId = 'http://arbo.invalid/dtd/example.dtd'
      * uri = 'example.dtd'
    <built-in function Comment> = ' ====== local additions ====== ' [_Comment]
    {urn:oasis:names:tc:entity:xmlns:xml:catalog}group = None [ReifiedElement]
      * prefer = 'public'
      * {http://www.w3.org/XML/1998/namespace}base = 'http://arbo.invalid/xml/'
        {urn:oasis:names:tc:entity:xmlns:xml:catalog}public = %(empty)s [StringElement]
          * publicId = '-//Arbo//DTD Extension V1.0//EN'
          * uri = 'extension.dtd'
        {urn:oasis:names:tc:entity:xmlns:xml:catalog}system = %(empty)s [StringElement]
          * systemId = 'http://arbo.invalid/dtd/extension.dtd'
          * uri = 'extension.dtd'
    {urn:oasis:names:tc:entity:xmlns:xml:catalog}nextCatalog = %(empty)s [StringElement]
      * catalog = 'local.xml'""" % {"empty": EMPTY}


class Dump(unittest.TestCase):

    def tearDown(self):
        reify.set_pytype_attribute_tag()

    def test_listing(self):
        listing = reify.dump(reify.fromstring(DOC))
        self.assertEqual(listing, LISTING)
        self.assertIs(type(listing), text_type)

    def test_a_subtree_lists_from_depth_zero(self):
        root = reify.fromstring(DOC)
        self.assertEqual(reify.dump(root.c), u"\n".join(
            line[4:] for line in LISTING.splitlines()[7:12]))
        self.assertEqual(reify.dump(root.e), u"e = None [ReifiedElement]")

    def test_whitespace_text_shows_as_none(self):
        parser = reify.makeparser(remove_blank_text=False)
        root = reify.fromstring("<root>\n  <a>1</a>\n</root>", parser)
        self.assertEqual(reify.dump(root).splitlines()[0], u"root = None [ReifiedElement]")

    def test_the_type_attribute_is_abbreviated_under_its_current_name(self):
        reify.set_pytype_attribute_tag("{urn:o}k")
        lines = reify.dump(reify.fromstring(DOC)).splitlines()
        self.assertEqual(lines[1:4], [u"  * {%s}pytype = 'TREE'" % PYTYPE_NS, u"  * py:k = 'v'",
                                      u"  * plain = 'p'"])

    def test_a_debian_catalog(self):
        root = reify.fromstring(catalog())
        self.assertEqual(reify.dump(root), CATALOG_LISTING)
        self.assertEqual(reify.dump(reify.fromstring(catalog())), CATALOG_LISTING)   # nothing per process or proxy

    def test_arguments(self):
        root = reify.fromstring(DOC)
        self.assertEqual(reify.dump(element=root), LISTING)
        for args in [(None,), ("<root/>",)]:
            with self.assertRaises(TypeError) as caught:
                reify.dump(*args)
            self.assertEqual(str(caught.exception),
                             "Argument 'element' has incorrect type (expected arbo.etree._Element, got %s)"
                             % type(args[0]).__name__)
        self.assertRaises(TypeError, reify.dump)
        self.assertRaises(TypeError, reify.dump, root, root)
        self.assertTrue(reify.dump.__doc__.startswith("dump(_Element element not None)\n"))


class RecursiveStr(unittest.TestCase):

    def tearDown(self):
        reify.enable_recursive_str(False)

    def test_str_of_structural_elements(self):
        root = reify.fromstring(DOC)
        self.assertEqual((str(root), str(root.c)), ("", "mixed"))
        self.assertIsNone(reify.enable_recursive_str())
        self.assertEqual(text_type(root), LISTING)
        self.assertEqual(str(root.c), reify.dump(root.c))
        self.assertEqual(str(root.b), "text")   # data elements have their own
        reify.enable_recursive_str(on=0)
        self.assertEqual((str(root), str(root.c)), ("", "mixed"))
        reify.enable_recursive_str("yes")
        self.assertEqual(str(root.e), "e = None [ReifiedElement]")
        self.assertRaises(TypeError, reify.enable_recursive_str, True, True)
        self.assertRaises(TypeError, reify.enable_recursive_str, off=True)

    def test_text_that_is_not_ascii(self):
        root = reify.fromstring(u"<r>\xe9<a/></r>".encode("utf-8"))
        self.assertEqual(text_type(root), u"\xe9")
        reify.enable_recursive_str()
        self.assertEqual(text_type(root), u"r = %s [ReifiedElement]\n    a = %s [StringElement]" % (E_ACUTE, EMPTY))


if __name__ == "__main__":
    unittest.main()
