#!/usr/bin/env python
# -*- coding: utf-8 -*-
"""Times arbo.etree against libxml2 alone and against xml.etree.cElementTree.

Generates a pretty-printed XML document, then measures, each engine in its
own child process so that one cannot disturb another's heap:

  parse      fromstring(data)  vs xmlReadMemory with arbo's parser options
  serialise  tostring(root)    vs xmlDocDumpMemory and its ASCII variant,
             and tostring(root, encoding="UTF-8") vs xmlDocDumpMemory
  memory     resident growth over one parse (its peak, and what stays)
  walk       for e in root.iter(): pass  (with --walk)

Times are medians of --repeat rounds; a round runs each engine's child once,
in turns, each operation on its own fresh tree and heap. The clock is a
monotonic one around the operation alone, with the cyclic garbage collector
paused as timeit does. Ratios below 1 mean arbo is faster or smaller.

Runs under Python 2.7; started by another interpreter it re-runs itself under
2.7 ($PYTHON2, else python2.7 on PATH, else the newest 2.7 under pyenv).
"""
from __future__ import division, print_function, unicode_literals

import argparse
import gc
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024


# ------------------------------------------------------------ the interpreter

def runs_python27(candidate):
    try:
        out = subprocess.check_output(
            [candidate, '-c', 'import sys; sys.stdout.write("%d.%d" % sys.version_info[:2])'],
            stderr=open(os.devnull, 'w'))
    except (OSError, subprocess.CalledProcessError):
        return False
    return out.strip() == b'2.7'


def find_on_path(name):
    for directory in os.environ.get('PATH', '').split(os.pathsep):
        candidate = os.path.join(directory, name)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def pyenv_pythons27():
    pyenv = find_on_path('pyenv')
    if not pyenv:
        return []
    try:
        root = subprocess.check_output([pyenv, 'root']).decode().strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    versions = os.path.join(root, 'versions')
    if not os.path.isdir(versions):
        return []

    def version_key(name):
        return [int(part) if part.isdigit() else -1 for part in name.split('.')]

    found = [v for v in os.listdir(versions) if v.startswith('2.7')]
    return [os.path.join(versions, v, 'bin', 'python2.7')
            for v in sorted(found, key=version_key, reverse=True)]


def find_python27():
    if os.environ.get('PYTHON2'):
        return os.environ['PYTHON2'] if runs_python27(os.environ['PYTHON2']) else None
    candidates = [find_on_path('python2.7')] + pyenv_pythons27()
    for candidate in candidates:
        if candidate and runs_python27(candidate):
            return candidate
    return None


def ensure_python27(script=__file__, python3=False):
    """Re-runs the script (this one by default) under Python 2.7 when started
    by another interpreter (with python3, by one older than Python 3)."""
    if sys.version_info[:2] == (2, 7) or (python3 and sys.version_info[0] >= 3):
        return
    python = find_python27()
    if not python:
        sys.exit('%s needs Python 2.7: set PYTHON2 to a python2.7 interpreter' % os.path.basename(script))
    os.execv(python, [python, os.path.abspath(script)] + sys.argv[1:])


# ------------------------------------------------------- the clock, the heap

def libc():
    import ctypes
    import ctypes.util
    return ctypes.CDLL(ctypes.util.find_library(str('c')), use_errno=True)


def make_heap_settler():
    """glibc consolidates freed chunks lazily, inside the next large malloc:
    trimming between runs keeps one run from paying for freeing the last tree."""
    trim = getattr(libc(), 'malloc_trim', None)
    return (lambda: trim(0)) if trim else (lambda: None)


def make_monotonic_clock():
    """Python 2.7 has no time.monotonic: call clock_gettime through ctypes."""
    if hasattr(time, 'monotonic'):
        return time.monotonic
    import ctypes

    class CTime(ctypes.Structure):
        _fields_ = [(str('tv_sec'), ctypes.c_long), (str('tv_nsec'), ctypes.c_long)]

    clock_gettime = libc().clock_gettime
    clock_gettime.argtypes = [ctypes.c_int, ctypes.POINTER(CTime)]
    clock_monotonic = 1
    reading = CTime()

    def monotonic():
        if clock_gettime(clock_monotonic, ctypes.byref(reading)) != 0:
            raise OSError(ctypes.get_errno(), 'clock_gettime failed')
        return reading.tv_sec + reading.tv_nsec * 1e-9

    return monotonic


# --------------------------------------------------------------- the document

NAMESPACES = {
    None: 'http://example.com/ns/catalog',
    'dc': 'http://purl.org/dc/elements/1.1/',
    'inv': 'http://example.com/ns/inventory',
}
WORDS = ('alpha bravo copper delta ember fjord garnet harbour indigo juniper kestrel lumen '
         'meadow nickel orchard pepper quartz river saffron timber umber velvet willow xenon '
         'yarrow zephyr sturdy compact portable refined classic modern rugged gentle').split()
SUPPLIERS = ['Müller GmbH', 'Åkesson AB', 'Société Générale de Pièces', 'Núñez y Hijos',
             'Dvořák s.r.o.', 'Acme Corp', 'Øresund Trading', 'Smith & Sons']
CITIES = [('München', 'DE'), ('Malmö', 'SE'), ('Besançon', 'FR'), ('Córdoba', 'ES'),
          ('Plzeň', 'CZ'), ('Springfield', 'US'), ('København', 'DK'), ('東京', 'JP')]
STATUSES = ['active', 'active', 'active', 'discontinued', 'preorder']
CURRENCIES = ['EUR', 'USD', 'SEK', 'JPY']


def sentence(rng, low, high):
    return ' '.join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def record(rng, number):
    """One product: returns its text and how many elements it holds."""
    supplier = rng.randrange(len(SUPPLIERS))
    city, country = CITIES[supplier]
    tags = ['      <tag>%s</tag>\n' % rng.choice(WORDS) for _ in range(rng.randint(1, 4))]
    lines = [
        '  <product id="p%07d" sku="SKU-%05d" status="%s" added="20%02d-%02d-%02d">\n'
        % (number, rng.randrange(100000), rng.choice(STATUSES),
           rng.randint(10, 24), rng.randint(1, 12), rng.randint(1, 28)),
        '    <dc:title xml:lang="en">%s</dc:title>\n' % sentence(rng, 2, 5).title(),
        '    <dc:creator>%s</dc:creator>\n' % SUPPLIERS[supplier].replace('&', '&amp;'),
        '    <description>%s &amp; %s.</description>\n'
        % (sentence(rng, 8, 25).capitalize(), sentence(rng, 3, 10)),
        '    <price currency="%s" vat="0.%02d">%d.%02d</price>\n'
        % (rng.choice(CURRENCIES), rng.randint(5, 25), rng.randint(1, 999), rng.randrange(100)),
        '    <inv:stock warehouse="W%d" updated="2024-%02d-%02dT%02d:%02d:00Z">%d</inv:stock>\n'
        % (rng.randint(1, 9), rng.randint(1, 12), rng.randint(1, 28), rng.randrange(24),
           rng.randrange(60), rng.randrange(500)),
        '    <dimensions unit="cm" width="%.1f" height="%.1f" depth="%.1f"/>\n'
        % (rng.uniform(1, 99), rng.uniform(1, 99), rng.uniform(1, 99)),
        '    <tags>\n', ''.join(tags), '    </tags>\n',
        '    <supplier ref="s%04d">\n' % supplier,
        '      <name>%s</name>\n' % SUPPLIERS[supplier].replace('&', '&amp;'),
        '      <city country="%s">%s</city>\n' % (country, city),
        '    </supplier>\n',
    ]
    elements = 11 + len(tags)
    if rng.random() < 0.1:
        lines.append('    <!-- restocked %s -->\n' % rng.choice(WORDS))
    if rng.random() < 0.05:
        lines.append('    <notes><![CDATA[width < height && depth > 0]]></notes>\n')
        elements += 1
    lines.append('  </product>\n')
    return ''.join(lines), elements


def root_start_tag():
    declarations = ' '.join(
        'xmlns%s="%s"' % (':' + prefix if prefix else '', uri)
        for prefix, uri in sorted(NAMESPACES.items(), key=lambda item: item[0] or ''))
    return '<catalog %s version="1.0">\n' % declarations


def write_document(path, size_bytes, seed=2718):
    """Writes records until the file reaches size_bytes; returns (bytes, elements)."""
    rng = random.Random(seed)
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n' + root_start_tag()).encode('utf-8')
    tail = '</catalog>\n'.encode('utf-8')
    written, elements, number = len(head) + len(tail), 1, 0
    with io.open(path, 'wb') as out:
        out.write(head)
        while written < size_bytes:
            number += 1
            text, count = record(rng, number)
            chunk = text.encode('utf-8')
            out.write(chunk)
            written += len(chunk)
            elements += count
        out.write(tail)
    return written, elements


# ------------------------------------------------------- measuring, in a child

def status_kb(name):
    with open('/proc/self/status') as status:
        for line in status:
            if line.startswith(name + ':'):
                return int(line.split()[1])
    return -1


def reset_peak():
    """Linux resets the peak to the current resident size on "5"."""
    try:
        with open('/proc/self/clear_refs', 'w') as clear_refs:
            clear_refs.write('5')
        return True
    except (IOError, OSError):
        return False


def load_engine(name, python_dir):
    if name == 'arbo':
        sys.path.insert(0, python_dir)
        from arbo import etree
        return etree
    if sys.version_info[0] >= 3:
        import xml.etree.ElementTree as etree   # its C accelerator, whenever it is built
    else:
        import xml.etree.cElementTree as etree
    return etree


def read_bytes(path):
    with io.open(path, 'rb') as source:
        return source.read()


def timed_once(clock, operation):
    """(seconds, result) of one call operation(), with the garbage collector paused."""
    gc.collect()
    gc.disable()
    try:
        start = clock()
        result = operation()
        return clock() - start, result
    finally:
        gc.enable()


def timed(clock, operation, repeat, prepare=lambda: None):
    """Seconds of each call operation(prepare()); prepare and cleanup are not timed."""
    settle_heap = make_heap_settler()
    seconds = []
    for _ in range(repeat):
        argument = prepare()
        gc.collect()
        settle_heap()
        gc.disable()
        try:
            start = clock()
            result = operation(argument)
            seconds.append(clock() - start)
        finally:
            gc.enable()
        del result, argument
    return seconds


def walk(root):
    for _ in root.iter():
        pass


def trivial_lookup_parser(etree, python_dir):
    """A parser whose C-level class lookup gives the default classes: what
    asking a lookup for every proxy costs, and nothing else."""
    sys.path.insert(0, os.path.join(os.path.dirname(python_dir), 'testlib'))
    import _capi_test
    parser = etree.XMLParser()
    parser.set_element_class_lookup(_capi_test.TrivialLookup())
    return parser


def child_reify_time(python_dir, data, repeat):
    """Parse and walk through arbo.reify: its parser and class lookup."""
    sys.path.insert(0, python_dir)
    from arbo import reify
    clock = make_monotonic_clock()
    return {'parse': timed(clock, lambda _: reify.fromstring(data), repeat),
            'walk': timed(clock, walk, repeat, lambda: reify.fromstring(data))}


def child_lookup_time(etree, data, repeat, parser):
    clock = make_monotonic_clock()
    return {'parse': timed(clock, lambda _: etree.fromstring(data, parser), repeat),
            'walk': timed(clock, walk, repeat, lambda: etree.fromstring(data, parser))}


def child_time(etree, data, repeat, with_walk):
    clock = make_monotonic_clock()
    results = {'parse': timed(clock, lambda _: etree.fromstring(data), repeat)}
    root = etree.fromstring(data)
    results['serialise'] = timed(clock, lambda _: etree.tostring(root), repeat)
    utf8 = str('UTF-8')  # a native str: 2.7's ElementTree fails on a unicode name
    results['serialise_utf8'] = timed(clock, lambda _: etree.tostring(root, encoding=utf8), repeat)
    results['output_bytes'] = len(etree.tostring(root))
    results['output_ascii'] = all(ord(c) < 128 for c in etree.tostring(root).decode('latin-1'))
    if with_walk:
        # A fresh tree each time: a walk over a tree already walked may reuse proxies.
        results['walk'] = timed(clock, walk, repeat, lambda: etree.fromstring(data))
        results['walked'] = sum(1 for _ in root.iter())
    return results


def child_memory(etree, data):
    gc.collect()
    reset = reset_peak()
    before = status_kb('VmRSS')
    root = etree.fromstring(data)
    peak, after = status_kb('VmHWM'), status_kb('VmRSS')
    del root
    return {'rss_before_kb': before, 'peak_kb': peak, 'rss_after_kb': after, 'peak_reset': reset}


def child_main(argv):
    parser = argparse.ArgumentParser(prog='bench_etree.py --child')
    parser.add_argument('what', choices=['time', 'memory'])
    parser.add_argument('engine', choices=['arbo', 'cet'])
    parser.add_argument('file')
    parser.add_argument('--python-dir', required=True)
    parser.add_argument('--repeat', type=int, default=1)
    parser.add_argument('--walk', action='store_true')
    parser.add_argument('--lookup', action='store_true')
    parser.add_argument('--reify', action='store_true')
    args = parser.parse_args(argv)
    etree = load_engine(args.engine, args.python_dir)
    data = read_bytes(args.file)
    if args.reify:
        results = child_reify_time(args.python_dir, data, args.repeat)
    elif args.lookup:
        results = child_lookup_time(etree, data, args.repeat, trivial_lookup_parser(etree, args.python_dir))
    elif args.what == 'time':
        results = child_time(etree, data, args.repeat, args.walk)
    else:
        results = child_memory(etree, data)
    results['module'] = getattr(etree, '__file__', None)
    print(json.dumps(results))
    return 0


# ------------------------------------------------------------- the children

def run_child(key, command):
    """Runs a child that prints one JSON line; returns its results or None."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    lines = out.decode('utf-8', 'replace').strip().splitlines()
    if process.returncode != 0 or not lines:
        detail = err.decode('utf-8', 'replace').strip().splitlines()
        log('  %s failed (exit %d): %s' % (key, process.returncode,
                                          detail[-1] if detail else 'no output'))
        return None
    return json.loads(lines[-1])


def python_command(args, what, engine, path):
    command = [sys.executable, os.path.abspath(__file__), '--child', what, engine, path,
               '--python-dir', os.path.join(args.build_dir, 'python')]
    if args.walk and what == 'time':
        command.append('--walk')
    return command


def jobs(args, path):
    """(key, command) of each child: the timed ones first, then the memory ones."""
    timed_jobs = [('arbo', python_command(args, 'time', 'arbo', path)),
                  ('cet', python_command(args, 'time', 'cet', path))]
    if args.lookup:
        timed_jobs.append(('arbo_lookup', python_command(args, 'time', 'arbo', path) + ['--lookup']))
    if args.reify:
        timed_jobs.append(('arbo_reify', python_command(args, 'time', 'arbo', path) + ['--reify']))
    memory_jobs = [('arbo_memory', python_command(args, 'memory', 'arbo', path)),
                   ('cet_memory', python_command(args, 'memory', 'cet', path))]
    program = os.path.join(args.build_dir, 'bench', 'xml_baseline')
    if os.access(program, os.X_OK):
        timed_jobs += [('libxml2_parse', [program, 'parse', path, '1']),
                       ('libxml2_dump', [program, 'dump', path, '1']),
                       ('libxml2_dump_ascii', [program, 'dump', path, '1', 'ASCII'])]
        memory_jobs.append(('libxml2_memory', [program, 'memory', path]))
    else:
        log('  %s is not built: no libxml2 column' % program)
    return timed_jobs, memory_jobs


def append_round(total, result):
    """Adds one round's timings to the runs so far."""
    if total is None:
        return result
    for key, value in result.items():
        if isinstance(value, list):
            total[key].extend(value)
    return total


def measure(args, path):
    """Each round runs every timed child once, in turns, so that a slow spell of
    the machine falls on all of them alike; memory is measured once."""
    timed_jobs, memory_jobs = jobs(args, path)
    results, failed = {}, set()
    for number in range(args.repeat):
        log('  round %d of %d' % (number + 1, args.repeat))
        turn = number % len(timed_jobs)
        for key, command in timed_jobs[turn:] + timed_jobs[:turn]:
            if key in failed:
                continue
            result = run_child(key, command)
            if result is None:
                failed.add(key)
                results.pop(key, None)
            else:
                results[key] = append_round(results.get(key), result)
    log('  memory')
    for key, command in memory_jobs:
        results[key] = run_child(key, command)
    return results


# ------------------------------------------------------------------ the table

def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def pick(results, key, field):
    """The median of results[key][field], or None where that child failed."""
    entry = results.get(key)
    if not entry or field not in entry:
        return None
    return median(entry[field])


def memory_mib(results, key, field):
    entry = results.get(key)
    if not entry:
        return None
    return (entry[field] - entry['rss_before_kb']) / 1024


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return '-'
    return '%.2f' % (numerator / denominator)


def milliseconds(value):
    return '-' if value is None else '%.1f ms' % (value * 1000)


def mebibytes(value):
    return '-' if value is None else '%.1f MiB' % value


def table_rows(results):
    """(label, arbo, libxml2, cElementTree, formatter) for each row."""
    serialise = pick(results, 'arbo', 'serialise'), pick(results, 'cet', 'serialise')
    dump_utf8 = pick(results, 'libxml2_dump', 'seconds')
    rows = [
        ('parse', pick(results, 'arbo', 'parse'), pick(results, 'libxml2_parse', 'seconds'),
         pick(results, 'cet', 'parse'), milliseconds),
        ('serialise (libxml2 UTF-8)', serialise[0], dump_utf8, serialise[1], milliseconds),
        ('serialise (libxml2 ASCII)', serialise[0],
         pick(results, 'libxml2_dump_ascii', 'seconds'), serialise[1], milliseconds),
        ('serialise UTF-8', pick(results, 'arbo', 'serialise_utf8'), dump_utf8,
         pick(results, 'cet', 'serialise_utf8'), milliseconds),
    ]
    for label, field in (('peak memory of parse', 'peak_kb'),
                         ('resident after parse', 'rss_after_kb')):
        rows.append((label, memory_mib(results, 'arbo_memory', field),
                     memory_mib(results, 'libxml2_memory', field),
                     memory_mib(results, 'cet_memory', field), mebibytes))
    return rows


def format_table(header, rows):
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    lines = []
    for row in [header] + rows:
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        lines.append('  '.join(cells).rstrip())
    lines.insert(1, '-' * max(len(line) for line in lines))
    return '\n'.join(lines)


def main_table(results):
    header = ('', 'arbo.etree', 'libxml2', 'cElementTree', 'arbo/libxml2', 'arbo/cElementTree')
    rows = [(label, fmt(arbo), fmt(lib), fmt(cet), ratio(arbo, lib), ratio(arbo, cet))
            for label, arbo, lib, cet, fmt in table_rows(results)]
    return format_table(header, rows)


def walk_table(results):
    arbo, cet = pick(results, 'arbo', 'walk'), pick(results, 'cet', 'walk')
    counts = [str(results[k]['walked']) if results.get(k) else '-' for k in ('arbo', 'cet')]
    header = ('', 'arbo.etree', 'cElementTree', 'arbo/cElementTree')
    rows = [('for e in root.iter(): pass', milliseconds(arbo), milliseconds(cet), ratio(arbo, cet)),
            ('nodes visited', counts[0], counts[1], '')]
    return format_table(header, rows) + (
        '\n(cElementTree\'s parser drops comments; arbo keeps them, and iter() visits them)')


def comparison_table(results, key, header):
    """arbo.etree's parse and walk against the child `key`'s."""
    rows = []
    for label, field in (('parse', 'parse'), ('for e in root.iter(): pass', 'walk')):
        plain, other = pick(results, 'arbo', field), pick(results, key, field)
        rows.append([label, milliseconds(plain), milliseconds(other), ratio(other, plain)])
    plain = [pick(results, 'arbo', f) for f in ('parse', 'walk')]
    other = [pick(results, key, f) for f in ('parse', 'walk')]
    if None not in plain + other:
        rows.append(['parse and walk', milliseconds(sum(plain)), milliseconds(sum(other)),
                     ratio(sum(other), sum(plain))])
    return format_table(header, rows)


def lookup_table(results):
    return comparison_table(results, 'arbo_lookup',
                            ['', 'default classes', 'C-level lookup', 'lookup/default'])


def reify_table(results):
    return comparison_table(results, 'arbo_reify', ['', 'arbo.etree', 'arbo.reify', 'reify/etree'])


def output_sizes(results):
    sizes = []
    for label, key in (('arbo', 'arbo'), ('libxml2 UTF-8', 'libxml2_dump'),
                       ('libxml2 ASCII', 'libxml2_dump_ascii'), ('cElementTree', 'cet')):
        entry = results.get(key) or {}
        size = entry.get('output_bytes')
        sizes.append('%s %s' % (label, '-' if size is None else size))
    return 'serialised bytes: ' + ', '.join(sizes)


LEGEND = '\n'.join([
    'parse            fromstring(data); libxml2: xmlReadMemory, arbo\'s parser options',
    'serialise        tostring(root): ASCII, character references for the rest;',
    '                 libxml2: xmlDocDumpMemory (UTF-8) or xmlDocDumpMemoryEnc(.., "ASCII")',
    'serialise UTF-8  tostring(root, encoding="UTF-8"); libxml2: xmlDocDumpMemory',
    'memory           growth of the resident set over one parse, in a fresh process',
])


def report(args, size, elements, results):
    print('Document: %.1f MiB (%d bytes), %d elements; median of %d rounds'
          % (size / MIB, size, elements, args.repeat))
    print()
    print(main_table(results))
    print(output_sizes(results))
    arbo = results.get('arbo')
    if arbo and not arbo.get('output_ascii'):
        print('note: arbo.etree.tostring() returned bytes outside ASCII')
    print()
    print(LEGEND)
    if args.walk:
        print()
        print(walk_table(results))
    if args.lookup:
        print()
        print(lookup_table(results))
    if args.reify:
        print()
        print(reify_table(results))


# ------------------------------------------------------------------- the run

def default_build_dir():
    """The build directory of this interpreter, as scripts/interpreters names it."""
    if sys.version_info[0] >= 3:
        return 'build-py%d.%d' % sys.version_info[:2]
    return 'build'


def log(message):
    sys.stderr.write(message + '\n')
    sys.stderr.flush()


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description='Times arbo.etree against libxml2 alone and xml.etree.cElementTree.')
    parser.add_argument('--size-mb', type=float, default=10,
                        help='size of the generated document in MiB (default: 10)')
    parser.add_argument('--repeat', type=int, default=5,
                        help='rounds, each running every timed operation once in a fresh '
                        'process; the median is shown (default: 5)')
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), default_build_dir()),
                        help='the CMake build directory (default: build next to bench/, '
                             'build-py3.12 on Python 3.12)')
    parser.add_argument('--walk', action='store_true',
                        help='also time a full walk with root.iter()')
    parser.add_argument('--lookup', action='store_true',
                        help='also time parse and walk with a trivial C-level class lookup installed '
                             '(needs the test build\'s _capi_test module); implies --walk')
    parser.add_argument('--reify', action='store_true',
                        help='also time parse and walk through arbo.reify (its parser and class lookup); '
                             'implies --walk')
    parser.add_argument('--json', metavar='FILE',
                        help='also write every measurement, not only medians, to FILE')
    parser.add_argument('--keep', action='store_true',
                        help='keep the generated document and print its path')
    args = parser.parse_args(argv)
    if args.repeat < 1 or args.size_mb <= 0:
        parser.error('--repeat and --size-mb must be positive')
    args.build_dir = os.path.abspath(args.build_dir)
    args.walk = args.walk or args.lookup or args.reify
    return args


def main(argv=None):
    ensure_python27(python3=True)
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == '--child':
        return child_main(argv[1:])
    args = parse_args(argv)
    handle, path = tempfile.mkstemp(prefix='arbo-bench-', suffix='.xml')
    os.close(handle)
    try:
        log('writing a %.1f MiB document' % args.size_mb)
        size, elements = write_document(path, int(args.size_mb * MIB))
        log('measuring')
        results = measure(args, path)
    finally:
        if args.keep:
            log('document kept: %s' % path)
        else:
            os.remove(path)
    report(args, size, elements, results)
    if args.json:
        with open(args.json, 'w') as out:
            json.dump(results, out, indent=1, sort_keys=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
