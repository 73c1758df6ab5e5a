#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times building a tree of annotated leaves with arbo.reify's E against
cElementTree building the same tree with SubElement.

Builds, in one process and in alternating rounds, a root with --leaves
integer leaves:

  E              E.root(*[E.leaf(i) for i in range(n)])
                 (each leaf gets the text and py:pytype="int")
  E, appended    the same leaves appended one by one to E.root()
  SubElement     for i in range(n): SubElement(root, "leaf").text = str(i)
  SubElement+py  the same with the py:pytype attribute, so that the XML is
                 the one E writes

Each round times every operation once, in turns, with the cyclic garbage
collector paused as timeit does; the built tree is dropped outside the
clock.  Times are medians over --repeat rounds; a ratio is the median of
the rounds' own ratios (the runs of a round lie next to each other, so a
machine whose speed drifts changes both).  Ratios below 1 mean arbo is
faster.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 the way bench_etree.py finds one.
"""
from __future__ import division, print_function

import argparse
import os
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed_once  # noqa: E402

PYTYPE_NS = 'http://arbo.invalid/ns/pytype'


def operations(reify, cet, count):
    """(label, operation); each returns the root it built."""
    E = reify.E
    pytype = '{%s}pytype' % PYTYPE_NS

    def with_e():
        return E.root(*[E.leaf(i) for i in range(count)])

    def with_e_appended():
        root = E.root()
        append = root.append
        for i in range(count):
            append(E.leaf(i))
        return root

    def with_subelement():
        root = cet.Element('root')
        for i in range(count):
            cet.SubElement(root, 'leaf').text = str(i)
        return root

    def with_subelement_annotated():
        root = cet.Element('root')
        for i in range(count):
            cet.SubElement(root, 'leaf', {pytype: 'int'}).text = str(i)
        return root

    return [('E', with_e), ('E, appended', with_e_appended), ('SubElement', with_subelement),
            ('SubElement+py', with_subelement_annotated)]


def check(reify, etree, cet, ops):
    """The trees are what the rows say: E's leaves come back as int leaves."""
    built = dict((label, operation()) for label, operation in ops)
    for label in ('E', 'E, appended'):
        again = reify.fromstring(etree.tostring(built[label]))
        leaves = list(again.iterchildren())
        if len(leaves) != len(built['SubElement']) or type(leaves[-1]).__name__ != 'IntElement':
            sys.exit('%s built something else: %d leaves, the last a %s'
                     % (label, len(leaves), type(leaves[-1]).__name__))
        if leaves[-1] != int(built['SubElement'][-1].text):
            sys.exit('%s and SubElement built different texts' % label)


def measure(ops, repeat, clock):
    """{label: [seconds per round]}, the operations in turns."""
    times = dict((label, []) for label, _ in ops)
    for number in range(repeat):
        order = ops if number % 2 == 0 else ops[::-1]
        for label, operation in order:
            times[label].append(timed_once(clock, operation)[0])   # the tree built goes untimed
    return times


LEGEND = '\n'.join([
    'E              E.root(*[E.leaf(i) for i in range(n)]): text and py:pytype="int" on each leaf',
    'E, appended    root = E.root(); for i in range(n): root.append(E.leaf(i))',
    'SubElement     for i in range(n): SubElement(root, "leaf").text = str(i)',
    'SubElement+py  the same with the py:pytype attribute: the XML that E writes',
    '/ X            the median of the rounds\' own ratios of the row to X; below 1 means faster',
])


def report(args, times):
    header = ['', 'time', 'per leaf', '/ SubElement', '/ SubElement+py']
    rows = []
    for label in ('E', 'E, appended', 'SubElement', 'SubElement+py'):
        values = times[label]
        ratios = ['%.2f' % median([a / b for a, b in zip(values, times[other])])
                  for other in ('SubElement', 'SubElement+py')]
        rows.append([label, '%.1f ms' % (median(values) * 1e3), '%.3f us' % (median(values) / args.leaves * 1e6)]
                    + ratios)
    print('%d leaves; median of %d rounds' % (args.leaves, args.repeat))
    print()
    print(format_table(header, rows))
    print()
    print(LEGEND)


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--leaves', type=int, default=100000, help='leaves in the tree (default: 100000)')
    parser.add_argument('--repeat', type=int, default=11, help='rounds; the median is shown (default: 11)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.leaves < 1 or args.repeat < 1:
        parser.error('--leaves and --repeat must be positive')
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import etree, reify
    import xml.etree.cElementTree as cet
    ops = operations(reify, cet, args.leaves)
    check(reify, etree, cet, ops)
    report(args, measure(ops, args.repeat, make_monotonic_clock()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
