"""Elements that leave a default namespace (moved under one, renamed out of
one, made without a namespace) get xmlns="": their descendants that stood
in a default namespace must keep it, so that the document written is the
tree in memory."""
import unittest

from arbo import etree


def tags(e):
    return [x.tag for x in e.iter()]


def move_across(tree_text, target_text, path):
    src = etree.fromstring(tree_text)
    dst = etree.fromstring(target_text)
    dst.append(src.find(path))
    return dst


def move_inside():
    r = etree.fromstring('<n xmlns="urn:x"><b xmlns=""><a><m xmlns="urn:x"><k/></m></a></b><t/></n>')
    r[1].append(r[0][0])   # a, without namespace, under t in urn:x
    return r


def move_inside_prefixed():
    r = etree.fromstring('<n xmlns="urn:x" xmlns:p="urn:x"><b xmlns=""><a><p:m/></a></b><t/></n>')
    r[1].append(r[0][0])
    return r


def move_inside_deep():
    r = etree.fromstring('<p:r xmlns:p="urn:p" xmlns="urn:x"><s><o xmlns=""><a><m xmlns="urn:x">'
                         '<k/></m><m2 xmlns="urn:x"/></a></o></s></p:r>')
    r[0].append(r[0][0][0])
    return r


def rename_out_of_default():
    r = etree.fromstring('<n xmlns="urn:x"><c><m/><m2><k/></m2></c></n>')
    r[0].tag = "a"
    return r


def rename_root_out_of_default():
    r = etree.fromstring('<n xmlns="urn:x"><m/></n>')
    r.tag = "a"
    return r


def rename_over_a_prefix_declared_below():
    # Found by the differential test: the prefix given to the renamed
    # element's default was declared again, for another namespace, below.
    r = etree.fromstring('<n xmlns="urn:x"><c><m xmlns:ns0="urn:z" ns0:q="v"/></c></n>')
    r.tag = "a"
    return r


def built_with_subelement():
    root = etree.Element("{urn:x}n", nsmap={None: "urn:x"})
    c = etree.SubElement(root, "{urn:x}c")
    etree.SubElement(etree.SubElement(c, "{urn:x}m"), "{urn:x}k")
    c.tag = "a"
    return root


def subelement_under_undeclared():
    root = etree.Element("{urn:x}n", nsmap={None: "urn:x"})
    a = etree.SubElement(root, "a")
    etree.SubElement(a, "{urn:x}m")
    return root


def element_moved_under_default():
    a = etree.Element("a")
    etree.SubElement(etree.SubElement(a, "{urn:x}m", nsmap={None: "urn:x"}), "{urn:x}k")
    dst = etree.fromstring('<n xmlns="urn:x"/>')
    dst.append(a)
    return dst


def prefixed_then_default():
    # The child stood in urn:x by prefix; the target's default is urn:x.
    return move_across('<p:s xmlns:p="urn:x"><a><p:n><p:o/></p:n><p:n2/></a></p:s>',
                       '<n xmlns="urn:x"/>', "a")


def alternating():
    # Found by the differential test: the declaration given to p:n opened
    # the default namespace again for c, which has none.
    return move_across('<p:s xmlns:p="urn:x"><a><p:n><p:a><c/></p:a></p:n></a></p:s>',
                       '<g xmlns="urn:x"><i xmlns=""/></g>', "a")


CASES = [
    ("moved across documents, prefixed child",
     lambda: move_across('<p:s xmlns:p="urn:x"><a><p:n/></a></p:s>', '<n xmlns="urn:x"/>', "a"),
     ["{urn:x}n", "a", "{urn:x}n"]),
    ("moved across documents, default child",
     lambda: move_across('<s xmlns=""><a><n xmlns="urn:x"/></a></s>', '<n xmlns="urn:x"/>', "a"),
     ["{urn:x}n", "a", "{urn:x}n"]),
    ("prefixed children and grandchildren", prefixed_then_default,
     ["{urn:x}n", "a", "{urn:x}n", "{urn:x}o", "{urn:x}n2"]),
    ("default, none, default, none down one path", alternating,
     ["{urn:x}g", "i", "a", "{urn:x}n", "{urn:x}a", "c"]),
    ("moved inside one document", move_inside,
     ["{urn:x}n", "b", "{urn:x}t", "a", "{urn:x}m", "{urn:x}k"]),
    ("moved inside one document, prefixed child", move_inside_prefixed,
     ["{urn:x}n", "b", "{urn:x}t", "a", "{urn:x}m"]),
    ("moved inside one document, deeper", move_inside_deep,
     ["{urn:p}r", "{urn:x}s", "o", "a", "{urn:x}m", "{urn:x}k", "{urn:x}m2"]),
    ("renamed out of the default namespace", rename_out_of_default,
     ["{urn:x}n", "a", "{urn:x}m", "{urn:x}m2", "{urn:x}k"]),
    ("root renamed out of its own default", rename_root_out_of_default,
     ["a", "{urn:x}m"]),
    ("renamed, a descendant declaring the fresh prefix", rename_over_a_prefix_declared_below,
     ["a", "{urn:x}c", "{urn:x}m"]),
    ("built with SubElement, then renamed", built_with_subelement,
     ["{urn:x}n", "a", "{urn:x}m", "{urn:x}k"]),
    ("SubElement in a namespace under one without", subelement_under_undeclared,
     ["{urn:x}n", "a", "{urn:x}m"]),
    ("new element moved under a default namespace", element_moved_under_default,
     ["{urn:x}n", "a", "{urn:x}m", "{urn:x}k"]),
]


class DefaultNamespaceKeptTest(unittest.TestCase):

    def test_memory_and_serialisation_agree(self):
        wrong = []
        for name, build, expected in CASES:
            tree = build()
            text = etree.tostring(tree)
            # A second write of the re-read tree is the same document.
            if (tags(tree) != expected or tags(etree.fromstring(text)) != expected or
                    etree.tostring(etree.fromstring(text)) != text):
                wrong.append("%s: %s %s" % (name, tags(tree), text))
        self.assertEqual(wrong, [])

    def test_written_form_of_the_reported_cases(self):
        src = etree.fromstring('<p:s xmlns:p="urn:x"><a><p:n/></a></p:s>')
        dst = etree.fromstring('<n xmlns="urn:x"/>')
        dst.append(src[0])
        self.assertEqual(etree.tostring(dst), b'<n xmlns="urn:x"><a xmlns=""><n xmlns="urn:x"/></a></n>')
        r = etree.fromstring('<n xmlns="urn:x"><c><m/></c></n>')
        r[0].tag = "a"
        self.assertEqual(etree.tostring(r), b'<n xmlns="urn:x"><a xmlns=""><m xmlns="urn:x"/></a></n>')

    def test_descendants_keep_their_namespace_when_moved_on(self):
        # The declarations given to the descendants are real ones: moving
        # them again keeps them right.
        r = rename_out_of_default()
        m = r[0][0]
        other = etree.fromstring('<o/>')
        other.append(m)
        self.assertEqual(tags(etree.fromstring(etree.tostring(other))), ["o", "{urn:x}m"])
        self.assertEqual(m.nsmap.get(None), "urn:x")


if __name__ == "__main__":
    unittest.main()
