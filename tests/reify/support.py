# Helpers shared by arbo.reify's tests: the namespaces, fresh interpreters
# for import tests, and heap readings for the memory tests.
import gc
import os
import subprocess
import sys

# The heap readings are shared with the other subsystems' tests.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import heap  # noqa: E402
from py2or3 import (PY3, SWITCH_OFTEN, SWITCH_RARELY, BytesIO, TextIO, builtins, classic_div, copyreg, cPickle,  # noqa: E402,F401,E501
                    get_switch_interval, integer_types, long_type, set_switch_interval, string_types,
                    text_type, unichr)

import arbo

PYTYPE_NS = "http://arbo.invalid/ns/pytype"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
XSD_NS = "http://www.w3.org/2001/XMLSchema"
NSDECLS = 'xmlns:py="%s" xmlns:xsi="%s" xmlns:xsd="%s"' % (PYTYPE_NS, XSI_NS, XSD_NS)

SANITIZED = bool(os.environ.get("ARBO_SANITIZED"))

# The directory that holds the built package arbo.
PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(arbo.__file__)))


class Trickle(object):
    """A file whose reads give a few bytes at a time."""

    def __init__(self, text, size=16):
        self.text, self.pos, self.size = text, 0, size

    def read(self, n=-1):
        piece = self.text[self.pos:self.pos + self.size]
        self.pos += len(piece)
        return piece


def scaled(normal, sanitized):
    """A loop count: the first for the normal build, the second under ASan."""
    return sanitized if SANITIZED else normal


def run_python(code, path=()):
    """Runs code in a fresh interpreter with path before the built package;
    returns (exit status, stdout, stderr)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(list(path) + [PYTHON_DIR])
    process = subprocess.Popen([sys.executable, "-c", code], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    return process.returncode, out, err


# ------------------------------------------------------------ heap readings

# A few hundred KB is the interpreter's own caches; a leak of a few dozen
# bytes a run over thousands of runs goes beyond it.  The interpreter takes
# memory for small objects straight from mmap, which malloc's counts do not
# see: the fixtures make the strings that pass through large, and objects
# that the garbage collector tracks are counted as well.
GROWTH_LIMIT = {"mallinfo2": 300 * 1024, "asan": 100 * 1024}
OBJECT_LIMIT = 50


def growth(step, n):
    """Runs step() 2n times to warm up, then 4n more; returns the growth of
    the heap over the last 4n runs in bytes, the reader's name (None when the
    heap cannot be read) and the growth in tracked objects."""
    name, read = heap.exact_heap_reader()
    for _ in range(2 * n):
        step()
    gc.collect()
    first, objects = read() if read else 0, len(gc.get_objects())
    for _ in range(4 * n):
        step()
    gc.collect()
    return (read() - first if read else 0), name, len(gc.get_objects()) - objects
