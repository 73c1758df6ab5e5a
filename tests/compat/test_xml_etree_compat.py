# The standard library's own ElementTree suite against arbo.etree: every
# test in its own process; the failures must be exactly the listed ones,
# each for the differences the list gives.
import os
import subprocess
import sys
import unittest
from multiprocessing.pool import ThreadPool

import differences

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_stdlib_test.py")
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer")


def run(*args):
    """(exit status, output) of the runner in a process of its own."""
    p = subprocess.Popen([sys.executable, RUNNER] + list(args), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    out = p.communicate()[0]
    return p.returncode, out


def last_lines(out, n=12):
    return "\n".join(out.decode("utf-8", "replace").splitlines()[-n:])


class StandardLibrarySuite(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        try:
            import test.test_xml_etree  # noqa: F401
        except ImportError:
            raise unittest.SkipTest("this interpreter has no test/test_xml_etree.py")
        status, out = run("--list")
        if status != 0:
            raise AssertionError("cannot list the suite's tests:\n" + last_lines(out))
        cls.ids = out.decode("ascii").split()
        cls.reasons, cls.expected = differences.load()
        pool = ThreadPool(2)
        try:
            cls.results = dict(zip(cls.ids, pool.map(lambda t: run(t), cls.ids)))
            sole = [t for t, keys in cls.expected.items() if keys == differences.SOLE_EMPTY_ELEMENT]
            cls.spaced_results = dict(zip(sole, pool.map(lambda t: run("--spaced", t), sole)))
        finally:
            pool.close()

    def test_the_suite_is_found(self):
        self.assertGreater(len(self.ids), 50)
        self.assertIn("ElementTreeTest.test_qname", self.ids)

    def test_no_test_crashes(self):
        # A crash or a sanitizer report is a fault, listed test or not: the
        # runner itself exits with 0 or 1 only.
        crashed = ["%s (status %s)\n%s" % (t, status, last_lines(out, 30))
                   for t, (status, out) in sorted(self.results.items()) + sorted(self.spaced_results.items())
                   if status not in (0, 1) or any(mark in out for mark in SANITIZER_MARKS)]
        self.assertEqual(crashed, [], "\n\n".join(crashed))

    def test_every_unlisted_test_passes(self):
        failing = ["%s\n%s" % (t, last_lines(out)) for t, (status, out) in sorted(self.results.items())
                   if status != 0 and t not in self.expected]
        self.assertEqual(failing, [], "\n\n".join(failing))

    def test_every_listed_test_still_fails(self):
        # A listed test that passes has lost its difference: the list must say so.
        passing = [t for t in sorted(self.expected) if t in self.results and self.results[t][0] == 0]
        self.assertEqual(passing, [])

    def test_every_listed_test_exists(self):
        self.assertEqual(sorted(set(self.expected) - set(self.ids)), [])

    def test_empty_elements_are_the_only_difference_where_listed_so(self):
        # Catches a second difference hidden behind the first failing check.
        failing = ["%s\n%s" % (t, last_lines(out)) for t, (status, out) in sorted(self.spaced_results.items())
                   if status != 0]
        self.assertEqual(failing, [], "\n\n".join(failing))


class ReadmeSection(unittest.TestCase):

    def test_readme_section_is_made_from_the_list(self):
        self.assertEqual(differences.readme_current_section(), differences.readme_section(),
                         "run: python2.7 tests/compat/differences.py --readme")


if __name__ == "__main__":
    unittest.main()
