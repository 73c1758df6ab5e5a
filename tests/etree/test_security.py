# Safe parsing by default: no external entity, external DTD or network
# resource is read unless the parser asks for it, and entity expansion
# stays bounded (huge_tree lifts libxml2's other limits, not that one).
import multiprocessing
import os
import shutil
import tempfile
import unittest

from arbo import etree

from support import Listener

SECRET = "TOP-SECRET-CONTENT"


def _feed(path, content, opened):
    with open(path, "w") as f:
        opened.set()
        f.write(content)


class WatchedFile(object):
    """A named pipe that notices being opened: a writer process blocks in
    open() until some reader opens the pipe, then hands it the content.
    A parse that reads the file therefore gets the content and does not
    hang; a parse that never opens it leaves the writer waiting.  The
    writer is a process, not a thread, since a parse holds the
    interpreter lock while it reads."""

    def __init__(self, directory, name, content):
        self.path = os.path.join(directory, name)
        os.mkfifo(self.path)
        self.opened = multiprocessing.Event()
        self.process = multiprocessing.Process(target=_feed, args=(self.path, content, self.opened))
        self.process.daemon = True
        self.process.start()

    def was_opened(self):
        return self.opened.wait(0.1) or self.opened.is_set()

    def close(self):
        if not self.opened.is_set():
            # Open the reading end ourselves to let the writer finish.
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.opened.wait(2)
            os.close(fd)
        self.process.join(2)
        if self.process.is_alive():
            self.process.terminate()


class LocalResourcesTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.watched = []

    def tearDown(self):
        for w in self.watched:
            w.close()
        shutil.rmtree(self.dir)

    def watch(self, name, content):
        w = WatchedFile(self.dir, name, content)
        self.watched.append(w)
        return w

    def plain_file(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(content)
        return path

    def documents(self, entity_path, dtd_path):
        return [
            ("external entity", '<!DOCTYPE r [<!ENTITY e SYSTEM "file://%s">]><r>&e;</r>' % entity_path),
            ("external DTD", '<!DOCTYPE r SYSTEM "file://%s"><r>&f;</r>' % dtd_path),
            ("parameter entity", '<!DOCTYPE r [<!ENTITY %% p SYSTEM "file://%s"> %%p;]><r>&f;</r>' % dtd_path),
        ]

    def test_default_parser_reads_no_local_file(self):
        # Catches a default parser that opens the files an entity or a
        # DOCTYPE names, which lets a document read any file it likes.
        for options in ({}, {"load_dtd": False, "resolve_entities": False},
                        {"no_network": False}, {"huge_tree": True}):
            for name, doc in self.documents("ENTITY", "DTD"):
                entity = self.watch("entity-%d" % len(self.watched), SECRET)
                dtd = self.watch("dtd-%d" % len(self.watched), '<!ENTITY f "%s">' % SECRET)
                doc = doc.replace("ENTITY", entity.path, 1).replace("file://DTD", "file://" + dtd.path)
                try:
                    root = etree.fromstring(doc, etree.XMLParser(**options))
                    text = etree.tostring(root) + b"".join(t.encode("utf-8") for t in root.itertext())
                except etree.XMLSyntaxError:
                    text = b""
                self.assertNotIn(SECRET.encode("ascii"), text, "%s with %r" % (name, options))
                self.assertFalse(entity.was_opened(), "%s with %r read the entity" % (name, options))
                self.assertFalse(dtd.was_opened(), "%s with %r read the DTD" % (name, options))

    def test_files_are_read_when_asked_for(self):
        # Catches the guard refusing loads that the caller asked for.
        entity = self.plain_file("entity.txt", SECRET)
        dtd = self.plain_file("defs.dtd", '<!ENTITY f "%s">' % SECRET)
        parser = etree.XMLParser(resolve_entities=True, load_dtd=True)
        for name, doc in self.documents(entity, dtd):
            root = etree.fromstring(doc, parser)
            self.assertEqual(root.text, SECRET, name)
        # The watcher sees such a read.
        watched = self.watch("watched", SECRET)
        root = etree.fromstring(self.documents(watched.path, dtd)[0][1], parser)
        self.assertEqual(root.text, SECRET)
        self.assertTrue(watched.was_opened())

    def test_relative_dtd_of_a_parsed_file(self):
        # Catches a file parse whose base directory makes relative system
        # identifiers loadable by default.
        self.plain_file("defs.dtd", '<!ENTITY f "%s">' % SECRET)
        path = self.plain_file("doc.xml", '<!DOCTYPE r SYSTEM "defs.dtd"><r>&f;</r>')
        root = etree.parse(path).getroot()
        self.assertNotIn(SECRET.encode("ascii"), etree.tostring(root))
        root = etree.parse(path, etree.XMLParser(load_dtd=True, resolve_entities=True)).getroot()
        self.assertEqual(root.text, SECRET)


class NetworkTest(unittest.TestCase):

    def parse_with(self, options):
        with Listener() as listener:
            doc = ('<!DOCTYPE r SYSTEM "%s" [<!ENTITY e SYSTEM "%s">]><r>&net;&e;</r>'
                   % (listener.url("x.dtd"), listener.url("e.xml")))
            try:
                root = etree.fromstring(doc, etree.XMLParser(**options))
                text = etree.tostring(root)
            except etree.XMLSyntaxError:
                text = b""
            return text, listener.hits()

    def test_no_connection_unless_network_is_allowed(self):
        # Catches a parser that fetches a DTD or entity over the network
        # when no_network is left on (the default).
        for options in ({}, {"load_dtd": True}, {"resolve_entities": True},
                        {"load_dtd": True, "resolve_entities": True},
                        {"load_dtd": True, "resolve_entities": True, "huge_tree": True}):
            text, hits = self.parse_with(options)
            self.assertEqual(hits, 0, "%r made %d connections" % (options, hits))
            self.assertNotIn(b"FROM-NETWORK", text)

    def test_network_is_used_when_allowed(self):
        # Shows that the listener would see a fetch.
        text, hits = self.parse_with({"load_dtd": True, "resolve_entities": True, "no_network": False})
        self.assertGreater(hits, 0)
        self.assertIn(b"FROM-NETWORK", text)


def laughs(levels):
    """An entity that expands to 10**levels copies of ten characters."""
    decls = ['<!ENTITY l0 "0123456789">']
    for i in range(1, levels + 1):
        decls.append('<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10))
    return "<!DOCTYPE r [%s]><r>&l%d;</r>" % ("".join(decls), levels)


class ExpansionTest(unittest.TestCase):

    def test_exponential_expansion_is_refused(self):
        # Catches libxml2's amplification limits lifted (or bypassed) in a
        # parser that did not ask for huge trees.
        for options in ({}, {"resolve_entities": True}, {"load_dtd": True, "resolve_entities": True}):
            self.assertRaises(etree.XMLSyntaxError, etree.fromstring, laughs(9),
                              etree.XMLParser(**options))

    def test_quadratic_expansion_is_refused_when_resolving(self):
        doc = '<!DOCTYPE r [<!ENTITY a "%s">]><r>%s</r>' % ("x" * 10000, "&a;" * 10000)
        for options in ({}, {"resolve_entities": "internal"}, {"resolve_entities": True}):
            self.assertRaises(etree.XMLSyntaxError, etree.fromstring, doc, etree.XMLParser(**options))
        # Unresolved, the references stay references and nothing expands.
        root = etree.fromstring(doc, etree.XMLParser(resolve_entities=False))
        self.assertEqual(len(root), 10000)
        self.assertIsNone(root.text)

    def test_huge_tree_lifts_the_limit(self):
        # Catches huge_tree not reaching libxml2 (a moderate expansion,
        # 10 MB, still refused).
        root = etree.fromstring(laughs(6), etree.XMLParser(huge_tree=True, resolve_entities=True))
        self.assertEqual(len(root.text), 10 ** 7)


if __name__ == "__main__":
    unittest.main()
