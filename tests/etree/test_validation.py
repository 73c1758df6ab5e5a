# Validation: XML Schema, RELAX NG and DTDs made from trees, file names and
# file objects; valid and invalid documents and elements; the error log;
# validation while parsing; local includes read and network ones refused;
# and the tree module's own node fields left as they were.
import gc
import os
import shutil
import tempfile
import unittest

from arbo import etree

import support
from support import Listener
from support import BytesIO, string_types

XSD = b"""<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element ref="item" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="id" type="xs:ID"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="item">
    <xs:complexType>
      <xs:sequence><xs:element name="price" type="xs:decimal"/></xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>"""

RNG = b"""<grammar xmlns="http://relaxng.org/ns/structure/1.0"
    datatypeLibrary="http://www.w3.org/2001/XMLSchema-datatypes">
  <start><choice><ref name="order"/><ref name="item"/></choice></start>
  <define name="order">
    <element name="order"><optional><attribute name="id"/></optional><oneOrMore><ref name="item"/></oneOrMore></element>
  </define>
  <define name="item">
    <element name="item"><element name="price"><data type="decimal"/></element></element>
  </define>
</grammar>"""

DTD_TEXT = b"""<!ELEMENT order (item+)>
<!ATTLIST order id ID #IMPLIED>
<!ELEMENT item (price)>
<!ELEMENT price (#PCDATA)>
"""

VALID = b"<order id='o1'>\n  <item><price>2.50</price></item>\n  <item><price>3</price></item>\n</order>"
# Invalid for all three: a second price, on line 3.
INVALID = b"<order>\n  <item><price>1</price></item>\n  <item><price>1</price><price>2</price></item>\n</order>"


class Written(object):
    """Files written into a fresh directory, removed with it."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp()
        return self

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text)
        return path

    def __exit__(self, *exc):
        shutil.rmtree(self.dir)
        return False


def make(kind, source):
    """A validator of kind from source: 'tree', 'file' (a name) or 'fileobj'."""
    text = {"xsd": XSD, "rng": RNG, "dtd": DTD_TEXT}[kind]
    cls = {"xsd": etree.XMLSchema, "rng": etree.RelaxNG, "dtd": etree.DTD}[kind]
    if source == "tree":
        if kind == "dtd":
            return cls(etree.fromstring(b"<!DOCTYPE order [%s]><order/>" % text).getroottree())
        return cls(etree.fromstring(text))
    if source == "fileobj":
        return cls(BytesIO(text))
    with Written() as files:
        path = files.write("schema." + kind, text)
        return cls(path) if kind == "dtd" else cls(file=path)


KINDS = ("xsd", "rng", "dtd")
DOMAINS = {"xsd": "SCHEMASV", "rng": "RELAXNGV", "dtd": "VALID"}


class ValidAndInvalid(unittest.TestCase):
    def test_every_kind_from_every_source(self):
        for kind in KINDS:
            for source in ("tree", "file", "fileobj"):
                v = make(kind, source)
                where = (kind, source)
                self.assertTrue(v.validate(etree.fromstring(VALID)), where)
                self.assertTrue(v(etree.fromstring(VALID).getroottree()), where)
                self.assertEqual(len(v.error_log), 0, where)
                self.assertFalse(v.validate(etree.fromstring(INVALID)), where)
                self.assertGreater(len(v.error_log), 0, where)

    def test_error_log_entries(self):
        for kind in KINDS:
            v = make(kind, "tree")
            v.validate(etree.parse(BytesIO(INVALID)))
            entry = v.error_log[0]
            self.assertEqual(entry.line, 3, kind)
            self.assertEqual(entry.level_name, "ERROR", kind)
            self.assertEqual(entry.domain_name, DOMAINS[kind], kind)
            self.assertIsInstance(entry.message, string_types)
            self.assertIn("price" if kind != "rng" else "", entry.message)
            self.assertIs(v.error_log.last_error, v.error_log[len(v.error_log) - 1])
            self.assertIn(":3:", str(v.error_log))

    def test_dtd_by_public_identifier(self):
        # Found through the machine's XML catalogs, read from a local file.
        catalog = "/etc/xml/catalog"
        if not os.path.exists(catalog):
            self.skipTest("no XML catalog")
        try:
            dtd = etree.DTD(external_id="-//OASIS//DTD XML Catalogs V1.0//EN")
        except etree.DTDParseError:
            self.skipTest("the catalog does not map the identifier")
        self.assertTrue(dtd.validate(etree.parse(catalog)))
        self.assertFalse(dtd.validate(etree.fromstring(b"<catalog><nothing/></catalog>")))
        with self.assertRaises(etree.DTDParseError):
            etree.DTD(external_id="-//nobody//DTD unknown//EN")

    def test_file_name_of_a_parsed_document(self):
        with Written() as files:
            path = files.write("bad.xml", INVALID)
            v = make("xsd", "tree")
            self.assertFalse(v.validate(etree.parse(path)))
            self.assertEqual(v.error_log[0].filename, path)

    def test_assert_valid(self):
        for kind in KINDS:
            v = make(kind, "tree")
            v.assertValid(etree.fromstring(VALID))
            with self.assertRaises(etree.DocumentInvalid) as cm:
                v.assertValid(etree.fromstring(INVALID))
            self.assertTrue(str(cm.exception).endswith(", line 3"), (kind, str(cm.exception)))
            self.assertEqual(len(cm.exception.error_log), len(v.error_log))
            with self.assertRaises(AssertionError):
                v.assert_(etree.fromstring(INVALID))

    def test_bad_targets(self):
        v = make("xsd", "tree")
        for target in (None, "text", etree.ElementTree()):
            with self.assertRaises((TypeError, ValueError)):
                v.validate(target)
        with self.assertRaises(TypeError):
            v.validate(etree.Comment("c"))


class Elements(unittest.TestCase):
    # One element validated alone: in its tree, detached, or new.

    def targets(self):
        root = etree.fromstring(VALID)
        in_tree = root[0]
        detached = etree.fromstring(VALID)[1]
        detached.getparent().remove(detached)
        new = etree.Element("item")
        etree.SubElement(new, "price").text = "4"
        bad = etree.Element("item")
        etree.SubElement(bad, "cost")
        return [(in_tree, True), (detached, True), (new, True), (bad, False)]

    def test_elements_alone(self):
        for kind in KINDS:
            v = make(kind, "tree")
            for element, valid in self.targets():
                self.assertEqual(v.validate(element), valid, (kind, etree.tostring(element)))

    def test_trees_are_themselves_afterwards(self):
        # RELAX NG writes into node fields that mark detached subtrees: a
        # mark left wrong frees the subtree early or never.
        for kind in KINDS:
            v = make(kind, "tree")
            root = etree.fromstring(VALID)
            item = root[0]
            root.remove(item)
            price = item[0]
            text_holder = item.xpath("price/text()")
            self.assertTrue(v.validate(item))
            del item
            gc.collect()
            self.assertEqual(price.getparent().tag, "item")
            self.assertEqual(text_holder[0].getparent(), price)
            self.assertEqual(etree.tostring(price.getparent()), b"<item><price>2.50</price></item>\n  ")
            self.assertEqual([e.tag for e in root.iter()], ["order", "item", "price"])

    def test_detached_trees_validated_are_freed(self):
        # RELAX NG clears the node fields that mark a detached subtree: with
        # the marks lost, the subtree outlives its last proxy.
        validators = [make(kind, "tree") for kind in KINDS]
        def step():
            for v in validators:
                root = etree.fromstring(VALID)
                item = root[1]
                root.remove(item)
                price = item[0]
                del root
                v.validate(item)
                del item, price
        growth, reader = support.heap_growth(step, support.scaled(300, 60))
        self.assertLess(growth, support.GROWTH_LIMIT[reader])

    def test_ids_survive_dtd_validation(self):
        # libxml2 drops the document's ID table to build the one of the DTD
        # validated against: the document's own must come back.
        root = etree.fromstring(b"<!DOCTYPE order [%s]>%s" % (DTD_TEXT, VALID))
        self.assertEqual(root.xpath("id('o1')"), [root])
        other = etree.DTD(BytesIO(DTD_TEXT.replace(b"id ID", b"id CDATA")))
        self.assertTrue(other.validate(root.getroottree()))
        self.assertTrue(other.validate(root[0]))
        self.assertEqual(root.xpath("id('o1')"), [root])

    def test_no_leaks(self):
        validators = [make(kind, "tree") for kind in KINDS]
        def step():
            for v in validators:
                v.validate(etree.fromstring(INVALID))
                v.validate(etree.fromstring(VALID)[0])
            try:
                etree.XMLSchema(etree.fromstring(b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                                 b"<xs:element name='a' type='nope'/></xs:schema>"))
            except etree.XMLSchemaParseError:
                pass
        growth, reader = support.heap_growth(step, support.scaled(200, 40))
        self.assertLess(growth, support.GROWTH_LIMIT[reader])


class SchemaErrors(unittest.TestCase):
    def test_unreadable_schemas(self):
        cases = [
            (etree.XMLSchema, b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                              b"<xs:element name='a' type='nope'/></xs:schema>", etree.XMLSchemaParseError),
            (etree.XMLSchema, b"<notaschema/>", etree.XMLSchemaParseError),
            (etree.RelaxNG, b"<element xmlns='http://relaxng.org/ns/structure/1.0'/>", etree.RelaxNGParseError),
        ]
        for cls, text, error in cases:
            with self.assertRaises(error) as cm:
                cls(etree.fromstring(text))
            self.assertIsInstance(cm.exception, etree.SchemaParseError)
            self.assertGreater(len(cm.exception.error_log), 0)
            self.assertIn("line", str(cm.exception))
        with self.assertRaises(etree.DTDParseError):
            etree.DTD(BytesIO(b"<!ELEMENT a (b>"))
        with self.assertRaises(etree.XMLSyntaxError):
            etree.XMLSchema(BytesIO(b"<not-closed>"))
        with self.assertRaises(ValueError):
            etree.DTD(etree.fromstring(b"<a/>"))    # no DTD of its own
        with self.assertRaises(ValueError):
            etree.DTD()


class Includes(unittest.TestCase):
    def setUp(self):
        self.files = Written().__enter__()
        self.write = self.files.write

    def tearDown(self):
        self.files.__exit__()

    def test_local_includes_are_read(self):
        self.write("item.xsd", b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                               b"<xs:element name='item' type='xs:int'/></xs:schema>")
        main = self.write("main.xsd", b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                      b"<xs:include schemaLocation='item.xsd'/></xs:schema>")
        schema = etree.XMLSchema(file=main)
        self.assertTrue(schema.validate(etree.fromstring(b"<item>3</item>")))
        self.assertFalse(schema.validate(etree.fromstring(b"<item>x</item>")))
        self.assertTrue(etree.XMLSchema(etree.parse(main)).validate(etree.fromstring(b"<item>3</item>")))
        self.write("ns.xsd", b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:n'>"
                             b"<xs:element name='n' type='xs:int'/></xs:schema>")
        importing = self.write("imp.xsd", b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                          b"xmlns:n='urn:n'><xs:import namespace='urn:n' schemaLocation='ns.xsd'/>"
                                          b"<xs:element name='w'><xs:complexType><xs:sequence>"
                                          b"<xs:element ref='n:n'/></xs:sequence></xs:complexType></xs:element>"
                                          b"</xs:schema>")
        schema = etree.XMLSchema(file=importing)
        self.assertTrue(schema.validate(etree.fromstring(b"<w><n xmlns='urn:n'>1</n></w>")))
        self.assertFalse(schema.validate(etree.fromstring(b"<w><n xmlns='urn:n'>x</n></w>")))
        self.write("item.rng", b"<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
                               b"<start><element name='item'><text/></element></start></grammar>")
        rng = self.write("main.rng", b"<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
                                     b"<include href='item.rng'/></grammar>")
        self.assertTrue(etree.RelaxNG(file=rng).validate(etree.fromstring(b"<item>x</item>")))

    def test_network_includes_are_refused(self):
        with Listener() as listener:
            schemas = [
                (etree.XMLSchema, b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                  b"<xs:include schemaLocation='%s'/></xs:schema>" % listener.url("x.xsd").encode("ascii")),
                (etree.RelaxNG, b"<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
                                b"<include href='%s'/></grammar>" % listener.url("x.rng").encode("ascii")),
                (etree.RelaxNG, b"<element name='a' xmlns='http://relaxng.org/ns/structure/1.0'>"
                                b"<externalRef href='%s'/></element>" % listener.url("y.rng").encode("ascii")),
            ]
            for cls, text in schemas:
                with self.assertRaises(etree.SchemaParseError):
                    cls(etree.fromstring(text))
            with self.assertRaises((etree.DTDParseError, etree.XMLSyntaxError)):
                etree.DTD(listener.url("x.dtd"))
            self.assertEqual(listener.hits(), 0)

    def test_entities_in_schemas_stay_unread(self):
        secret = self.write("secret.txt", b"SECRET")
        main = self.write("main.xsd", b"<!DOCTYPE xs:schema [<!ENTITY s SYSTEM '%s'>]>"
                                      b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                      b"<xs:element name='a' fixed='&s;'/></xs:schema>" % secret.encode("ascii"))
        inc = self.write("inc.xsd", b"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                    b"<xs:include schemaLocation='main.xsd'/></xs:schema>")
        for path in (main, inc):
            try:
                schema = etree.XMLSchema(file=path)
            except (etree.SchemaParseError, etree.XMLSyntaxError):
                continue
            self.assertFalse(schema.validate(etree.fromstring(b"<a>SECRET</a>")), path)


class ValidatingParsers(unittest.TestCase):
    def test_schema_on_the_parser(self):
        for kind in KINDS:
            parser = etree.XMLParser(schema=make(kind, "tree"))
            self.assertEqual(etree.fromstring(VALID, parser).tag, "order")
            with self.assertRaises(etree.XMLSyntaxError) as cm:
                etree.fromstring(INVALID, parser)
            self.assertEqual(cm.exception.position[0], 3, kind)
            with self.assertRaises(etree.XMLSyntaxError):
                etree.parse(BytesIO(INVALID), parser)
            parser.feed(INVALID)
            with self.assertRaises(etree.XMLSyntaxError):
                parser.close()
        with self.assertRaises(TypeError):
            etree.XMLParser(schema="not a schema")

    def test_parses_that_build_no_whole_tree_refuse_a_schema(self):
        # A target builds no tree and iterparse hands out elements before
        # the document is whole: either would skip validation in silence.
        class Target(object):
            def close(self):
                return "done"
        schema = make("xsd", "tree")
        with self.assertRaises(ValueError):
            etree.XMLParser(schema=schema, target=Target())
        with self.assertRaises(ValueError):
            etree.iterparse(BytesIO(INVALID), schema=schema)
        with self.assertRaises(ValueError):
            etree.iterparse(BytesIO(INVALID), parser=etree.XMLParser(schema=schema))

    def test_document_dtd(self):
        doc = b"<!DOCTYPE order [%s<!ATTLIST item n CDATA '0'>]>" % DTD_TEXT
        parser = etree.XMLParser(dtd_validation=True)
        self.assertIsNone(etree.fromstring(doc + VALID, parser)[0].get("n"))
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            etree.fromstring(doc + INVALID, parser)
        self.assertIn("price", str(cm.exception))
        with self.assertRaises(etree.XMLSyntaxError):
            etree.fromstring(VALID, parser)   # no DTD to validate against
        defaults = etree.XMLParser(attribute_defaults=True)
        self.assertEqual(etree.fromstring(doc + INVALID, defaults)[0].get("n"), "0")

    def test_external_dtd_only_when_loading_is_allowed(self):
        with Written() as files:
            doc = b"<!DOCTYPE order SYSTEM '%s'>%s" % (files.write("order.dtd", DTD_TEXT).encode("ascii"), VALID)
            with self.assertRaises(etree.XMLSyntaxError):
                etree.fromstring(doc, etree.XMLParser(dtd_validation=True))
            self.assertEqual(etree.fromstring(doc, etree.XMLParser(dtd_validation=True, load_dtd=True)).tag,
                             "order")


if __name__ == "__main__":
    unittest.main()
