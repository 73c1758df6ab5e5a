// A stand-in for arbo.etree, built for arbo.reify's import tests only.  It
// loads the real tree module, then spoils one thing of its C-level
// interface, chosen when it is compiled:
//   FAKE_SMALLER_TYPE      _Element holds less than the declared struct
//   FAKE_LARGER_TYPE       _Element holds more (a warning only)
//   FAKE_NOT_A_TYPE        _ElementTagMatcher is not a type
//   FAKE_MISSING_FUNCTION  textOf is not exported
//   FAKE_WRONG_SIGNATURE   hasChild's capsule names another prototype
//   FAKE_NO_CAPI           there is no capsule dict at all
#include <Python.h>
#include <dlfcn.h>

#include "pycompat.h"

#include "etree_api.h"

namespace {

PyTypeObject spoiled_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

[[maybe_unused]] void noDestructor(PyObject *) {}

// The real module's init fills the module that the import machinery expects
// (the package context is still set while this init runs): on 2.7 the one
// in sys.modules (borrowed), on 3.x the one it returns (new reference).
PyObject *loadRealTreeModule() {
    void *library = dlopen(ARBO_REAL_ETREE, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        PyErr_Format(PyExc_ImportError, "cannot load the real tree module: %s", dlerror());
        return nullptr;
    }
#if ARBO_PY3
    auto init = reinterpret_cast<PyObject *(*)(void)>(dlsym(library, "PyInit_etree"));
#else
    auto init = reinterpret_cast<void (*)(void)>(dlsym(library, "initetree"));
#endif
    if (!init) {
        PyErr_SetString(PyExc_ImportError, "the real tree module has no init function");
        return nullptr;
    }
#if ARBO_PY3
    return init();
#else
    init();
    if (PyErr_Occurred()) return nullptr;
    return PyDict_GetItemString(PyImport_GetModuleDict(), "arbo.etree");   // borrowed
#endif
}

[[maybe_unused]] int replaceElementType(PyObject *module, Py_ssize_t size, PyTypeObject *base) {
    spoiled_type.tp_name = "arbo.etree._Element";
    spoiled_type.tp_basicsize = size;
    spoiled_type.tp_flags = Py_TPFLAGS_DEFAULT;
    spoiled_type.tp_base = base;
    if (PyType_Ready(&spoiled_type) < 0) return -1;
    Py_INCREF(&spoiled_type);
    return PyModule_AddObject(module, "_Element", reinterpret_cast<PyObject *>(&spoiled_type));
}

int spoil(PyObject *module) {
    PyObject *capi = PyObject_GetAttrString(module, ARBO_CAPI_ATTRIBUTE);
    if (!capi) return -1;
    Py_DECREF(capi);   // the module keeps it
#if defined(FAKE_SMALLER_TYPE)
    return replaceElementType(module, sizeof(struct ArboElement) - sizeof(void *), nullptr);
#elif defined(FAKE_LARGER_TYPE)
    PyObject *element = PyObject_GetAttrString(module, "_Element");
    if (!element) return -1;
    Py_DECREF(element);
    return replaceElementType(module, sizeof(struct ArboElement) + sizeof(void *),
                              reinterpret_cast<PyTypeObject *>(element));
#elif defined(FAKE_NOT_A_TYPE)
    return PyModule_AddIntConstant(module, "_ElementTagMatcher", 42);
#elif defined(FAKE_MISSING_FUNCTION)
    return PyDict_DelItemString(capi, "textOf");
#elif defined(FAKE_WRONG_SIGNATURE)
    static int not_a_function;
    PyObject *capsule = PyCapsule_New(&not_a_function, "int (xmlNode *, int)", noDestructor);
    if (!capsule) return -1;
    int rc = PyDict_SetItemString(capi, "hasChild", capsule);
    Py_DECREF(capsule);
    return rc;
#elif defined(FAKE_NO_CAPI)
    return PyObject_DelAttrString(module, ARBO_CAPI_ATTRIBUTE);
#else
#error "choose what to spoil"
#endif
}

}  // namespace

ARBO_MODULE_INIT(etree) {
    PyObject *module = loadRealTreeModule();
#if ARBO_PY3
    if (module && spoil(module) < 0) Py_CLEAR(module);
    return module;
#else
    if (module) spoil(module);
#endif
}
