#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times indexing same-named siblings in arbo.reify: root.product[i].

Generates the product document of bench_etree.py (50 MiB by default, some
65,000 products), parses it with arbo.reify and with cElementTree, and
measures, in one process and in alternating rounds:

  spread     root.product[i].price at positions spread over the document
             vs cElementTree's root[i].find("{ns}price")
  index loop for i in range(n): root.product[i].price
             vs for rec in root.product: rec.price  (both arbo.reify)
  alternate  for i in range(n): root.product[i].price = v; root.product[i + 1].price
             for n = 10,000, 20,000 and 40,000: the time per product stays
             the same when indexing stays O(1) after each write
  first      len(root.product) right after a change under the root: the one
             walk that a change costs, against a plain walk of the children
             (for c in root.iterchildren(): pass, arbo.reify)

The remembered list of siblings is made before the clock starts (except in
"first", which times that walk).  Times are medians over --repeat rounds,
each round timing every operation once with the cyclic garbage collector
paused as timeit does; a ratio is the median of the rounds' own ratios (the
two runs of a round lie next to each other, so a machine whose speed drifts
changes both).  Ratios below 1 mean the first engine is faster.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 ($PYTHON2, else python2.7 on PATH, else the newest 2.7 under pyenv).
"""
from __future__ import division, print_function

import argparse
import os
import random
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import (MIB, NAMESPACES, ensure_python27, format_table, make_monotonic_clock,  # noqa: E402
                         median, timed_once, write_document)

PRICE = '{%s}price' % NAMESPACES[None]
ALTERNATE = (10000, 20000, 40000)


# ------------------------------------------------------------- the operations

def operations(root, cet_root, positions, count):
    """(name, first operation, second operation or None); each runs once per round."""
    def spread_arbo():
        for i in positions:
            root.product[i].price

    def spread_cet():
        for i in positions:
            cet_root[i].find(PRICE)

    def index_loop():
        for i in range(count):
            root.product[i].price

    def iterate():
        for rec in root.product:
            rec.price

    def first_len():
        root.append(root.makeelement('note'))   # a change under the root: its lists go
        len(root.product)

    def first_walk():
        root.append(root.makeelement('note'))
        for c in root.iterchildren():
            pass

    ops = [('spread', spread_arbo, spread_cet), ('index loop', index_loop, iterate),
           ('first', first_len, first_walk)]
    for n in ALTERNATE:
        def alternate(n=n):
            for i in range(n):
                root.product[i].price = 2.5
                root.product[i + 1].price
        ops.append(('alternate %d' % n, alternate, None))
    return ops


def measure(ops, repeat, clock):
    """{(name, engine): [seconds per round]}, the two runs of a measure in turns."""
    times = {}
    for number in range(repeat):
        for name, first, second in ops:
            pair = [('first', first), ('second', second)]
            if number % 2:
                pair.reverse()
            for engine, operation in pair:
                if operation is None:
                    continue
                times.setdefault((name, engine), []).append(timed_once(clock, operation)[0])
    medians = dict((key, median(values)) for key, values in times.items())
    for name, _, second in ops:
        if second is not None:
            medians[(name, 'ratio')] = median([a / b for a, b in zip(times[(name, 'first')],
                                                                      times[(name, 'second')])])
    return medians


# ------------------------------------------------------------------ the table

def microseconds(seconds):
    return '%.3f us' % (seconds * 1e6)


def report(args, products, medians, positions):
    rows = []
    per = len(positions)
    rows.append(['root.product[i].price, %d spread positions (per access)' % per,
                 microseconds(medians[('spread', 'first')] / per),
                 microseconds(medians[('spread', 'second')] / per), '%.2f' % medians[('spread', 'ratio')]])
    rows.append(['index loop over all %d products (per product)' % products,
                 microseconds(medians[('index loop', 'first')] / products),
                 microseconds(medians[('index loop', 'second')] / products),
                 '%.2f' % medians[('index loop', 'ratio')]])
    rows.append(['len(root.product) after a change (whole walk)',
                 microseconds(medians[('first', 'first')]), microseconds(medians[('first', 'second')]),
                 '%.2f' % medians[('first', 'ratio')]])
    base = medians[('alternate %d' % ALTERNATE[0], 'first')] / ALTERNATE[0]
    for n in ALTERNATE:
        per_product = medians[('alternate %d' % n, 'first')] / n
        rows.append(['alternate write and read, %d products (per product)' % n, microseconds(per_product), '',
                     '%.2f' % (per_product / base)])
    header = ['', 'arbo.reify', 'against', 'ratio']
    print('%d products in %.0f MiB; median of %d rounds' % (products, args.size_mb, args.repeat))
    print()
    print(format_table(header, rows))
    print()
    print('\n'.join([
        'spread      against cElementTree root[i].find("{ns}price") at the same positions',
        'index loop  against for rec in root.product: rec.price (arbo.reify)',
        'after a change  root.append(x); len(root.product)  against  root.append(x); a walk of iterchildren()',
        'alternate   root.product[i].price = 2.5; root.product[i + 1].price; ratio: time per product',
        '            against the first row of its kind (1.00 everywhere: linear in the products)',
    ]))


# ------------------------------------------------------------------- the run

def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--size-mb', type=float, default=50, help='size of the document in MiB (default: 50)')
    parser.add_argument('--positions', type=int, default=2000,
                        help='spread positions per round (default: 2000)')
    parser.add_argument('--repeat', type=int, default=7, help='rounds; the median is shown (default: 7)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.size_mb <= 0 or args.positions < 1 or args.repeat < 1:
        parser.error('--size-mb, --positions and --repeat must be positive')
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import reify
    import xml.etree.cElementTree as cet
    handle, path = tempfile.mkstemp(suffix='.xml')
    os.close(handle)
    try:
        sys.stderr.write('writing and parsing a %.0f MiB document\n' % args.size_mb)
        write_document(path, int(args.size_mb * MIB))
        with open(path, 'rb') as f:
            data = f.read()
    finally:
        os.unlink(path)
    root = reify.fromstring(data)
    cet_root = cet.fromstring(data)
    del data
    products = len(root.product)
    if products <= ALTERNATE[-1] + 1:
        sys.exit('the document holds %d products: --size-mb must give more than %d' % (products, ALTERNATE[-1]))
    rng = random.Random(1515)
    positions = [rng.randrange(products) for _ in range(args.positions)]
    root.product[products - 1]   # the list is made once, before the clock
    clock = make_monotonic_clock()
    sys.stderr.write('measuring\n')
    ops = dict((op[0], op) for op in operations(root, cet_root, positions, products))
    # The writes change the prices' classes, and the changes under the root
    # in "first" make the list anew: each kind runs on its own, in this order.
    medians = {}
    for names in (['spread', 'index loop'], ['alternate %d' % n for n in ALTERNATE], ['first']):
        medians.update(measure([ops[name] for name in names], args.repeat, clock))
    report(args, products, medians, positions)
    return 0


if __name__ == '__main__':
    sys.exit(main())
