# Running out of memory half-way through arbo.reify's writes: value writes,
# leaves rewritten in place, annotation and trees built with E run with each
# of their allocations failing in turn.  Each failure raises MemoryError (or
# the operation still gives its full result), leaves trees that serialise
# and read back, and leaks nothing.
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from allocation_faults import run_failing_each_allocation  # noqa: E402

from arbo import etree  # noqa: E402
import arbo.reify as reify  # noqa: E402
from arbo.reify import E  # noqa: E402

from support import NSDECLS  # noqa: E402

DOC = ("<r %s xmlns:p='urn:p'><a k='v' py:pytype='str'>old<z/></a>tail<b>1</b>\n  <c><d>x</d></c>"
       "<p:e p:k='1'>2.5</p:e></r>" % NSDECLS)


def documents():
    return {"root": reify.fromstring(DOC), "other": reify.fromstring("<o xmlns:p='urn:other'><x/></o>")}


def both(f):
    return [f["root"], f["other"]]


def serialised(*trees):
    return tuple(etree.tostring(t) for t in trees)


class WritesRunOutOfMemory(unittest.TestCase):
    longMessage = True

    def run_each(self, setup, operation, trees=both):
        self.assertGreater(run_failing_each_allocation(self, setup, operation, trees), 0)

    def test_value_writes(self):
        def write(f):
            r = f["root"]
            kept = r.c           # held: the write replaces the element
            r.c = 5
            r.b[0] = "text"
            r.n = [1, None, True]
            r.f = f["other"].x   # an element value is copied in
            del kept
            return serialised(r)
        self.run_each(documents, write)

    def test_leaves_rewritten_in_place(self):
        def rewrite(f):
            r = f["root"]
            r.a = 1.5            # attributes, children and type go
            r.b = u"\xe9t\xe9"
            r["{urn:p}e"] = None
            return serialised(r)
        self.run_each(documents, rewrite)

    def test_annotation(self):
        def annotate(f):
            r = f["root"]
            reify.pyannotate(r)
            reify.xsiannotate(r.c)
            reify.deannotate(r.a, xsi=True, pytype=True)
            reify.annotate(f["other"], empty_pytype="str")
            return serialised(r, f["other"])
        self.run_each(documents, annotate)

    def test_trees_built_with_the_maker(self):
        def build(f):
            tree = E.root(E.a(1), E("{urn:p}b", 2.5, k="v"), E.c(E.d("x"), None), "text")
            reify.E.s(True).addprevious(etree.Comment("c"))
            f["other"].append(E.leaf(u"\xe9"))
            return serialised(tree, f["other"])
        self.run_each(documents, build)


if __name__ == "__main__":
    unittest.main()
