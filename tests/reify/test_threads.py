# Threads over the same trees: while Python code runs in the middle of an
# operation (a type check, an _init(), a lookup's fallback replaced) another
# thread runs too, and may reach the same nodes.  Each case runs in a fresh
# interpreter under a deadline, so that a crash or a hang is a failure of
# its own case, and module-wide settings (registered types, the check
# interval) stay there.
import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from support import PYTHON_DIR, scaled

# Every case switches threads at nearly every bytecode.
PROLOGUE = """from __future__ import print_function
import sys, threading, time
from arbo import etree, reify
if hasattr(sys, "setswitchinterval"):   # 3.x counts seconds, 2.7 bytecodes
    sys.setswitchinterval(1e-6)
else:
    sys.setcheckinterval(1)

def run_threads(*targets):
    errors = []
    def guarded(target):
        try:
            target()
        except BaseException as e:
            errors.append(repr(e))
    threads = [threading.Thread(target=guarded, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors

def reject_unless(prefix):
    def check(text):
        time.sleep(0)   # lets the other threads run
        if not text.startswith(prefix):
            raise ValueError(text)
    return check
"""

DEADLINE = scaled(30, 60)


def run_case(code, **values):
    """Runs PROLOGUE and code (with values put in) in a fresh interpreter;
    returns (status, stdout, stderr); status None if it missed the deadline."""
    source = PROLOGUE + textwrap.dedent(code) % values
    env = dict(os.environ)
    env["PYTHONPATH"] = PYTHON_DIR
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([sys.executable, "-c", source], env=env, stdout=out, stderr=err)
        deadline = time.time() + DEADLINE
        while process.poll() is None and time.time() < deadline:
            time.sleep(0.02)
        if process.poll() is None:
            process.kill()
            process.wait()
            status = None
        else:
            status = process.returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


class CaseTestCase(unittest.TestCase):
    def assertRunsClean(self, code, expected_output="", **values):
        status, out, err = run_case(code, **values)
        self.assertEqual(status, 0, "exit status %r\n%s" % (status, err[-3000:]))
        self.assertEqual(out, expected_output)


ROUNDS = scaled(300, 100)


class PinsAcrossThreadsTest(CaseTestCase):
    # A node being made a proxy of is pinned by the frame that makes it; a
    # second thread pinning the same node must not count on a frame that
    # returns before its own.

    def test_type_check_runs_while_another_thread_reads_the_same_leaves(self):
        self.assertRunsClean("""
            reify.PyType('atsign', reject_unless('@@'), reify.StringElement).register(before=['int'])
            root = reify.fromstring('<r>' + '<a>1</a>' * 50 + '</r>')
            def read():
                for i in range(%(rounds)d):
                    assert [x.text for x in root.iterchildren()] == ['1'] * 50
            run_threads(read, read, read)
            """, rounds=ROUNDS)

    def test_findall_pins_its_results_while_init_runs_in_other_threads(self):
        # findall pins every result until all proxies are made; each _init()
        # is Python code, so the threads' pins of one node interleave.
        self.assertRunsClean("""
            class Slow(reify.StringElement):
                def _init(self):
                    time.sleep(0)
            reify.PyType('slow', reject_unless('s'), Slow).register(before=['int'])
            root = reify.fromstring('<r>' + '<a>s</a><b>s</b>' * 20 + '</r>')
            def find():
                for i in range(%(rounds)d):
                    found = root.findall('a') + root.findall('*')
                    assert len(found) == 60 and all(type(e) is Slow for e in found)
            run_threads(find, find)
            """, rounds=ROUNDS // 3)

    def test_annotating_a_tree_while_one_of_its_nodes_is_being_looked_up(self):
        # The node's proxy field holds the lookup's pin record meanwhile.
        self.assertRunsClean("""
            root = reify.fromstring('<r><a>1</a><b>@x</b></r>')
            busy = []
            def check(text):
                if text.startswith('@') and not busy:
                    busy.append(1)
                    reify.annotate(root)
                    busy.pop()
                raise ValueError(text)
            reify.PyType('atsign', check, reify.StringElement).register(before=['int'])
            print(root.b, etree.tostring(root))
            """, '@x <r><a xmlns:py="http://arbo.invalid/ns/pytype" py:pytype="int">1</a>'
                 '<b xmlns:py="http://arbo.invalid/ns/pytype" py:pytype="str">@x</b></r>\n')


class FallbackReplacedDuringLookupTest(CaseTestCase):
    # A FallbackElementClassLookup's fallback may be replaced by Python code
    # that the fallback itself runs; the one running stays alive until it
    # returns.

    SETUP = textwrap.dedent("""
        lookup = etree.FallbackElementClassLookup(reify.ReifyElementClassLookup())
        parser = reify.makeparser()
        parser.set_element_class_lookup(lookup)
        """)

    def test_replaced_by_a_type_check_in_the_same_thread(self):
        self.assertRunsClean(self.SETUP + textwrap.dedent("""
            def check(text):
                lookup.set_fallback(reify.ReifyElementClassLookup())
                raise ValueError(text)
            reify.PyType('swap', check, reify.StringElement).register(before=['int'])
            root = reify.fromstring('<r><a>x</a><a>y</a></r>', parser)
            print([type(a).__name__ for a in root.iterchildren()])
            """), "['StringElement', 'StringElement']\n")

    def test_replaced_by_another_thread(self):
        self.assertRunsClean(self.SETUP + textwrap.dedent("""
            reify.PyType('atsign', reject_unless('@@'), reify.StringElement).register(before=['int'])
            stop = []
            def swap():
                while not stop:
                    lookup.set_fallback(reify.ReifyElementClassLookup())
            def parse():
                try:
                    for i in range(%(rounds)d):
                        root = reify.fromstring('<r><a>1</a><a>x</a></r>', parser)
                        assert [type(a).__name__ for a in root.iterchildren()] == ['IntElement', 'StringElement']
                finally:
                    stop.append(1)
            run_threads(swap, parse)
            """), rounds=ROUNDS)


class WritesIndependentOfEarlierWritesTest(CaseTestCase):
    # What a value write gives depends on the tree and the value alone, not
    # on which writes ran before, in this thread or another.

    WRITES = [
        # (document, the write)
        ('<r xmlns:py="urn:other"><s/></r>', "root.s.a = 'z'"),
        ('<r xmlns:py="http://arbo.invalid/ns/pytype"><s/></r>', "root.s.a = 'z'"),
        ('<r><s><a>x</a></s></r>', "root.s.a = 5"),
        ('<r xmlns:py="urn:other"><s/></r>', "root.s.a = ['x', 2]"),
    ]

    def test_same_write_same_output_after_other_writes(self):
        for document, write in self.WRITES:
            outputs = []
            for before in ["pass",
                           "reify.fromstring('<r><a>x</a></r>').b = 'y'",
                           "run_threads(lambda: setattr(reify.fromstring('<r/>'), 'b', 'y'))"]:
                status, out, err = run_case("""
                    %(before)s
                    root = reify.fromstring(%(document)r)
                    %(write)s
                    print(etree.tostring(root))
                    """, before=before, document=document, write=write)
                self.assertEqual(status, 0, err[-3000:])
                outputs.append(out)
            self.assertEqual(len(set(outputs)), 1, (document, write, outputs))

    def test_same_leaf_made_after_its_class_is_renamed(self):
        outputs = set()
        for before in ["pass", "E.x(Kind()); reify.DataElement(Kind())"]:
            status, out, err = run_case("""
                from arbo.reify import E
                class Kind(object):
                    def __unicode__(self):
                        return u"v"
                reify.PyType("Renamed", None, reify.StringElement).register()
                %(before)s
                Kind.__name__ = "Renamed"
                print(etree.tostring(E.x(Kind())), etree.tostring(reify.DataElement(Kind())))
                """, before=before)
            self.assertEqual(status, 0, err[-3000:])
            outputs.add(out)
        self.assertEqual(len(outputs), 1, outputs)
        self.assertEqual(outputs.pop().count('py:pytype="Renamed"'), 2)


if __name__ == "__main__":
    unittest.main()
