// Binding the tree module's interface from another extension module: its
// types, checked against the instance structs the importer was compiled
// with, its functions, taken from the dict of capsules and checked by their
// prototype texts, and the Python-level objects an importer uses as they
// are.  arbo.reify and the tests' own importer share it.
#ifndef ARBO_ETREE_IMPORT_H
#define ARBO_ETREE_IMPORT_H

#include "etree_api.h"
#include "ref.h"

#include <cstring>

// One pointer per exported function, named as in the table.
struct ArboEtreeFunctions {
#define ARBO_MEMBER(name, ret, params, text) ret(*name) params;
    ARBO_CAPI_FUNCTIONS(ARBO_MEMBER)
#undef ARBO_MEMBER
};

// The exported types (typeElementBase, type_Document, ...).
struct ArboEtreeTypes {
#define ARBO_MEMBER(name, layout) PyTypeObject *type##name;
    ARBO_CAPI_TYPES(ARBO_MEMBER)
#undef ARBO_MEMBER
};

// The objects (XMLParser, fromstring, ...), one new reference each.
struct ArboEtreeObjects {
#define ARBO_MEMBER(name) PyObject *name;
    ARBO_CAPI_OBJECTS(ARBO_MEMBER)
#undef ARBO_MEMBER
};

namespace etree_import {

constexpr char kMissingFunction[] = "%.200s does not export expected C function %.200s";
constexpr char kWrongSignature[] = "C function %.200s.%.200s has wrong signature (expected %.500s, got %.500s)";
constexpr char kNotAType[] = "%.200s.%.200s is not a type object";
constexpr char kWrongSize[] = "%.200s.%.200s has the wrong size, try recompiling";
constexpr char kSizeChanged[] = "%s.%s size changed, may indicate binary incompatibility";

// A new reference to the type module.name, whose instances must hold at
// least `size` bytes.  A larger size only warns: the tree module may have
// grown fields after the ones the importer reads.  A missing attribute keeps
// the error of the attribute lookup.
inline PyTypeObject *importType(PyObject *module, const char *module_name, const char *name, size_t size) {
    Ref type(PyObject_GetAttrString(module, name));
    if (!type) return nullptr;
    if (!PyType_Check(type.get())) {
        PyErr_Format(PyExc_TypeError, kNotAType, module_name, name);
        return nullptr;
    }
    size_t basicsize = static_cast<size_t>(reinterpret_cast<PyTypeObject *>(type.get())->tp_basicsize);
    if (basicsize < size) {
        PyErr_Format(PyExc_ValueError, kWrongSize, module_name, name);
        return nullptr;
    }
    if (basicsize > size) {
        char warning[512];
        PyOS_snprintf(warning, sizeof(warning), kSizeChanged, module_name, name);
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning, 1) < 0) return nullptr;
    }
    return reinterpret_cast<PyTypeObject *>(type.release());
}

// The pointer in the capsule capi[name] (capi may be nullptr or not a dict:
// then every function is missing), whose name must be the prototype.
inline void *importFunction(PyObject *capi, const char *module_name, const char *name, const char *prototype) {
    PyObject *capsule = capi && PyDict_Check(capi) ? PyDict_GetItemString(capi, name) : nullptr;   // borrowed
    if (!capsule) {
        PyErr_Format(PyExc_ImportError, kMissingFunction, module_name, name);
        return nullptr;
    }
    const char *got = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : Py_TYPE(capsule)->tp_name;
    if (!got || strcmp(got, prototype) != 0) {
        PyErr_Format(PyExc_TypeError, kWrongSignature, module_name, name, prototype, got ? got : "NULL");
        return nullptr;
    }
    return PyCapsule_GetPointer(capsule, got);
}

// Fills *out with every function of the table; on failure *out is left as it
// was, so that functions in use stay untouched.
inline int bindFunctions(PyObject *module, const char *module_name, ArboEtreeFunctions *out) {
    Ref capi(PyObject_GetAttrString(module, ARBO_CAPI_ATTRIBUTE));
    if (!capi) PyErr_Clear();   // every function is then reported missing, the first one first
    ArboEtreeFunctions functions;
    void *pointer;
#define ARBO_BIND_FUNCTION(name, ret, params, text)                                   \
    if (!(pointer = importFunction(capi.get(), module_name, #name, text))) return -1; \
    functions.name = reinterpret_cast<ret(*) params>(pointer);
    ARBO_CAPI_FUNCTIONS(ARBO_BIND_FUNCTION)
#undef ARBO_BIND_FUNCTION
    *out = functions;
    return 0;
}

// Releases every object held (those not bound are nullptr).
inline void releaseObjects(ArboEtreeObjects *objects) {
#define ARBO_RELEASE_OBJECT(name) Py_CLEAR(objects->name);
    ARBO_CAPI_OBJECTS(ARBO_RELEASE_OBJECT)
#undef ARBO_RELEASE_OBJECT
}

// Fills *out with a new reference to every object of the list, releasing
// the ones it held; on failure (the error of the attribute lookup) *out is
// left as it was.
inline int bindObjects(PyObject *module, ArboEtreeObjects *out) {
    ArboEtreeObjects objects = {};
#define ARBO_BIND_OBJECT(name)                                        \
    if (!(objects.name = PyObject_GetAttrString(module, #name))) { \
        releaseObjects(&objects);                                     \
        return -1;                                                    \
    }
    ARBO_CAPI_OBJECTS(ARBO_BIND_OBJECT)
#undef ARBO_BIND_OBJECT
    releaseObjects(out);
    *out = objects;
    return 0;
}

}  // namespace etree_import

#endif
