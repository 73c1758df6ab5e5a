// What the data elements offer the other folders: the leaf element classes,
// the instance layout of the numeric ones, and the rules by which any
// operand is read as a string or as a value.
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
[[nodiscard]] int readyDataElementTypes();
// __checkBool and __lower_bool.
[[nodiscard]] int addBoolFunctions();
// What __checkBool decides, without the call and the raised ValueError:
// 1 accepted, 0 rejected, -1 on error.  boolCheckFunction() is its C
// function, by which guessing recognises it.
[[nodiscard]] int isBoolText(PyObject *text);
// The same for the bytes of a str.
bool isBoolBytes(const char *s, Py_ssize_t n);
PyCFunction boolCheckFunction();

// ------------------------------------------------------------- operands
//
// Every function returns a new reference, or nullptr with the exception set.
// Nothing is cached: each call reads the node's text afresh.

// The text of an element proxy as the tree module gives it: str, unicode or None.
[[nodiscard]] PyObject *elementText(PyObject *element);
// A string as it is, an element's text (u"" when it has none or it is
// empty), u"" for None, unicode(obj) for anything else.
[[nodiscard]] PyObject *strValueOf(PyObject *obj);
// obj.pyval, or obj itself when it has no such attribute.
[[nodiscard]] PyObject *pyvalOf(PyObject *obj);
// The parsed value of a number element, pyvalOf() of anything else.
[[nodiscard]] PyObject *numericValueOf(PyObject *obj);
// The value parser of a number element applied to its text.
[[nodiscard]] PyObject *parseNumber(PyObject *element);
// Compares the pyvalOf() of both operands.
[[nodiscard]] PyObject *richcmpPyvals(PyObject *left, PyObject *right, int op);
// s.encode("unicode-escape"): a byte string without quotes.
[[nodiscard]] PyObject *strrepr(PyObject *s);

// ------------------------------------------- slots of each class's file
//
// Each fills the slots of its class before data_classes.cpp readies it.

void setUpReifiedDataElementType(PyTypeObject *t);
void setUpStringElementType(PyTypeObject *t);
void setUpNoneElementType(PyTypeObject *t);
void setUpNumberElementType(PyTypeObject *t);
void setUpIntElementType(PyTypeObject *t);
void setUpLongElementType(PyTypeObject *t);
void setUpFloatElementType(PyTypeObject *t);
void setUpBoolElementType(PyTypeObject *t);

#endif
