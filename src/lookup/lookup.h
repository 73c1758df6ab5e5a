// What the element class lookup offers the other folders: the lookup type
// that parsers carry so that their documents get this module's classes.
#ifndef ARBO_REIFY_LOOKUP_H
#define ARBO_REIFY_LOOKUP_H

#include <Python.h>

extern PyTypeObject ReifyElementClassLookupType;

// Readies ReifyElementClassLookup on the tree module's ElementClassLookup and binds it.
[[nodiscard]] int readyLookupType();

#endif
