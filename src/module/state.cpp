// The module state and the module's namespace: the one ReifyState, the
// helpers that replace its entries, and the functions that bind, read and
// remove names of the module at call time.
#include "module/messages.h"
#include "module/module.h"

#include <cstring>

ReifyState reify;

void replaceRef(PyObject **field, PyObject *value) {
    PyObject *old = *field;
    *field = value;
    Py_XDECREF(old);
}

void clearName(XmlName *name) {
    name->c = nullptr;
    Py_CLEAR(name->text);
    Py_CLEAR(name->utf8);
}

XmlNameHolder::~XmlNameHolder() { clearName(&name); }

void replaceName(XmlName *field, XmlName *value) {
    XmlName old = *field;
    *field = *value;
    *value = XmlName{nullptr, nullptr, nullptr};
    clearName(&old);
}

int makeXmlName(PyObject *text, XmlName *name) {
    *name = XmlName{nullptr, nullptr, nullptr};
    if (PyUnicode_Check(text)) {
        name->utf8 = PyUnicode_AsUTF8String(text);
        name->text = name->utf8 ? newRef(text) : nullptr;
    } else {
        name->text = PyUnicode_DecodeUTF8(PyString_AS_STRING(text), PyString_GET_SIZE(text), "strict");
        name->utf8 = name->text ? newRef(text) : nullptr;
    }
    if (!name->text) {
        clearName(name);
        return -1;
    }
    name->c = reinterpret_cast<const xmlChar *>(PyString_AS_STRING(name->utf8));
    return 0;
}

// ---------------------------------------------------------- module namespace

// The namespace of the module in use (borrowed).
static PyObject *moduleDict() {
    PyObject *module = PyDict_GetItem(PyImport_GetModuleDict(), reify.module_name);   // borrowed
    return module && PyModule_Check(module) ? PyModule_GetDict(module) : reify.module_dict;
}

PyObject *moduleGlobal(const char *name) {
    PyObject *value = PyDict_GetItemString(moduleDict(), name);   // borrowed
    if (!value) {
        PyObject *builtins = PyEval_GetBuiltins();
        value = builtins ? PyDict_GetItemString(builtins, name) : nullptr;
    }
    if (!value) {
        PyErr_Format(PyExc_NameError, msg::kNotDefined, name);
        return nullptr;
    }
    return newRef(value);
}

PyObject *moduleGlobal(PyObject *name) {
    PyObject *value = PyDict_GetItem(moduleDict(), name);   // borrowed
    if (value) return newRef(value);
    return moduleGlobal(PyString_AS_STRING(name));
}

int setModuleGlobal(const char *name, PyObject *value) {
    return PyDict_SetItemString(moduleDict(), name, value);
}

int delModuleGlobal(const char *name) { return PyDict_DelItemString(moduleDict(), name); }

int addModuleFunctions(PyMethodDef *defs) {
    for (PyMethodDef *def = defs; def->ml_name; def++) {
        Ref function(PyCFunction_NewEx(def, nullptr, reify.module_name));
        if (!function || setModuleGlobal(def->ml_name, function.get()) < 0) return -1;
    }
    return 0;
}

PyObject *raiseNotImplementedYet(const char *name) {
    PyErr_Format(PyExc_NotImplementedError, msg::kNotImplemented, name);
    return nullptr;
}

PyObject *notImplementedYet(PyObject *self, PyObject *, PyObject *) {
    return raiseNotImplementedYet(PyString_AS_STRING(self));
}

int addPlaceholderFunctions(PyMethodDef *defs) {
    for (PyMethodDef *def = defs; def->ml_name; def++) {
        Ref name(PyString_FromString(def->ml_name));
        Ref function(name ? PyCFunction_NewEx(def, name.get(), reify.module_name) : nullptr);
        if (!function || setModuleGlobal(def->ml_name, function.get()) < 0) return -1;
    }
    return 0;
}

int readyModuleType(PyTypeObject *type) {
    if (PyType_Ready(type) < 0) return -1;
    const char *dot = strrchr(type->tp_name, '.');
    return setModuleGlobal(dot ? dot + 1 : type->tp_name, reinterpret_cast<PyObject *>(type));
}
