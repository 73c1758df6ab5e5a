#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times reading children as attributes in arbo.reify against the same reads
in xml.etree.cElementTree.

Generates a document of many same-named records, parses it with both, then
measures, in one process and in alternating rounds:

  iterate    for rec in root.record: rec.price
             vs for rec in root.findall("record"): rec.find("price")
  index      root.record[i].price  vs  root[i].find("price"), for several i

Integer indexing reads a remembered list of the siblings, so its cost should
not grow with the index; the table shows the growth per sibling passed.  Each measure runs
twice: once as the document comes (the class of each price leaf is guessed
from its text by the registered type checks), and once with the leaves
annotated (py:pytype="float"), which leaves out the guess.

Times are medians over --repeat rounds, each round timing every operation
once, in turns, with the cyclic garbage collector paused as timeit does.
A ratio is the median of the rounds' own ratios (the two runs of a round
lie next to each other, so a machine whose speed drifts changes both).
Ratios below 1 mean arbo is faster.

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

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed_once  # noqa: E402

PYTYPE_NS = 'http://arbo.invalid/ns/pytype'
INDEXES = (10, 50, 200, 1000)


# --------------------------------------------------------------- the document

def record_document(count, annotated, seed=1414):
    """count records, each with a handful of leaves; price is the fourth child."""
    rng = random.Random(seed)
    annotation = ' py:pytype="float"' if annotated else ''
    parts = ['<catalog xmlns:py="%s">' % PYTYPE_NS]
    for number in range(count):
        parts.append(
            '<record id="r%06d"><name>item %d</name><sku>S-%05d</sku><qty>%d</qty>'
            '<price%s>%d.%02d</price><note>%s</note></record>'
            % (number, number, rng.randrange(100000), rng.randrange(500), annotation,
               rng.randrange(1000), rng.randrange(100), rng.choice(['new', 'used', 'refurbished'])))
    parts.append('</catalog>')
    return ''.join(parts).encode('ascii')


# ------------------------------------------------------------------ measuring

def operations(reify_root, cet_root, calls):
    """(name, arbo operation, cElementTree operation); each runs once per round."""
    def iterate_arbo():
        for rec in reify_root.record:
            rec.price

    def iterate_cet():
        for rec in cet_root.findall('record'):
            rec.find('price')

    ops = [('iterate', iterate_arbo, iterate_cet)]
    for index in INDEXES:
        def index_arbo(index=index):
            for _ in range(calls):
                reify_root.record[index].price

        def index_cet(index=index):
            for _ in range(calls):
                cet_root[index].find('price')

        ops.append(('index %d' % index, index_arbo, index_cet))
    return ops


def measure(ops, repeat, clock):
    """{(name, engine): [seconds per round]}, the engines in turns."""
    times = {}
    for number in range(repeat):
        for name, arbo, cet in ops:
            pair = [('arbo', arbo), ('cet', cet)]
            for engine, operation in pair if number % 2 == 0 else pair[::-1]:
                times.setdefault((name, engine), []).append(timed_once(clock, operation)[0])
    medians = dict((key, median(values)) for key, values in times.items())
    # The ratio of the two times of one round, whose runs lie next to each
    # other: a machine that slows down between rounds changes both.
    for name, _, _ in ops:
        medians[(name, 'ratio')] = median([a / c for a, c in zip(times[(name, 'arbo')], times[(name, 'cet')])])
    return medians


def run_document(args, reify, cet, annotated, clock):
    data = record_document(args.records, annotated)
    reify_root = reify.fromstring(data)
    cet_root = cet.fromstring(data)
    kind = type(reify_root.record.price).__name__
    return measure(operations(reify_root, cet_root, args.calls), args.repeat, clock), kind


# ------------------------------------------------------------------ the table

def microseconds(seconds):
    return '%.3f us' % (seconds * 1e6)


def rows_for(label, medians, records, calls):
    rows = []
    arbo, cet = medians[('iterate', 'arbo')], medians[('iterate', 'cet')]
    rows.append([label + ' iterate (per record)', microseconds(arbo / records), microseconds(cet / records),
                 '%.2f' % medians[('iterate', 'ratio')], ''])
    per_call = [(index, medians[('index %d' % index, 'arbo')] / calls,
                 medians[('index %d' % index, 'cet')] / calls, medians[('index %d' % index, 'ratio')])
                for index in INDEXES]
    first_index, first_time = per_call[0][0], per_call[0][1]
    for index, arbo, cet, ratio in per_call:
        step = '-' if index == first_index else '%.1f ns' % ((arbo - first_time) / (index - first_index) * 1e9)
        rows.append([label + ' record[%d].price' % index, microseconds(arbo), microseconds(cet),
                     '%.2f' % ratio, step])
    return rows


LEGEND = '\n'.join([
    'iterate          for rec in root.record: rec.price  vs  for rec in root.findall("record"): rec.find("price")',
    'record[i].price  root.record[i].price  vs  root[i].find("price"), per call',
    'per sibling      (time at i - time at %d) / (i - %d): what each sibling passed adds' % (INDEXES[0], INDEXES[0]),
    'guessed          price leaves as parsed: their class comes from the registered type checks',
    'annotated        price leaves with py:pytype="float": their class comes from the annotation',
])


def report(args, results):
    header = ['', 'arbo.reify', 'cElementTree', 'arbo/cElementTree', 'per sibling']
    rows = []
    for label, (medians, kind) in results:
        rows += rows_for('%s (%s)' % (label, kind), medians, args.records, args.calls)
    print('%d records; %d calls per indexing measure; median of %d rounds' % (args.records, args.calls, args.repeat))
    print()
    print(format_table(header, rows))
    print()
    print(LEGEND)


# ------------------------------------------------------------------- the run

def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--records', type=int, default=20000, help='records in the document (default: 20000)')
    parser.add_argument('--calls', type=int, default=20000,
                        help='calls per indexing measure and round (default: 20000)')
    parser.add_argument('--repeat', type=int, default=15, help='rounds; the median is shown (default: 15)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.records <= max(INDEXES) or args.calls < 1 or args.repeat < 1:
        parser.error('--records must exceed %d; --calls and --repeat must be positive' % max(INDEXES))
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import reify
    import xml.etree.cElementTree as cet
    clock = make_monotonic_clock()
    results = []
    for label, annotated in (('guessed', False), ('annotated', True)):
        sys.stderr.write('measuring the %s document\n' % label)
        results.append((label, run_document(args, reify, cet, annotated, clock)))
    report(args, results)
    return 0


if __name__ == '__main__':
    sys.exit(main())
