#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times and measures streaming: arbo's iterparse against cElementTree's.

Default (speed): writes a document of --size-mb MiB of <record> elements
(each with a name, a decimal <price>, a quantity and a note) and times, in
one process and interleaved round by round, loops that sum the prices and
clear what they have read:

  etree, cET's loop    arbo.etree.iterparse(path, ("start", "end")) with
                       float(e.find("price").text) and root.clear()
  cET                  the same code on xml.etree.cElementTree
  etree, tag=          arbo.etree.iterparse(path, tag="record"), clearing
                       each record and deleting the ones before it
  reify, rec.price     arbo.reify.iterparse(path, tag="record") with
                       total += rec.price, clearing as above

Ratios are medians of the per-round ratios against cET's loop.

--stream-gb N: in a child process, arbo.etree.iterparse over N GiB
generated on the fly (a file-like object: nothing is written to disk),
clearing each record; reports the sum, the time and the peak resident size
(VmHWM), and fails if the peak reaches --stream-limit-mb (default 100).

--parse-file-mb N: writes an N MiB file and reports, each in a fresh child
process, the peak resident size that parse(file name), parse(open file)
and fromstring(read()) add; fails unless parsing from the file stays below
parsing from the string by --parse-margin-mb (default: a third of N).

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 the way bench_etree.py finds one.
"""
from __future__ import division, print_function

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, status_kb, timed_once  # noqa: E402


def record(rng, number):
    return ('  <record id="r%d">\n    <name>item %d</name>\n    <price>%d.%02d</price>\n'
            '    <qty>%d</qty>\n    <note>%s</note>\n  </record>\n'
            % (number, number, rng.randint(1, 999), rng.randint(0, 99), rng.randint(1, 50),
               ' '.join(rng.choice(('red', 'blue', 'large', 'small', 'boxed')) for _ in range(rng.randint(2, 8)))))


class Generated(object):
    """A file-like object giving a records document of about size bytes,
    made as read() asks for it."""

    def __init__(self, size, seed=31):
        self.size, self.rng, self.made, self.number = size, random.Random(seed), 0, 0
        self.buffer, self.done = '<?xml version="1.0"?>\n<records>\n', False

    def read(self, n):
        while len(self.buffer) < n and not self.done:
            if self.made >= self.size:
                self.buffer += '</records>\n'
                self.done = True
                break
            piece = ''.join(record(self.rng, self.number + i) for i in range(200))
            self.number += 200
            self.made += len(piece)
            self.buffer += piece
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out


def write_document(path, size_bytes):
    source = Generated(size_bytes)
    with open(path, 'wb') as f:
        while True:
            piece = source.read(1 << 20)
            if not piece:
                break
            f.write(piece)


# ------------------------------------------------------------------ loops

def cet_style_loop(module, path):
    total = 0.0
    root = None
    for event, elem in module.iterparse(path, events=('start', 'end')):
        if event == 'start':
            if root is None:
                root = elem
        elif elem.tag == 'record':
            total += float(elem.find('price').text)
            root.clear()
    return total


def tag_loop(module, path):
    total = 0.0
    for _, rec in module.iterparse(path, tag='record'):
        total += float(rec.find('price').text)
        rec.clear()
        while rec.getprevious() is not None:
            del rec.getparent()[0]
    return total


def reify_loop(reify, path):
    total = 0.0
    for _, rec in reify.iterparse(path, tag='record'):
        total += rec.price
        rec.clear()
        # Indexing a reified element reaches its same-named siblings: remove().
        while rec.getprevious() is not None:
            rec.getparent().remove(rec.getprevious())
    return total


def speed(args):
    sys.path.insert(0, args.python_dir)
    from arbo import etree
    import arbo.reify as reify
    import xml.etree.cElementTree as cet

    clock = make_monotonic_clock()
    fd, path = tempfile.mkstemp(suffix='.xml')
    os.close(fd)
    try:
        write_document(path, int(args.size_mb * (1 << 20)))
        rows = [('etree, cET\'s loop', lambda: cet_style_loop(etree, path)),
                ('cET', lambda: cet_style_loop(cet, path)),
                ('etree, tag=', lambda: tag_loop(etree, path)),
                ('reify, rec.price', lambda: reify_loop(reify, path))]
        seconds = dict((label, []) for label, _ in rows)
        totals = {}
        for _ in range(args.repeat):
            for label, run in rows:
                took, totals[label] = timed_once(clock, run)
                seconds[label].append(took)
        if len(set(round(t, 2) for t in totals.values())) != 1:
            sys.exit('the loops disagree: %r' % totals)
        base = seconds['cET']
        table = []
        for label, _ in rows:
            ratios = [b / s for b, s in zip(base, seconds[label])]
            table.append((label, '%.1f ms' % (median(seconds[label]) * 1000), '%.2f' % median(ratios)))
        print('iterparse over %.0f MiB, %d rounds (medians; speed-up = cET time / time, per round)'
              % (args.size_mb, args.repeat))
        print(format_table(('loop', 'time', 'speed-up vs cET'), table))
        return {'seconds': seconds}
    finally:
        os.unlink(path)


# ----------------------------------------------------------- memory, in children

def child(argv):
    what, python_dir = argv[0], argv[1]
    sys.path.insert(0, python_dir)
    from arbo import etree
    clock = make_monotonic_clock()
    before = status_kb('VmRSS')
    start = clock()
    if what == 'stream':
        total = count = 0
        for _, rec in etree.iterparse(Generated(int(float(argv[2]) * (1 << 30))), tag='record'):
            total += float(rec[2].text)
            count += 1
            rec.clear()
            while rec.getprevious() is not None:
                del rec.getparent()[0]
        result = {'records': count, 'sum': total}
    elif what == 'parse-name':
        result = {'elements': len(etree.parse(argv[2]).getroot())}
    elif what == 'parse-file':
        with open(argv[2], 'rb') as f:
            result = {'elements': len(etree.parse(f).getroot())}
    else:
        with open(argv[2], 'rb') as f:
            result = {'elements': len(etree.fromstring(f.read()))}
    result.update(seconds=clock() - start, peak_kb=status_kb('VmHWM'), before_kb=before)
    print(json.dumps(result))


def run_child(args, *argv):
    out = subprocess.check_output([sys.executable, os.path.abspath(__file__), '--child'] + list(argv))
    return json.loads(out.decode('ascii').strip().splitlines()[-1])


def stream(args):
    result = run_child(args, 'stream', args.python_dir, str(args.stream_gb))
    peak_mb = result['peak_kb'] / 1024
    print('iterparse over %.2f GiB generated on the fly: %d records, sum %.2f, %.1f s, peak resident %.1f MiB'
          % (args.stream_gb, result['records'], result['sum'], result['seconds'], peak_mb))
    return peak_mb < args.stream_limit_mb


def parse_file(args):
    fd, path = tempfile.mkstemp(suffix='.xml')
    os.close(fd)
    try:
        write_document(path, int(args.parse_file_mb * (1 << 20)))
        size_mb = os.path.getsize(path) / (1 << 20)
        rows, peaks = [], {}
        for label, what in (('parse(file name)', 'parse-name'), ('parse(open file)', 'parse-file'),
                            ('fromstring(f.read())', 'fromstring')):
            r = run_child(args, what, args.python_dir, path)
            peaks[what] = (r['peak_kb'] - r['before_kb']) / 1024
            rows.append((label, '%.1f MiB' % peaks[what], '%.1f s' % r['seconds']))
        print('parse of a %.0f MiB file: peak resident size added (one fresh process each)' % size_mb)
        print(format_table(('way', 'peak added', 'time'), rows))
        margin = args.parse_margin_mb if args.parse_margin_mb is not None else size_mb / 3
        return all(peaks[w] + margin < peaks['fromstring'] for w in ('parse-name', 'parse-file'))
    finally:
        os.unlink(path)


def main():
    ensure_python27(__file__)
    if len(sys.argv) > 1 and sys.argv[1] == '--child':
        return child(sys.argv[2:])
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--size-mb', type=float, default=20)
    parser.add_argument('--repeat', type=int, default=5)
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'))
    parser.add_argument('--stream-gb', type=float)
    parser.add_argument('--stream-limit-mb', type=float, default=100)
    parser.add_argument('--parse-file-mb', type=float)
    parser.add_argument('--parse-margin-mb', type=float)
    parser.add_argument('--no-speed', action='store_true')
    args = parser.parse_args()
    args.python_dir = os.path.join(os.path.abspath(args.build_dir), 'python')
    ok = True
    if not args.no_speed:
        speed(args)
    if args.stream_gb:
        ok = stream(args) and ok
    if args.parse_file_mb:
        ok = parse_file(args) and ok
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
