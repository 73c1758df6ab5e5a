# Entities: by default (resolve_entities="internal") a reference to an
# entity the document declares with a value reads as that value, as in
# xml.etree; any other reference stays an entity-reference node and no
# external content is loaded; False keeps every reference.  Expansion stays
# bounded on every way in (whole, fed in pieces, iterparse).
import io
import os
import shutil
import tempfile
import unittest

import xml.etree.cElementTree as cET

from arbo import etree

from test_security import WatchedFile

SECRET = "TOP-SECRET-CONTENT"

# (document, text of the root's content as xml.etree reads it)
INTERNAL = [
    (b"<!DOCTYPE r [<!ENTITY ldots '&#x8230;'>]><r>&ldots;</r>", u"\u8230"),
    (b"<!DOCTYPE r [<!ENTITY a 'x&b;y'><!ENTITY b 'B'>]><r>1&a;2&a;</r>", u"1xBy2xBy"),
    (b"<!DOCTYPE r [<!ENTITY m '<i>in</i>'>]><r>a&m;b&m;</r>", u"ainbin"),
    (b"<!DOCTYPE r [<!ENTITY v 'V'>]><r k='&v;&amp;&lt;'>&amp;&v;</r>", u"&V"),
]


def content(root):
    return u"".join(root.itertext())


def fed(data, options):
    parser = etree.XMLParser(**options)
    for i in range(0, len(data), 7):
        parser.feed(data[i:i + 7])
    return parser.close()


def iterparsed(data, options):
    it = etree.iterparse(io.BytesIO(data), **options)
    for _ in it:
        pass
    return it.root


WAYS = [
    ("fromstring", lambda data, options: etree.fromstring(data, etree.XMLParser(**options))),
    ("feed", fed),
    ("iterparse", iterparsed),
    ("parse", lambda data, options: etree.parse(io.BytesIO(data), etree.XMLParser(**options)).getroot()),
]


def parse_ways(data, **options):
    """(way, root element) for each way of parsing."""
    for way, parse in WAYS:
        yield way, parse(data, options)


class InternalEntitiesTest(unittest.TestCase):

    def test_substituted_as_xml_etree_does(self):
        for data, text in INTERNAL:
            self.assertEqual(u"".join(cET.fromstring(data).itertext()), text)   # the table is right
            for way, root in parse_ways(data):
                self.assertEqual(content(root), text, (way, data))
                self.assertFalse([c for c in root.iter() if c.tag is etree.Entity], (way, data))
        root = etree.fromstring(INTERNAL[3][0])
        self.assertEqual(root.get("k"), "V&<")

    def test_kept_as_references_when_asked(self):
        data = INTERNAL[1][0]
        for way, root in parse_ways(data, resolve_entities=False):
            self.assertEqual([c.text for c in root], ["&a;", "&a;"], way)
            self.assertEqual(etree.tostring(root), b"<r>1&a;2&a;</r>")

    def test_option_values(self):
        for value in ("internal", u"internal", True, False, 0, 1):
            etree.XMLParser(resolve_entities=value)
        self.assertRaises(ValueError, etree.XMLParser, resolve_entities="all")


class ExternalEntitiesTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.secret = os.path.join(self.dir, "secret.txt")
        with open(self.secret, "w") as f:
            f.write(SECRET)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def documents(self):
        url = "file://" + self.secret
        return [
            b"<!DOCTYPE r [<!ENTITY e SYSTEM '%s'>]><r>a&e;b</r>" % url,
            b"<!DOCTYPE r [<!ENTITY e SYSTEM '%s'><!ENTITY i 'x&e;y'>]><r>&i;</r>" % url,
            b"<!DOCTYPE r SYSTEM '%s'><r>&undeclared;</r>" % url,
        ]

    def test_reference_kept_and_never_loaded(self):
        # Catches the default reading a local file named by an entity,
        # on any way of parsing.
        for data in self.documents():
            for options in ({}, {"resolve_entities": "internal"}, {"load_dtd": False}):
                for way, root in parse_ways(data, **options):
                    self.assertNotIn(SECRET, etree.tostring(root) + content(root).encode("utf-8"), way)
                    refs = [c.text for c in root.iter() if c.tag is etree.Entity]
                    self.assertEqual(len(refs), 1, (way, data, refs))

    def test_loaded_only_when_asked(self):
        root = etree.fromstring(self.documents()[0], etree.XMLParser(resolve_entities=True))
        self.assertEqual(root.text, "a%sb" % SECRET)

    def test_loading_the_dtd_loads_no_entity(self):
        # Catches load_dtd=True letting the default entity policy load an
        # external entity's content (even if it kept the reference): the
        # entity is a pipe that notices being opened.
        dtd = os.path.join(self.dir, "defs.dtd")
        with open(dtd, "w") as f:
            f.write('<!ENTITY fromdtd "D">')
        for way, parse in WAYS:
            watched = WatchedFile(self.dir, "entity-" + way, SECRET)
            try:
                data = (b"<!DOCTYPE r SYSTEM 'file://%s' [<!ENTITY e SYSTEM 'file://%s'>]><r>&fromdtd;&e;</r>"
                        % (dtd, watched.path))
                root = parse(data, {"load_dtd": True})
                self.assertEqual((root.text, [c.text for c in root]), ("D", ["&e;"]), way)
                self.assertFalse(watched.was_opened(), way)
            finally:
                watched.close()

    def test_external_entity_in_an_attribute_is_refused(self):
        data = b"<!DOCTYPE r [<!ENTITY e SYSTEM 'file://%s'>]><r a='&e;'/>" % self.secret
        for way, parse in WAYS:
            self.assertRaises(etree.XMLSyntaxError, parse, data, {})


def laughs(levels):
    decls = ['<!ENTITY l0 "0123456789">']
    for i in range(1, levels + 1):
        decls.append('<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10))
    return b"<!DOCTYPE r [%s]><r>&l%d;</r>" % ("".join(decls), levels)


class ExpansionTest(unittest.TestCase):

    def assertRefusedEveryWay(self, data):
        for way, parse in WAYS:
            self.assertRaises(etree.XMLSyntaxError, parse, data, {})

    def test_billion_laughs(self):
        self.assertRefusedEveryWay(laughs(9))

    def test_quadratic_blowup(self):
        data = b'<!DOCTYPE r [<!ENTITY a "%s">]><r>%s</r>' % (b"x" * 20000, b"&a;" * 20000)
        self.assertRefusedEveryWay(data)
        for way, root in parse_ways(data, resolve_entities=False):
            self.assertEqual(len(root), 20000, way)


if __name__ == "__main__":
    unittest.main()
