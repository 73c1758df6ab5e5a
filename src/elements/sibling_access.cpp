// An element found as root.item stands for all the items: len(), indexing,
// slicing and iteration see it together with its same-named siblings.
// Counting and indexing walk the parent's children by interned name; only
// iteration and slicing go through the tree module's child iterator.
#include "elements/elements.h"
#include "elements/slots.h"

// ----------------------------------------------------------------- counting

// An element without a namespace counts same-named siblings in any
// namespace, one with a namespace only those in it.
Py_ssize_t element_length(PyObject *self) {
    xmlNode *c_node = asElement(self)->c_node;
    const xmlChar *href = nodeHref(c_node), *name = c_node->name;
    Py_ssize_t count = 1;
    for (xmlNode *c = c_node->next; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && matchesTag(c, href, name)) count++;
    for (xmlNode *c = c_node->prev; c; c = c->prev)
        if (c->type == XML_ELEMENT_NODE && matchesTag(c, href, name)) count++;
    return count;
}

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
    Ref tag(PyObject_GetAttrString(self, "tag"));
    Ref args(tag ? PyTuple_Pack(1, parent.get()) : nullptr);
    Ref kw(args ? Py_BuildValue("{sO}", "tag", tag.get()) : nullptr);
    if (!kw) return nullptr;
    return PyObject_Call(reify.tree_child_iterator, args.get(), kw.get());
}

// ----------------------------------------------------------------- indexing

// The siblings counted from: the parent's children, or the element alone
// when it has been taken out of its tree (its parent is gone).
static xmlNode *firstSibling(xmlNode *c_node, bool from_end) {
    xmlNode *parent = c_node->parent;
    if (!parent) return c_node;
    return from_end ? parent->last : parent->children;
}

xmlNode *siblingNodeAt(Element *element, PyObject *key) {
    Py_ssize_t index;
    if (PyInt_CheckExact(key))
        index = PyInt_AS_LONG(key);
    else if (PyLong_CheckExact(key))
        index = PyLong_AsSsize_t(key);
    else
        index = PyNumber_AsSsize_t(key, PyExc_OverflowError);
    if (index == -1 && PyErr_Occurred()) return nullptr;

    xmlNode *c_node = element->c_node;
    xmlNode *found = findFollowingSibling(firstSibling(c_node, index < 0), nodeHref(c_node), c_node->name, index);
    if (!found) {
        Ref text(PyObject_Unicode(key));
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
    Ref key(PyInt_FromSsize_t(index));
    return key ? Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key.get()) : nullptr;
}
