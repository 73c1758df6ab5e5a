// Binding the tree module arbo.etree: its types, checked against the
// instance structs this module was compiled with, its C functions, taken
// from its dict of capsules and checked by their prototype texts, and the
// Python-level objects this module uses as they are, by the tree module's
// own importer.  Nothing else of this module reads the tree module's
// attributes, but for the allocation counter of the out-of-memory tests
// (allocation_faults.cpp).  The tables of etree_api.h are the one list of
// all three.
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

static int importType(PyObject *tree_module, const TypeEntry &entry) {
    PyTypeObject *type = etree_import::importType(tree_module, kTreeModuleName, entry.name, entry.size);
    if (!type) return -1;
    PyTypeObject **slot = &(reify.types.*entry.slot);
    replaceRef(reinterpret_cast<PyObject **>(slot), reinterpret_cast<PyObject *>(type));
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

int bindTreeFunctions(PyObject *tree_module) {
    return etree_import::bindFunctions(tree_module, kTreeModuleName, &reify.tree);
}

// ----------------------------------------------------------------- objects

int bindTreeObjects(PyObject *tree_module) { return etree_import::bindObjects(tree_module, &reify.tree_objects); }
