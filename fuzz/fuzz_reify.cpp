// Coverage-guided fuzzing of arbo.reify through an embedded interpreter:
// each input is parsed with arbo.reify.fromstring, every element is reached
// through child access and read as a value, the tree is dumped, its object
// paths listed, and it is serialised and parsed again.  Python exceptions
// are the normal answer to bad input; a crash, a sanitizer report or a
// serialisation that does not read back the same is a finding.
#include "embedded_python.h"

static PyObject *check_one = nullptr;   // the per-input walk, defined below

static const char kWalk[] = R"PY(
from arbo import etree, reify

def _walk(root):
    pending = [root]
    while pending:
        e = pending.pop()
        for child in e.iterchildren():
            tag = child.tag
            if not isinstance(tag, basestring):
                continue
            local = tag.rpartition('}')[2]
            try:
                found = getattr(e, local)
                len(found)
                found[0]
            except (AttributeError, IndexError, ValueError, TypeError):
                pass
            try:
                e[tag]
            except (AttributeError, IndexError, KeyError, ValueError, TypeError):
                pass
            try:
                child.pyval
            except (AttributeError, ValueError, TypeError, OverflowError):
                pass
            pending.append(child)

def check_one(data):
    try:
        root = reify.fromstring(data)
    except (etree.XMLSyntaxError, ValueError):
        return
    _walk(root)
    # A leaf annotated with a type its text does not have fails to convert.
    try:
        reify.dump(root)
    except (ValueError, TypeError, OverflowError):
        pass
    root.descendantpaths()
    # The whole document: entity references need the DTD that declares them.
    # The parser drops blank text by its own rule of thumb, so the first
    # serialisation may lose some once more; from then on it is fixed.
    def written(data):
        return etree.tostring(reify.fromstring(data).getroottree(), encoding="UTF-8")
    text = written(etree.tostring(root.getroottree(), encoding="UTF-8"))
    again = written(text)
    if again != text:
        raise AssertionError("serialisation reads back differently: %r != %r" % (text, again))
)PY";

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    check_one = startChecker(kWalk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    checkInput(check_one, data, size);
    return 0;
}
