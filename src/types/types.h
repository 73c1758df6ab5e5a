// What the type registry offers the other folders: the PyType record that
// ties a type name to its element class, check and stringify.
#ifndef ARBO_REIFY_TYPES_H
#define ARBO_REIFY_TYPES_H

#include <Python.h>

struct ReifyPyType {
    PyObject_HEAD
    PyObject *name;          // unicode
    PyObject *type_check;    // callable or None
    PyObject *stringify;     // callable
    PyObject *type_class;    // the element class of the type
    PyObject *schema_types;  // list of XML Schema datatype names
};

// The type name that marks structural elements (_TREE_TYPE_NAME).
constexpr char kTreeTypeName[] = "TREE";

extern PyTypeObject PyTypeType;

// The element class of a PyType (borrowed).
static inline PyObject *pytypeElementClass(PyObject *pytype) {
    return reinterpret_cast<ReifyPyType *>(pytype)->type_class;
}

int readyPyTypeType();
// Registers the module's default types in the registry tables.
int registerDefaultTypes();
// getRegisteredTypes and pytypename.
int addRegistryFunctions();

#endif
