# strip_elements and strip_tags: what is removed, what stays in its place
# (text, tails, children, their namespaces), and proxies held into what goes.
import unittest

from arbo import etree

DOC = b"<r>1<b>2<c>3</c>4</b>5<d/>6<!--x-->7<b>8</b>9</r>"


class StripElements(unittest.TestCase):

    def test_removes_subtrees_with_or_without_tail(self):
        cases = [
            ((("b",), {}), b"<r>1<d/>6<!--x-->7</r>"),
            ((("b",), {"with_tail": False}), b"<r>15<d/>6<!--x-->79</r>"),
            ((("b", "d", etree.Comment), {}), b"<r>1</r>"),
            ((("c",), {}), b"<r>1<b>2</b>5<d/>6<!--x-->7<b>8</b>9</r>"),
            ((("zzz",), {}), DOC),
            (((), {}), DOC),
        ]
        for (names, kwargs), expected in cases:
            root = etree.fromstring(DOC)
            etree.strip_elements(root, *names, **kwargs)
            self.assertEqual(etree.tostring(root), expected, (names, kwargs))

    def test_never_removes_the_element_passed(self):
        root = etree.fromstring(b"<b><b><b/></b></b>")
        etree.strip_elements(root.getroottree(), "b")
        self.assertEqual(etree.tostring(root), b"<b/>")

    def test_namespace_filters(self):
        root = etree.fromstring(b"<r xmlns:p='urn:p'><p:a/><a/><p:b/></r>")
        etree.strip_elements(root, "{urn:p}*")
        self.assertEqual(etree.tostring(root), b'<r xmlns:p="urn:p"><a/></r>')
        root = etree.fromstring(b"<r xmlns:p='urn:p'><p:a/><a/></r>")
        etree.strip_elements(root, "{}a")
        self.assertEqual([e.tag for e in root], ["{urn:p}a"])

    def test_held_proxies_keep_their_subtree(self):
        # Catches a removed subtree freed under a live proxy.
        root = etree.fromstring(b"<r xmlns:p='urn:p'><b><p:c k='v'>t</p:c></b></r>")
        c = root[0][0]
        etree.strip_elements(root, "b")
        self.assertEqual(etree.tostring(c), b'<p:c xmlns:p="urn:p" k="v">t</p:c>')
        self.assertIsNone(c.getparent().getparent())

    def test_bad_arguments(self):
        self.assertRaises(TypeError, etree.strip_elements)
        self.assertRaises(TypeError, etree.strip_elements, "r", "b")
        root = etree.fromstring(DOC)
        self.assertRaises(TypeError, etree.strip_elements, root, "b", tail=False)
        self.assertRaises(ValueError, etree.strip_elements, root, "{urn:x")
        self.assertEqual(etree.tostring(root), DOC)


class StripTags(unittest.TestCase):

    def test_content_stays_in_place(self):
        cases = [
            (("b",), b"<r>12<c>3</c>45<d/>6<!--x-->789</r>"),
            (("b", "c"), b"<r>12345<d/>6<!--x-->789</r>"),
            ((etree.Comment,), b"<r>1<b>2<c>3</c>4</b>5<d/>67<b>8</b>9</r>"),
            (("d", "zzz"), b"<r>1<b>2<c>3</c>4</b>56<!--x-->7<b>8</b>9</r>"),
        ]
        for names, expected in cases:
            root = etree.fromstring(DOC)
            etree.strip_tags(root, *names)
            self.assertEqual(etree.tostring(root), expected, names)
            self.assertEqual(etree.tostring(etree.fromstring(expected)), expected)

    def test_nested_matches_all_dissolve(self):
        root = etree.fromstring(b"<r><b>1<b>2<b>3</b>4</b>5</b>6</r>")
        etree.strip_tags(root, "b")
        self.assertEqual(etree.tostring(root), b"<r>123456</r>")
        self.assertEqual(root.text, "123456")

    def test_children_keep_namespaces_declared_on_the_stripped_element(self):
        root = etree.fromstring(b"<r><w xmlns:p='urn:p' xmlns='urn:d'><p:a p:k='1'/><b/></w></r>")
        a = root[0][0]
        etree.strip_tags(root, "{urn:d}w")
        self.assertEqual([e.tag for e in root], ["{urn:p}a", "{urn:d}b"])
        self.assertEqual(a.get("{urn:p}k"), "1")
        back = etree.fromstring(etree.tostring(root))
        self.assertEqual([e.tag for e in back], ["{urn:p}a", "{urn:d}b"])

    def test_deep_nesting(self):
        # Catches recursion on depth, and a walk of everything below for each
        # element dissolved (square of the depth).
        root = etree.Element("r")
        e = root
        for i in range(20000):
            e = etree.SubElement(e, "a" if i % 2 else "b")
        e.text = "x"
        etree.strip_tags(root, "b")
        self.assertEqual(sum(1 for _ in root.iter()), 10001)
        etree.strip_elements(root, "a")
        self.assertEqual(etree.tostring(root), b"<r/>")

    def test_held_proxy_of_stripped_element(self):
        root = etree.fromstring(DOC)
        b = root[0]
        c = b[0]
        etree.strip_tags(root, "b")
        self.assertIs(c.getparent(), root)
        self.assertIsNone(b.getparent())
        self.assertEqual((b.tag, len(b), b.text, b.tail), ("b", 0, None, None))


if __name__ == "__main__":
    unittest.main()
