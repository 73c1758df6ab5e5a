#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times applying a compiled object path in arbo.reify against the same chain
of attribute reads, and against cElementTree's find with the same path.

Generates a document whose elements have a handful of differently named
children on every level, parses it with both libraries, then measures, in
one process and in alternating rounds, --calls evaluations of

  path          ObjectPath("root.shelf.book.chapter.<target>")(root)
  hasattr       the same path's hasattr(root)
  attributes    root.shelf.book.chapter.<target>
  cElementTree  root.find("shelf/book/chapter/<target>")

for three targets: an element with children, a leaf whose type is
annotated, and a leaf whose type is guessed from its text.  The path walks
its four child steps over the libxml2 nodes and makes a proxy for the result
only; the attribute reads make one for every step.  Both make the target's,
whose class lookup costs least for the element with children and most for
the guessed leaf.  A ratio is
the median of the rounds' own ratios (the runs of a round lie next to each
other, so a machine whose speed drifts changes both); below 1 means the path
is faster.  The cyclic garbage collector is paused while timing, as timeit
does.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 ($PYTHON2, else python2.7 on PATH, else the newest 2.7 under pyenv).
"""
from __future__ import division, print_function

import argparse
import os
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed_once  # noqa: E402

STEPS = ('shelf', 'book', 'chapter')
# The fourth step: elements of the three kinds whose proxies cost
# differently to make: one with children, a leaf whose type is annotated,
# and a leaf whose type is guessed from its text.
TARGETS = [
    ('structural', 'section', '<section><para>x</para></section>'),
    ('annotated leaf', 'price', '<price py:pytype="float">9.5</price>'),
    ('guessed leaf', 'title', '<title>Paths</title>'),
]
# Children before the one the path takes, on every level.
OTHERS = ('label', 'note', 'ref', 'extra', 'meta')
PYTYPE_NS = 'http://arbo.invalid/ns/pytype'


def document():
    """root > shelf > book > chapter > the targets, with other children
    first on every level."""
    others = ''.join('<%s>x</%s>' % (name, name) for name in OTHERS)
    inner = others + ''.join(xml for _, _, xml in TARGETS)
    for step in reversed(STEPS):
        inner = '<%s>%s%s</%s>' % (step, others, inner, step)
    return ('<root xmlns:py="%s">%s</root>' % (PYTYPE_NS, inner)).encode('ascii')


def operations(reify, cet, calls):
    """(target, engine, operation) triples; each runs once per round."""
    data = document()
    root = reify.fromstring(data)
    cet_root = cet.fromstring(data)
    loop = range(calls)
    ops = []
    for label, name, _ in TARGETS:
        steps = STEPS + (name,)
        path = reify.ObjectPath('root.' + '.'.join(steps))
        has = path.hasattr
        cet_path = '/'.join(steps)
        assert path(root).tag == root.shelf.book.chapter[name].tag == cet_root.find(cet_path).tag

        def by_path(path=path):
            for _ in loop:
                path(root)

        def by_hasattr(has=has):
            for _ in loop:
                has(root)

        # the same four reads as the path, written out
        def section():
            for _ in loop:
                root.shelf.book.chapter.section

        def price():
            for _ in loop:
                root.shelf.book.chapter.price

        def title():
            for _ in loop:
                root.shelf.book.chapter.title
        chains = {'section': section, 'price': price, 'title': title}

        def by_cet(cet_path=cet_path):
            for _ in loop:
                cet_root.find(cet_path)

        ops += [(label, 'path', by_path), (label, 'hasattr', by_hasattr), (label, 'attributes', chains[name]),
                (label, 'cElementTree', by_cet)]
    return ops


def measure(ops, repeat, clock):
    """{(target, engine): [seconds per round]}, the operations in turns,
    their order reversed every other round."""
    times = {}
    for number in range(repeat):
        for label, engine, operation in ops if number % 2 == 0 else ops[::-1]:
            times.setdefault((label, engine), []).append(timed_once(clock, operation)[0])
    return times


def ratio(times, label, a, b):
    return median([x / y for x, y in zip(times[(label, a)], times[(label, b)])])


ENGINES = ('path', 'hasattr', 'attributes', 'cElementTree')


def report(args, times):
    header = ['', 'per call', '/ attributes', '/ cElementTree']
    rows = []
    for label, _, _ in TARGETS:
        for engine in ENGINES:
            rows.append(['%s: %s' % (label, engine), '%.3f us' % (median(times[(label, engine)]) / args.calls * 1e6),
                         '%.2f' % ratio(times, label, engine, 'attributes'),
                         '%.2f' % ratio(times, label, engine, 'cElementTree')])
    print('paths of four child steps; %d calls per measure; median of %d rounds' % (args.calls, args.repeat))
    print()
    print(format_table(header, rows))
    print()
    print('path          ObjectPath("root.%s.<target>")(root)' % '.'.join(STEPS))
    print('hasattr       the same path\'s hasattr(root)')
    print('attributes    root.%s.<target>' % '.'.join(STEPS))
    print('cElementTree  root.find("%s/<target>")' % '/'.join(STEPS))
    print('targets       %s' % '; '.join('%s: %s' % (label, name) for label, name, _ in TARGETS))


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--calls', type=int, default=100000, help='calls per measure and round (default: 100000)')
    parser.add_argument('--repeat', type=int, default=15, help='rounds; the median is shown (default: 15)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.calls < 1 or args.repeat < 1:
        parser.error('--calls and --repeat must be positive')
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import reify
    import xml.etree.cElementTree as cet
    times = measure(operations(reify, cet, args.calls), args.repeat, make_monotonic_clock())
    report(args, times)
    return 0


if __name__ == '__main__':
    sys.exit(main())
