// Binding the tree module arbo.etree: its types, checked against the
// instance structs this module was compiled with, and its C functions, taken
// from its dict of capsules and checked by their prototype texts.  The
// tables of etreepublic.h are the one list of both.
#include "module/messages.h"
#include "module/module.h"
#include "module/frame.h"

#include <cstring>

static const char kTreeModuleName[] = "arbo.etree";

// ------------------------------------------------------------------- types

namespace {
struct TypeEntry {
    const char *name;
    size_t size;
    PyTypeObject *TreeTypes::*slot;
};
}  // namespace

static const TypeEntry kTypeEntries[] = {
#define ARBO_TYPE_ENTRY(name, layout) {#name, sizeof(layout), &TreeTypes::type##name},
    ARBO_CAPI_TYPES(ARBO_TYPE_ENTRY)
#undef ARBO_TYPE_ENTRY
};

// A larger instance only warns: the tree module may have grown fields after
// the ones this module reads.  A smaller one cannot hold them.
static int checkInstanceSize(PyTypeObject *type, const TypeEntry &entry) {
    size_t size = static_cast<size_t>(type->tp_basicsize);
    if (size < entry.size) {
        PyErr_Format(PyExc_ValueError, msg::kWrongSize, kTreeModuleName, entry.name);
        return -1;
    }
    if (size > entry.size) {
        char warning[512];
        PyOS_snprintf(warning, sizeof(warning), msg::kSizeChanged, kTreeModuleName, entry.name);
        return PyErr_WarnEx(PyExc_RuntimeWarning, warning, 1);
    }
    return 0;
}

static int importType(PyObject *tree_module, const TypeEntry &entry) {
    Ref type(PyObject_GetAttrString(tree_module, entry.name));
    if (!type) return -1;
    if (!PyType_Check(type.get())) {
        PyErr_Format(PyExc_TypeError, msg::kNotAType, kTreeModuleName, entry.name);
        return -1;
    }
    if (checkInstanceSize(reinterpret_cast<PyTypeObject *>(type.get()), entry) < 0) return -1;
    PyTypeObject **slot = &(reify.types.*entry.slot);
    replaceRef(reinterpret_cast<PyObject **>(slot), type.release());
    return 0;
}

static PyObject *importTreeModule() { return PyImport_ImportModule(kTreeModuleName); }

void releaseTreeTypes() {
    for (const TypeEntry &entry : kTypeEntries)
        replaceRef(reinterpret_cast<PyObject **>(&(reify.types.*entry.slot)), nullptr);
}

int importTreeType(const char *name) {
    Ref tree_module(importTreeModule());
    if (!tree_module) return -1;
    for (const TypeEntry &entry : kTypeEntries)
        if (strcmp(entry.name, name) == 0) return importType(tree_module.get(), entry);
    PyErr_Format(PyExc_SystemError, "%.200s is not a type of the tree module's interface", name);
    return -1;
}

int importOtherTreeTypes() {
    Ref tree_module(importTreeModule());
    if (!tree_module) return -1;
    for (const TypeEntry &entry : kTypeEntries)
        if (!(reify.types.*entry.slot) && importType(tree_module.get(), entry) < 0) return -1;
    return 0;
}

// --------------------------------------------------------------- functions

// The pointer in the capsule capi[name], whose name must be the prototype.
static void *importFunction(PyObject *capi, const char *name, const char *prototype) {
    PyObject *capsule = capi && PyDict_Check(capi) ? PyDict_GetItemString(capi, name) : nullptr;   // borrowed
    if (!capsule) {
        PyErr_Format(PyExc_ImportError, msg::kMissingFunction, kTreeModuleName, name);
        return nullptr;
    }
    const char *got = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : Py_TYPE(capsule)->tp_name;
    if (!got || strcmp(got, prototype) != 0) {
        PyErr_Format(PyExc_TypeError, msg::kWrongSignature, kTreeModuleName, name, prototype, got ? got : "NULL");
        return nullptr;
    }
    return PyCapsule_GetPointer(capsule, got);
}

int bindTreeFunctions(PyObject *tree_module) {
    Ref capi(PyObject_GetAttrString(tree_module, ARBO_CAPI_ATTRIBUTE));
    if (!capi) PyErr_Clear();   // every function is then reported missing, the first one first
    // Bound into a copy first, so that a failure leaves the functions in use untouched.
    TreeFunctions functions;
    void *pointer;
#define ARBO_BIND_FUNCTION(name, ret, params, text)                             \
    if (!(pointer = importFunction(capi.get(), #name, text))) return -1;      \
    functions.name = reinterpret_cast<ret(*) params>(pointer);
    ARBO_CAPI_FUNCTIONS(ARBO_BIND_FUNCTION)
#undef ARBO_BIND_FUNCTION
    reify.tree = functions;
    return 0;
}
