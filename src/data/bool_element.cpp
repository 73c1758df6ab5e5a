// BoolElement and the text grammar of truth values, shared by its value
// parser (__parseBool), the type check of the type "bool" (__checkBool)
// and that type's stringify (__lower_bool).  The texts are exactly
// "false", "true", "0" and "1": no case folding, no stripping.
#include "data/data.h"
#include "data/messages.h"

#include <cstring>

// ---------------------------------------------------------------- grammar

enum BoolText { kError = -1, kFalse = 0, kTrue = 1, kInvalid = 2 };

// text == literal as Python compares them; the interpreter's own strings
// are compared here without making objects.  -1 on error.
static int textEquals(PyObject *text, const char *literal) {
    // The length decides first, so "true" followed by a NUL byte (5 bytes against 4) is unequal,
    // and the comparison never reads past either string.
    size_t n = strlen(literal);
    // Only exact types take the short way: a subclass may define its own equality, which the
    // generic comparison at the end honours.
    if (PyBytes_CheckExact(text))
        return static_cast<size_t>(PyBytes_GET_SIZE(text)) == n && memcmp(PyBytes_AS_STRING(text), literal, n) == 0;
    if (PyUnicode_CheckExact(text)) {
        if (static_cast<size_t>(ArboUnicode_GET_LENGTH(text)) != n) return 0;
#if ARBO_PY3
        for (size_t i = 0; i < n; i++)
            if (PyUnicode_READ_CHAR(text, static_cast<Py_ssize_t>(i)) != static_cast<unsigned char>(literal[i]))
                return 0;
#else
        const Py_UNICODE *u = PyUnicode_AS_UNICODE(text);
        for (size_t i = 0; i < n; i++)
            if (u[i] != static_cast<unsigned char>(literal[i])) return 0;
#endif
        return 1;
    }
    // Any other object is compared through its own equality, which may run Python code and raise.
    // That, like a failed allocation of the literal, gives -1 with the exception set.
    Ref bytes(PyBytes_FromString(literal));
    return bytes ? PyObject_RichCompareBool(text, bytes.get(), Py_EQ) : -1;
}

// The one list of accepted texts, read by both parseBoolAsInt and isBoolBytes, so that a spelling
// added here is accepted by each of them.
static const struct {
    const char *text;
    BoolText value;
} kTexts[] = {{"false", kFalse}, {"true", kTrue}, {"0", kFalse}, {"1", kTrue}};

// kError means that an exception is set, kInvalid that none is: callers must tell the two apart
// and raise for kInvalid themselves. "True" has the length of "true" but differs in its first
// character, matches no entry and ends as kInvalid.
static BoolText parseBoolAsInt(PyObject *text) {
    for (const auto &entry : kTexts) {
        int equal = textEquals(text, entry.text);
        if (equal < 0) return kError;
        if (equal) return entry.value;
    }
    return kInvalid;
}

// 1 or 0; a missing text is false, any other text not in the grammar a
// ValueError.  -1 on error.
static int boolValueOf(PyObject *text) {
    // None is settled before the grammar, which has no entry for it. The type check decides the
    // other way and rejects None.
    if (text == Py_None) return 0;
    BoolText value = parseBoolAsInt(text);
    if (value == kError) return -1;
    if (value != kInvalid) return value == kTrue;
    Ref format(PyUnicode_FromString(msg::kInvalidBoolean));
    // The text goes into a tuple of its own because % formatting would spread a text that is
    // itself a tuple over several arguments. Each null skips the steps after it, so a failure here
    // leaves its own exception in place of the ValueError.
    Ref args(format ? PyTuple_Pack(1, text) : nullptr);
    Ref message(args ? PyUnicode_Format(format.get(), args.get()) : nullptr);
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return -1;
}

// Reads the truth straight from the grammar, not through value_parser. Arithmetic inherited from
// NumberElement does use value_parser, so another parser changes sums but not pyval, str() or
// truth.
static int elementBoolValue(PyObject *self) {
    Ref text(elementText(self));
    return text ? boolValueOf(text.get()) : -1;
}

static PyObject *elementBool(PyObject *self) {
    int value = elementBoolValue(self);
    return value < 0 ? nullptr : PyBool_FromLong(value);
}

// --------------------------------------------------------------- functions

static PyObject *parseBool(PyObject *, PyObject *s) {
    int value = boolValueOf(s);
    return value < 0 ? nullptr : PyBool_FromLong(value);
}

// The bytes need no terminating NUL: n must equal the entry's length before memcmp runs.
bool isBoolBytes(const char *s, Py_ssize_t n) {
    for (const auto &entry : kTexts)
        if (static_cast<size_t>(n) == strlen(entry.text) && memcmp(s, entry.text, static_cast<size_t>(n)) == 0)
            return true;
    return false;
}

// None counts as rejected (0), although boolValueOf reads it as false.
int isBoolText(PyObject *text) {
    BoolText value = text == Py_None ? kInvalid : parseBoolAsInt(text);
    return value == kError ? -1 : value != kInvalid;
}

static PyObject *checkBool(PyObject *, PyObject *s) {
    BoolText value = s == Py_None ? kInvalid : parseBoolAsInt(s);
    if (value == kError) return nullptr;
    if (value == kInvalid) {
        PyErr_SetNone(PyExc_ValueError);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// This takes the truth of any object, not the grammar: the string "false" is not empty, so it
// gives u"true".
static PyObject *lowerBool(PyObject *, PyObject *b) {
    int value = PyObject_IsTrue(b);
    if (value < 0) return nullptr;
    return PyUnicode_FromString(value ? "true" : "false");
}

PyMethodDef module_methods[] = {
    {"__parseBool", ARBO_METHOD(parseBool), METH_O,
     "__parseBool(s)\n\nThe value of a boolean text: True for 'true' and '1', False for 'false', '0' and None."},
    {nullptr, nullptr, 0, nullptr}};

// __checkBool must stay the first entry, since boolCheckFunction() returns the function at index
// 0.
static PyMethodDef bool_functions[] = {
    {"__checkBool", ARBO_METHOD(checkBool), METH_O,
     "__checkBool(s)\n\nThe type check of booleans: raises ValueError unless s is 'true', 'false', '0' or '1'."},
    {"__lower_bool", ARBO_METHOD(lowerBool), METH_O, "__lower_bool(b)\n\nu'true' if b is true, else u'false'."},
    {nullptr, nullptr, 0, nullptr}};

// The function installed as __checkBool, entry and all: what a check found
// in the registry is compared with.
PyCFunction boolCheckFunction() { return bool_functions[0].ml_meth; }

int addBoolFunctions() { return addModuleFunctions(bool_functions); }

// -------------------------------------------------------------------- type

// The value parser is whatever the module's namespace calls __parseBool now.
static PyObject *bool_init(PyObject *self, PyObject *) {
    // The name is looked up each time _init runs, so a rebound __parseBool reaches elements
    // initialised afterwards, while earlier ones keep the parser they hold.
    PyObject *parser = moduleGlobal("__parseBool");
    if (!parser) return nullptr;
    replaceRef(&reinterpret_cast<NumberElement *>(self)->value_parser, parser);
    Py_RETURN_NONE;
}

static PyObject *bool_get_pyval(PyObject *self, void *) { return elementBool(self); }

static int bool_nonzero(PyObject *self) { return elementBoolValue(self); }

static PyObject *bool_str(PyObject *self) {
    Ref value(elementBool(self));
    return value ? ArboObject_Unicode(value.get()) : nullptr;
}

static PyObject *bool_repr(PyObject *self) {
    Ref value(elementBool(self));
    return value ? PyObject_Repr(value.get()) : nullptr;
}

// A leaf reading "1" hashes like True, and so like the integer 1 that it equals. -1 is left to
// mean an error, as True and False hash to 1 and 0.
static long bool_hash(PyObject *self) {
    Ref value(elementBool(self));
    return value ? PyObject_Hash(value.get()) : -1;
}

static PyObject *bool_richcompare(PyObject *left, PyObject *right, int op) { return richcmpPyvals(left, right, op); }

// Only truth is its own: arithmetic and conversions come from IntElement.
static PyNumberMethods bool_as_number = {};

static PyMethodDef bool_methods[] = {
    {"_init", ARBO_METHOD(bool_init), METH_NOARGS, "_init(self)\n\nInstalls the module's __parseBool as the value parser."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef bool_getset[] = {
    {KW("pyval"), ARBO_SLOT(bool_get_pyval), nullptr, KW("True or False, as the text says."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

void setUpBoolElementType(PyTypeObject *t) {
    bool_as_number.ARBO_NB_BOOL = ARBO_SLOT(bool_nonzero);
    t->tp_as_number = &bool_as_number;
    t->tp_str = ARBO_SLOT(bool_str);
    t->tp_repr = ARBO_SLOT(bool_repr);
    // Hash and comparison are set together: a type that defines only one of them does not inherit
    // the other from its base.
    t->tp_hash = ARBO_SLOT(bool_hash);
    t->tp_richcompare = ARBO_SLOT(bool_richcompare);
    t->tp_methods = bool_methods;
    t->tp_getset = bool_getset;
}
