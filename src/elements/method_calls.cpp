// Calling the tree module's element methods (replace, getparent, ...) by
// name, as a subclass may override them.  A class that keeps the tree
// module's own method gets its C function called directly: writing a value
// makes several such calls, and a bound method object for each would cost
// more than the work it does.
#include "elements/elements.h"
#include "elements/slots.h"

namespace {
struct TreeMethod {
    const char *name;
    PyObject *interned;   // the name, held from the first call on
    PyObject *descr;      // the tree module's method descriptor, held; nullptr: always call by name
};
}  // namespace

static TreeMethod tree_methods[] = {
    {"makeelement", nullptr, nullptr}, {"getparent", nullptr, nullptr}, {"replace", nullptr, nullptr},
    {"remove", nullptr, nullptr},      {"addnext", nullptr, nullptr},   {"addprevious", nullptr, nullptr},
};

// The type of the descriptors of methods defined in C (not exported by 2.7;
// 3.12 keeps the built-in types' dictionaries out of tp_dict).
static PyTypeObject *methodDescriptorType() {
#if ARBO_PY3
    return &PyMethodDescr_Type;
#else
    PyObject *append = PyDict_GetItemString(PyList_Type.tp_dict, "append");   // borrowed
    return append ? Py_TYPE(append) : nullptr;
#endif
}

static int prepare(TreeMethod &m) {
    PyObject *interned = ArboStr_InternFromString(m.name);
    if (!interned) return -1;
    PyObject *descr = _PyType_Lookup(reify.types.type_Element, interned);   // borrowed
    if (descr && Py_TYPE(descr) == methodDescriptorType()) m.descr = newRef(descr);
    m.interned = interned;
    return 0;
}

// The C function of the tree module's method, called as the interpreter
// calls a method descriptor.
static PyObject *callDirectly(PyObject *descr, PyObject *self, PyObject *a, PyObject *b) {
    PyMethodDef *def = reinterpret_cast<PyMethodDescrObject *>(descr)->d_method;
    int flags = def->ml_flags & ~(METH_CLASS | METH_STATIC | METH_COEXIST);
    Py_ssize_t given = a ? (b ? 2 : 1) : 0;
    if (flags == METH_NOARGS && given == 0) return def->ml_meth(self, nullptr);
    if (flags == METH_O && given == 1) return def->ml_meth(self, a);
    if (flags != METH_VARARGS && flags != (METH_VARARGS | METH_KEYWORDS))
        return PyObject_CallFunctionObjArgs(descr, self, a, b, nullptr);
    Ref args(given == 2 ? PyTuple_Pack(2, a, b) : given == 1 ? PyTuple_Pack(1, a) : PyTuple_New(0));
    if (!args) return nullptr;
    if (flags == METH_VARARGS) return def->ml_meth(self, args.get());
    return reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)(void)>(def->ml_meth))(
        self, args.get(), nullptr);
}

// Any class may hold the tree module's method (replace =
// _Element.replace): only an element may have its C function called.
static bool keepsMethod(const TreeMethod &m, PyObject *element) {
    return m.descr && PyObject_TypeCheck(element, reify.types.type_Element) &&
           _PyType_Lookup(Py_TYPE(element), m.interned) == m.descr;
}

bool keepsTreeMethod(PyObject *element, ElementMethod which) {
    TreeMethod &m = tree_methods[static_cast<int>(which)];
    if (!m.interned && prepare(m) < 0) {
        PyErr_Clear();   // the caller then calls by name, which raises again
        return false;
    }
    return keepsMethod(m, element);
}

PyObject *callElementMethod(PyObject *element, ElementMethod which, PyObject *a, PyObject *b) {
    TreeMethod &m = tree_methods[static_cast<int>(which)];
    if (!m.interned && prepare(m) < 0) return nullptr;
    if (keepsMethod(m, element)) return callDirectly(m.descr, element, a, b);
    return PyObject_CallMethodObjArgs(element, m.interned, a, b, nullptr);
}
