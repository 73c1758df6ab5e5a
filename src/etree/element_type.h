// What the files of the _Element type share: the sequence and mapping
// slots over children, the special-node types, and readying a proxy type.
#ifndef ARBO_ETREE_ELEMENT_TYPE_H
#define ARBO_ETREE_ELEMENT_TYPE_H

#include "etree_state.h"

static inline Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }

// Structural operations need a real element (not a comment or PI).
[[nodiscard]] int checkHasChildren(Element *self);

extern PySequenceMethods proxy_as_sequence;
extern PyMappingMethods proxy_as_mapping;
PyObject *proxy_iter_children(PyObject *o);

// Readies a proxy type with the allocator and GC slots every proxy shares.
[[nodiscard]] int readyProxyType(PyTypeObject *t, const char *name, const char *doc, PyTypeObject *base);
// _Comment, _ProcessingInstruction and _Entity, once _Element is ready.
[[nodiscard]] int initSpecialNodeTypes();

#endif
