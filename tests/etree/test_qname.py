# QName as a value (comparison and hashing like its text), as a tag or
# attribute name, and as an attribute value written with a declared prefix;
# register_namespace and the prefixes new declarations take.
import unittest

from arbo import etree


class QNameValue(unittest.TestCase):

    def test_forms_give_one_name(self):
        e = etree.Element("{urn:e}tag")
        for q in (etree.QName("{urn:e}tag"), etree.QName("urn:e", "tag"), etree.QName(e),
                  etree.QName(e, "tag"), etree.QName(etree.QName("{urn:e}tag"))):
            self.assertEqual((q.text, q.namespace, q.localname), ("{urn:e}tag", "urn:e", "tag"))
        self.assertEqual(etree.QName("local").namespace, None)
        self.assertEqual(etree.QName(None, "local").text, "local")

    def test_compares_and_hashes_like_its_text(self):
        # Catches a QName that cannot stand as a dict key beside strings.
        q = etree.QName("ns", "tag")
        self.assertEqual(q, "{ns}tag")
        self.assertEqual(q, u"{ns}tag")
        self.assertEqual(q, etree.QName("{ns}tag"))
        self.assertNotEqual(q, "ns:tag")
        self.assertNotEqual(q, etree.QName("ns", "other"))
        self.assertEqual({q: 1}["{ns}tag"], 1)
        self.assertEqual(str(q), "{ns}tag")
        self.assertTrue(q < etree.QName("{ns}tah"))
        self.assertNotEqual(q, 5)

    def test_invalid_names_are_refused(self):
        for args in [("",), ("{uri}",), ("{uri",), ("uri", "a b"), ("1a",), (5,)]:
            self.assertRaises((ValueError, TypeError), etree.QName, *args)
        self.assertRaises(ValueError, etree.QName, etree.Comment("c"))

    def test_stands_as_tag_and_attribute_name(self):
        e = etree.Element(etree.QName("urn:q", "tag"))
        s = etree.SubElement(e, etree.QName("urn:q", "sub"))
        e.set(etree.QName("{urn:a}key"), "v")
        e.attrib[etree.QName("plain")] = "w"
        self.assertEqual((e.tag, s.tag), ("{urn:q}tag", "{urn:q}sub"))
        self.assertEqual(e.get("{urn:a}key"), "v")
        self.assertEqual(e.get(etree.QName("plain")), "w")
        self.assertEqual(e.find(etree.QName("urn:q", "sub")), s)

    def test_as_attribute_value_its_namespace_is_declared(self):
        # Catches a "prefix:local" value whose prefix is not in scope.
        for make in (lambda v: etree.Element("t", {"{urn:k}k": v}),
                     lambda v: _set(etree.Element("t"), "{urn:k}k", v)):
            e = etree.Element("r")
            e.append(make(etree.QName("{urn:v}value")))
            back = etree.fromstring(etree.tostring(e))[0]
            prefix, local = back.get("{urn:k}k").split(":")
            self.assertEqual(local, "value")
            self.assertEqual(back.nsmap[prefix], "urn:v")
        e = etree.Element("t")
        e.set("k", etree.QName("plain"))
        self.assertEqual(e.get("k"), "plain")

    def test_a_plain_clark_value_stays_text(self):
        e = etree.Element("t")
        e.set("k", "{urn:v}value")
        self.assertEqual(etree.tostring(e), b'<t k="{urn:v}value"/>')


def _set(e, key, value):
    e.set(key, value)
    return e


class RegisteredPrefixes(unittest.TestCase):

    def test_new_declarations_take_the_registered_prefix(self):
        etree.register_namespace("reg", "urn:registered")
        self.assertEqual(etree.tostring(etree.Element("{urn:registered}a")),
                         b'<reg:a xmlns:reg="urn:registered"/>')
        e = etree.Element("x")
        e.set("{urn:registered}k", "1")
        self.assertEqual(etree.tostring(e), b'<x xmlns:reg="urn:registered" reg:k="1"/>')
        # Registering the prefix again moves it to the new URI.
        etree.register_namespace("reg", "urn:registered2")
        self.assertEqual(etree.tostring(etree.Element("{urn:registered}a")),
                         b'<ns0:a xmlns:ns0="urn:registered"/>')
        self.assertEqual(etree.tostring(etree.Element("{urn:registered2}a")),
                         b'<reg:a xmlns:reg="urn:registered2"/>')

    def test_well_known_namespaces(self):
        self.assertEqual(etree.tostring(etree.Element("{http://purl.org/dc/elements/1.1/}title")),
                         b'<dc:title xmlns:dc="http://purl.org/dc/elements/1.1/"/>')

    def test_taken_prefix_falls_back_to_a_generated_one(self):
        etree.register_namespace("tk", "urn:taken")
        e = etree.Element("r", nsmap={"tk": "urn:other"})
        c = etree.SubElement(e, "{urn:taken}c")
        back = etree.fromstring(etree.tostring(e))
        self.assertEqual(back[0].tag, "{urn:taken}c")
        self.assertEqual(back.nsmap["tk"], "urn:other")
        self.assertNotEqual(c.prefix, "tk")

    def test_parsed_prefixes_are_kept(self):
        etree.register_namespace("mine", "urn:kept")
        self.assertEqual(etree.tostring(etree.fromstring(b'<p:a xmlns:p="urn:kept"/>')),
                         b'<p:a xmlns:p="urn:kept"/>')

    def test_invalid_prefixes_and_uris_are_refused(self):
        for prefix, uri in [("ns0", "urn:a"), ("ns12", "urn:a"), ("1p", "urn:a"), ("a:b", "urn:a"),
                            ("", "urn:a"), ("xml", "urn:a"), ("p", ""),
                            ("p", "http://www.w3.org/XML/1998/namespace")]:
            self.assertRaises(ValueError, etree.register_namespace, prefix, uri)
        self.assertRaises(TypeError, etree.register_namespace, 1, "urn:a")
        etree.register_namespace("ns", "urn:plain-ns")   # only "ns" + digits is reserved


if __name__ == "__main__":
    unittest.main()
