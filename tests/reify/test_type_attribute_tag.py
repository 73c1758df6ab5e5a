# The Python-type attribute's name: one setting for the whole module that
# the lookup and PYTYPE_ATTRIBUTE follow, changed only by a valid tag.
import gc
import unittest

from arbo import etree
import arbo.reify as reify
from arbo.reify import ReifiedElement, StringElement

from support import PYTYPE_NS

DEFAULT = "{%s}pytype" % PYTYPE_NS

# A leaf annotated as TREE under the default name and under {urn:x}t.
DOC = ('<r xmlns:py="%s" xmlns:x="urn:x"><default py:pytype="TREE"/><other x:t="TREE"/>'
       '<plain t="TREE"/></r>' % PYTYPE_NS)


def structural_leaves():
    """The labels of the leaves that the lookup now makes structural."""
    return [e.tag for e in reify.fromstring(DOC).iterchildren() if type(e) is ReifiedElement]


class TypeAttributeTag(unittest.TestCase):

    def tearDown(self):
        reify.set_pytype_attribute_tag()

    def test_default(self):
        self.assertEqual(reify.PYTYPE_ATTRIBUTE, DEFAULT)
        self.assertEqual(structural_leaves(), ["default"])

    def test_new_tag_is_what_the_lookup_reads(self):
        for call in (lambda: reify.set_pytype_attribute_tag("{urn:x}t"),
                     lambda: reify.set_pytype_attribute_tag(attribute_tag=u"{urn:x}t")):
            call()
            self.assertEqual(reify.PYTYPE_ATTRIBUTE, "{urn:x}t")
            self.assertEqual(structural_leaves(), ["other"])
            reify.set_pytype_attribute_tag()
            self.assertEqual(reify.PYTYPE_ATTRIBUTE, DEFAULT)
            self.assertEqual(structural_leaves(), ["default"])

    def test_none_resets_the_default(self):
        reify.set_pytype_attribute_tag("{urn:x}t")
        reify.set_pytype_attribute_tag(None)
        self.assertEqual((reify.PYTYPE_ATTRIBUTE, structural_leaves()), (DEFAULT, ["default"]))

    def test_existing_proxies_keep_their_class(self):
        root = reify.fromstring(DOC)
        default = root.default
        reify.set_pytype_attribute_tag("{urn:x}t")
        self.assertIs(type(default), ReifiedElement)
        del default
        gc.collect()
        self.assertIs(type(root.default), StringElement)

    def test_non_ascii_name(self):
        reify.set_pytype_attribute_tag(u"{urn:x}t\xe9")
        self.assertEqual(reify.PYTYPE_ATTRIBUTE, u"{urn:x}t\xe9")
        root = reify.fromstring(u'<r xmlns:x="urn:x"><a x:t\xe9="TREE"/><b x:t="TREE"/></r>'.encode("utf-8"))
        self.assertEqual([type(e) for e in root.iterchildren()], [ReifiedElement, StringElement])

    def test_bad_tags_change_nothing(self):
        reify.set_pytype_attribute_tag("{urn:x}t")
        for tag, exception, message in [
                ("mytype", AttributeError, "'NoneType' object has no attribute 'decode'"),
                ("{}mytype", AttributeError, "'NoneType' object has no attribute 'decode'"),
                ("{urn:y", ValueError, None),
                (5, TypeError, None)]:
            with self.assertRaises(exception) as caught:
                reify.set_pytype_attribute_tag(tag)
            if message:
                self.assertEqual(str(caught.exception), message)
            self.assertEqual(reify.PYTYPE_ATTRIBUTE, "{urn:x}t", tag)
            self.assertEqual(structural_leaves(), ["other"], tag)

    def test_argument_errors(self):
        with self.assertRaises(TypeError) as caught:
            reify.set_pytype_attribute_tag("{a}b", "{c}d")
        self.assertEqual(str(caught.exception),
                         "set_pytype_attribute_tag() takes at most 1 positional argument (2 given)")
        self.assertRaises(TypeError, reify.set_pytype_attribute_tag, tag="{a}b")


if __name__ == "__main__":
    unittest.main()
