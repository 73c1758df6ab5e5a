# _ElementTree.docinfo: the XML declaration, DOCTYPE and URL of a document,
# as parsed and as created.
import os
import tempfile
import unittest

from arbo import etree


def info(data, **kw):
    return etree.ElementTree(etree.fromstring(data, **kw)).docinfo


class DocInfo(unittest.TestCase):

    def test_declaration(self):
        cases = [
            (b"<r/>", ("1.0", "UTF-8", None)),
            (b"<?xml version='1.0'?><r/>", ("1.0", "UTF-8", None)),
            (b"<?xml version='1.0' encoding='iso-8859-1' standalone='yes'?><r/>", ("1.0", "iso-8859-1", True)),
            (b"<?xml version='1.0' standalone='no'?><r/>", ("1.0", "UTF-8", False)),
        ]
        for data, expected in cases:
            i = info(data)
            self.assertEqual((i.xml_version, i.encoding, i.standalone), expected, data)

    def test_doctype(self):
        cases = [
            (b"<r/>", (u"", None, None, None)),
            (b"<!DOCTYPE r><r/>", (u"<!DOCTYPE r>", "r", None, None)),
            (b'<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
             b'"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"><html/>',
             (u'<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
              u'"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">',
              "html", "-//W3C//DTD XHTML 1.0 Strict//EN", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd")),
            (b'<!DOCTYPE r SYSTEM "r.dtd" [<!ELEMENT r EMPTY>]><r/>', (u'<!DOCTYPE r SYSTEM "r.dtd">', "r", None,
                                                                       "r.dtd")),
        ]
        for data, expected in cases:
            i = info(data)
            self.assertEqual((i.doctype, i.root_name, i.public_id, i.system_url), expected, data)

    def test_url_from_file_and_base_url_and_writable(self):
        fd, name = tempfile.mkstemp(suffix=".xml")
        try:
            os.write(fd, b"<r/>")
            os.close(fd)
            self.assertEqual(etree.parse(name).docinfo.URL, name)
        finally:
            os.remove(name)
        i = info(b"<r/>", base_url="http://example.org/doc.xml")
        self.assertEqual(i.URL, "http://example.org/doc.xml")
        i.URL = u"file:///other.xml"
        self.assertEqual(i.URL, "file:///other.xml")
        i.URL = None
        self.assertIsNone(i.URL)
        self.assertRaises(AttributeError, setattr, i, "encoding", "x")

    def test_created_documents_and_liveness(self):
        root = etree.Element("new")
        i = root.getroottree().docinfo
        self.assertEqual((i.doctype, i.root_name, i.URL, i.standalone), (u"", None, None, None))
        del root
        self.assertEqual(i.encoding, "UTF-8")   # the info keeps its document
        self.assertRaises(AssertionError, getattr, etree.ElementTree(), "docinfo")


if __name__ == "__main__":
    unittest.main()
