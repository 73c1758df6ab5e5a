// What the files of the _Element type share: the methods that element.cpp
// puts in its table, the sequence and mapping slots over children, the
// comment, processing-instruction and entity-reference types, and readying a proxy type.
#ifndef ARBO_ETREE_ELEMENT_TYPE_H
#define ARBO_ETREE_ELEMENT_TYPE_H

#include "module/etree_state.h"

static inline Element *asProxy(PyObject *o) { return reinterpret_cast<Element *>(o); }

// Structural operations need a real element (not a comment or PI).
[[nodiscard]] int checkHasChildren(Element *self);

extern PySequenceMethods proxy_as_sequence;
extern PyMappingMethods proxy_as_mapping;
PyObject *proxy_iter_children(PyObject *o);

// The methods of structural changes (element_edits.cpp) and of navigation
// (element_navigation.cpp), for the method table.
PyObject *proxy_append(PyObject *o, PyObject *arg);
PyObject *proxy_extend(PyObject *o, PyObject *arg);
PyObject *proxy_insert(PyObject *o, PyObject *args);
PyObject *proxy_remove(PyObject *o, PyObject *arg);
PyObject *proxy_replace(PyObject *o, PyObject *args);
PyObject *proxy_addnext(PyObject *o, PyObject *arg);
PyObject *proxy_addprevious(PyObject *o, PyObject *arg);
PyObject *proxy_clear(PyObject *o, PyObject *);
PyObject *proxy_getparent(PyObject *o, PyObject *);
PyObject *proxy_getnext(PyObject *o, PyObject *);
PyObject *proxy_getprevious(PyObject *o, PyObject *);
PyObject *proxy_getroottree(PyObject *o, PyObject *);
PyObject *proxy_index(PyObject *o, PyObject *args);
PyObject *proxy_iterchildren(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_getchildren(PyObject *o, PyObject *);
PyObject *proxy_iter(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_itertext(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_find(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_findall(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_iterfind(PyObject *o, PyObject *args, PyObject *kw);
PyObject *proxy_findtext(PyObject *o, PyObject *args, PyObject *kw);

// A deep copy of the element (with its tail) as the root of a new document of
// the same parser.
[[nodiscard]] PyObject *copyToNewDocument(Element *e);
// Readies a proxy type with the allocator and GC slots every proxy shares.
[[nodiscard]] int readyProxyType(PyTypeObject *t, const char *name, const char *doc, PyTypeObject *base);
// _Comment, _ProcessingInstruction and _Entity, once _Element is ready.
[[nodiscard]] int initCommentPIEntityTypes();

#endif
