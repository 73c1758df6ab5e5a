// What the type registry offers the other folders: the PyType record that
// ties a type name to its element class, check and stringify; the names of
// a value's type; and the guess of a type from a text.  The registry tables
// themselves are in the module state (reify.pytype_registry and the rest).
#ifndef ARBO_REIFY_TYPES_H
#define ARBO_REIFY_TYPES_H

#include <Python.h>
#include <libxml/tree.h>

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

[[nodiscard]] int readyPyTypeType();
// Registers the module's default types in the registry tables.
[[nodiscard]] int registerDefaultTypes();
// getRegisteredTypes and pytypename.
[[nodiscard]] int addRegistryFunctions();

// Each returns a new reference, or nullptr with the exception set.

// The name of obj's class without its module: "IntElement", "int".
[[nodiscard]] PyObject *typeName(PyObject *obj);
// What holds the name of a class that a program can rename (a class of its
// own, whose __name__ it may set; borrowed), nullptr for a built-in or
// extension class, whose name is fixed.  A cache keyed by class holds this
// too and compares it: setting __name__ replaces it.
static inline PyObject *renamableName(PyTypeObject *cls) {
    return PyType_HasFeature(cls, Py_TPFLAGS_HEAPTYPE) ? reinterpret_cast<PyHeapTypeObject *>(cls)->ht_name
                                                        : nullptr;
}
// The name a value is registered under: u"str" for any string, else typeName(obj).
[[nodiscard]] PyObject *pytypeName(PyObject *obj);
// The text that stringify, a PyType's, writes for value.  unicode, the
// usual one, gives a plain integer's str() (the same text in ASCII, which
// the tree module takes without a round trip through unicode) and a
// float's repr(), which unlike its unicode() reads back as the same float.
// Every value written as text goes through here, unicode standing in for
// an unregistered type.
[[nodiscard]] PyObject *stringifyValue(PyObject *stringify, PyObject *value);

// The PyType of the first registered check that accepts value (a text),
// else fallback (nullptr counts as None); None for a missing text.  A check
// rejects by raising ValueError or TypeError; anything else it raises is
// passed on.
[[nodiscard]] PyObject *guessPyType(PyObject *value, PyObject *fallback);
// The same for a text of ASCII bytes (a str as the tree module gives it),
// made into an object only for a check that is called.
[[nodiscard]] PyObject *guessPyTypeOfBytes(const char *bytes, Py_ssize_t length, PyObject *fallback);
// The content of an element whose text is one text node of ASCII
// characters, which the tree module would give as a str of the same bytes
// (most leaves): checks can judge it without an object being made.
// nullptr for any other text, or none.
const char *singleAsciiText(const xmlNode *c_node, Py_ssize_t *length);
// guessPyType of the node's text, read from the node itself where it can.
[[nodiscard]] PyObject *guessPyTypeOfNode(xmlNode *c_node, PyObject *fallback);
// pytype if its check accepts the node's text, else None.  A type without
// a check accepts nothing.
[[nodiscard]] PyObject *checkType(xmlNode *c_node, PyObject *pytype);
// The checks of the default types: judging a text runs no Python code.
bool isBuiltinCheck(PyObject *check);
// function(text): int, long and float are applied as they apply to one
// argument, without the argument handling of a call.
[[nodiscard]] PyObject *applyToText(PyObject *function, PyObject *text);

#endif
