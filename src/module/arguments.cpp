// Binding call arguments to parameters with the interpreter's own messages,
// so that the module's functions fail like Python functions of the same
// signature: positional counts, keyword-only parameters, **kw.
#include "module/messages.h"
#include "module/module.h"

#include <cstring>

static int raiseArgumentCount(const Signature &sig, Py_ssize_t given) {
    const char *bound;
    Py_ssize_t expected;
    if (sig.positional == sig.required) {
        bound = "exactly";
        expected = sig.required;
    } else if (given < sig.required) {
        bound = "at least";
        expected = sig.required;
    } else {
        bound = "at most";
        expected = sig.positional;
    }
    PyErr_Format(PyExc_TypeError, msg::kArgCount, sig.function, bound, expected, expected == 1 ? "" : "s", given);
    return -1;
}

// The keyword as bytes for matching and messages (new reference); nullptr
// without an exception when it is not a string at all.
static PyObject *keywordBytes(PyObject *key) {
    if (PyBytes_Check(key)) return newRef(key);
    if (PyUnicode_Check(key)) return PyUnicode_AsUTF8String(key);
    return nullptr;
}

static Py_ssize_t parameterIndex(const Signature &sig, const char *keyword) {
    for (Py_ssize_t i = 0; sig.names[i]; i++)
        if (strcmp(sig.names[i], keyword) == 0) return i;
    return -1;
}

// Takes one keyword argument: into its parameter, into *extras, or an error.
static int bindKeyword(const Signature &sig, PyObject *key, PyObject *value, PyObject **values, Ref *extras,
                       bool has_extras) {
    Ref keyword(keywordBytes(key));
    if (!keyword) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, msg::kKeywordsMustBeStrings, sig.function);
        return -1;
    }
    const char *name = PyBytes_AS_STRING(keyword.get());
    Py_ssize_t i = parameterIndex(sig, name);
    if (i >= 0) {
        if (values[i]) {
            PyErr_Format(PyExc_TypeError, msg::kMultipleValues, sig.function, name);
            return -1;
        }
        values[i] = value;
        return 0;
    }
    if (!has_extras) {
        PyErr_Format(PyExc_TypeError, msg::kUnexpectedKeyword, sig.function, name);
        return -1;
    }
    return PyDict_SetItem(extras->get(), key, value);
}

int bindArguments(const Signature &sig, PyObject *args, PyObject *kw, PyObject **values, PyObject **extra) {
    for (Py_ssize_t i = 0; sig.names[i]; i++) values[i] = nullptr;
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given > sig.positional) return raiseArgumentCount(sig, given);
    for (Py_ssize_t i = 0; i < given; i++) values[i] = PyTuple_GET_ITEM(args, i);

    Ref extras(extra ? PyDict_New() : nullptr);
    if (extra && !extras) return -1;
    if (kw) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kw, &pos, &key, &value))
            if (bindKeyword(sig, key, value, values, &extras, extra != nullptr) < 0) return -1;
    }
    for (Py_ssize_t i = 0; i < sig.required; i++)
        if (!values[i]) return raiseArgumentCount(sig, given);
    if (extra) *extra = extras.release();
    return 0;
}
