# XPath and validation seen from arbo.reify: results have this module's
# classes (leaves are data elements that compute), schemas validate its
# trees, and its parsers validate as they parse.
import unittest

from arbo import etree
import arbo.reify as reify
from support import BytesIO

DOC = "<shop><item><price>3.5</price><qty>2</qty><name>pen</name></item>" \
      "<item><price>10</price><qty>1</qty><name>ink</name></item></shop>"

XSD = b"""<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="shop"><xs:complexType><xs:sequence>
    <xs:element name="item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="price" type="xs:decimal"/><xs:element name="qty" type="xs:int"/>
      <xs:element name="name" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>"""


class Queries(unittest.TestCase):
    def setUp(self):
        self.root = reify.fromstring(DOC)

    def test_leaves_compute(self):
        self.assertEqual(self.root.xpath("//price")[0] + 1, 4.5)
        self.assertEqual(etree.XPath("//qty")(self.root)[1] * 3, 3)
        self.assertEqual(self.root.xpath("//item[price > 5]/name")[0], "ink")
        self.assertIsInstance(self.root.xpath("//item")[0], reify.ReifiedElement)
        self.assertEqual(self.root.xpath("sum(//price)"), 13.5)

    def test_string_results_lead_back_to_reified_elements(self):
        text, = self.root.xpath("//item[2]/name/text()")
        self.assertEqual(text, "ink")
        self.assertIs(text.getparent(), self.root.item[1].name)

    def test_sibling_index_follows_changes_around_queries(self):
        # Indexed access stays right when queries and changes interleave.
        self.assertEqual(self.root.item[1].price, 10)
        self.root.xpath("//item")
        new = reify.fromstring("<item><price>7</price><qty>1</qty><name>cap</name></item>")
        self.root.insert(0, new)
        self.assertEqual(self.root.xpath("item[1]/price")[0], 7)
        self.assertEqual(self.root.item[2].price, 10)
        self.assertEqual([e.name for e in self.root.item], ["cap", "pen", "ink"])

    def test_new_trees(self):
        item = reify.Element("item")
        item.price = 2
        self.assertEqual(item.xpath("/item/price")[0] + 1, 3)


class Validation(unittest.TestCase):
    def setUp(self):
        self.schema = etree.XMLSchema(BytesIO(XSD))

    def test_reified_trees_validate(self):
        root = reify.fromstring(DOC)
        self.assertTrue(self.schema.validate(root))
        root.item[0].qty = "many"
        self.assertFalse(self.schema.validate(root))
        self.assertIn("qty", self.schema.error_log[0].message)

    def test_makeparser_validates(self):
        parser = reify.makeparser(schema=self.schema)
        root = reify.fromstring(DOC, parser)
        self.assertEqual(root.item[1].price + 1, 11)
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            reify.fromstring(DOC.replace("<qty>1</qty>", "<qty>x</qty>"), parser)
        self.assertIn("qty", str(cm.exception))
        with self.assertRaises(etree.XMLSyntaxError):
            reify.parse(BytesIO(DOC.replace("<name>pen</name>", "")), parser)


if __name__ == "__main__":
    unittest.main()
