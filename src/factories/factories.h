// What the element factories offer the module initialisation: the
// ElementMaker types and the module functions that make elements.
#ifndef ARBO_REIFY_FACTORIES_H
#define ARBO_REIFY_FACTORIES_H

#include <Python.h>

extern PyTypeObject ElementMakerType;
extern PyTypeObject ReifyElementMakerCallerType;

// Readies _ReifyElementMakerCaller (not bound in the module) and ElementMaker.
[[nodiscard]] int readyElementMakerTypes();
// Element and DataElement.
[[nodiscard]] int addElementFactories();

#endif
