#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times reading integer leaves as numbers: arbo.reify against cElementTree.

Generates a document of --records records, each holding one integer leaf,
parses it once with each engine, and times in one process:

  pyval      sum(e.pyval for e in leaves)        arbo.reify
  + 0        sum(e + 0 for e in leaves)          arbo.reify
  int(text)  sum(int(e.text) for e in leaves)    cElementTree

where leaves is the list of the integer leaves, collected before the clock
starts, so that the rows compare reading values and nothing else.  The rows
"... with iter()" also walk the tree for the leaves inside the timing: for
arbo.reify that includes making each leaf's proxy, its class lookup (which
guesses "int" from the text) and its _init().

Times are medians of --repeat runs, each with the cyclic garbage collector
paused as timeit does. Ratios are against cElementTree's row of the same kind.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 the way bench_etree.py finds one.
"""
from __future__ import division, print_function

import argparse
import os
import random
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed  # noqa: E402


def document(records, seed=1729):
    """<records> with one <record> per value: an id attribute, the integer
    leaf <count> and a string leaf <label>."""
    rng = random.Random(seed)
    parts = ['<records>']
    for number in range(records):
        parts.append('<record id="r%d"><count>%d</count><label>item %d</label></record>'
                     % (number, rng.randint(-10 ** 6, 10 ** 9), number))
    parts.append('</records>')
    return ''.join(parts).encode('ascii')


def measurements(data, repeat, python_dir):
    sys.path.insert(0, python_dir)
    import arbo.reify as reify
    import xml.etree.cElementTree as cet

    clock = make_monotonic_clock()
    root = reify.fromstring(data)
    leaves = list(root.iter('count'))
    kinds = set(type(e).__name__ for e in leaves)
    if kinds != {'IntElement'}:
        sys.exit('the leaves are %s, not IntElement' % ', '.join(sorted(kinds)))
    croot = cet.fromstring(data)
    cleaves = list(croot.iter('count'))

    expected = sum(int(e.text) for e in cleaves)
    in_hand = lambda: None
    # label, operation on what prepare() gives, prepare (not timed); a walk
    # gets a fresh tree, whose leaves have no proxies yet.
    rows = [
        ('pyval', lambda _: sum(e.pyval for e in leaves), in_hand),
        ('+ 0', lambda _: sum(e + 0 for e in leaves), in_hand),
        ('int(text)', lambda _: sum(int(e.text) for e in cleaves), in_hand),
        ('pyval with iter()', lambda tree: sum(e.pyval for e in tree.iter('count')),
         lambda: reify.fromstring(data)),
        ('int(text) with iter()', lambda tree: sum(int(e.text) for e in tree.iter('count')),
         lambda: cet.fromstring(data)),
    ]
    results = {}
    for label, operation, prepare in rows:
        if operation(prepare()) != expected:
            sys.exit('%s does not give %r' % (label, expected))
    for number in range(repeat):
        # In turns, so that a slow spell of the machine falls on all rows alike.
        turn = number % len(rows)
        for label, operation, prepare in rows[turn:] + rows[:turn]:
            results.setdefault(label, []).extend(timed(clock, operation, 1, prepare))
    return len(leaves), dict((label, median(times)) for label, times in results.items())


def milliseconds(value):
    return '%.1f ms' % (value * 1000)


def report(count, times):
    against = {'pyval': 'int(text)', '+ 0': 'int(text)', 'int(text)': 'int(text)',
               'pyval with iter()': 'int(text) with iter()', 'int(text) with iter()': 'int(text) with iter()'}
    engines = {'pyval': 'arbo.reify', '+ 0': 'arbo.reify', 'int(text)': 'cElementTree',
               'pyval with iter()': 'arbo.reify', 'int(text) with iter()': 'cElementTree'}
    order = ['pyval', '+ 0', 'int(text)', 'pyval with iter()', 'int(text) with iter()']
    rows = [(label, engines[label], milliseconds(times[label]),
             '%.2f' % (times[label] / times[against[label]]) if times[against[label]] > 0 else '-')
            for label in order]
    header = ('sum over %d integer leaves' % count, 'engine', 'time', 'ratio')
    print(format_table(header, rows))
    print('(ratio: against cElementTree\'s row of the same kind; the first three read leaves collected '
          'beforehand)')


def parse_args(argv):
    parser = argparse.ArgumentParser(description='Times summing integer leaves: arbo.reify and cElementTree.')
    parser.add_argument('--records', type=int, default=100000,
                        help='records in the generated document, one integer leaf each (default: 100000)')
    parser.add_argument('--repeat', type=int, default=7,
                        help='timed runs of each row; the median is shown (default: 7)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.repeat < 1 or args.records < 1:
        parser.error('--repeat and --records must be positive')
    args.build_dir = os.path.abspath(args.build_dir)
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    count, times = measurements(document(args.records), args.repeat, os.path.join(args.build_dir, 'python'))
    report(count, times)
    return 0


if __name__ == '__main__':
    sys.exit(main())
