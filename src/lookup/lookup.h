// What the element class lookup offers the other folders: the lookup type
// that parsers carry so that their documents get this module's classes.
#ifndef ARBO_REIFY_LOOKUP_H
#define ARBO_REIFY_LOOKUP_H

#include <Python.h>

extern PyTypeObject ReifyElementClassLookupType;

// Whether an element made without parent, text or attributes for a document
// whose parser has this lookup gets its proxy without running Python code:
// the lookup is this module's own, and the tree class it picks then is
// defined in C (no _init() or __del__ of Python's).
bool newElementsRunNoPython(PyObject *lookup);

// Readies ReifyElementClassLookup on the tree module's ElementClassLookup and binds it.
[[nodiscard]] int readyLookupType();

#endif
