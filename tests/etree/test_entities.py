# Entities: by default (resolve_entities="internal") a reference to an
# entity the document declares with a value reads as that value, as in
# xml.etree; any other reference stays an entity-reference node and no
# external content is loaded; False keeps every reference.  What entities
# expand to stays bounded, huge_tree or not, on every way in (whole, from a
# file, fed in pieces, iterparse, a target, arbo.reify's parsers).
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import xml.etree.cElementTree as cET

from arbo import etree, reify

from support import SANITIZED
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
        url = ("file://" + self.secret).encode("ascii")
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
                    self.assertNotIn(SECRET.encode("ascii"), etree.tostring(root) + content(root).encode("utf-8"), way)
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
                        % (dtd.encode("ascii"), watched.path.encode("ascii")))
                root = parse(data, {"load_dtd": True})
                self.assertEqual((root.text, [c.text for c in root]), ("D", ["&e;"]), way)
                self.assertFalse(watched.was_opened(), way)
            finally:
                watched.close()

    def test_external_entity_in_an_attribute_is_refused(self):
        data = b"<!DOCTYPE r [<!ENTITY e SYSTEM 'file://%s'>]><r a='&e;'/>" % self.secret.encode("ascii")
        for way, parse in WAYS:
            self.assertRaises(etree.XMLSyntaxError, parse, data, {})


def laughs(levels, use="<r>&l%(top)d;</r>", subset=""):
    """An entity l<levels> that expands to 10**levels copies of ten
    characters, referenced as use says."""
    decls = ['<!ENTITY l0 "0123456789">']
    for i in range(1, levels + 1):
        decls.append('<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10))
    return ("<!DOCTYPE r [%s%s]>%s" % ("".join(decls), subset % {"top": levels}, use % {"top": levels})).encode("ascii")


def quadratic(size, count, use="&a;"):
    """count references to an entity of size characters."""
    return b'<!DOCTYPE r [<!ENTITY a "%s">]><r>%s</r>' % (b"x" * size, use.encode("ascii") * count)


def parsed_file(data, options):
    fd, path = tempfile.mkstemp(suffix=".xml")
    try:
        os.write(fd, data)
        os.close(fd)
        return etree.parse(path, etree.XMLParser(**options)).getroot()
    finally:
        os.remove(path)


def reify_iterparsed(data, options):
    it = reify.iterparse(io.BytesIO(data), **options)
    for _ in it:
        pass
    return it.root


ALL_WAYS = WAYS + [
    ("parse file name", parsed_file),
    ("target", lambda data, options: etree.fromstring(data, etree.XMLParser(target=etree.TreeBuilder(), **options))),
    ("reify.fromstring", lambda data, options: reify.fromstring(data, reify.makeparser(**options))),
    ("reify.parse", lambda data, options: reify.parse(io.BytesIO(data), reify.makeparser(**options)).getroot()),
    ("reify.iterparse", reify_iterparsed),
]

# Attacks: (name, document, the entity the refusal names).
ATTACKS = [
    ("billion laughs", laughs(9), "l9"),
    ("quadratic blowup", quadratic(20000, 20000), "a"),
]


class ExpansionTest(unittest.TestCase):
    # The attacks themselves run in ExpansionMemoryTest, each in a process
    # of its own: here only documents whose whole expansion would still fit.

    def assertRefusedEveryWay(self, data, entity, **options):
        for way, parse in ALL_WAYS:
            with self.assertRaises(etree.XMLSyntaxError) as caught:
                parse(data, options)
            if entity:
                self.assertIn("Entity '%s' expands past the limit" % entity, str(caught.exception), way)

    def test_bound_holds_in_attribute_values_and_defaults(self):
        # Catches references outside content (an attribute value, an
        # attribute default in the DTD) escaping the count.
        cases = [laughs(7, use='<r a="&l%(top)d;"/>'),
                 laughs(7, use="<r/>", subset='<!ATTLIST r a CDATA "&l%(top)d;">'),
                 quadratic(20000, 1000, use="<p a='&a;'/>")]
        for data in cases:
            entity = "l7" if b"l7" in data else "a"
            self.assertRefusedEveryWay(data, None)
            self.assertRefusedEveryWay(data, entity, huge_tree=True)
            # References in attribute values are substituted whatever
            # resolve_entities says.
            self.assertRefusedEveryWay(data, entity, huge_tree=True, resolve_entities=False)

    def test_bound_holds_whatever_the_dtd_declares_around_a_reference(self):
        # Catches references that go uncounted for what the DTD declares
        # near them: a size counted before the entity it leads to was
        # declared (recover reads on past the undeclared reference) and then
        # trusted after the declaration; a reference taken for libxml2's own
        # look-up after a declaration of a parameter entity of its name.
        cases = [('<r y="&a;"/>', '<!ENTITY a "&b;"><!ATTLIST r x CDATA "&a;"><!ENTITY b "&l%(top)d;">'),
                 ("<r/>", '<!ENTITY a "&l%(top)d;"><!ENTITY %% a "x"><!ATTLIST r x CDATA "&a;">')]
        for use, subset in cases:
            self.assertRefusedEveryWay(laughs(7, use=use, subset=subset), "a", huge_tree=True, recover=True)

    def test_the_bound_counts_what_is_substituted(self):
        # Three references of one MiB each stay within the allowance of
        # 16 MiB; twenty go past it, with the entity named.  Unused
        # declarations and references kept unresolved cost nothing.
        within = quadratic(1 << 20, 3, use="<p>&a;</p>")
        past = quadratic(1 << 20, 20, use="<p>&a;</p>")
        unused = laughs(9, use="<r/>")
        def children(root):
            return len(list(root.iterchildren()))   # len() of an arbo.reify element counts its siblings
        for way, parse in ALL_WAYS:
            self.assertEqual(children(parse(within, {"huge_tree": True})), 3, way)
            self.assertEqual(children(parse(unused, {"huge_tree": True})), 0, way)
            self.assertEqual(children(parse(past, {"huge_tree": True, "resolve_entities": False})), 20, way)
            with self.assertRaises(etree.XMLSyntaxError) as caught:
                parse(past, {"huge_tree": True})
            self.assertIn("Entity 'a' expands past the limit of 16777216 bytes", str(caught.exception), way)

    def test_large_linear_document_parses_under_huge_tree(self):
        # Catches a bound that does not grow with the input: 1.6 million
        # references expand to 40 MB, more than twice the allowance, at
        # eight times the input.
        entity = b"w" * 25
        row = b"<p>%s</p>\n" % (b"&a;" * 40)
        data = b'<!DOCTYPE r [<!ENTITY a "%s">]><r>%s</r>' % (entity, row * 40000)
        root = etree.fromstring(data, etree.XMLParser(huge_tree=True))
        self.assertEqual(len(root), 40000)
        self.assertEqual(root[-1].text, (entity * 40).decode("ascii"))

    def test_recover_does_not_hide_a_refusal(self):
        # Catches a stopped parse handed back as a (truncated) document.
        data = quadratic(1 << 20, 20, use="<p>&a;</p>")
        for way, parse in ALL_WAYS:
            self.assertRaises(etree.XMLSyntaxError, parse, data, {"recover": True, "huge_tree": True})

    def test_quadratic_blowup_unresolved(self):
        data = quadratic(20000, 20000)
        for way, root in parse_ways(data, resolve_entities=False):
            self.assertEqual(len(root), 20000, way)


def child_parse(attack, way, options):
    """In a child process: one attack one way; prints the outcome and the
    peak resident size in KiB before and after."""
    import json
    import resource
    import signal
    # Unbounded expansion must end here, not take the machine with it.
    signal.alarm(60)
    if not SANITIZED:
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    data = dict((name, doc) for name, doc, _ in ATTACKS)[attack]
    parse = dict(ALL_WAYS)[way]
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        parse(data, json.loads(options))
        outcome = "parsed"
    except etree.XMLSyntaxError as e:
        outcome = "XMLSyntaxError: %s" % e
    except MemoryError:
        outcome = "MemoryError"
    print(outcome)
    print("%d %d" % (before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


class ExpansionMemoryTest(unittest.TestCase):

    def test_peak_memory_of_refused_attacks(self):
        # Catches an attack refused only once it has taken the memory: each
        # runs in a process of its own, whose peak resident size stays under
        # 100 MB.  (The sanitizer's allocator keeps what is freed for a
        # while: there only the outcome is checked.)
        # Without huge_tree libxml2's own guard may stop the quadratic
        # blowup first, with a message of its own.
        for name, _, entity in ATTACKS:
            for options in ({}, {"huge_tree": True}, {"huge_tree": True, "resolve_entities": True}):
                for way, _ in ALL_WAYS:
                    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--child", name, way,
                                              json.dumps(options)],
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    out = child.communicate()[0].decode("utf-8", "replace")
                    case = (name, way, options, out)
                    self.assertEqual(child.returncode, 0, case)
                    outcome, peaks = out.strip().rsplit("\n", 1)
                    self.assertTrue(outcome.startswith("XMLSyntaxError"), case)
                    if options or name == "billion laughs":
                        self.assertIn("Entity '%s' expands past the limit" % entity, outcome, case)
                    if not SANITIZED:
                        self.assertLess(int(peaks.split()[1]), 100 * 1024, case)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child_parse(*sys.argv[2:5])
    else:
        unittest.main()
