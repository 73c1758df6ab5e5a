// Structural changes through an element: append, extend, insert, remove,
// replace, addnext, addprevious and clear.
#include "elements/element_type.h"
#include "memory/proxies.h"
#include "tree/move.h"
#include "tree/structure.h"
#include "tree/text.h"

PyObject *proxy_append(PyObject *o, PyObject *arg) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child || appendChild(self, child) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *proxy_extend(PyObject *o, PyObject *arg) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    // Take the items first: the sequence may be our own children.
    Ref items(PySequence_List(arg));
    if (!items) return nullptr;
    // Everything is checked before anything moves: a failure leaves the
    // tree as it was.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
        Element *item = elementOrRaise(PyList_GET_ITEM(items.get(), i), "element");
        if (!item || checkNoCycle(self->c_node, item->c_node) < 0) return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++)
        if (appendChild(self, asProxy(PyList_GET_ITEM(items.get(), i))) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The child-like node at a list.insert()-style position, or nullptr for the end.
static xmlNode *insertionPoint(xmlNode *c_node, Py_ssize_t index) {
    if (index < 0) {
        index += countChildren(c_node);
        if (index < 0) index = 0;
    }
    return findChildForwards(c_node, index);
}

PyObject *proxy_insert(PyObject *o, PyObject *args) {
    Py_ssize_t index;
    PyObject *arg;
    if (!PyArg_ParseTuple(args, "nO:insert", &index, &arg)) return nullptr;
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child) return nullptr;
    awaitTreeReadersOf(self, child);
    if (checkNoCycle(self->c_node, child->c_node) < 0) return nullptr;
    xmlNode *before = insertionPoint(self->c_node, index);
    if (insertChildBefore(self, child, before) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *proxy_remove(PyObject *o, PyObject *arg) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child) return nullptr;
    if (child->c_node->parent != self->c_node) {
        PyErr_SetString(PyExc_ValueError, "Element is not a child of this node.");
        return nullptr;
    }
    if (unlinkAndRelease(self->doc, child->c_node) < 0) return nullptr;   // the child's proxy owns it now
    Py_RETURN_NONE;
}

PyObject *proxy_replace(PyObject *o, PyObject *args) {
    PyObject *old_arg, *new_arg;
    // Value writing replaces an element per value: two arguments are taken
    // as they come, and only a wrong count goes through the parser for its
    // message.
    if (PyTuple_GET_SIZE(args) == 2) {
        old_arg = PyTuple_GET_ITEM(args, 0);
        new_arg = PyTuple_GET_ITEM(args, 1);
    } else if (!PyArg_ParseTuple(args, "OO:replace", &old_arg, &new_arg)) {
        return nullptr;
    }
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *old_child = elementOrRaise(old_arg, "old_element");
    Element *new_child = old_child ? elementOrRaise(new_arg, "new_element") : nullptr;
    if (!new_child || replaceChild(self, old_child, new_child) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *addSiblingMethod(PyObject *o, PyObject *arg, bool after) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    Element *node = elementOrRaise(arg, "element");
    if (!node || addSibling(self, node, after) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *proxy_addnext(PyObject *o, PyObject *arg) { return addSiblingMethod(o, arg, true); }
PyObject *proxy_addprevious(PyObject *o, PyObject *arg) { return addSiblingMethod(o, arg, false); }

static int removeAllChildren(Element *self) {
    xmlNode *c = self->c_node->children;
    while (c) {
        xmlNode *next = c->next;
        if (isChildLike(c)) {
            next = skipText(c->next);   // the tail leaves with its element
            if (unlinkAndRelease(self->doc, c) < 0) return -1;
        } else {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    return 0;
}

PyObject *proxy_clear(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    awaitTreeReaders(self->c_node->doc);
    if (setTailText(self->c_node, nullptr) < 0) return nullptr;
    if (self->c_node->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    while (self->c_node->properties) xmlRemoveProp(self->c_node->properties);
    if (removeAllChildren(self) < 0) return nullptr;
    Py_RETURN_NONE;
}
