// An element found as root.item stands for all the items: len(), indexing,
// slicing and iteration see it together with its same-named siblings.
// Counting and indexing ask the tree module, which remembers the siblings
// of a name per parent (so that a loop over the positions walks them once);
// iteration and slicing go through its child iterator.
#include "elements/elements.h"
#include "elements/slots.h"

// ----------------------------------------------------------------- counting

// An element without a namespace counts same-named siblings in any
// namespace, one with a namespace only those in it.
Py_ssize_t element_length(PyObject *self) { return reify.tree.countSameNamedSiblings(asElement(self)->c_node); }

// ---------------------------------------------------------------- iterating

// The siblings are those of the parent that getparent() gives, which a
// class may override: None for a root or a detached element.
PyObject *element_iter(PyObject *self) {
    Ref parent(callElementMethod(self, ElementMethod::getparent));
    if (!parent) return nullptr;
    if (parent.get() == Py_None) {
        Ref alone(PyList_New(1));
        if (!alone) return nullptr;
        PyList_SET_ITEM(alone.get(), 0, newRef(self));
        return PyObject_GetIter(alone.get());
    }
    Ref tag(tagOf(self));
    Ref args(tag ? PyTuple_Pack(1, parent.get()) : nullptr);
    Ref kw(args ? Py_BuildValue("{sO}", "tag", tag.get()) : nullptr);
    if (!kw) return nullptr;
    return PyObject_Call(reify.tree_objects.ElementChildIterator, args.get(), kw.get());
}

// ----------------------------------------------------------------- indexing

xmlNode *siblingNodeAt(Element *element, PyObject *key) {
    Py_ssize_t index;
    if (ArboInt_CheckExact(key))
        index = ArboInt_AS_LONG(key);
    else if (PyLong_CheckExact(key))
        index = PyLong_AsSsize_t(key);
    else
        index = PyNumber_AsSsize_t(key, PyExc_OverflowError);
    if (index == -1 && PyErr_Occurred()) return nullptr;

    xmlNode *c_node = element->c_node;
    // Counted from the parent's first child (last for a negative index), or
    // the element alone when it has been taken out of its tree.
    xmlNode *found = reify.tree.findSameNamedSibling(c_node, index);
    if (!found) {
        Ref text(ArboObject_Unicode(key));
        if (text) PyErr_SetObject(PyExc_IndexError, text.get());
    }
    return found;
}

static PyObject *siblingAt(PyObject *self, PyObject *key) {
    Element *e = asElement(self);
    xmlNode *found = siblingNodeAt(e, key);
    return found ? reinterpret_cast<PyObject *>(reify.tree.elementFactory(e->doc, found)) : nullptr;
}

PyObject *element_subscript(PyObject *self, PyObject *key) {
    if (isString(key)) return lookupChildOrRaise(asElement(self), key);
    if (PySlice_Check(key)) {
        Ref siblings(PySequence_List(self));
        return siblings ? PyObject_GetItem(siblings.get(), key) : nullptr;
    }
    return siblingAt(self, key);
}

PyObject *element_item(PyObject *self, Py_ssize_t index) {
    Ref key(ArboInt_FromSsize_t(index));
    return key ? Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key.get()) : nullptr;
}
