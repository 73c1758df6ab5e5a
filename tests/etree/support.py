# Helpers shared by the tree module's tests: how much heap the process uses,
# loop sizes that fit the sanitizer build, deep document generators and a
# listener that notices network access.
import gc
import multiprocessing
import os
import socket
import time
import sys

# The heap readings are shared with the other subsystems' tests.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import heap  # noqa: E402
from py2or3 import (PY3, SWITCH_OFTEN, SWITCH_RARELY, BytesIO, CBytesIO, TextIO, builtins,  # noqa: E402,F401
                    get_switch_interval, integer_types, set_switch_interval, string_types, text_type, unichr)

SANITIZED = bool(os.environ.get("ARBO_SANITIZED"))


def scaled(normal, sanitized):
    """A loop count: the first for the normal build, the second under ASan."""
    return sanitized if SANITIZED else normal


# ------------------------------------------------------------ heap readings

def _rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def heap_reader():
    """(name, function giving bytes in use): the most exact reading available;
    RSS is the last resort and only good for a loose bound."""
    name, read = heap.exact_heap_reader()
    return (name, read) if read else ("rss", _rss_bytes)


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
    return (("<%s>" % tag) * depth + leaf + ("</%s>" % tag) * depth).encode("ascii")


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
