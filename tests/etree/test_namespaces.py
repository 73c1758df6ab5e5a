# Namespaces: nsmap and prefix as seen from any element, declarations made
# by Element/SubElement/nsmap and by tag changes, elements without a
# namespace under a default one (or declaring one), and cleanup_namespaces.
import unittest

from arbo import etree, reify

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


U, V = "urn:x", "urn:y"


def _with_children(root, *tags):
    for tag in tags:
        etree.SubElement(root, tag)
    return root


def _moved_in(target, *nodes):
    for node in nodes:
        target.append(node)
    return target


def _moved_within():
    # The child in the default goes under its sibling without namespace.
    root = _with_children(etree.Element("a", nsmap={None: U}), "{%s}c" % U, "b")
    root[1].append(root[0])
    return root


def _made_and_moved():
    root = etree.fromstring(b'<a xmlns="urn:x"><b xmlns=""/></a>')
    other = etree.Element("p")
    root.append(other.makeelement("m", nsmap={None: V}))
    root[0].append(root.makeelement("n", nsmap={None: V}))
    return root


def _renamed(element=None):
    if element is None:
        element = etree.fromstring(b'<r xmlns="urn:y"><a xmlns="urn:x"><b/><c xmlns=""/></a></r>')[0]
    element.tag = "plain"
    return element.getroottree().getroot()


def _sub(parent, tag, **kw):
    etree.SubElement(parent, tag, **kw)
    return parent


# (name, function making a tree whose elements must read back with the same
# tags and the same nsmap).  An element without namespace that declares a
# default namespace, and everything below it, is what each one tests.
READ_BACK = [
    ("Element without namespace declaring a default",
     lambda: etree.Element("a", nsmap={None: U})),
    ("its children of both kinds",
     lambda: _with_children(etree.Element("a", nsmap={None: U}), "b", "{%s}c" % U)),
    ("grandchildren under a child in the default",
     lambda: _sub(etree.SubElement(etree.Element("a", nsmap={None: U}), "{%s}c" % U), "d").getparent()),
    ("with a prefixed declaration beside it",
     lambda: _with_children(etree.Element("a", nsmap={None: U, "p": V}), "{%s}x" % V, "y", "{%s}z" % U)),
    ("a generated prefix the map takes already",
     lambda: _with_children(etree.Element("a", nsmap={None: U, "ns0": V}), "{%s}x" % U, "{%s}w" % V)),
    ("element in the default it declares, children of both kinds",
     lambda: _with_children(etree.Element("{%s}a" % U, nsmap={None: U}), "b", "{%s}c" % U)),
    ("element in another namespace than its default",
     lambda: _with_children(etree.Element("{%s}a" % V, nsmap={None: U}), "b", "{%s}c" % U)),
    ("SubElement declaring a default under a parent in another",
     lambda: _sub(etree.fromstring(b'<r xmlns="urn:y"/>'), "s", nsmap={None: U})),
    ("SubElement declaring a default under a parent without namespace",
     lambda: _sub(etree.Element("r"), "s", nsmap={None: U})),
    ("makeelement moved under a default and under xmlns=''", lambda: _made_and_moved()),
    ("parsed xmlns='' under a default",
     lambda: etree.fromstring(b'<a xmlns="urn:x"><b xmlns=""><c/></b><d/></a>')),
    ("moves from other documents into such a tree",
     lambda: _moved_in(etree.Element("a", nsmap={None: U}),
                       etree.fromstring(b'<q xmlns="urn:x"><w/></q>'),
                       etree.fromstring(b"<plain><deeper/></plain>"),
                       etree.fromstring(b'<q xmlns="urn:x"><w/></q>')[0],
                       etree.Element("z", nsmap={None: V}))),
    ("moves into a child in the default of such a tree",
     lambda: _moved_in(etree.SubElement(etree.Element("a", nsmap={None: U}), "{%s}c" % U),
                       etree.Element("plain"), etree.Element("z", nsmap={None: V})).getparent()),
    ("a move within the document", lambda: _moved_within()),
    ("a child moved out of the tree declaring its namespace",
     lambda: _moved_in(etree.Element("r"), _with_children(etree.Element("a", nsmap={None: U}), "{%s}c" % U)[0])),
    ("renamed out of the default it declares, under another default", lambda: _renamed()),
    ("renamed out of the default of an ElementMaker's map",
     lambda: _renamed(reify.ElementMaker(namespace=U, nsmap={None: U}, annotate=False).a(reify.E.b()))),
    ("arbo.reify's Element", lambda: reify.Element("a", nsmap={None: U})),
    ("arbo.reify's DataElement", lambda: reify.DataElement(5, nsmap={None: U})),
    ("arbo.reify's DataElement in a tree of E",
     lambda: reify.E.root(reify.DataElement(5, nsmap={None: U}), reify.E.b("x"))),
    ("an ElementMaker without namespace declaring a default",
     lambda: (lambda M: M.root(M.a(1), M.b("x", M.c())))(reify.ElementMaker(nsmap={None: U}))),
    ("an ElementMaker in the default it declares",
     lambda: (lambda M: M.root(M.a(1), reify.E.plain()))(reify.ElementMaker(namespace=U, nsmap={None: U}))),
]


def _shape(root):
    return [(e.tag, e.nsmap, sorted(e.keys())) for e in root.iter()]


class DefaultNamespaceReadBackTest(unittest.TestCase):

    def test_trees_read_back_as_they_are(self):
        # Catches a default namespace written on (or left in scope of) an
        # element that is not in it: the element reads back in it.
        for name, make in READ_BACK:
            root = make()
            data = etree.tostring(root)
            self.assertEqual(_shape(etree.fromstring(data)), _shape(root), (name, data))

    def test_the_default_declaration_takes_a_prefix(self):
        # The namespace stays declared where the map put it, under a prefix,
        # and the element's children in it use that declaration.
        e = etree.Element("a", nsmap={None: U})
        self.assertEqual((e.tag, e.nsmap), ("a", {"ns0": U}))
        etree.SubElement(e, "b")
        c = etree.SubElement(e, "{%s}c" % U)
        self.assertEqual((c.prefix, c.nsmap), ("ns0", {"ns0": U}))
        self.assertEqual(etree.tostring(e), b'<a xmlns:ns0="urn:x"><b/><ns0:c/></a>')
        # Under a default from above, the element undeclares it as well.
        r = etree.fromstring(b'<r xmlns="urn:y"/>')
        s = etree.SubElement(r, "s", nsmap={None: U})
        self.assertEqual(etree.tostring(s), b'<s xmlns:ns0="urn:x" xmlns=""/>')
        self.assertEqual(s.nsmap, {"ns0": U})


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
