// What the tree elements offer the other folders: ReifiedElement, the
// structural element class that every class of this module derives from.
#ifndef ARBO_REIFY_ELEMENTS_H
#define ARBO_REIFY_ELEMENTS_H

#include <Python.h>

extern PyTypeObject ReifiedElementType;

// Readies ReifiedElement on the tree module's ElementBase and binds it.
int readyReifiedElementType();
// enable_recursive_str and dump.
int addDumpFunctions();

#endif
