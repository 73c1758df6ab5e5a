// What the files of this folder share with each other: the slots and
// methods of ReifiedElement, each defined beside the lookup it uses and
// put together into the type by reified_element.cpp.
#ifndef ARBO_REIFY_ELEMENTS_SLOTS_H
#define ARBO_REIFY_ELEMENTS_SLOTS_H

#include <Python.h>

static inline Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }
// str, unicode or a subclass of basestring.
static inline bool isString(PyObject *o) { return PyObject_TypeCheck(o, &ArboBaseString_Type); }

// child_lookup.cpp: attribute read and the __getattr__ method.
[[nodiscard]] PyObject *element_getattro(PyObject *self, PyObject *name);
[[nodiscard]] PyObject *element_getattr(PyObject *self, PyObject *name);

// sibling_access.cpp: self and its same-named siblings as a sequence.
[[nodiscard]] Py_ssize_t element_length(PyObject *self);
[[nodiscard]] PyObject *element_iter(PyObject *self);
[[nodiscard]] PyObject *element_subscript(PyObject *self, PyObject *key);
[[nodiscard]] PyObject *element_item(PyObject *self, Py_ssize_t index);
// The same-named sibling at an integer key (not a proxy), counted from the
// parent's first child, or from its last for a negative key; IndexError
// with the key's text when there is none.
xmlNode *siblingNodeAt(Element *element, PyObject *key);

// value_assignment.cpp: attribute write and delete, addattr, and what item
// assignment shares with them.
[[nodiscard]] int element_setattro(PyObject *self, PyObject *name, PyObject *value);
[[nodiscard]] PyObject *element_addattr(PyObject *self, PyObject *args, PyObject *kw);
// The first child that tag (a full child tag) names takes the value;
// without one, the value is appended under parent.
[[nodiscard]] int setChildValue(Element *parent, PyObject *tag, PyObject *value);
// A new element of doc named tag and carrying value (new reference): a
// copy of an element value, else a fresh element that the value fills.
// Python-type attributes best written once the element is in the tree go
// into the list pending, for writePendingTypes.
[[nodiscard]] PyObject *newSibling(PyObject *tag, Document *doc, PyObject *value, PyObject *pending);
[[nodiscard]] int writePendingTypes(PyObject *pending);
// Gives replacement, about to take old's place, a copy of old's tail (old
// leaves with its own, as remove() leaves it): the tail is the parent's
// text, and an element value brings none of its own.  Anything but two
// element proxies is left for replace() to refuse.
[[nodiscard]] int takeOverTail(PyObject *old, PyObject *replacement);
// After placing new elements in the tree (placed: 0, or -1 with the
// exception set), their pending types are written, the failure kept.
[[nodiscard]] int finishPendingTypes(int placed, PyObject *pending);

// method_calls.cpp: the tree module's element methods, called by name
// unless the element's class keeps the tree module's own, which is called
// directly.  Each returns a new reference, or nullptr with the exception set.
enum class ElementMethod { makeelement, getparent, replace, remove, addnext, addprevious };
bool keepsTreeMethod(PyObject *element, ElementMethod which);
[[nodiscard]] PyObject *callElementMethod(PyObject *element, ElementMethod which, PyObject *a = nullptr, PyObject *b = nullptr);

// item_assignment.cpp: item and slice assignment and deletion.
[[nodiscard]] int element_ass_subscript(PyObject *self, PyObject *key, PyObject *value);

// descendant_paths.cpp.
[[nodiscard]] PyObject *element_descendantpaths(PyObject *self, PyObject *args, PyObject *kw);

// dump.cpp: the string form, the dump when the recursive form is on.
[[nodiscard]] PyObject *element_str(PyObject *self);

#endif
