"""Random tree operations applied to arbo.etree and to xml.etree.ElementTree
side by side, comparing the two object models and the re-parsed
serialisation of every tree after each step.

An operation is plain data (a tuple naming the operation and the handles it
works on), so that a failing sequence can be replayed, shrunk and printed as
a program.  Run as a script for a long run:

    python2.7 tests/etree/differential.py --steps 100000 --seed 1
"""
import copy
import random
import sys
import time
import xml.etree.ElementTree as ET

from arbo import etree

TAGS = ["a", "b", "c", "{urn:x}a", "{urn:x}n", "{urn:y}b", "{urn:x}m"]
KEYS = ["k", "m", "{urn:x}k", "{urn:z}q"]
TEXTS = [None, "", "x", "a&b<c>d", u"\xe9\u20ac", " \n ", "]]>", '"q"', "t" * 30]
DOCUMENTS = [
    '<p:s xmlns:p="urn:x"><a><p:n/></a><p:n>t</p:n></p:s>',
    '<n xmlns="urn:x"><c><m/></c><m k="1"/></n>',
    '<r>t<a>u</a>v<b><c/></b>w</r>',
    '<d xmlns="urn:y" xmlns:x="urn:x"><x:a x:k="2">t</x:a>u<b/></d>',
    '<e xmlns:q="urn:z"><f xmlns="urn:x"><g/><h xmlns=""><i/></h></f></e>',
]
MAX_NODES = 120


class Divergence(Exception):
    pass


# ------------------------------------------------------------- the worlds
# Both worlds keep the same list of handles: handle i is an element of each
# library, created by the same operation.

class World(object):
    def __init__(self, module):
        self.m = module
        self.h = []

    def register_tree(self, top):
        self.h.extend(top.iter())


def et_parents(world):
    parents = {}
    for e in world.h:
        for c in e:
            parents[id(c)] = e
    return parents


def et_ancestors_or_self(parents, e):
    found = []
    while e is not None:
        found.append(e)
        e = parents.get(id(e))
    return found


def et_detach(parents, e):
    p = parents.get(id(e))
    if p is not None:
        p.remove(e)
        del parents[id(e)]


# -------------------------------------------------------------- operations

def generate(rng, n):
    """A random operation over n handles."""
    i = lambda: rng.randrange(n)
    kind = rng.choice(["new", "new", "parse", "append", "append", "insert", "insert",
                       "remove", "replace", "addnext", "addprevious", "setslice",
                       "delslice", "set", "delattr", "text", "tail", "tag", "copy",
                       "clear"])
    if n == 0 or kind == "new":
        return ("new", rng.choice(TAGS))
    if kind == "parse":
        return ("parse", rng.randrange(len(DOCUMENTS)))
    if kind in ("append", "remove", "addnext", "addprevious"):
        return (kind, i(), i())
    if kind == "insert":
        return ("insert", i(), rng.randint(-4, 6), i())
    if kind == "replace":
        return ("replace", i(), rng.randint(0, 4), i())
    if kind in ("setslice", "delslice"):
        start, stop = rng.choice([None, -2, 0, 1, 3]), rng.choice([None, -1, 1, 2, 5])
        step = rng.choice([None, 1, 2, -1, 3])
        if kind == "delslice":
            return ("delslice", i(), start, stop, step)
        return ("setslice", i(), start, stop, step,
                tuple(rng.choice(TAGS) for _ in range(rng.randint(0, 3))),
                rng.random() < 0.3 and i() or None)
    if kind == "set":
        return ("set", i(), rng.choice(KEYS), rng.choice(["v", "w&<", u"\xe9", ""]))
    if kind == "delattr":
        return ("delattr", i(), rng.choice(KEYS))
    if kind in ("text", "tail"):
        return (kind, i(), rng.choice(TEXTS))
    if kind == "tag":
        return ("tag", i(), rng.choice(TAGS))
    return (kind, i())


def slice_of(start, stop, step):
    return slice(start, stop, step)


# Where each operation names handles.
HANDLE_FIELDS = {"append": (1, 2), "insert": (1, 3), "remove": (1, 2), "replace": (1, 3),
                 "addnext": (1, 2), "addprevious": (1, 2), "setslice": (1, 6), "delslice": (1,),
                 "set": (1,), "delattr": (1,), "text": (1,), "tail": (1,), "tag": (1,),
                 "clear": (1,), "copy": (1,)}


def apply(world, op, et_world):
    """Applies op to world.  What is valid is decided on et_world (the
    ElementTree world, which knows its parents only by a walk) as it stands:
    the arbo world goes first.  Returns False when the op does not apply to
    the worlds as they are (it is then skipped on both)."""
    m, h = world.m, world.h
    is_et = world.m is ET
    n = len(h)
    kind = op[0]
    handles = [op[k] for k in HANDLE_FIELDS.get(kind, ())]
    parents = et_parents(et_world)
    eh = et_world.h

    def parent_of(idx):
        return parents.get(id(eh[idx]))

    def child_index(p_idx, c_idx):
        p = eh[p_idx]
        for k, c in enumerate(p):
            if c is eh[c_idx]:
                return k
        return None

    def would_cycle(p_idx, c_idx):
        return any(x is eh[c_idx] for x in et_ancestors_or_self(parents, eh[p_idx]))

    def count_nodes():
        return sum(1 for _ in eh)

    if kind == "new":
        if count_nodes() >= MAX_NODES:
            return False
        h.append(m.Element(op[1]))
        return True
    if kind == "parse":
        if count_nodes() >= MAX_NODES:
            return False
        world.register_tree(m.fromstring(DOCUMENTS[op[1]]))
        return True
    # Indexes in op are valid handles when it was generated; a shrunk
    # sequence may have fewer.
    if any(x >= n for x in handles if x is not None):
        return False
    if kind == "copy":
        if count_nodes() >= MAX_NODES:
            return False
        world.register_tree(copy.deepcopy(h[op[1]]))
        return True
    if kind == "setslice" and count_nodes() >= MAX_NODES:
        return False

    if kind == "append":
        p, c = op[1], op[2]
        if would_cycle(p, c):
            return False
        if is_et:
            et_detach(parents, h[c])
        h[p].append(h[c])
    elif kind == "insert":
        p, pos, c = op[1], op[2], op[3]
        if would_cycle(p, c):
            return False
        if is_et:
            # arbo inserts before the child at pos as the list stands, then
            # takes the element from its old place.
            kids = list(h[p])
            k = pos + len(kids) if pos < 0 else pos
            k = max(0, min(k, len(kids)))
            before = kids[k] if k < len(kids) else None
            if before is h[c]:
                return True
            et_detach(parents, h[c])
            if before is None:
                h[p].append(h[c])
            else:
                h[p].insert(list(h[p]).index(before), h[c])
        else:
            h[p].insert(pos, h[c])
    elif kind == "remove":
        p, c = op[1], op[2]
        if parent_of(c) is not eh[p]:
            return False
        h[p].remove(h[c])
    elif kind == "replace":
        p, k, new = op[1], op[2], op[3]
        kids_e = list(eh[p])
        if k >= len(kids_e):
            return False
        old = kids_e[k]
        if old is eh[new] or would_cycle(p, new):
            return False
        if is_et:
            et_detach(parents, h[new])
            h[p][list(h[p]).index(old)] = h[new]
        else:
            h[p].replace(h[p][k], h[new])
    elif kind in ("addnext", "addprevious"):
        s, nd = op[1], op[2]
        sp = parent_of(s)
        if sp is None or s == nd or would_cycle(s, nd):
            return False
        if is_et:
            et_detach(parents, h[nd])
            k = list(sp).index(h[s])
            sp.insert(k + 1 if kind == "addnext" else k, h[nd])
        else:
            getattr(h[s], kind)(h[nd])
    elif kind == "setslice":
        p, start, stop, step, tags, moved = op[1:]
        sl = slice_of(start, stop, step)
        size = len(range(*sl.indices(len(eh[p]))))
        new = [m.Element(t) for t in tags]
        items = list(new)
        if moved is not None:
            # A parentless tree that is not p's own moves in too.
            if parent_of(moved) is not None or would_cycle(p, moved):
                return False
            items.append(h[moved])
        if step not in (None, 1) and len(items) != size:
            return False
        h[p][sl] = items
        h.extend(new)
    elif kind == "delslice":
        p, start, stop, step = op[1:]
        del h[p][slice_of(start, stop, step)]
    elif kind == "set":
        h[op[1]].set(op[2], op[3])
    elif kind == "delattr":
        e, key = h[op[1]], op[2]
        if key not in eh[op[1]].attrib:
            return False
        del e.attrib[key]
    elif kind == "text":
        h[op[1]].text = op[2]
    elif kind == "tail":
        h[op[1]].tail = op[2]
    elif kind == "tag":
        h[op[1]].tag = op[2]
    elif kind == "clear":
        h[op[1]].clear()
    else:
        raise ValueError(op)
    return True


# --------------------------------------------------------------- comparing

def norm(s):
    # ElementTree keeps "" apart from None; a serialisation cannot.
    return s or None


def model(top, with_top_tail=True):
    """The tree as nested tuples, built without recursion."""
    out = []
    stack = [(top, out)]
    while stack:
        e, into = stack.pop()
        children = []
        tail = norm(e.tail) if (e is not top or with_top_tail) else None
        into.append((e.tag, norm(e.text), tail, tuple(sorted(e.attrib.items())), children))
        for c in reversed(list(e)):
            stack.append((c, children))
    return out[0]


def compare(arbo_world, et_world):
    a, e = arbo_world.h, et_world.h
    if len(a) != len(e):
        raise Divergence("handle counts differ: %d != %d" % (len(a), len(e)))
    parents = et_parents(et_world)
    for idx, (x, y) in enumerate(zip(a, e)):
        if (x.getparent() is None) != (parents.get(id(y)) is None):
            raise Divergence("handle %d: parent differs" % idx)
        if parents.get(id(y)) is not None:
            continue
        mx, my = model(x), model(y)
        if mx != my:
            raise Divergence("tree of handle %d differs:\n  arbo: %r\n  ET:   %r" % (idx, mx, my))
        text = etree.tostring(x, with_tail=False)
        again = model(ET.fromstring(text), with_top_tail=False)
        if again != model(y, with_top_tail=False):
            raise Divergence("serialisation of handle %d reads back differently:\n  %s\n  as %r\n  want %r"
                             % (idx, text, again, model(y, with_top_tail=False)))


def step_both(arbo_world, et_world, op):
    """Applies op to both worlds; False if it applies to neither."""
    try:
        valid = apply(arbo_world, op, et_world)
    except Exception as exc:
        raise Divergence("%r: arbo raised %s: %s" % (op, type(exc).__name__, exc))
    if valid:
        apply(et_world, op, et_world)
    return valid


def run(ops, check_every=1):
    """Applies ops to fresh worlds; raises Divergence at the first step where
    they differ (or where arbo raises)."""
    arbo_world, et_world = World(etree), World(ET)
    for step, op in enumerate(ops):
        step_both(arbo_world, et_world, op)
        if step % check_every == 0 or step == len(ops) - 1:
            try:
                compare(arbo_world, et_world)
            except Divergence as d:
                raise Divergence("after step %d %r: %s" % (step, op, d))


def generate_sequence(seed, length):
    rng = random.Random(seed)
    ops = []
    et_world = World(ET)
    for _ in range(length):
        op = generate(rng, len(et_world.h))
        apply(et_world, op, et_world)
        ops.append(op)
    return ops


def diverges(ops):
    try:
        run(ops)
    except Divergence:
        return True
    return False


def shrink(ops):
    """A shorter sequence that still diverges: drops chunks, then single ops."""
    chunk = max(1, len(ops) // 2)
    while chunk >= 1:
        i = 0
        while i < len(ops):
            candidate = ops[:i] + ops[i + chunk:]
            if candidate and diverges(candidate):
                ops = candidate
            else:
                i += chunk
        chunk //= 2
    return ops


def reproducer(ops):
    """The sequence as a program over arbo.etree (h: the handles)."""
    lines = ["import copy", "from arbo import etree", "h = []"]
    arbo_world, et_world = World(etree), World(ET)
    for op in ops:
        try:
            if not step_both(arbo_world, et_world, op):
                continue
        except Divergence:
            pass
        kind = op[0]
        if kind == "new":
            lines.append("h.append(etree.Element(%r))" % op[1])
        elif kind == "parse":
            lines.append("h.extend(etree.fromstring(%r).iter())" % DOCUMENTS[op[1]])
        elif kind == "copy":
            lines.append("h.extend(copy.deepcopy(h[%d]).iter())" % op[1])
        elif kind == "append":
            lines.append("h[%d].append(h[%d])" % op[1:])
        elif kind == "insert":
            lines.append("h[%d].insert(%d, h[%d])" % op[1:])
        elif kind == "remove":
            lines.append("h[%d].remove(h[%d])" % op[1:])
        elif kind == "replace":
            lines.append("h[%d].replace(h[%d][%d], h[%d])" % (op[1], op[1], op[2], op[3]))
        elif kind in ("addnext", "addprevious"):
            lines.append("h[%d].%s(h[%d])" % (op[1], kind, op[2]))
        elif kind == "setslice":
            p, start, stop, step, tags, moved = op[1:]
            new = ["etree.Element(%r)" % t for t in tags]
            items = new + (["h[%d]" % moved] if moved is not None else [])
            lines.append("new = [%s]" % ", ".join(new))
            lines.append("h[%d][%r:%r:%r] = new%s" % (p, start, stop, step,
                                                    " + [h[%d]]" % moved if moved is not None else ""))
            lines.append("h.extend(new)")
        elif kind == "delslice":
            lines.append("del h[%d][%r:%r:%r]" % op[1:])
        elif kind == "set":
            lines.append("h[%d].set(%r, %r)" % op[1:])
        elif kind == "delattr":
            lines.append("del h[%d].attrib[%r]" % op[1:])
        elif kind in ("text", "tail", "tag"):
            lines.append("h[%d].%s = %r" % (op[1], kind, op[2]))
        elif kind == "clear":
            lines.append("h[%d].clear()" % op[1])
    lines.append("for e in h:")
    lines.append("    if e.getparent() is None: print(etree.tostring(e))")
    return "\n".join(lines)


def check_seed(seed, length):
    """Runs one seeded sequence; on divergence returns the report (with a
    shrunk reproducer), else None."""
    ops = generate_sequence(seed, length)
    try:
        run(ops)
    except Divergence as d:
        small = shrink(ops)
        try:
            run(small)
            detail = str(d)
        except Divergence as d2:
            detail = str(d2)
        return "seed %d diverges: %s\nreproducer (%d of %d steps):\n%s" % (
            seed, detail, len(small), len(ops), reproducer(small))
    return None


def main(argv):
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--length", type=int, default=250, help="steps per sequence")
    args = parser.parse_args(argv)
    started = time.time()
    done = sequences = 0
    seed = args.seed
    while done < args.steps:
        length = min(args.length, args.steps - done)
        report = check_seed(seed, length)
        if report:
            print(report)
            return 1
        done += length
        sequences += 1
        seed += 1
    print("%d steps in %d sequences (seeds %d..%d), no divergence, %.1f s"
          % (done, sequences, args.seed, seed - 1, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
