// Guessing the type of a text: the registered checks are tried in the
// guessing order, and the first that accepts the text decides.  A check
// accepts by returning and rejects by raising ValueError or TypeError; any
// other exception is an error of the check and is passed on.
#include "module/module.h"
#include "types/types.h"

#include <cstring>

// True when the built-in int() or float() is sure to reject a byte string:
// it holds a character that no literal of theirs contains.  Most leaves of a
// document are words, and each rejection would cost a raised, formatted and
// caught exception.
static bool surelyRejected(PyObject *check, PyObject *text) {
    if (!PyString_CheckExact(text)) return false;   // unicode digits are for int() to judge
    static const char kIntChars[] = "0123456789+- \t\n\r\v\f";
    static const char kFloatChars[] = "0123456789+-.eE \t\n\r\v\fiInNfFtTyYaA";   // also inf, infinity, nan
    const char *allowed = check == reinterpret_cast<PyObject *>(&PyInt_Type) ? kIntChars : kFloatChars;
    const char *s = PyString_AS_STRING(text);
    for (Py_ssize_t i = 0; i < PyString_GET_SIZE(text); i++)
        if (s[i] == 0 || !strchr(allowed, s[i])) return true;
    return false;
}

// 1 when check accepts text, 0 when it rejects it, -1 on error.  Each
// check is called once; the built-in number types are applied as int()
// and float() apply them, without the argument handling of a call.
static int accepts(PyObject *check, PyObject *text) {
    bool builtin_number = check == reinterpret_cast<PyObject *>(&PyInt_Type) ||
                          check == reinterpret_cast<PyObject *>(&PyFloat_Type);
    if (builtin_number && surelyRejected(check, text)) return 0;
    Ref result;
    if (check == reinterpret_cast<PyObject *>(&PyInt_Type))
        result.reset(PyNumber_Int(text));
    else if (check == reinterpret_cast<PyObject *>(&PyFloat_Type))
        result.reset(PyNumber_Float(text));
    else
        result.reset(PyObject_CallFunctionObjArgs(check, text, nullptr));
    if (result) return 1;
    if (!PyErr_ExceptionMatches(reify.type_check_errors)) return -1;
    PyErr_Clear();
    return 0;
}

PyObject *guessPyType(PyObject *value, PyObject *fallback) {
    if (value == Py_None) return newRef(Py_None);
    // A check may change the registry: the list is read one index at a
    // time, and the list and the pair at hand are held.
    Ref checks(newRef(reify.type_check_list));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(checks.get()); i++) {
        Ref pair(newRef(PyList_GET_ITEM(checks.get(), i)));
        int accepted = accepts(PyTuple_GET_ITEM(pair.get(), 0), value);
        if (accepted < 0) return nullptr;
        if (accepted) return newRef(PyTuple_GET_ITEM(pair.get(), 1));
    }
    return newRef(fallback ? fallback : Py_None);
}

PyObject *checkType(xmlNode *c_node, PyObject *pytype) {
    if (pytype == Py_None) return newRef(Py_None);
    PyObject *check = reinterpret_cast<ReifyPyType *>(pytype)->type_check;
    // Calling None would raise TypeError: a rejection.
    if (!check || check == Py_None) return newRef(Py_None);
    Ref held(newRef(pytype));
    Ref value(reify.tree.textOf(c_node));
    if (!value) return nullptr;
    int accepted = accepts(check, value.get());
    if (accepted < 0) return nullptr;
    return newRef(accepted ? pytype : Py_None);
}
