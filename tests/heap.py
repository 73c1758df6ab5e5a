"""Readings of the process's heap for the memory tests of every subsystem.

glibc's mallinfo2 counts what malloc has handed out; under ASan it reads
zeros, but the sanitizer's allocator can say the same."""
import ctypes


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
    _mallinfo2.argtypes = []
_asan_allocated = _symbol("__sanitizer_get_current_allocated_bytes")
if _asan_allocated is not None:
    _asan_allocated.restype = ctypes.c_size_t
    _asan_allocated.argtypes = []


def exact_heap_reader():
    """(name, function giving the bytes in use), or (None, None) where
    neither malloc nor the sanitizer can tell."""
    if _mallinfo2 is not None and _mallinfo2().uordblks:
        return "mallinfo2", lambda: (lambda i: i.uordblks + i.hblkhd)(_mallinfo2())
    if _asan_allocated is not None and _asan_allocated():
        return "asan", _asan_allocated
    return None, None
