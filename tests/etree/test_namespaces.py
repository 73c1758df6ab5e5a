# Namespaces: nsmap and prefix as seen from any element, declarations made
# by Element/SubElement/nsmap and by tag changes, elements without a
# namespace under a default one, and cleanup_namespaces.
import unittest

from arbo import etree

DOC = (b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a xmlns:p="urn:p2" xmlns:q="urn:q"><b/></p:a>'
       b'<c xmlns=""><d/></c></r>')


def reread(e):
    return etree.fromstring(etree.tostring(e))


class NsmapTest(unittest.TestCase):

    def test_nsmap_and_prefix_in_scope(self):
        # Catches an nsmap that misses inherited declarations, lets an
        # outer one win over a nearer one, or reports xmlns="" as a
        # namespace.
        root = etree.fromstring(DOC)
        a, c = root[0], root[1]
        cases = [
            (root, {None: "urn:d", "p": "urn:p"}, None, "{urn:d}r"),
            (a, {None: "urn:d", "p": "urn:p2", "q": "urn:q"}, "p", "{urn:p2}a"),
            (a[0], {None: "urn:d", "p": "urn:p2", "q": "urn:q"}, None, "{urn:d}b"),
            (c, {"p": "urn:p"}, None, "c"),
            (c[0], {"p": "urn:p"}, None, "d"),
        ]
        for e, nsmap, prefix, tag in cases:
            self.assertEqual((e.nsmap, e.prefix, e.tag), (nsmap, prefix, tag), tag)
        nsmap = root.nsmap
        nsmap["z"] = "urn:z"
        self.assertNotIn("z", root.nsmap)   # a copy, not the declarations

    def test_element_with_nsmap(self):
        e = etree.Element("{urn:a}e", nsmap={None: "urn:a", "b": "urn:b"})
        self.assertEqual((e.prefix, e.nsmap), (None, {None: "urn:a", "b": "urn:b"}))
        s = etree.SubElement(e, "{urn:b}s")
        t = etree.SubElement(e, "{urn:a}t")
        u = etree.SubElement(e, "{urn:c}u")
        self.assertEqual((s.prefix, t.prefix), ("b", None))
        self.assertEqual(etree.tostring(e),
                         b'<e xmlns="urn:a" xmlns:b="urn:b"><b:s/><t/><ns0:u xmlns:ns0="urn:c"/></e>')
        self.assertEqual([x.tag for x in reread(e).iter()], [x.tag for x in e.iter()])

    def test_no_namespace_under_a_default_namespace(self):
        # Catches an element without namespace that serialises inside
        # xmlns="urn:d" without undeclaring it, and so reads back in urn:d.
        root = etree.fromstring(b'<r xmlns="urn:d"/>')
        ways = [
            lambda: etree.SubElement(root, "plain"),
            lambda: root.append(etree.Element("plain")),
            lambda: root.append(root.makeelement("plain")),
            lambda: root.insert(0, etree.fromstring(b"<plain><deeper/></plain>")),
        ]
        for way in ways:
            way()
        renamed = etree.SubElement(root, "{urn:d}named")
        renamed.tag = "plain"
        again = reread(root)
        self.assertEqual([e.tag for e in again.iter()],
                         ["{urn:d}r", "plain", "deeper", "plain", "plain", "plain", "plain"])

    def test_tag_changes_use_or_add_declarations(self):
        root = etree.fromstring(b'<r xmlns:p="urn:p"><a/></r>')
        a = root[0]
        a.tag = "{urn:p}a"
        self.assertEqual((a.prefix, etree.tostring(a)), ("p", b'<p:a xmlns:p="urn:p"/>'))
        a.tag = "{urn:new}a"
        self.assertEqual(reread(root)[0].tag, "{urn:new}a")
        a.tag = "local"
        self.assertEqual((a.tag, a.prefix), ("local", None))
        self.assertEqual(reread(root)[0].tag, "local")

    def test_nested_redeclaration_of_a_prefix(self):
        root = etree.fromstring(DOC)
        b = root[0][0]
        b.set("{urn:p}k", "1")      # p is urn:p2 here: another prefix is needed
        b.set("{urn:p2}k", "2")
        again = reread(root)[0][0]
        self.assertEqual(sorted(again.items()), [("{urn:p2}k", "2"), ("{urn:p}k", "1")])


class CleanupNamespacesTest(unittest.TestCase):

    def test_unused_declarations_go(self):
        # Catches a cleanup that drops a declaration still used by an
        # element or attribute below, or keeps unused ones.
        cases = [
            (b'<r xmlns:a="urn:a" xmlns:b="urn:b"><a:x/></r>', b'<r xmlns:a="urn:a"><a:x/></r>'),
            (b'<r xmlns:a="urn:a"><x a:k="1"/></r>', b'<r xmlns:a="urn:a"><x a:k="1"/></r>'),
            (b'<r xmlns:a="urn:a"><x xmlns:a="urn:a"/></r>', b'<r><x/></r>'),
            (b'<r xmlns="urn:d"><x xmlns=""/></r>', b'<r xmlns="urn:d"><x xmlns=""/></r>'),
            (b'<r xmlns:a="urn:a" xmlns:b="urn:b"><a:x xmlns:c="urn:c"><b:y/></a:x></r>',
             b'<r xmlns:a="urn:a" xmlns:b="urn:b"><a:x><b:y/></a:x></r>'),
        ]
        for data, expected in cases:
            root = etree.fromstring(data)
            etree.cleanup_namespaces(root)
            self.assertEqual(etree.tostring(root), expected, data)
            tree = etree.fromstring(data).getroottree()
            etree.cleanup_namespaces(tree)
            self.assertEqual(etree.tostring(tree.getroot()), expected, data)

    def test_cleanup_of_a_subtree_keeps_what_outside_uses(self):
        root = etree.fromstring(b'<r xmlns:a="urn:a"><a:x xmlns:b="urn:b"><y/></a:x></r>')
        etree.cleanup_namespaces(root[0])
        self.assertEqual(etree.tostring(root), b'<r xmlns:a="urn:a"><a:x><y/></a:x></r>')
        self.assertEqual(root[0].tag, "{urn:a}x")



class TagWithoutNamespaceTest(unittest.TestCase):

    def test_element_leaves_the_default_namespace_it_declares(self):
        # Catches a renamed element that still reads (and serialises) in the
        # default namespace it declares itself, or children that lose theirs.
        e = etree.fromstring(b'<a xmlns="u"><b/><c xmlns="v"><d/></c></a>')
        e.tag = "x"
        tags = [n.tag for n in e.iter()]
        self.assertEqual(tags, ["x", "{u}b", "{v}c", "{v}d"])
        self.assertEqual([n.tag for n in etree.fromstring(etree.tostring(e)).iter()], tags)

if __name__ == "__main__":
    unittest.main()
