# parse() and ElementTree(file=...): a file object is read in pieces with
# read(size), never whole; what read() raises comes out unchanged; a file
# name is read without Python's file objects; the document's URL is the
# file's name.
import os
import shutil
import tempfile
import unittest

from arbo import etree
from support import BytesIO, TextIO, builtins

DATA = b"<r>" + b"".join(b"<a i='%d'>text %d</a>" % (i, i) for i in range(20000)) + b"</r>"


class Recording(object):
    """read(size) over bytes, noting each call's arguments."""

    def __init__(self, data, name=None):
        self.data, self.pos, self.calls = data, 0, []
        if name:
            self.name = name

    def read(self, *args):
        self.calls.append(args)
        n = args[0] if args else len(self.data) - self.pos
        chunk = self.data[self.pos:self.pos + n]
        self.pos += len(chunk)
        return chunk


class FileObjectTest(unittest.TestCase):

    def test_read_in_bounded_pieces(self):
        # Catches the whole file read into one string before parsing.
        for parse in (lambda f: etree.parse(f).getroot(), lambda f: etree.ElementTree(file=f).getroot()):
            source = Recording(DATA)
            root = parse(source)
            self.assertEqual(len(root), 20000)
            self.assertGreater(len(source.calls), 3)
            self.assertTrue(all(len(c) == 1 and c[0] <= 1 << 20 for c in source.calls), source.calls[:3])

    def test_read_errors_propagate_unchanged(self):
        failure = KeyError("from read")

        class Failing(object):
            calls = 0

            def read(self, size):
                self.calls += 1
                if self.calls == 2:
                    raise failure
                return b"<r>" + b"<a/>" * 100

        for parse in (etree.parse, lambda f: etree.ElementTree(file=f)):
            with self.assertRaises(KeyError) as cm:
                parse(Failing())
            self.assertIs(cm.exception, failure)

    def test_read_results(self):
        self.assertEqual(etree.parse(TextIO(u"<r>\u20ac</r>")).getroot().text, u"\u20ac")
        # Text from read() is parsed as text: its declaration no longer applies.
        text = u"<?xml version='1.0' encoding='latin-1'?><r>\u20ac</r>"
        self.assertEqual(etree.parse(TextIO(text)).getroot().text, u"\u20ac")

        # A UTF-32 byte order mark, which libxml2 alone takes for UTF-16's.
        for order in ("utf-32", "utf-32-be"):
            data = (b"\x00\x00\xfe\xff" if order.endswith("be") else b"") + u"<r>\u20ac</r>".encode(order)
            self.assertEqual(etree.parse(Recording(data)).getroot().text, u"\u20ac", order)
            self.assertEqual([e.text for _, e in etree.iterparse(Recording(data))], [u"\u20ac"], order)

        class Numbers(object):
            def read(self, size):
                return 1
        self.assertRaises(TypeError, etree.parse, Numbers())
        self.assertRaises(TypeError, etree.parse, object())
        self.assertRaises(etree.XMLSyntaxError, etree.parse, BytesIO(b""))

    def test_name_gives_the_url(self):
        tree = etree.parse(Recording(b"<r/>", name="/some/where.xml"))
        self.assertEqual(tree.getroot().base, "/some/where.xml")
        tree = etree.parse(Recording(b"<r/>", name="/some/where.xml"), base_url="http://x.org/d.xml")
        self.assertEqual(tree.getroot().base, "http://x.org/d.xml")

    def test_syntax_error_position(self):
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            etree.parse(Recording(DATA[:-4] + b"\n</x>", name="doc.xml"))
        self.assertEqual((cm.exception.lineno, cm.exception.filename), (2, "doc.xml"))


class FileNameTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, u"d\u00f6c.xml")
        with open(self.path, "wb") as f:
            f.write(DATA)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_read_without_python_files(self):
        # Catches a file name opened through Python and read whole.
        real_open = builtins.open

        def refuse(*args, **kw):
            raise AssertionError("opened through Python: %r" % (args,))
        builtins.open = refuse
        try:
            for name in (self.path, self.path.encode("utf-8")):
                self.assertEqual(len(etree.parse(name).getroot()), 20000)
                self.assertEqual(len(etree.ElementTree(file=name).getroot()), 20000)
        finally:
            builtins.open = real_open
        plain = os.path.join(self.dir, "plain.xml")
        os.rename(self.path, plain)
        self.assertEqual(etree.parse(plain).getroot().base, plain)

    def test_missing_file(self):
        missing = os.path.join(self.dir, "missing.xml")
        with self.assertRaises(IOError) as cm:
            etree.parse(missing)
        self.assertEqual(cm.exception.filename, missing)
        self.assertRaises(IOError, etree.parse, self.dir)   # a directory cannot be read


if __name__ == "__main__":
    unittest.main()
