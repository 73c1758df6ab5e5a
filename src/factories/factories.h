// What the element factories offer the module initialisation: the
// ElementMaker types, the module functions that make elements, and the
// making of one new element that all of them share.
#ifndef ARBO_REIFY_FACTORIES_H
#define ARBO_REIFY_FACTORIES_H

#include "module/module.h"

extern PyTypeObject ElementMakerType;
extern PyTypeObject ReifyElementMakerCallerType;

// Readies _ReifyElementMakerCaller (not bound in the module) and ElementMaker.
[[nodiscard]] int readyElementMakerTypes();
// Element and DataElement.
[[nodiscard]] int addElementFactories();

// A new parentless element in a new document of the default parser in
// force (new reference), or nullptr with the exception set.  Its class is
// what that parser's lookup answers for the node as made, with its text
// (nullptr or None for none), attributes and namespace declarations.
[[nodiscard]] PyObject *makeElement(PyObject *tag, PyObject *text, PyObject *attrib, PyObject *nsmap);

// str, unicode, or any other kind of basestring.
static inline bool isStringValue(PyObject *o) {
    return PyString_Check(o) || PyUnicode_Check(o) || PyObject_TypeCheck(o, &PyBaseString_Type);
}

#endif
