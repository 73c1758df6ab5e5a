#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Counts the instructions of fixed arbo.reify workloads under callgrind.

Each workload runs in a child process under `valgrind --tool=callgrind`,
once with its setup and its work done once, and once with the work done
three times; the figure is half the difference of the two instruction
counts, the cost of one run of the work once it has run before, so that
starting the interpreter, importing, building the input and the first
run's warming of caches are left out (and with them the way the heap
happens to lie after the setup).  Instruction counts do not depend on the
machine's load: a change of code that costs or saves work shows as a change
of these figures, run against run.

  parse       arbo.reify.fromstring of a document of --records records
  walk        for rec in root.record: rec.price.pyval, rec.stock + 0,
              rec.title.text, and root.record[i].price for every i
  write       rec.price = 2.5, rec.stock = 7, rec.title = "x" per record
  maker       E.root(*[E.leaf(i) for i in range(n)]), and E.leaf("s", a="b")
  annotate    pyannotate, then xsiannotate, of the parsed document

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 the way bench_etree.py finds one.  --json FILE writes the figures.
"""
from __future__ import division, print_function

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27  # noqa: E402

WORKLOADS = ['parse', 'walk', 'write', 'maker', 'annotate']


def document(records):
    parts = ['<catalog>']
    for number in range(records):
        parts.append('<record id="r%d"><title>Title %d</title><price>%d.25</price>'
                     '<stock>%d</stock><note/></record>' % (number, number, number % 97, number % 13))
    parts.append('</catalog>')
    return ''.join(parts)


def run_workload(name, records, runs):
    """Runs in the child: the setup of a workload, then its work runs times."""
    from arbo import reify
    data = document(records)
    E = reify.E
    root = reify.fromstring(data) if name != 'parse' else None
    if name == 'parse':
        work = lambda: reify.fromstring(data)
    elif name == 'walk':
        def work():
            total = 0
            for rec in root.record:
                total += rec.price.pyval + (rec.stock + 0)
                rec.title.text
            siblings = root.record
            for i in range(len(siblings)):
                siblings[i].price
            return total
    elif name == 'write':
        def work():
            for rec in root.record:
                rec.price = 2.5
                rec.stock = 7
                rec.title = 'x'
    elif name == 'maker':
        def work():
            built = E.root(*[E.leaf(i) for i in range(records)])
            for i in range(records // 4):
                built.append(E.leaf('s', a='b'))
            return built
    elif name == 'annotate':
        def work():
            reify.pyannotate(root)
            reify.xsiannotate(root)
    else:
        raise SystemExit('unknown workload %r' % name)
    for _ in range(runs):
        work()


def instructions(python, name, records, runs, build_dir):
    out = tempfile.NamedTemporaryFile(prefix='callgrind.', suffix='.out', delete=False)
    out.close()
    try:
        env = dict(os.environ)
        env['PYTHONPATH'] = os.path.join(build_dir, 'python')
        env['PYTHONHASHSEED'] = '0'
        command = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out.name,
                   python, os.path.abspath(__file__), '--child', name, '--records', str(records),
                   '--runs', str(runs)]
        log = subprocess.check_output(command, env=env, stderr=subprocess.STDOUT).decode('utf-8', 'replace')
        found = re.search(r'Collected : (\d+)', log)
        if not found:
            raise SystemExit('no instruction count from callgrind:\n' + log)
        return int(found.group(1))
    finally:
        os.unlink(out.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--records', type=int, default=2000)
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'))
    parser.add_argument('--only', action='append', choices=WORKLOADS)
    parser.add_argument('--json')
    parser.add_argument('--child', help=argparse.SUPPRESS)
    parser.add_argument('--runs', type=int, default=1, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        run_workload(args.child, args.records, args.runs)
        return
    ensure_python27(__file__)
    figures = {}
    for name in args.only or WORKLOADS:
        once = instructions(sys.executable, name, args.records, 1, args.build_dir)
        thrice = instructions(sys.executable, name, args.records, 3, args.build_dir)
        figures[name] = (thrice - once) // 2
        print('%-10s %14d instructions' % (name, figures[name]))
        sys.stdout.flush()
    if args.json:
        with open(args.json, 'w') as out:
            json.dump(figures, out, indent=1, sort_keys=True)


if __name__ == '__main__':
    main()
