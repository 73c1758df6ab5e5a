// The data element classes: leaves of a tree that stand for a Python value.
// Each is an element proxy of the tree module; the numeric ones add the
// value parser that their _init installs.  Each class's slots live in its
// own file; here they are readied, bases first.
#include "data/data.h"
#include "elements/elements.h"

PyTypeObject ReifiedDataElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject NumberElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject IntElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject LongElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject FloatElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject StringElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject NoneElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject BoolElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Numeric slots see both operands as written, of whatever type: the
// interpreter calls them only with CHECKTYPES set.
static int readyDataType(PyTypeObject *t, const char *name, const char *doc, PyTypeObject *base,
                         void (*setUp)(PyTypeObject *)) {
    setUp(t);
    t->tp_name = name;
    t->tp_doc = doc;
    if (!t->tp_basicsize) t->tp_basicsize = base->tp_basicsize;
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | ARBO_TPFLAGS_CHECKTYPES |
                  Py_TPFLAGS_HAVE_VERSION_TAG;
    t->tp_base = base;
    // A type that declares GC itself inherits neither traverse nor clear.
    if (!t->tp_traverse) t->tp_traverse = base->tp_traverse;
    if (!t->tp_clear) t->tp_clear = base->tp_clear;
    return readyModuleType(t);
}

int readyDataElementTypes() {
    if (readyDataType(&ReifiedDataElementType, "arbo.reify.ReifiedDataElement",
                      "This is the base class for all data type Elements.\n\n"
                      "Subclasses should override the 'pyval' property and possibly the __str__ method.",
                      &ReifiedElementType, setUpReifiedDataElementType) < 0)
        return -1;

    PyTypeObject *n = &NumberElementType;
    if (readyDataType(n, "arbo.reify.NumberElement",
                      "The base class of the numeric data classes: an element whose text denotes a number "
                      "and that is used like that number.",
                      &ReifiedDataElementType, setUpNumberElementType) < 0)
        return -1;
    if (readyDataType(&IntElementType, "arbo.reify.IntElement", "Integer data class.", n, setUpIntElementType) < 0 ||
        readyDataType(&LongElementType, "arbo.reify.LongElement", "Long integer data class.", n,
                      setUpLongElementType) < 0 ||
        readyDataType(&FloatElementType, "arbo.reify.FloatElement", "Float data class.", n,
                      setUpFloatElementType) < 0)
        return -1;

    if (readyDataType(&StringElementType, "arbo.reify.StringElement",
                      "String data class.\n\n"
                      "Note that this class does *not* support the sequence protocol of strings: len(), "
                      "iteration, indexing and slicing are not supported.  Use the .text attribute to get "
                      "the real string.",
                      &ReifiedDataElementType, setUpStringElementType) < 0 ||
        readyDataType(&NoneElementType, "arbo.reify.NoneElement",
                      "None data class: a leaf marked xsi:nil=\"true\", whose value is None.",
                      &ReifiedDataElementType, setUpNoneElementType) < 0)
        return -1;
    return readyDataType(&BoolElementType, "arbo.reify.BoolElement",
                         "Boolean data class.\n\n"
                         "Its value is True or False; in arithmetic it counts as 1 or 0, like bool.",
                         &IntElementType, setUpBoolElementType);
}
