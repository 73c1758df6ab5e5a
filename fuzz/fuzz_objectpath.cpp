// Coverage-guided fuzzing of ObjectPath through an embedded interpreter:
// each input (after a first byte that picks the form: bytes, unicode, or a
// list of steps split at \x01) is compiled as an object path, and a
// compiled path is printed, applied to a small fixed document (call with
// and without default, find, hasattr) and written through (setattr,
// addattr).  Parser and evaluation errors are the normal answer; a crash, a
// sanitizer report, or a tree written through a path that does not read
// back the same, is a finding.
#include "embedded_python.h"

static PyObject *check_one = nullptr;   // the per-input check, defined below

static const char kCheck[] = R"PY(
from arbo import etree, reify
from arbo.reify import ObjectPath

DOCUMENT = ('<a xmlns:y="urn:y"><b><c>1</c><y:c/><c>t</c></b><y:b><c/></y:b><b xmlns="urn:x"><c/><c/>'
            '<b xmlns=""><a/></b></b><!--x--></a>')
# What compiling may raise for an odd text or step, and what applying a
# path may raise for a tree it does not fit.
PARSE_ERRORS = (ValueError, OverflowError, TypeError, AttributeError)
USE_ERRORS = (AttributeError, ValueError, TypeError, IndexError, OverflowError, KeyError)
_DEEP = etree.XMLParser(huge_tree=True)

def _steps(data):
    form = ord(data[0]) % 3 if data else 0
    body = data[1:]
    if form == 0:
        return body
    if form == 1:
        return body.decode("utf-8", "replace")
    return [step.decode("utf-8", "replace") for step in body.split("\x01")]

def check_one(data):
    try:
        path = ObjectPath(_steps(data))
    except PARSE_ERRORS:
        return
    unicode(path)   # str() would refuse a non-ASCII path, as for any unicode
    root = reify.fromstring(DOCUMENT)
    for use in (lambda: path(root), lambda: path(root, None), lambda: path.find(root),
                lambda: path.hasattr(root)):
        try:
            use()
        except USE_ERRORS:
            pass
    for write, value in ((path.setattr, 5), (path.addattr, u"v\xe9"), (path.setattr, None)):
        try:
            write(root, value)
        except USE_ERRORS:
            pass
    try:
        path(root)
    except USE_ERRORS:
        pass
    # Paths can make trees deeper than the parsers' default limit.
    text = etree.tostring(root, encoding="UTF-8")
    again = etree.tostring(etree.fromstring(text, _DEEP), encoding="UTF-8")
    if again != text:
        raise AssertionError("tree written through %r reads back differently: %r != %r"
                             % (data, text, again))
)PY";

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    check_one = startChecker(kCheck);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    checkInput(check_one, data, size);
    return 0;
}
