# The expected differences between arbo.etree and xml.etree, as listed in
# expected_differences.txt: reading the list, and the README section made
# from it.  Run as a script with --readme, it prints that section.
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIST_FILE = os.path.join(HERE, "expected_differences.txt")
README = os.path.join(os.path.dirname(os.path.dirname(HERE)), "README.md")
README_HEADING = "## Compatibility with xml.etree"
SOLE_EMPTY_ELEMENT = ["empty-element"]

_REASON = re.compile(r"^\[([a-z0-9-]+)\]\s+(.*)$")
_TEMPORARY = "(temporary) "


class Reason(object):
    def __init__(self, key, text):
        self.key = key
        self.temporary = text.startswith(_TEMPORARY)
        self.text = text[len(_TEMPORARY):] if self.temporary else text
        self.tests = []


def load(path=LIST_FILE):
    """(reasons in the order of the file, {test id: [reason keys]})."""
    reasons, tests = [], {}
    by_key = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = _REASON.match(line)
            if m:
                if m.group(1) in by_key:
                    raise ValueError("%s:%d: reason %s given twice" % (path, number, m.group(1)))
                by_key[m.group(1)] = Reason(m.group(1), m.group(2))
                reasons.append(by_key[m.group(1)])
                continue
            fields = line.split()
            test_id, keys = fields[0], fields[1:]
            if not keys or test_id in tests or test_id.count(".") != 1:
                raise ValueError("%s:%d: expected 'Class.test reason...', once per test" % (path, number))
            for key in keys:
                if key not in by_key:
                    raise ValueError("%s:%d: unknown reason %s" % (path, number, key))
                by_key[key].tests.append(test_id)
            tests[test_id] = keys
    return reasons, tests


def readme_section(path=LIST_FILE):
    reasons, _ = load(path)

    def item(r):
        return "- %s Tests: %s." % (r.text, ", ".join("`%s`" % t for t in sorted(r.tests)))

    lines = [
        README_HEADING,
        "",
        "`tests/compat` runs the installed interpreter's own `test/test_xml_etree.py`",
        "(read from its standard library when the tests run) against `arbo.etree`,",
        "each test in its own process: `ctest --test-dir build -R compat`. It fails",
        "on a test that fails without being listed in",
        "`tests/compat/expected_differences.txt`, and on a listed test that passes.",
        "This section is made from that list (`bash scripts/python",
        "tests/compat/differences.py --readme`). The differences:",
        "",
    ]
    lines += [item(r) for r in reasons if not r.temporary]
    temporary = [r for r in reasons if r.temporary]
    if temporary:
        lines += ["", "For now, until work under way lands:", ""]
        lines += [item(r) for r in temporary]
    return "\n".join(lines) + "\n"


def readme_current_section(path=README):
    """The section as the README has it now, up to the next heading."""
    with open(path) as f:
        text = f.read()
    start = text.find(README_HEADING + "\n")
    if start < 0:
        return None
    end = text.find("\n## ", start + len(README_HEADING))
    section = text[start:] if end < 0 else text[start:end]
    return section.rstrip("\n") + "\n"


if __name__ == "__main__":
    if sys.argv[1:] != ["--readme"]:
        sys.exit("usage: differences.py --readme")
    sys.stdout.write(readme_section())
