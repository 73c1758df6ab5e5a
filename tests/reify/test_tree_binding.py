# Binding the tree module at import: a tree module whose types or C
# functions disagree with what arbo.reify was built against fails the
# import with a message that names the mismatch, and leaves no half-built
# module behind.  The stand-in tree modules are built for these tests only
# (fake_etree/): each loads the real one and spoils one thing.
import os
import unittest

from support import run_python

FAKE_ETREE_DIR = os.environ.get("ARBO_FAKE_ETREE_DIR")

FAILURES = [
    # variant, exception, message
    ("smaller_type", "ValueError", "arbo.etree._Element has the wrong size, try recompiling"),
    ("not_a_type", "TypeError", "arbo.etree._ElementTagMatcher is not a type object"),
    ("missing_function", "ImportError", "arbo.etree does not export expected C function textOf"),
    ("wrong_signature", "TypeError",
     "C function arbo.etree.hasChild has wrong signature (expected int (xmlNode *), got int (xmlNode *, int))"),
    ("no_capi", "ImportError", "arbo.etree does not export expected C function deepcopyNodeToDocument"),
]

# Imports twice: the second import must fail the same way, not hand out
# what the first one left.
IMPORT_TWICE = r"""
import sys
for attempt in range(2):
    try:
        import arbo.reify
        print("imported")
    except Exception as e:
        print("%s: %s" % (type(e).__name__, e))
    print("arbo.reify" in sys.modules)
"""

WORKS = r"""
import warnings
warnings.simplefilter("always")
with warnings.catch_warnings(record=True) as caught:
    import arbo.reify as reify
for w in caught:
    print("%s: %s" % (w.category.__name__, w.message))
print(type(reify.fromstring("<r><a>t</a></r>").a).__name__)
"""


def in_fake(variant, code):
    return run_python(code, [os.path.join(FAKE_ETREE_DIR, variant)])


@unittest.skipUnless(FAKE_ETREE_DIR, "the stand-in tree modules are built with the tests (ARBO_FAKE_ETREE_DIR)")
class MismatchedTreeModule(unittest.TestCase):

    def test_mismatch_fails_the_import_with_its_message(self):
        for variant, exception, message in FAILURES:
            status, out, err = in_fake(variant, IMPORT_TWICE)
            failure = "%s: %s" % (exception, message)
            self.assertEqual((status, out.splitlines()), (0, [failure, "False"] * 2), variant + err)

    def test_larger_type_only_warns(self):
        status, out, err = in_fake("larger_type", WORKS)
        self.assertEqual(out.splitlines(), [
            "RuntimeWarning: arbo.etree._Element size changed, may indicate binary incompatibility",
            "StringElement"], err)

    def test_larger_type_fails_when_warnings_are_errors(self):
        status, out, err = in_fake("larger_type", "import warnings\nwarnings.simplefilter('error')\n"
                                   + IMPORT_TWICE)
        self.assertEqual(out.splitlines()[:2], [
            "RuntimeWarning: arbo.etree._Element size changed, may indicate binary incompatibility",
            "False"], err)


if __name__ == "__main__":
    unittest.main()
