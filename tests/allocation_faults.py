"""Running an operation with each of its allocations failing in turn, for the
out-of-memory tests of every subsystem.

The tree module's private hook makes the Nth allocation fail: every one of
libxml2's, and in the debug and sanitizer builds every C++ allocation of
both modules (Python's own are not counted: 2.7 has no hook for them).  For
N = 1, 2, ... until the operation runs without reaching the Nth, each run
starts from a fresh fixture and must either raise MemoryError or give the
result of a run without failures; either way every tree of the fixture
must then serialise and read back, and once the fixture is dropped no block
that libxml2 allocated meanwhile may be left."""
import gc
import sys

from arbo import etree


def cxx_allocations_counted():
    return etree._allocation_faults_state()["cxx"]


def _live():
    gc.collect()
    state = etree._allocation_faults_state()
    return state["live_blocks"], state["live_bytes"]


def _normal(result):
    """What a result says: serialisations as canonical XML, since libxml2
    may write a character as a reference once its encoder lacks memory."""
    if isinstance(result, tuple):
        return tuple(_normal(r) for r in result)
    try:
        return etree.tostring(etree.fromstring(result), method="c14n")
    except Exception:
        return result


def _read_back(trees, n=None):
    for tree in trees:
        try:
            etree.fromstring(etree.tostring(tree))
        except Exception:
            raise AssertionError("allocation %s failing left a tree that does not read back: %r"
                                 % (n, sys.exc_info()[1]))


def run_failing_each_allocation(test, setup, operation, trees, failures=(MemoryError,), limit=20000):
    """Runs operation(fixture) once per failure point, fixture = setup().
    operation returns what it must give when it succeeds (compared with a run
    without failures); trees(fixture) gives the trees to read back after a
    failure; failures are the exceptions that may report one.  Returns the
    number of failure points covered."""
    # Runs without failures, first outside the hook, then inside it until
    # what lives as long as the process (a parser's dictionary, the few last
    # names a cache keeps with their dictionaries) stops growing.
    expected = operation(setup())

    def run_without_failure():
        fixture = setup()
        test.assertEqual(operation(fixture), expected)
        _read_back(trees(fixture))
        del fixture
        return _live()

    etree._allocation_faults_start()
    try:
        readings = []
        while len(readings) < 3 or len(set(readings[-3:])) > 1:
            test.assertLess(len(readings), 50, "the live blocks grow with every run: %r" % readings[-3:])
            readings.append(run_without_failure())
        before = readings[-1]
        for n in range(1, limit):
            fixture = setup()
            etree._fail_allocation(n)
            error = None
            try:
                result = operation(fixture)
            except failures:
                result = error = sys.exc_info()[1]
            except Exception:
                etree._fail_allocation(0)
                raise AssertionError("allocation %d failing raised %r" % (n, sys.exc_info()[1]))
            finally:
                state = etree._allocation_faults_state()
                etree._fail_allocation(0)
            if hasattr(sys, "exc_clear"):   # 2.7 keeps the last exception alive otherwise
                sys.exc_clear()
            if not state["failed"]:
                test.assertEqual(_normal(result), _normal(expected))
                return n - 1
            if error is None:
                test.assertEqual(_normal(result), _normal(expected),
                                 "allocation %d failing gave another result" % n)
            _read_back(trees(fixture), n)
            del fixture, result, error
            if hasattr(sys, "exc_clear"):   # 2.7 keeps the last exception alive otherwise
                sys.exc_clear()
            # Runs without failure again, until the caches keep what they
            # kept before, whatever the failed run left in them; what leaked
            # stays.
            for _ in range(len(readings)):
                after = run_without_failure()
                if after == before:
                    break
            test.assertEqual(after, before, "allocation %d failing left libxml2 blocks behind" % n)
        test.fail("still failing after %d allocations" % limit)
    finally:
        etree._allocation_faults_stop()
