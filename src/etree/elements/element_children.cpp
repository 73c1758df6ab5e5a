// An element as the list of its children: len(), indexing, slices (read,
// replaced as a range, or assigned element by element for extended slices),
// `in` and iteration.
#include "elements/element_type.h"
#include "memory/proxies.h"
#include "search/tag_matching.h"
#include "tree/move.h"
#include "tree/structure.h"

#include <unordered_set>
#include <vector>

static Py_ssize_t proxy_length(PyObject *o) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return -1;
    return countChildren(self->c_node);
}

static PyObject *proxy_item(PyObject *o, Py_ssize_t index) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    xmlNode *c = findChild(self->c_node, index);
    if (!c) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return nullptr;
    }
    return elementFactory(self->doc, c);
}

static PyObject *childrenList(Element *self) {
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    if (self->c_node->type != XML_ELEMENT_NODE) return list.release();
    for (xmlNode *c = self->c_node->children; c; c = c->next) {
        if (!isChildLike(c)) continue;
        Ref proxy(elementFactory(self->doc, c));
        if (!proxy || PyList_Append(list.get(), proxy.get()) < 0) return nullptr;
    }
    return list.release();
}

static PyObject *proxy_subscript(PyObject *o, PyObject *key) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    if (PySlice_Check(key)) {
        Ref all(childrenList(self));
        if (!all) return nullptr;
        return PyObject_GetItem(all.get(), key);
    }
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return proxy_item(o, index);
}

// Replaces the children in [start, stop) with the elements of a list.
static int replaceRange(Element *self, Py_ssize_t start, Py_ssize_t stop, PyObject *items) {
    std::unordered_set<xmlNode *> incoming;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); k++)
        incoming.insert(asProxy(PyList_GET_ITEM(items, k))->c_node);
    // The new items go before the first child after the range that stays put.
    std::vector<xmlNode *> doomed;
    xmlNode *before = nullptr;
    Py_ssize_t i = 0;
    for (xmlNode *c = self->c_node->children; c; c = c->next) {
        if (!isChildLike(c)) continue;
        if (i >= start && i < stop) {
            if (!incoming.count(c)) doomed.push_back(c);
        } else if (i >= stop && !incoming.count(c)) {
            before = c;
            break;
        }
        i++;
    }
    for (xmlNode *c : doomed)
        if (unlinkAndRelease(self->doc, c) < 0) return -1;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); k++) {
        Element *child = asProxy(PyList_GET_ITEM(items, k));
        if (insertChildBefore(self, child, before) < 0) return -1;
    }
    return 0;
}

// Extended slices behave as on a list of the children, except that an
// element stands in one place only: one assigned to a new position leaves its
// old one.  The new order is worked out first, then the children are relinked
// in it.
static int assignExtendedSlice(Element *self, Py_ssize_t count, Py_ssize_t start, Py_ssize_t step,
                               Py_ssize_t length, PyObject *items) {
    Ref all(childrenList(self));
    if (!all) return -1;
    if (PyList_GET_SIZE(all.get()) != count) {
        // The slice's own index methods (or a class lookup) changed them.
        PyErr_SetString(PyExc_RuntimeError, "the children changed while the slice was being taken");
        return -1;
    }
    std::vector<PyObject *> order(count, nullptr);   // borrowed from all and items
    std::unordered_set<xmlNode *> targets, assigned;
    for (Py_ssize_t k = 0; k < length; k++) {
        // Not i += step after the last one: a step near PY_SSIZE_T_MAX would overflow.
        Py_ssize_t i = start + k * step;
        targets.insert(asProxy(PyList_GET_ITEM(all.get(), i))->c_node);
        if (items) {
            order[i] = PyList_GET_ITEM(items, k);
            assigned.insert(asProxy(order[i])->c_node);
        }
    }
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyList_GET_ITEM(all.get(), i);
        xmlNode *c = asProxy(child)->c_node;
        if (!targets.count(c) && !assigned.count(c)) order[i] = child;
    }
    for (Py_ssize_t i = 0; i < count; i++) {
        xmlNode *c = asProxy(PyList_GET_ITEM(all.get(), i))->c_node;
        if (targets.count(c) && !assigned.count(c) && unlinkAndRelease(self->doc, c) < 0) return -1;
    }
    for (PyObject *child : order)
        if (child && appendChild(self, asProxy(child)) < 0) return -1;
    return 0;
}

static int proxy_ass_subscript(PyObject *o, PyObject *key, PyObject *value) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return -1;
    if (!PySlice_Check(key)) {
        Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) return -1;
        awaitTreeReaders(self->c_node->doc);
        xmlNode *c = findChild(self->c_node, index);
        if (!c) {
            PyErr_SetString(PyExc_IndexError, "list index out of range");
            return -1;
        }
        if (!value) return unlinkAndRelease(self->doc, c);
        Element *child = elementOrRaise(value, "element");
        if (!child) return -1;
        Ref old(elementFactory(self->doc, c));
        if (!old) return -1;
        return replaceChild(self, asProxy(old.get()), child);
    }
    // The new items first: taking them may run Python code that changes
    // the children the slice is about.
    Ref items(value ? PySequence_List(value) : PyList_New(0));
    if (!items) return -1;
    awaitTreeReadersOfAll(self, items.get());
    Py_ssize_t count = countChildren(self->c_node);
    Py_ssize_t start, stop, step, length;
    if (PySlice_GetIndicesEx(ARBO_SLICE_ARG(key), count, &start, &stop, &step, &length) < 0)
        return -1;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items.get()); k++) {
        Element *child = elementOrRaise(PyList_GET_ITEM(items.get(), k), "element");
        if (!child || checkNoCycle(self->c_node, child->c_node) < 0) return -1;
    }
    if (step == 1) return replaceRange(self, start, stop < start ? start : stop, items.get());
    if (value && PyList_GET_SIZE(items.get()) != length) {
        PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd",
                     PyList_GET_SIZE(items.get()), length);
        return -1;
    }
    return assignExtendedSlice(self, count, start, step, length, value ? items.get() : nullptr);
}

static int proxy_contains(PyObject *o, PyObject *value) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return -1;
    if (!isElement(value)) return 0;
    return asProxy(value)->c_node && asProxy(value)->c_node->parent == self->c_node;
}

PyObject *proxy_iter_children(PyObject *o) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return newChildIterator(self, Py_None, false);
}

PySequenceMethods proxy_as_sequence = {
    ARBO_SLOT(proxy_length), nullptr, nullptr, ARBO_SLOT(proxy_item), nullptr, nullptr, nullptr, ARBO_SLOT(proxy_contains),
};

PyMappingMethods proxy_as_mapping = {
    ARBO_SLOT(proxy_length), ARBO_SLOT(proxy_subscript), ARBO_SLOT(proxy_ass_subscript),
};
