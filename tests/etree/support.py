# Helpers shared by the tree module's tests: how much heap the process uses,
# loop sizes that fit the sanitizer build, deep document generators and a
# listener that notices network access.
import ctypes
import gc
import multiprocessing
import os
import socket
import time

SANITIZED = bool(os.environ.get("ARBO_SANITIZED"))


def scaled(normal, sanitized):
    """A loop count: the first for the normal build, the second under ASan."""
    return sanitized if SANITIZED else normal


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


_asan_allocated = _symbol("__sanitizer_get_current_allocated_bytes")
if _asan_allocated is not None:
    _asan_allocated.restype = ctypes.c_size_t
    _asan_allocated.argtypes = []

_mallinfo2 = _symbol("mallinfo2")
if _mallinfo2 is not None:
    _mallinfo2.restype = _MallInfo2
    _mallinfo2.argtypes = []


def _rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def heap_reader():
    """(name, function giving bytes in use): the most exact reading available.

    glibc's mallinfo2 counts what malloc has handed out; under ASan it reads
    zeros, but the sanitizer's allocator can say the same.  RSS is the last
    resort and only good for a loose bound."""
    if _mallinfo2 is not None:
        info = _mallinfo2()
        if info.uordblks:
            return "mallinfo2", lambda: (lambda i: i.uordblks + i.hblkhd)(_mallinfo2())
    if _asan_allocated is not None and _asan_allocated():
        return "asan", lambda: _asan_allocated()
    return "rss", _rss_bytes


def heap_in_use():
    gc.collect()
    return heap_reader()[1]()


def heap_growth(step, n):
    """Runs step() n times to warm up, n more, then 4n more; returns the
    growth of the heap over the last 4n runs, in bytes, and the reader's name."""
    name, read = heap_reader()
    for _ in range(n):
        step()
    gc.collect()
    for _ in range(n):
        step()
    gc.collect()
    first = read()
    for _ in range(4 * n):
        step()
    gc.collect()
    return read() - first, name


# A few hundred KB is noise from the interpreter's own caches; a leak of even
# a few dozen bytes per run over thousands of runs goes beyond it.
GROWTH_LIMIT = {"mallinfo2": 300 * 1024, "asan": 100 * 1024, "rss": 16 * 1024 * 1024}


# --------------------------------------------------------------- documents

def deep_document(depth, tag="d", leaf="bottom"):
    """Bytes of a document nested depth elements deep, with text at the bottom."""
    return (b"<%s>" % tag) * depth + leaf.encode("ascii") + (b"</%s>" % tag) * depth


def bottom(element):
    """The deepest first-child descendant, found without recursion."""
    while len(element):
        element = element[0]
    return element


# ------------------------------------------------------------ network watch

def _listen(conn, sock):
    sock.settimeout(0.1)
    hits = 0
    while not conn.poll():
        try:
            client, _ = sock.accept()
        except socket.timeout:
            continue
        hits += 1
        try:
            client.settimeout(2)
            request = client.recv(4096)
            path = request.split(b" ")[1] if request.count(b" ") >= 2 else b""
            body = b'<!ENTITY net "FROM-NETWORK">' if path.endswith(b".dtd") else b"FROM-NETWORK"
            client.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/xml-dtd\r\n"
                           b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        except socket.error:
            pass
        client.close()
    conn.recv()
    conn.send(hits)


class Listener(object):
    """A TCP listener on 127.0.0.1 in a child process, which answers every
    request (a DTD for *.dtd, which declares &net;, else the text
    FROM-NETWORK) and counts the connections.  It runs in its own
    process because a parse holds the interpreter lock: a thread could not
    answer and the parse would hang."""

    def __enter__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.conn, child = multiprocessing.Pipe()
        self.process = multiprocessing.Process(target=_listen, args=(child, self.sock))
        self.process.daemon = True
        self.process.start()
        return self

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def hits(self):
        time.sleep(0.2)   # a connection in flight reaches the accept loop
        self.conn.send("stop")
        return self.conn.recv()

    def __exit__(self, *exc):
        self.process.join(5)
        self.sock.close()
        return False
