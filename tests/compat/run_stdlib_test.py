# Runs tests of the interpreter's own test/test_xml_etree.py against
# arbo.etree, read from the standard library at run time.
#
#   run_stdlib_test.py --list                 the ids of all its tests
#   run_stdlib_test.py [--spaced] CLASS.TEST  runs one; exit 0 when it passes
#                                             (or skips), 1 when it fails
#
# With --spaced the suite sees a variant of arbo.etree whose output writes
# empty elements as "<a />" as xml.etree does, which shows whether that is
# the only difference a test trips over.
import io
import re
import StringIO
import sys
import types
import unittest

from arbo import etree


def stdlib_suite_module():
    from test import test_xml_etree
    return test_xml_etree


def test_classes(module):
    """The classes the suite's own test_main() runs for a module other than
    xml.etree.ElementTree, asked from test_main() itself."""
    captured = []
    saved = module.support.run_unittest
    module.support.run_unittest = lambda *classes: captured.extend(classes)
    try:
        module.test_main(etree)
    finally:
        module.support.run_unittest = saved
    return captured


def test_ids(module):
    loader = unittest.TestLoader()
    return ["%s.%s" % (cls.__name__, name)
            for cls in test_classes(module) for name in loader.getTestCaseNames(cls)]


_EMPTY_END = re.compile(r"(?<! )/>")


def _spaced(data):
    if isinstance(data, unicode):
        return _EMPTY_END.sub(u" />", data)
    if b"\0" in data:   # UTF-16 or UTF-32: left as it is
        return data
    return _EMPTY_END.sub(b" />", data)


def spaced_etree():
    """arbo.etree with "<a />" for empty elements in every output."""
    shim = types.ModuleType("arbo_etree_spaced")
    shim.__dict__.update(etree.__dict__)

    def tostring(*args, **kwargs):
        return _spaced(etree.tostring(*args, **kwargs))

    def tostringlist(*args, **kwargs):
        return [tostring(*args, **kwargs)]

    def dump(elem):
        data = tostring(elem)
        sys.stdout.write(data if data.endswith(b"\n") else data + b"\n")

    class ElementTree(etree._ElementTree):
        def write(self, file, *args, **kwargs):
            buf = StringIO.StringIO()
            etree._ElementTree.write(self, buf, *args, **kwargs)
            data = _spaced(buf.getvalue())
            if isinstance(file, basestring):
                with io.open(file, "wb") as f:
                    f.write(data)
            else:
                file.write(data)

    shim.tostring, shim.tostringlist, shim.dump, shim.ElementTree = tostring, tostringlist, dump, ElementTree
    return shim


def run_one(module, test_id, spaced):
    module.ET = spaced_etree() if spaced else etree
    class_name, method = test_id.split(".")
    test = getattr(module, class_name)(method)
    result = unittest.TextTestRunner(stream=sys.stderr, verbosity=2).run(unittest.TestSuite([test]))
    return 0 if result.wasSuccessful() else 1


def main(argv):
    module = stdlib_suite_module()
    if argv[1:] == ["--list"]:
        for test_id in test_ids(module):
            print(test_id)
        return 0
    spaced = "--spaced" in argv
    ids = [a for a in argv[1:] if not a.startswith("--")]
    if len(ids) != 1:
        sys.stderr.write(__doc__ if __doc__ else "usage: run_stdlib_test.py [--spaced] CLASS.TEST | --list\n")
        return 2
    return run_one(module, ids[0], spaced)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
