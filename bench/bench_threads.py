#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times parsing and serialising in threads: four threads at once against one
thread doing the same four one after another.

Generates four documents of --size-mb MiB each (the product records of
bench_etree.py, each from its own seed), and times in one process, for
arbo.etree and for cElementTree:

  parse      fromstring(data) of each of the four documents
  serialise  tostring(root) of each of the four trees, parsed beforehand

once in one thread, one document after the other, and once in four threads
started together, each on its own document; the clock runs from the start
of the first to the end of the last.  The speed-up is the one thread's time
over the four threads' time, the median of the rounds' own speed-ups (each
round times both ways back to back).  arbo.etree lets go of the interpreter
lock while libxml2 parses or writes; cElementTree holds it throughout, so
its figure shows what threads give without that.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 the way bench_etree.py finds one.
"""
from __future__ import division, print_function

import argparse
import Queue
import gc
import multiprocessing
import os
import shutil
import sys
import tempfile
import threading

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import (ensure_python27, format_table, make_heap_settler,  # noqa: E402
                         make_monotonic_clock, median, read_bytes, write_document)

THREADS = 4
# The speed-up the four threads must reach where the machine has the cores.
TARGET = 3.0


def documents(size_mb, directory):
    """THREADS documents of size_mb MiB, each from its own seed, as bytes."""
    datas = []
    for number in range(THREADS):
        path = os.path.join(directory, 'threads-%d.xml' % number)
        write_document(path, int(size_mb * 1024 * 1024), seed=2718 + number)
        datas.append(read_bytes(path))
    return datas


class Workers(object):
    """THREADS threads that live as long as the bench, as a server's workers
    do: each keeps its own part of the heap warm from round to round, and
    starting a thread is not timed."""

    def __init__(self, clock):
        self.clock = clock
        self.tasks = [Queue.Queue() for _ in range(THREADS)]
        self.done = Queue.Queue()
        for queue in self.tasks:
            thread = threading.Thread(target=self.serve, args=(queue,))
            thread.daemon = True
            thread.start()

    def serve(self, queue):
        while True:
            calls = queue.get()
            self.done.put([call() for call in calls])

    def run(self, shares):
        """Seconds for worker i calling the functions of shares[i], all at
        once; their results, in order."""
        start = self.clock()
        for queue, calls in zip(self.tasks, shares):
            queue.put(calls)
        finished = [self.done.get() for _ in shares]
        seconds = self.clock() - start
        return seconds, sorted(sum(finished, []), key=lambda r: r[0])


def timed_round(workers, work, same):
    """(one thread's seconds, the threads' seconds) with the collector paused:
    one worker calling every function of work, then each worker one of them.
    Exits when the threads' results differ from the one thread's."""
    numbered = [lambda i=i, w=w: (i, w()) for i, w in enumerate(work)]
    settle_heap = make_heap_settler()
    gc.collect()
    gc.disable()
    try:
        settle_heap()
        alone, expected = workers.run([numbered])
        settle_heap()
        together, results = workers.run([[n] for n in numbered])
    finally:
        gc.enable()
    expected, results = [r for _, r in expected], [r for _, r in results]
    if not all(same(a, b) for a, b in zip(expected, results)):
        sys.exit('the threads gave other results than the one thread')
    return alone, together


def measure(engine, datas, repeat, workers):
    """{operation: [(alone, together), ...]} over the rounds, after one
    round not counted."""
    parse = [lambda d=d: engine.fromstring(d) for d in datas]
    roots = [engine.fromstring(d) for d in datas]
    serialise = [lambda r=r: engine.tostring(r) for r in roots]
    same_tree = lambda a, b: a.tag == b.tag and len(a) == len(b)
    same_bytes = lambda a, b: a == b
    rounds = {'parse': [], 'serialise': []}
    for _ in range(repeat + 1):
        rounds['parse'].append(timed_round(workers, parse, same_tree))
        rounds['serialise'].append(timed_round(workers, serialise, same_bytes))
    return dict((operation, pairs[1:]) for operation, pairs in rounds.items())


def table(results):
    header = ('4 documents', 'engine', '1 thread ms', '4 threads ms', 'speed-up')
    rows = []
    for operation in ('parse', 'serialise'):
        for name in ('arbo.etree', 'cElementTree'):
            pairs = results[name][operation]
            rows.append((operation, name, '%.1f' % (median([a for a, _ in pairs]) * 1000),
                         '%.1f' % (median([t for _, t in pairs]) * 1000),
                         '%.2fx' % median([a / t for a, t in pairs])))
    return format_table(header, rows)


def main(argv=None):
    ensure_python27()
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--size-mb', type=float, default=5, help='MiB per document (default 5)')
    parser.add_argument('--repeat', type=int, default=7, help='rounds (default 7)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'))
    args = parser.parse_args(argv)

    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import etree
    import xml.etree.cElementTree as cet

    directory = tempfile.mkdtemp(prefix='arbo-bench-threads-')
    try:
        datas = documents(args.size_mb, directory)
    finally:
        shutil.rmtree(directory)
    workers = Workers(make_monotonic_clock())
    results = {'arbo.etree': measure(etree, datas, args.repeat, workers),
               'cElementTree': measure(cet, datas, args.repeat, workers)}
    cores = multiprocessing.cpu_count()
    print('%d documents of %.1f MiB, %d rounds, %d cores' % (THREADS, args.size_mb, args.repeat, cores))
    print(table(results))
    speedups = [median([a / t for a, t in results['arbo.etree'][op]]) for op in ('parse', 'serialise')]
    if cores < THREADS:
        print('fewer than %d cores: the %.0fx line does not apply' % (THREADS, TARGET))
    elif min(speedups) < TARGET:
        print('arbo.etree is below %.0fx with %d threads' % (TARGET, THREADS))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
