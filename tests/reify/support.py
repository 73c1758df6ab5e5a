# Helpers shared by arbo.reify's tests: the namespaces, fresh interpreters
# for import tests, and heap readings for the memory tests.
import ctypes
import gc
import os
import subprocess
import sys

import arbo

PYTYPE_NS = "http://arbo.invalid/ns/pytype"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
XSD_NS = "http://www.w3.org/2001/XMLSchema"
NSDECLS = 'xmlns:py="%s" xmlns:xsi="%s" xmlns:xsd="%s"' % (PYTYPE_NS, XSI_NS, XSD_NS)

SANITIZED = bool(os.environ.get("ARBO_SANITIZED"))

# The directory that holds the built package arbo.
PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(arbo.__file__)))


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

class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd",
        "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


def _symbol(name):
    try:
        return getattr(ctypes.CDLL(None), name)
    except (AttributeError, OSError):
        return None


_mallinfo2 = _symbol("mallinfo2")
if _mallinfo2 is not None:
    _mallinfo2.restype = _MallInfo2
_asan_allocated = _symbol("__sanitizer_get_current_allocated_bytes")
if _asan_allocated is not None:
    _asan_allocated.restype = ctypes.c_size_t


def _heap_reader():
    """(name, bytes-in-use function): mallinfo2 where malloc is glibc's, the
    sanitizer's own count under ASan."""
    if _mallinfo2 is not None and _mallinfo2().uordblks:
        return "mallinfo2", lambda: (lambda i: i.uordblks + i.hblkhd)(_mallinfo2())
    if _asan_allocated is not None and _asan_allocated():
        return "asan", _asan_allocated
    return None, None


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
    name, read = _heap_reader()
    for _ in range(2 * n):
        step()
    gc.collect()
    first, objects = read() if read else 0, len(gc.get_objects())
    for _ in range(4 * n):
        step()
    gc.collect()
    return (read() - first if read else 0), name, len(gc.get_objects()) - objects
