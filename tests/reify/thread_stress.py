"""Threads over their own and shared documents, switching at nearly every
bytecode.  Each thread runs a seeded program over documents of its own
(parsing, serialising, building with E, moves, value writes, annotation,
object paths, indexed access, copies) and reads documents that all threads
share; one shared document is also changed, under a lock.  Afterwards every
thread's program is replayed alone: what it saw and left in its own
documents must be the same.  Run twice, without and with a type check
written in Python.

    bash scripts/python tests/reify/thread_stress.py --seed 1 --steps 2000

--seeds N runs N seeds from --seed on, --threads the number of threads;
ARBO_BUILD_DIR=build-asan runs it in the sanitizer build."""
import argparse
import copy
import io
import random
import sys
import threading
import time

from arbo import etree, reify
from arbo.reify import E
from support import SWITCH_OFTEN, get_switch_interval, set_switch_interval

SHARED_TEXT = ('<shared><item id="0"><n>1</n><s>one</s><f>1.5</f></item>'
               '<item id="1"><n>2</n><s>two</s><f>2.5</f><b>true</b></item>'
               '<group><item id="2"><n>3</n><s/></item></group></shared>')
VALUES = [0, 7, -3, 2 ** 70, 1.25, u"text", "str", u"#tagged", True, False, None]
PATHS = ["shared.item.n", "shared.item[1].s", "shared.group.item.n", "shared.item[1].b"]


class Shared(object):
    """What every thread reads, and the document changed under the lock."""

    def __init__(self):
        self.tree = reify.fromstring(SHARED_TEXT)
        self.plain = etree.fromstring(SHARED_TEXT)
        self.paths = [reify.ObjectPath(p) for p in PATHS]
        self.lock = threading.Lock()
        self.locked = reify.fromstring('<pool>' + '<item><n>0</n></item>' * 8 + '</pool>')


def own_document(rng):
    items = "".join('<item id="%d"><n>%d</n><s>w%d</s></item>' % (i, rng.randrange(100), i)
                    for i in range(rng.randrange(1, 4)))
    return "<r>%s</r>" % items


def some_item(rng, doc):
    items = doc.findall("item")
    return items[rng.randrange(len(items))] if items else None


# --------------------------------------------------------------- the steps
# Each step takes (rng, docs, shared, log) and appends what it saw.

def step_parse(rng, docs, shared, log):
    text = own_document(rng)
    how = rng.randrange(5)
    if how == 0:
        doc = reify.fromstring(text)
    elif how == 1:
        doc = reify.parse(io.BytesIO(text)).getroot()
    elif how == 2:
        # A file whose read() is Python code, a few bytes at a time.
        class Trickle(object):
            pos = 0

            def read(self, n=-1):
                piece = text[self.pos:self.pos + 7]
                self.pos += len(piece)
                return piece
        doc = etree.parse(Trickle(), reify.makeparser()).getroot()
    elif how == 3:
        # A parser target written in Python sees the events, and builds nothing.
        class Target(object):
            def start(self, tag, attrib):
                log.append(("start", tag, sorted(attrib.items())))

            def data(self, text):
                log.append(("data", text))

            def end(self, tag):
                log.append(("end", tag))

            def close(self):
                return "closed"
        log.append(etree.fromstring(text, etree.XMLParser(target=Target())))
        return
    else:
        events = etree.iterparse(io.BytesIO(text), ("start", "end"))
        log.append([(event, e.tag) for event, e in events])
        return
    docs[rng.randrange(len(docs))] = doc


def step_serialise(rng, docs, shared, log):
    doc = docs[rng.randrange(len(docs))]
    how = rng.choice([{}, {"encoding": "UTF-8"}, {"pretty_print": True}, {"method": "c14n"}])
    log.append(etree.tostring(doc, **how))


def step_build(rng, docs, shared, log):
    doc = docs[rng.randrange(len(docs))]
    doc.append(E.item(E.n(rng.randrange(100)), E.s(rng.choice(VALUES)), E.f(rng.random())))


def step_move(rng, docs, shared, log):
    source, target = docs[rng.randrange(len(docs))], docs[rng.randrange(len(docs))]
    item = some_item(rng, source)
    if item is not None and item is not target:
        target.insert(rng.randrange(len(target.getchildren()) + 1), item)


def step_write(rng, docs, shared, log):
    doc = docs[rng.randrange(len(docs))]
    item = some_item(rng, doc)
    if item is not None:
        setattr(item, rng.choice(["n", "s", "new"]), rng.choice(VALUES))


def step_annotate(rng, docs, shared, log):
    doc = docs[rng.randrange(len(docs))]
    rng.choice([reify.annotate, reify.pyannotate, reify.xsiannotate, reify.deannotate])(doc)


def step_paths(rng, docs, shared, log):
    path = shared.paths[rng.randrange(len(shared.paths))]
    log.append(repr(path(shared.tree, None)))
    doc = docs[rng.randrange(len(docs))]
    own = reify.ObjectPath("r.item.n")
    if own.hasattr(doc):
        log.append(repr(own(doc)))
        own.setattr(doc, rng.randrange(10))


def step_index(rng, docs, shared, log):
    k = rng.randrange(3)
    try:
        log.append(repr(shared.tree.item[k].n))
    except IndexError:
        log.append("no item %d" % k)
    doc = docs[rng.randrange(len(docs))]
    items = doc.findall("item")
    if items:
        log.append(repr(getattr(doc.item[rng.randrange(len(items))], "n", None)))


def step_copy(rng, docs, shared, log):
    doc = docs[rng.randrange(len(docs))]
    if rng.randrange(2):
        doc.append(copy.deepcopy(shared.tree.item[rng.randrange(2)]))
    else:
        item = some_item(rng, doc)
        if item is not None:
            docs[rng.randrange(len(docs))].append(copy.deepcopy(item))
    log.append(etree.tostring(shared.plain[rng.randrange(3)]))


def step_locked(rng, docs, shared, log):
    # Changes to the document all threads share, under the lock; what it
    # holds then depends on the other threads, so nothing of it is logged.
    with shared.lock:
        pool = shared.locked
        children = pool.getchildren()
        pool.insert(rng.randrange(len(children)), children[rng.randrange(len(children))])
        pool.item[rng.randrange(len(children))].n = rng.randrange(100)
        assert len(pool.getchildren()) == 8


STEPS = [step_parse, step_serialise, step_build, step_move, step_write, step_annotate, step_paths,
         step_index, step_copy, step_locked]


def program(seed, steps, shared):
    """One thread's program: returns its log and its documents at the end."""
    rng = random.Random(seed)
    docs = [reify.fromstring(own_document(rng)) for i in range(3)]
    log = []
    for i in range(steps):
        step = STEPS[rng.randrange(len(STEPS))]
        log.append(step.__name__)
        step(rng, docs, shared, log)
        if len(log) > 200:   # what was seen is compared as a digest
            log[:] = [hash(repr(log))]
    return log, [etree.tostring(d) for d in docs]


def check_tagged(text):
    # Python code in the class lookup of nearly every leaf.
    if not text.startswith("#"):
        raise ValueError(text)


def run(seed, steps, threads, with_check):
    """Runs the threads, then replays each alone; returns a list of problems."""
    pytype = None
    if with_check:
        pytype = reify.PyType("tagged", check_tagged, reify.StringElement)
        pytype.register(before=["int"])
    try:
        shared = Shared()
        before = etree.tostring(shared.tree)
        results, errors = {}, []

        def worker(k):
            try:
                results[k] = program(seed * 1000 + k, steps, shared)
            except BaseException:
                import traceback
                errors.append(traceback.format_exc())

        old = get_switch_interval()
        set_switch_interval(SWITCH_OFTEN)
        try:
            pool = [threading.Thread(target=worker, args=(k,)) for k in range(threads)]
            for t in pool:
                t.start()
            for t in pool:
                t.join()
        finally:
            set_switch_interval(old)
        problems = list(errors)
        if etree.tostring(shared.tree) != before:
            problems.append("the shared document changed")
        for k in sorted(results):
            if results[k] != program(seed * 1000 + k, steps, shared):
                problems.append("thread %d differs from its replay (seed %d)" % (k, seed))
        return problems
    finally:
        if pytype is not None:
            pytype.unregister()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seeds", type=int, default=1, help="how many seeds from --seed on")
    parser.add_argument("--steps", type=int, default=2000, help="steps per thread")
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args(argv)
    failed = False
    for seed in range(args.seed, args.seed + args.seeds):
        for with_check in (False, True):
            started = time.time()
            problems = run(seed, args.steps, args.threads, with_check)
            print("seed %d, %s type check: %d threads x %d steps in %.2f s%s" % (
                seed, "with" if with_check else "without", args.threads, args.steps,
                time.time() - started, "" if not problems else ": " + "\n".join(problems)))
            failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
