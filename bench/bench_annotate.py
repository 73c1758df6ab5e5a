#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times annotating whole documents in arbo.reify against parsing them.

Writes the document of bench_etree.py (namespaced product records with
attributes and text, --size-mb MiB), then measures in one process, in
alternating rounds:

  pyannotate   arbo.reify.pyannotate(root): the Python-type attribute on
               every element
  xsiannotate  arbo.reify.xsiannotate(root): xsi:type on every element

each against arbo.reify.fromstring(data) of the same document, parsed right
before it in the same round (the tree it annotates).  A ratio is the median
of the rounds' own ratios (the two runs of a round lie next to each other, so
a machine whose speed drifts changes both); below 1 means annotating the
document costs less than parsing it.  The cyclic garbage collector is paused
while the clock runs, as timeit does.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 ($PYTHON2, else python2.7 on PATH, else the newest 2.7 under pyenv).
"""
from __future__ import division, print_function

import argparse
import io
import os
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import (MIB, ensure_python27, format_table, make_monotonic_clock, median, timed_once,  # noqa: E402
                         write_document)


def measure(reify, data, repeat, clock):
    """{name: ([parse seconds], [annotate seconds])}, the functions in turns."""
    functions = [('pyannotate', reify.pyannotate), ('xsiannotate', reify.xsiannotate)]
    times = dict((name, ([], [])) for name, _ in functions)
    for number in range(repeat):
        sys.stderr.write('  round %d of %d\n' % (number + 1, repeat))
        for name, function in functions if number % 2 == 0 else functions[::-1]:
            tree = []
            parse_seconds, _ = timed_once(clock, lambda: tree.append(reify.fromstring(data)))
            annotate_seconds, _ = timed_once(clock, lambda: function(tree[0]))
            times[name][0].append(parse_seconds)
            times[name][1].append(annotate_seconds)
            del tree[:]   # freed before the next parse
    return times


def milliseconds(seconds):
    return '%.1f ms' % (seconds * 1e3)


def report(size, elements, repeat, times):
    header = ['', 'fromstring', 'annotate', 'annotate/fromstring']
    rows = []
    for name in ('pyannotate', 'xsiannotate'):
        parses, annotations = times[name]
        rows.append([name, milliseconds(median(parses)), milliseconds(median(annotations)),
                     '%.2f' % median([a / p for a, p in zip(annotations, parses)])])
    print('Document: %.1f MiB (%d bytes), %d elements; median of %d rounds' % (size / MIB, size, elements, repeat))
    print()
    print(format_table(header, rows))
    print()
    print('fromstring  arbo.reify.fromstring(data), the tree then annotated')
    print('annotate    arbo.reify.pyannotate(root) or arbo.reify.xsiannotate(root) of that tree')


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--size-mb', type=float, default=50,
                        help='size of the generated document in MiB (default: 50)')
    parser.add_argument('--repeat', type=int, default=5, help='rounds; the median is shown (default: 5)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'),
                        help='the CMake build directory (default: build next to bench/)')
    args = parser.parse_args(argv)
    if args.repeat < 1 or args.size_mb <= 0:
        parser.error('--repeat and --size-mb must be positive')
    return args


def main(argv=None):
    ensure_python27(__file__)
    args = parse_args(sys.argv[1:] if argv is None else argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import reify
    handle, path = tempfile.mkstemp(prefix='arbo-bench-', suffix='.xml')
    os.close(handle)
    try:
        sys.stderr.write('writing a %.1f MiB document\n' % args.size_mb)
        size, elements = write_document(path, int(args.size_mb * MIB))
        with io.open(path, 'rb') as source:
            data = source.read()
    finally:
        os.remove(path)
    sys.stderr.write('measuring\n')
    report(size, elements, args.repeat, measure(reify, data, args.repeat, make_monotonic_clock()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
