# The example program runs on the bundled catalogue and shows what it says
# it shows: values read and computed, values written back, a tree built
# with E that reads back with its types, and the annotated catalogue.
import os
import subprocess
import sys
import unittest

import arbo

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(arbo.__file__)))


def run_example(*arguments):
    env = dict(os.environ, PYTHONPATH=PYTHON_DIR)
    process = subprocess.Popen([sys.executable, os.path.join(PROJECT, "examples", "catalog.py")] + list(arguments),
                               cwd=PROJECT, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    return process.returncode, out, err


class Catalog(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.status, cls.out, cls.err = run_example()

    def test_runs_cleanly(self):
        self.assertEqual((self.status, self.err), (0, b""))

    def test_reads_and_computes(self):
        self.assertIn(b"catalogue updated 2026-12-01, 3 books", self.out)
        self.assertIn(b"stock value: 680.80 EUR", self.out)
        self.assertIn(u"\xc9lodie Martin".encode("utf-8"), self.out)

    def test_writes_back_and_builds(self):
        self.assertIn(b"after the sale: 14 books in stock, worth 602.40 EUR", self.out)
        self.assertIn(b"read back: 2 lines, total 78.4 (FloatElement), paid: False (BoolElement)", self.out)

    def test_prints_the_annotated_catalogue(self):
        catalogue = self.out.split(b"the catalogue, annotated:")[-1]
        self.assertIn(b'py:pytype="int">0</stock>', catalogue)
        self.assertIn(b'py:pytype="float">97.5</value>', catalogue)


if __name__ == "__main__":
    unittest.main()
