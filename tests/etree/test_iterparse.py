# iterparse: the events of xml.etree's iterparse, in its order, from a
# source read in pieces; elements complete at "end"; a loop that clears and
# deletes what it has seen keeps memory bounded, and whatever else the loop
# does to the tree (removing open elements, clearing the root, moving
# nodes) never frees a node the parser still writes into or hands out.
import gc
import io
import os
import shutil
import tempfile
import unittest

import xml.etree.cElementTree as cET

from arbo import etree

from support import GROWTH_LIMIT, heap_growth, heap_reader, scaled
from support import BytesIO, TextIO

DOCS = [
    b"<r/>",
    b"<r a='1'>t<b>u</b>v<c><d/></c>w</r>",
    b'<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="v">x<b xmlns:q="urn:q"/></p:a><b/></r>',
    b"<?xml version='1.0'?><!--c--><r><?p d?><a>" + b"x" * 70000 + b"</a></r>",
]


def records(n, width=1):
    return (b"<root>\n" + b"".join(b"  <rec id='%d'><price>%d.5</price><name>%s</name></rec>\n"
                                   % (i, i, b"n" * width) for i in range(n)) + b"</root>")


def summary(events):
    out = []
    for event, value in events:
        if event in ("start", "end"):
            value = value.tag
        elif event == "end-ns":
            value = None
        out.append((event, value))
    return out


class ReadsInPieces(object):
    """A file-like object that answers read(size) with at most size bytes
    and notes every call."""

    def __init__(self, data, piece=None):
        self.data, self.pos, self.calls, self.piece = data, 0, [], piece

    def read(self, *size):
        self.calls.append(size)
        n = size[0] if size else len(self.data)
        if self.piece:
            n = min(n, self.piece)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += len(chunk)
        return chunk


class EventsTest(unittest.TestCase):

    def test_events_as_xml_etree_gives_them(self):
        # Catches events missing, doubled or out of order, against the
        # standard library on the same document and event names.
        for data in DOCS:
            for events in (None, ("end",), ("start", "end"), ("start", "end", "start-ns", "end-ns")):
                want = summary(cET.iterparse(io.BytesIO(data), events))
                got = summary(etree.iterparse(io.BytesIO(data), events))
                self.assertEqual(got, want, (data[:60], events))

    def test_comment_and_pi_events(self):
        data = b"<!--before--><r><!--c--><?p d?><a/></r><?after x?>"
        got = [(ev, el.text if ev == "comment" else getattr(el, "target", el.tag))
               for ev, el in etree.iterparse(io.BytesIO(data), ("comment", "pi", "end"))]
        self.assertEqual(got, [("comment", "before"), ("comment", "c"), ("pi", "p"), ("end", "a"),
                               ("end", "r"), ("pi", "after")])

    def test_tag_filter(self):
        data = b'<r xmlns:p="urn:p"><a/><p:a/><b><a/></b><!--c--></r>'
        for tag, want in [("a", ["a", "a"]), ("{urn:p}a", ["{urn:p}a"]), (("a", "b"), ["a", "a", "b"]),
                          ("{urn:p}*", ["{urn:p}a"]), ("*", ["a", "{urn:p}a", "a", "b", "r"])]:
            got = [el.tag for _, el in etree.iterparse(io.BytesIO(data), tag=tag)]
            self.assertEqual(got, want, tag)
        got = [el.text for _, el in etree.iterparse(io.BytesIO(data), ("comment",), tag=etree.Comment)]
        self.assertEqual(got, ["c"])

    def test_elements_are_complete_at_end(self):
        # Catches "end" handed out before the element's content is in the
        # tree (the parse stopping in the middle of a piece).
        data = records(3000, width=30)
        for event, el in etree.iterparse(ReadsInPieces(data, piece=1000), tag="rec"):
            self.assertEqual((el[0].tag, el[0].text, el[1].text), ("price", "%s.5" % el.get("id"), "n" * 30))

    def test_root_once_read(self):
        it = etree.iterparse(io.BytesIO(b"<r><a/></r>"))
        self.assertIsNone(it.root)
        self.assertEqual([el.tag for _, el in it], ["a", "r"])
        self.assertEqual(it.root.tag, "r")
        self.assertEqual(len(it.root), 1)

    def test_parser_options(self):
        data = b"<r>\n  <!--c-->\n  <a/>\n</r>"
        it = etree.iterparse(io.BytesIO(data), ("comment", "end"), remove_comments=True, remove_blank_text=True)
        self.assertEqual([ev for ev, _ in it], ["end", "end"])
        self.assertEqual(etree.tostring(it.root), b"<r><a/></r>")
        it = etree.iterparse(io.BytesIO(data), parser=etree.XMLParser(remove_comments=True))
        list(it)
        self.assertNotIn(b"<!--", etree.tostring(it.root))

    def test_bad_arguments(self):
        for args, kw, error in [((io.BytesIO(b"<r/>"), ("end", "bogus")), {}, ValueError),
                                ((io.BytesIO(b"<r/>"),), {"parser": etree.XMLParser(), "recover": True},
                                 TypeError),
                                ((io.BytesIO(b"<r/>"),), {"no_such_option": 1}, TypeError),
                                ((1,), {}, TypeError),
                                ((), {}, TypeError)]:
            self.assertRaises(error, lambda: list(etree.iterparse(*args, **kw)))


class SourcesTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_reads_in_pieces_with_a_size(self):
        # Catches a source read whole (read() without size, or one call).
        data = records(5000)
        source = ReadsInPieces(data)
        self.assertEqual(sum(1 for _ in etree.iterparse(source, tag="rec")), 5000)
        self.assertGreater(len(source.calls), 2)
        self.assertTrue(all(len(c) == 1 and 0 < c[0] < len(data) for c in source.calls), source.calls[:3])

    def test_file_name_and_text(self):
        path = os.path.join(self.dir, "doc.xml")
        with open(path, "wb") as f:
            f.write(records(10))
        it = etree.iterparse(path, tag="rec")
        self.assertEqual(len(list(it)), 10)
        self.assertEqual(it.root.base, path)
        text = TextIO(u"<?xml version='1.0' encoding='latin-1'?><r>\u20ac</r>")
        self.assertEqual([el.text for _, el in etree.iterparse(text)], [u"\u20ac"])
        self.assertRaises(IOError, lambda: list(etree.iterparse(os.path.join(self.dir, "missing.xml"))))

    def test_read_errors_propagate_unchanged(self):
        failure = RuntimeError("disk on fire")

        class Failing(object):
            def __init__(self):
                self.calls = 0

            def read(self, size):
                self.calls += 1
                if self.calls > 1:
                    raise failure
                return b"<r><a/>"

        seen = []
        with self.assertRaises(RuntimeError) as cm:
            for event, el in etree.iterparse(Failing()):
                seen.append(el.tag)
        self.assertIs(cm.exception, failure)
        self.assertEqual(seen, ["a"])

    def test_read_must_give_strings(self):
        class Numbers(object):
            def read(self, size):
                return 42
        self.assertRaises(TypeError, lambda: list(etree.iterparse(Numbers())))

    def test_syntax_error_after_the_events_before_it(self):
        seen = []
        it = etree.iterparse(io.BytesIO(b"<r><a/><b/>\n<c></d></r>"), ("start", "end"))
        with self.assertRaises(etree.XMLSyntaxError) as cm:
            for event, el in it:
                seen.append((event, el.tag))
        self.assertEqual(seen, [("start", "r"), ("start", "a"), ("end", "a"), ("start", "b"), ("end", "b"),
                                ("start", "c")])
        self.assertEqual(cm.exception.lineno, 2)
        self.assertEqual(list(it), [])

    def test_reentrant_next_is_refused(self):
        class Sneaky(object):
            def __init__(self):
                self.it = None
                self.data = io.BytesIO(b"<r><a/></r>")

            def read(self, size):
                next(self.it)
                return self.data.read(size)

        source = Sneaky()
        source.it = etree.iterparse(source)
        self.assertRaises(ValueError, next, source.it)


class LoopChangesTreeTest(unittest.TestCase):
    """The loop body runs while the document is half built.  Each case
    would free or move a node that libxml2 still writes into, or that an
    event waiting in the queue still refers to, if the parse did not hold
    them; the sanitizer build catches such a use."""

    DATA = records(2000, width=20)

    def run_loop(self, body, events=("start", "end")):
        it = etree.iterparse(ReadsInPieces(self.DATA, piece=777), events)
        seen = 0
        for event, el in it:
            body(event, el)
            seen += 1
        gc.collect()
        return it, seen

    def test_clear_and_delete_preceding_siblings(self):
        total = []

        def body(event, el):
            if event == "end" and el.tag == "rec":
                total.append(float(el.find("price").text))
                el.clear()
                while el.getprevious() is not None:
                    del el.getparent()[0]

        it, _ = self.run_loop(body)
        self.assertEqual(sum(total), sum(i + 0.5 for i in range(2000)))
        self.assertEqual(len(it.root), 1)

    def test_clearing_the_root_at_every_event(self):
        # The root's open child and the records whose events wait are taken
        # out of the tree while the parse still needs them.
        ends = []
        roots = []

        def body(event, el):
            if not roots:
                roots.append(el)
            if event == "end" and el.tag == "rec":
                ends.append((el.get("id"), len(el)))
            roots[0].clear()

        self.run_loop(body)
        # Cleared while open, a record loses what it had; what comes later
        # is still parsed into it, and every record's end still comes.
        self.assertEqual([i for i, _ in ends], [str(i) for i in range(2000)])

    def test_removing_open_elements(self):
        kept = []

        def body(event, el):
            if event == "start" and el.tag == "rec":
                el.getparent().remove(el)
            elif event == "end" and el.tag == "rec" and int(el.get("id")) % 500 == 0:
                kept.append(el)

        self.run_loop(body)
        self.assertEqual([(e.getparent(), len(e), e[0].text) for e in kept],
                         [(None, 2, "%d.5" % i) for i in range(0, 2000, 500)])

    def test_open_elements_keep_their_namespaces(self):
        # Catches content parsed into an element that the loop removed, or
        # after the loop dropped a declaration not used yet, losing its
        # namespace (libxml2 then makes an empty one).
        cases = [
            (b'<r xmlns:p="urn:p" xmlns="urn:d"><a><p:b p:x="1"/><c/></a></r>',
             ("start", "{urn:d}a", lambda el: el.getparent().remove(el)),
             [("{urn:p}b", ["{urn:p}x"]), ("{urn:d}c", []), ("{urn:d}a", []), ("{urn:d}r", [])]),
            (b'<r xmlns:p="urn:p" xmlns="urn:d"><a/><p:b p:x="1"><c/></p:b></r>',
             ("end", "{urn:d}a", lambda el: etree.cleanup_namespaces(el.getparent())),
             [("{urn:d}a", []), ("{urn:d}c", []), ("{urn:p}b", ["{urn:p}x"]), ("{urn:d}r", [])]),
        ]
        for data, change, want in cases:
            tags = []
            for event, el in etree.iterparse(ReadsInPieces(data, piece=5), ("start", "end")):
                if (event, el.tag) == change[:2]:
                    change[2](el)
                if event == "end":
                    tags.append((el.tag, sorted(el.attrib)))
            self.assertEqual(tags, want, change[:2])

    def test_changing_text_that_is_being_parsed(self):
        data = b"<r>" + b"".join(b"<a>%s</a>%s" % (b"t" * 900, b"u" * 900) for _ in range(50)) + b"</r>"

        def body(event, el):
            el.text = "x"
            el.tail = None
            parent = el.getparent()
            if parent is not None:
                parent.text = "y"

        for event, el in etree.iterparse(ReadsInPieces(data, piece=333), ("start", "end")):
            body(event, el)

    def test_moving_finished_elements_out_but_not_open_ones(self):
        other = etree.Element("other")
        refused = []
        for event, el in etree.iterparse(ReadsInPieces(self.DATA, piece=500), ("start", "end")):
            if el.tag != "rec":
                continue
            if event == "start":
                try:
                    other.append(el)
                except ValueError:
                    refused.append(el.get("id"))
            else:
                other.append(el)
        self.assertEqual(len(refused), 2000)
        self.assertEqual(len(other), 2000)
        self.assertEqual(other[-1][0].text, "1999.5")
        self.assertEqual(etree.fromstring(etree.tostring(other))[5].get("id"), "5")

    def test_abandoned_half_way(self):
        # Catches holds never released when the loop stops early or fails.
        data = records(200)

        broken = data[:len(data) // 2] + b"</oops>"

        class Failing(object):
            def read(self, size):
                raise IOError("gone")

        def step():
            for event, el in etree.iterparse(io.BytesIO(data), ("start", "end")):
                if event == "end" and el.tag == "rec":
                    el.getparent().remove(el)
                    break
            for source in (io.BytesIO(broken), Failing()):
                try:
                    for event, el in etree.iterparse(source, ("start", "end", "start-ns")):
                        pass
                except (etree.XMLSyntaxError, IOError):
                    pass
        growth, reader = heap_growth(step, scaled(300, 60))
        self.assertLess(growth, GROWTH_LIMIT[reader])


class Generated(object):
    """read(size) over a document of n records made on the fly."""

    def __init__(self, n):
        self.n, self.i, self.buf = n, 0, b"<root>\n"

    def read(self, size):
        while len(self.buf) < size and self.i <= self.n:
            if self.i == self.n:
                self.buf += b"</root>"
            else:
                self.buf += b"".join(b"<rec><price>%d</price><name>%s</name></rec>\n" % (j, b"x" * 40)
                                     for j in range(self.i, min(self.n, self.i + 100)))
            self.i = min(self.n, self.i + 100) if self.i < self.n else self.n + 1
        out, self.buf = self.buf[:size], self.buf[size:]
        return out


class BoundedMemoryTest(unittest.TestCase):

    def test_memory_stays_bounded_while_clearing(self):
        # Catches what a cleared loop leaves behind per record (nodes kept
        # by the parser, holds never dropped, text coalescing buffers): the
        # heap after many more records must not have grown with them.
        name, read = heap_reader()
        n = scaled(60000, 15000)
        total = count = 0
        for event, el in etree.iterparse(Generated(n), tag="rec"):
            total += int(el[0].text)
            el.clear()
            while el.getprevious() is not None:
                del el.getparent()[0]
            count += 1
            if count == n // 4:
                gc.collect()
                early = read()
        gc.collect()
        late = read()
        self.assertEqual(total, n * (n - 1) // 2)
        self.assertLess(late - early, GROWTH_LIMIT[name], name)


if __name__ == "__main__":
    unittest.main()
