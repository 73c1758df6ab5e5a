// What the data elements offer the other folders: the leaf element classes
// and the instance layout of the numeric ones.
#ifndef ARBO_REIFY_DATA_H
#define ARBO_REIFY_DATA_H

#include "module/module.h"

// A numeric leaf: an element proxy with the function that reads its value
// from its text (nullptr or None until _init installs one).
struct NumberElement {
    struct ArboElement base;
    PyObject *value_parser;
};

extern PyTypeObject ReifiedDataElementType;
extern PyTypeObject NumberElementType;
extern PyTypeObject IntElementType;
extern PyTypeObject LongElementType;
extern PyTypeObject FloatElementType;
extern PyTypeObject StringElementType;
extern PyTypeObject NoneElementType;
extern PyTypeObject BoolElementType;

// The module's own method table: it holds __parseBool only.
extern PyMethodDef module_methods[];

// Readies the data classes on ReifiedElement, in base-first order, and binds them.
int readyDataElementTypes();
// __checkBool and __lower_bool.
int addBoolFunctions();

#endif
