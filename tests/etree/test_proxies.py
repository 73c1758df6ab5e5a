# Element proxies: one live proxy per node whatever the access path, a
# fresh proxy once the old one died that still sees the same node, and the
# document kept alive by any proxy into it.
import gc
import unittest

from arbo import etree

FIXTURE = b"<r><a x='1'>t<b/>u</a><!--c--><?p d?><a/></r>"


class IdentityTest(unittest.TestCase):

    def test_every_access_path_gives_the_same_proxy(self):
        # Catches a factory that makes a new proxy instead of reusing the
        # one the node points to.
        root = etree.fromstring(FIXTURE)
        a = root.find("a")
        paths = [
            lambda: root.find("a"),
            lambda: root[0],
            lambda: root[-4],
            lambda: root[0:1][0],
            lambda: list(root)[0],
            lambda: next(root.iterchildren()),
            lambda: next(root.iter("a")),
            lambda: root.findall("a")[0],
            lambda: next(root.iterfind("a")),
            lambda: a[0].getparent(),
            lambda: root[1].getprevious(),
            lambda: next(etree.ElementChildIterator(root)),
        ]
        for i, path in enumerate(paths):
            self.assertIs(path(), a, "access path %d" % i)
        self.assertIs(root[0][0].getparent().getparent(), root)
        self.assertIs(root.getroottree().getroot(), root)

    def test_special_nodes_keep_their_proxy(self):
        # Catches comments and PIs getting a new proxy on every access.
        root = etree.fromstring(FIXTURE)
        comment, pi = root[1], root[2]
        self.assertIs(root[1], comment)
        self.assertIs(root[0].getnext(), comment)
        self.assertIs(list(root.iter(etree.PI))[0], pi)

    def test_identity_survives_a_move(self):
        # Catches a move that makes the proxy lose its node (or the node its
        # back-pointer) when it changes document.
        root = etree.fromstring(FIXTURE)
        other = etree.Element("o")
        a = root[0]
        other.append(a)
        self.assertIs(other[0], a)
        self.assertIs(other.find("a"), a)
        self.assertIs(a.getparent(), other)

    def test_new_proxy_after_death_sees_the_node(self):
        # Catches a dying proxy that frees its node while it is in the tree,
        # or leaves a dangling back-pointer that the next access follows.
        root = etree.fromstring(FIXTURE)
        a = root[0]
        a.set("y", "2")
        a.text = "changed"
        del a
        gc.collect()
        for _ in range(3):
            b = root[0]
            self.assertEqual(b.get("y"), "2")
            self.assertEqual(b.text, "changed")
            self.assertEqual(b.tail, None)
            self.assertEqual(b[0].tail, "u")
            self.assertIs(b.getparent(), root)
            del b
        self.assertEqual(etree.tostring(root),
                         b'<r><a x="1" y="2">changed<b/>u</a><!--c--><?p d?><a/></r>')

    def test_many_short_lived_proxies_leave_the_tree_intact(self):
        # Catches proxy deaths that release attached nodes.
        root = etree.fromstring(FIXTURE)
        for _ in range(1000):
            for e in root.iter():
                e.tag
        self.assertEqual(etree.tostring(root), FIXTURE.replace(b"'", b'"'))

    def test_child_proxy_keeps_the_document_alive(self):
        # Catches a document freed with its root proxy while a child proxy
        # still points into it.
        child = etree.fromstring(FIXTURE)[0][0]
        gc.collect()
        self.assertEqual(child.tag, "b")
        self.assertEqual(child.getparent().tag, "a")
        self.assertEqual(child.getparent().getparent().tag, "r")
        self.assertEqual(child.getroottree().getroot().tag, "r")
        self.assertEqual(etree.tostring(child.getroottree().getroot()),
                         FIXTURE.replace(b"'", b'"'))

    def test_iterator_keeps_its_document_alive(self):
        # Catches an iterator that holds a node but not its document.
        it = etree.fromstring(FIXTURE).iter()
        gc.collect()
        self.assertEqual([e.tag for e in it if isinstance(e.tag, str)],
                         ["r", "a", "b", "a"])

    def test_attrib_keeps_its_element_alive(self):
        # Catches the attrib mapping outliving the node it reads.
        attrib = etree.fromstring(FIXTURE)[0].attrib
        gc.collect()
        self.assertEqual(dict(attrib), {"x": "1"})
        attrib["z"] = "3"
        self.assertEqual(sorted(attrib.keys()), ["x", "z"])


class ClassLookupTest(unittest.TestCase):

    def test_default_classes_per_node_kind(self):
        root = etree.fromstring(b"<!DOCTYPE r [<!ENTITY e 'v'>]><r><a/><!--c--><?p?>&e;</r>",
                                etree.XMLParser(resolve_entities=False))
        self.assertEqual([type(n) for n in root],
                         [etree._Element, etree._Comment, etree._ProcessingInstruction, etree._Entity])
        self.assertTrue(all(etree.iselement(n) for n in root))
        self.assertFalse(etree.iselement("r"))
        self.assertFalse(etree.iselement(None))

    def test_a_parser_with_the_base_lookup_gives_default_classes(self):
        for lookup in (etree.ElementClassLookup(),
                       etree.FallbackElementClassLookup(),
                       etree.FallbackElementClassLookup(etree.ElementClassLookup())):
            parser = etree.XMLParser()
            parser.set_element_class_lookup(lookup)
            root = etree.fromstring(b"<r><a/><!--c--></r>", parser)
            self.assertEqual([type(n) for n in root], [etree._Element, etree._Comment])
            self.assertIs(root[0], root[0])
            parser.set_element_class_lookup(None)

    def test_lookup_arguments_are_type_checked(self):
        parser = etree.XMLParser()
        self.assertRaises(TypeError, parser.set_element_class_lookup, object())
        self.assertRaises(TypeError, etree.FallbackElementClassLookup, "x")
        fallback = etree.FallbackElementClassLookup()
        self.assertIsNone(fallback.fallback)
        base = etree.ElementClassLookup()
        fallback.set_fallback(base)
        self.assertIs(fallback.fallback, base)
        self.assertRaises(TypeError, fallback.set_fallback, 1)

    def test_proxy_classes_cannot_be_instantiated_without_a_node(self):
        # Catches a proxy type whose instances could exist without a node,
        # which every method would then dereference.
        class Mine(etree.ElementBase):
            pass
        for cls in (etree._Element, etree._Comment, etree.ElementBase, Mine):
            self.assertRaises(TypeError, cls)


if __name__ == "__main__":
    unittest.main()
