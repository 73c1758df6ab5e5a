"""Reads the log of `ctest -V` over unittest modules and prints, per module,
how many of its tests passed, then the totals.  Used by scripts/test-py3."""
import re
import sys
from collections import OrderedDict


def main(path):
    names = {}
    results = OrderedDict()
    with open(path) as log:
        for line in log:
            start = re.match(r'\s*Start\s+(\d+): (\S+)', line)
            if start:
                names[start.group(1)] = start.group(2)
                continue
            m = re.match(r'(\d+): Ran (\d+) tests?', line)
            if m:
                results.setdefault(m.group(1), {})['ran'] = int(m.group(2))
                continue
            m = re.match(r'(\d+): (OK|FAILED)\b(.*)', line)
            if m:
                counts = dict((k, int(v)) for k, v in re.findall(r'(\w+)=(\d+)', m.group(3)))
                results.setdefault(m.group(1), {}).update(counts)
    rows = []
    for number, name in sorted(names.items(), key=lambda item: item[1]):
        r = results.get(number, {})
        if 'ran' not in r:
            rows.append((name, 0, None))
            continue
        bad = r.get('failures', 0) + r.get('errors', 0) + r.get('skipped', 0)
        rows.append((name, r['ran'] - bad, r['ran']))
    passed = ran = broken = 0
    for name, ok, total in rows:
        if total is None:
            broken += 1
            print('  %-40s does not run' % name)
        else:
            passed += ok
            ran += total
            print('  %-40s %4d of %4d pass' % (name, ok, total))
    print('  %d of %d tests pass; %d of %d modules do not run' % (passed, ran, broken, len(rows)))


if __name__ == '__main__':
    main(sys.argv[1])
