#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times writing leaf values in arbo.reify against the same writes in
xml.etree.cElementTree.

Generates the record document of bench_children.py, and measures, in one
process and in alternating rounds:

  assign     for rec, v in pairs: rec.price = v
             vs for rec, v in pairs: rec.find("price").text = repr(v)

where v is a float.  arbo.reify replaces each price element by a new one
carrying the text and the Python-type annotation "float"; cElementTree only
sets the text of the one it has.  Every round parses fresh trees (not
timed), so each write meets a price leaf as the document has it: once as it
comes (its class guessed from its text), once annotated
(py:pytype="float").  The records are collected before the clock starts.

Times are medians over --repeat rounds, with the cyclic garbage collector
paused as timeit does.  A ratio is the median of the rounds' own ratios
(the two runs of a round lie next to each other, so a machine whose speed
drifts changes both).  Ratios below 1 mean arbo is faster.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 ($PYTHON2, else python2.7 on PATH, else the newest 2.7 under pyenv).
"""
from __future__ import division, print_function

import argparse
import os
import random
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_children import record_document  # noqa: E402
from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed_once  # noqa: E402


def assign_arbo(pairs):
    for rec, v in pairs:
        rec.price = v


def assign_cet(pairs):
    for rec, v in pairs:
        rec.find('price').text = repr(v)


def measure(reify, cet, data, values, repeat, clock):
    """(median arbo seconds, median cElementTree seconds, median ratio, class of the written leaf)."""
    arbo_times, cet_times = [], []
    kind = None
    for number in range(repeat):
        reify_root, cet_root = reify.fromstring(data), cet.fromstring(data)
        arbo_pairs = list(zip(reify_root.record, values))
        cet_pairs = list(zip(cet_root.findall('record'), values))
        runs = [(assign_arbo, arbo_pairs, arbo_times), (assign_cet, cet_pairs, cet_times)]
        for operation, pairs, times in runs if number % 2 == 0 else runs[::-1]:
            times.append(timed_once(clock, lambda: operation(pairs))[0])
        kind = type(reify_root.record.price).__name__
        del arbo_pairs, cet_pairs, reify_root, cet_root
    ratio = median([a / c for a, c in zip(arbo_times, cet_times)])
    return median(arbo_times), median(cet_times), ratio, kind


def microseconds(seconds):
    return '%.3f us' % (seconds * 1e6)


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--records', type=int, default=20000, help='records in the document (default: 20000)')
    parser.add_argument('--repeat', type=int, default=15, help='rounds; the median is shown (default: 15)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.records < 1 or args.repeat < 1:
        parser.error('--records and --repeat must be positive')
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import reify
    import xml.etree.cElementTree as cet
    clock = make_monotonic_clock()
    rng = random.Random(2718)
    values = [rng.randrange(100000) / 100.0 for _ in range(args.records)]
    rows = []
    for label, annotated in (('guessed', False), ('annotated', True)):
        sys.stderr.write('measuring the %s document\n' % label)
        arbo, cet_time, ratio, kind = measure(reify, cet, record_document(args.records, annotated), values,
                                              args.repeat, clock)
        rows.append(['rec.price = v, %s leaves (then %s)' % (label, kind), microseconds(arbo / args.records),
                     microseconds(cet_time / args.records), '%.2f' % ratio])
    print('%d records; per record; median of %d rounds' % (args.records, args.repeat))
    print()
    print(format_table(['', 'arbo.reify', 'cElementTree', 'arbo/cElementTree'], rows))
    print()
    print('rec.price = v   vs  rec.find("price").text = repr(v), v a float')
    print('guessed         price leaves as parsed: their class comes from the registered type checks')
    print('annotated       price leaves with py:pytype="float"')
    return 0


if __name__ == '__main__':
    sys.exit(main())
