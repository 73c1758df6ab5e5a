// The steps of the module frame that only the module initialisation runs:
// binding the tree module.
#ifndef ARBO_REIFY_FRAME_H
#define ARBO_REIFY_FRAME_H

#include <Python.h>

// Drops the types of an earlier initialisation, so that all are imported anew.
void releaseTreeTypes();
// Imports the named type of the tree module's interface into reify.types,
// checking its instance size.
[[nodiscard]] int importTreeType(const char *name);
// Imports the interface's types that are not imported yet.
[[nodiscard]] int importOtherTreeTypes();
// Binds every C function of the tree module's interface into reify.tree.
[[nodiscard]] int bindTreeFunctions(PyObject *tree_module);
// Binds the tree module's objects of its interface into reify.tree_objects.
[[nodiscard]] int bindTreeObjects(PyObject *tree_module);
// Counts this module's allocations with the tree module's, in the builds
// that count them for the out-of-memory tests; 0, or -1 with an exception set.
[[nodiscard]] int bindAllocationFaults(PyObject *tree_module);

#endif
