"""Parsing and serialising without the interpreter lock: that they let it
go (another thread runs meanwhile), that a parse which calls Python code
still works, and that trees changed by one thread while others write them
never crash and always read back as some state of the tree."""
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

from arbo import etree
from support import scaled
from writers import while_writing
from support import SWITCH_OFTEN, SWITCH_RARELY, BytesIO, get_switch_interval, set_switch_interval, text_type

BIG = b"<r>" + b"".join(b'<a n="%d">text %d &amp; more</a>' % (i, i) for i in range(40000)) + b"</r>"


class Ticker(object):
    """A thread that counts while it holds the interpreter lock, and gives
    the lock up only between counts: with the switch interval raised, the
    main thread lets it count only when the lock is let go of elsewhere."""

    def __enter__(self):
        self.count = 0
        self.stop = False
        self.interval = get_switch_interval()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        while not self.count:
            time.sleep(0.001)
        set_switch_interval(SWITCH_RARELY)
        return self

    def run(self):
        while not self.stop:
            self.count += 1
            time.sleep(0)

    def __exit__(self, *exc):
        set_switch_interval(self.interval)
        self.stop = True
        self.thread.join()

    def ran_during(self, operation):
        """Whether the ticker counted while operation ran, in one of a few tries."""
        for _ in range(20):
            before = self.count
            operation()
            if self.count != before:
                return True
        return False


class LetsGoOfTheLockTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp()
        cls.path = os.path.join(cls.directory, "big.xml")
        with open(cls.path, "wb") as f:
            f.write(BIG)
        cls.root = etree.fromstring(BIG)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def test_operations_let_other_threads_run(self):
        tree = etree.ElementTree(self.root)
        cases = [
            ("fromstring", lambda: etree.fromstring(BIG)),
            ("fromstring(text_type)", lambda: etree.fromstring(BIG.decode("ascii"))),
            ("parse(file name)", lambda: etree.parse(self.path)),
            ("parse(file object)", lambda: etree.parse(BytesIO(BIG))),
            ("tostring", lambda: etree.tostring(self.root)),
            ("tostring(UTF-8)", lambda: etree.tostring(self.root, encoding="UTF-8")),
            ("tostring(text_type)", lambda: etree.tostring(self.root, encoding=text_type)),
            ("tostring(tree)", lambda: etree.tostring(tree)),
            ("tostringlist", lambda: etree.tostringlist(self.root)),
            ("write", lambda: tree.write(BytesIO())),
            ("c14n", lambda: etree.tostring(self.root, method="c14n")),
            ("write_c14n", lambda: tree.write_c14n(BytesIO())),
        ]
        with Ticker() as ticker:
            for name, operation in cases:
                self.assertTrue(ticker.ran_during(operation), name)

    def test_output_unchanged_by_the_ticker(self):
        with Ticker():
            self.assertEqual(etree.tostring(etree.fromstring(BIG)), BIG)
            self.assertEqual(etree.tostring(etree.parse(BytesIO(BIG))), BIG)

    def test_parses_that_call_python_code_still_work_beside_a_thread(self):
        events = []

        class Target(object):
            def start(self, tag, attrib):
                events.append(tag)

            def close(self):
                return len(events)

        with Ticker():
            self.assertEqual(etree.fromstring(b"<r><a/><b/></r>", etree.XMLParser(target=Target())), 3)
            self.assertEqual([e.tag for _, e in etree.iterparse(BytesIO(b"<r><a/></r>"))], ["a", "r"])

            class Reader(object):
                def __init__(self):
                    self.pieces = [b"<r>", b"<a>x</a>" * 10000, b"</r>"]

                def read(self, size):
                    return self.pieces.pop(0) if self.pieces else b""

            self.assertEqual(len(etree.parse(Reader()).getroot()), 10000)


class SharedParserTest(unittest.TestCase):

    def test_one_parser_in_several_threads_with_its_entity_table_changing(self):
        # Each parse reads the table of XMLParser.entity while other threads
        # read the dict anew for their own parses.
        parser = etree.XMLParser()
        parser.entity["e"] = u"v0"
        doc = b'<!DOCTYPE r SYSTEM "none.dtd"><r>' + b"<a>&e;</a>" * 2000 + b"</r>"
        values = set([u"v0"])
        failures = []

        def parse():
            try:
                for _ in range(scaled(30, 10)):
                    root = etree.fromstring(doc, parser)
                    texts = set(a.text for a in root)
                    if len(texts) != 1 or not texts <= values:
                        failures.append(texts)
            except Exception as e:
                failures.append(e)

        threads = [threading.Thread(target=parse) for _ in range(3)]
        for t in threads:
            t.start()
        for i in range(scaled(200, 50)):
            value = u"v%d" % (i % 7)
            values.add(value)
            parser.entity["e"] = value
            time.sleep(0.0005)
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


def mutations(root, other):
    """The steps a changing thread takes, each one statement: every state
    between two steps is one a writer may see."""
    a, b = root[0], root[1]
    steps = [
        lambda: setattr(a, "text", "new text"),
        lambda: a.set("k", "v"),
        lambda: a.set("{urn:x}k", "namespaced"),
        lambda: etree.SubElement(b, "c"),
        lambda: b[0].set("n", "1"),
        lambda: setattr(b, "tag", "renamed"),
        lambda: setattr(b[0], "tail", "tail text"),
        lambda: other.append(b[0]),          # into another document
        lambda: b.append(other[-1]),         # and back
        lambda: b.remove(b[0]),
        lambda: setattr(b, "tag", "b"),
        lambda: a.attrib.pop("k"),
        lambda: etree.strip_attributes(root, "{urn:x}k"),
        lambda: root.__setitem__(slice(2, None), root[:1:-1]),   # the fillers reversed, in one call
        lambda: etree.strip_attributes(root, "k"),
        lambda: etree.cleanup_namespaces(root),
        lambda: setattr(a, "text", None),
        lambda: root.insert(0, etree.Element("first")),
        lambda: root.remove(root[0]),
        lambda: a.clear(),
        lambda: root.__setitem__(slice(1, 2), [etree.Element("b")]),
    ]
    return steps


def fresh_trees():
    root = etree.fromstring(b'<r xmlns:x="urn:x"><a>text</a><b/>' + b'<p k="1">filler</p>' * 1000 + b"</r>")
    other = etree.fromstring(b"<o/>")
    return root, other


class ChangedWhileWrittenTest(unittest.TestCase):

    def states(self):
        """Every serialisation the steps pass through, replayed in one thread."""
        root, other = fresh_trees()
        seen = set([etree.tostring(root)])
        for step in mutations(root, other):
            step()
            seen.add(etree.tostring(root))
        return seen

    def test_writers_see_only_states_of_the_tree(self):
        expected = self.states()
        trees = [fresh_trees()]
        bad = []

        def write():
            root = trees[-1][0]
            for out in (etree.tostring(root), etree.tostring(root, method="c14n"),
                        etree.tostring(root.getroottree())):
                if etree.fromstring(out).tag != "r":   # well-formed, and whole
                    bad.append(out)
            text = etree.tostring(root)
            if text not in expected:
                bad.append(text)

        def change():
            for _ in range(scaled(300, 60)):
                trees.append(fresh_trees())
                for step in mutations(*trees[-1]):
                    step()

        written = while_writing(write, change)
        self.assertEqual(bad, [])
        self.assertGreater(written, 20)   # the writers ran among the changes

    def test_changes_of_many_nodes_in_one_call_are_seen_whole(self):
        # Reversing the children moves each one: a writer that went on
        # meanwhile would write some in one order and some in the other.
        root = etree.fromstring(b"<r>" + b"".join(b"<p>%d</p>" % i for i in range(1000)) + b"</r>")
        orders = [list(root)[::-1], list(root)]
        forwards = etree.tostring(root)
        root[:] = orders[0]
        expected = set([forwards, etree.tostring(root)])
        outputs = []
        enough = scaled(1000, 200)

        def change():
            # Until the writers have written enough, within a bound in time.
            deadline = time.time() + 30   # ends as soon as there are enough
            i = 0
            while len(outputs) < enough and time.time() < deadline:
                root[:] = orders[i % 2]
                i += 1
                time.sleep(0)   # the writers get the lock between changes

        while_writing(lambda: outputs.append(etree.tostring(root)), change)
        self.assertGreaterEqual(len(outputs), enough)
        self.assertEqual([out for out in outputs if out not in expected], [])


class SeenAloneWhileWrittenTest(unittest.TestCase):
    """XPath and validation see a detached tree as a document of its own,
    relinking its top for the time; they wait for the threads writing the
    document first, and another thread may put the tree back meanwhile."""

    RELAXNG = etree.RelaxNG(etree.fromstring(
        b'<element name="d" xmlns="http://relaxng.org/ns/structure/1.0"><element name="e"><empty/></element>'
        b'</element>'))

    def test_a_tree_moved_during_the_wait_keeps_its_place(self):
        for name, see in [("xpath", lambda d: d.xpath("count(//*)")), ("relaxng", self.RELAXNG.validate)]:
            root = etree.fromstring(b"<r>" + b"<a>x</a>" * 20000 + b"</r>")
            d = etree.SubElement(root, "d")
            etree.SubElement(d, "e")
            root.remove(d)   # detached, in root's document
            stop, errors = [], []

            def write():
                while not stop:
                    etree.tostring(root)
                    time.sleep(0.0002)   # the others get the lock between writes

            def look():
                while not stop:
                    see(d)

            def move():
                try:
                    while not stop:
                        root.append(d)
                        root.remove(d)
                except ValueError as e:   # d's parent was lost
                    errors.append(e)

            interval = get_switch_interval()
            set_switch_interval(SWITCH_OFTEN)
            threads = [threading.Thread(target=f) for f in (write, look, move)]
            try:
                for t in threads:
                    t.start()
                time.sleep(scaled(2.0, 4.0))
            finally:
                stop.append(True)
                for t in threads:
                    t.join()
                set_switch_interval(interval)
            self.assertEqual(errors, [], name)
            self.assertEqual([c for c in root if c.getparent() is not root], [], name)
            self.assertEqual(len(list(root)), 20000, name)

if __name__ == "__main__":
    unittest.main()
