// What the files of this folder share with each other: the slots and
// methods of ReifiedElement, each defined beside the lookup it uses and
// put together into the type by reified_element.cpp.
#ifndef ARBO_REIFY_ELEMENTS_SLOTS_H
#define ARBO_REIFY_ELEMENTS_SLOTS_H

#include <Python.h>

static inline Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }
// str, unicode or a subclass of basestring.
static inline bool isString(PyObject *o) { return PyObject_TypeCheck(o, &PyBaseString_Type); }

// child_lookup.cpp: attribute read and the __getattr__ method.
PyObject *element_getattro(PyObject *self, PyObject *name);
PyObject *element_getattr(PyObject *self, PyObject *name);

// sibling_access.cpp: self and its same-named siblings as a sequence.
Py_ssize_t element_length(PyObject *self);
PyObject *element_iter(PyObject *self);
PyObject *element_subscript(PyObject *self, PyObject *key);
PyObject *element_item(PyObject *self, Py_ssize_t index);

// descendant_paths.cpp.
PyObject *element_descendantpaths(PyObject *self, PyObject *args, PyObject *kw);

// dump.cpp: the string form, the dump when the recursive form is on.
PyObject *element_str(PyObject *self);

#endif
