// Item writes over same-named siblings: root.a[1] = v, root.a[1:] = [7],
// del root.a[0], and string keys as another spelling of attribute writes
// (root['text'] = 1 reaches a child that no attribute can name).  Slice
// assignment is how a list value becomes a run of siblings.
#include "elements/elements.h"
#include "elements/messages.h"
#include "module/messages.h"
#include "elements/slots.h"

// -------------------------------------------------------------- helpers

// 1 when the element has no parent element, 0 when it has, -1 on error.
static int isRoot(PyObject *element) {
    Ref parent(callElementMethod(element, ElementMethod::getparent));
    if (!parent) return -1;
    return parent.get() == Py_None;
}

static int callMethod(PyObject *target, ElementMethod which, PyObject *a, PyObject *b = nullptr) {
    Ref done(callElementMethod(target, which, a, b));
    return done ? 0 : -1;
}

// A call that places new elements.  An overridden method is Python code
// that sees them (or copies them into the tree): their pending
// Python-type attributes are written first, and then left alone.
static int placingCall(PyObject *target, ElementMethod which, PyObject *pending, PyObject *a, PyObject *b = nullptr) {
    if (!keepsTreeMethod(target, which) && PyList_GET_SIZE(pending) > 0) {
        if (writePendingTypes(pending) < 0 || PyList_SetSlice(pending, 0, PY_SSIZE_T_MAX, nullptr) < 0) return -1;
    }
    return callMethod(target, which, a, b);
}

// ------------------------------------------------------ slice assignment

static int sliceStep(PyObject *slice, Py_ssize_t *step) {
    PyObject *value = reinterpret_cast<PySliceObject *>(slice)->step;
    *step = value == Py_None ? 1 : PyNumber_AsSsize_t(value, nullptr);
    if (*step == -1 && PyErr_Occurred()) return -1;
    if (*step == 0) {
        PyErr_SetString(PyExc_ValueError, msg::kInvalidSlice);
        return -1;
    }
    return 0;
}

// The new siblings for every item, all built before the tree is touched.
static PyObject *buildSiblings(PyObject *target, PyObject *items, PyObject *pending) {
    Ref tag(tagOf(target));
    Ref iterator(tag ? PyObject_GetIter(items) : nullptr);
    Ref built(iterator ? PyList_New(0) : nullptr);
    if (!built) return nullptr;
    // The document is read for every item: the iteration runs Python code,
    // which may move target to another one and free the old.
    while (Ref item{PyIter_Next(iterator.get())}) {
        Ref element(newSibling(tag.get(), asElement(target)->doc, item.get(), pending));
        if (!element || PyList_Append(built.get(), element.get()) < 0) return nullptr;
    }
    return PyErr_Occurred() ? nullptr : built.release();
}

// The sibling after which the new elements go when the slice selected none
// (new reference), or None when they go at the end of the parent.
// A positive start k follows the k-th sibling (Python's insertion at k), a
// start of 0 or below counts from the end.  A slice without a start (a[:0],
// a[:-5]) is insertion at 0, as for a list: the caller puts the first new
// element before the first sibling, which this returns then.
static PyObject *insertionAnchor(PyObject *slice, Element *target, xmlNode *parent, bool *before) {
    PyObject *start = reinterpret_cast<PySliceObject *>(slice)->start;
    *before = start == Py_None;
    int positive = 0;
    Py_ssize_t index = 0;
    if (!*before) {
        Ref zero(ArboInt_FromLong(0));
        positive = zero ? PyObject_RichCompareBool(start, zero.get(), Py_GT) : -1;
        if (positive < 0) return nullptr;
        Ref one(ArboInt_FromLong(1));
        Ref before_start(one ? PyNumber_Subtract(start, one.get()) : nullptr);
        if (!before_start) return nullptr;
        index = PyNumber_AsSsize_t(before_start.get(), nullptr);
        if (index == -1 && PyErr_Occurred()) return nullptr;
    }
    // The name and namespace are read only now: the start's comparison and
    // subtraction are Python code, which may rename target or free the
    // declaration its namespace came from.
    const xmlChar *href = nodeHref(target->c_node), *name = target->c_node->name;
    xmlNode *first = *before || positive ? parent->children : parent->last;
    xmlNode *found = reify.tree.findMatchingSibling(first, href, name, index);
    if (!found) Py_RETURN_NONE;
    return reinterpret_cast<PyObject *>(reify.tree.elementFactory(target->doc, found));
}

// The new elements from position `placed` on, after the last element placed
// or where the slice's start points.
static int insertRemaining(PyObject *slice, PyObject *target, PyObject *parent, PyObject *fresh, Py_ssize_t placed,
                           PyObject *pending) {
    Py_ssize_t count = PyList_GET_SIZE(fresh);
    if (placed >= count) return 0;
    Ref anchor;
    if (placed > 0) {
        anchor.reset(newRef(PyList_GET_ITEM(fresh, placed - 1)));
    } else {
        bool before;
        anchor.reset(insertionAnchor(slice, asElement(target), asElement(parent)->c_node, &before));
        if (!anchor) return -1;
        if (anchor.get() == Py_None) {
            for (Py_ssize_t i = 0; i < count; i++)
                if (reify.tree.appendChild(asElement(parent), asElement(PyList_GET_ITEM(fresh, i))) < 0)
                    return -1;
            return 0;
        }
        if (before) {
            if (placingCall(anchor.get(), ElementMethod::addprevious, pending, PyList_GET_ITEM(fresh, 0)) < 0)
                return -1;
            anchor.reset(newRef(PyList_GET_ITEM(fresh, 0)));
            placed = 1;
        }
    }
    for (Py_ssize_t i = placed; i < count; i++) {
        PyObject *element = PyList_GET_ITEM(fresh, i);
        if (placingCall(anchor.get(), ElementMethod::addnext, pending, element) < 0) return -1;
        anchor.reset(newRef(element));
    }
    return 0;
}

// The selected siblings old replaced pairwise by the new ones, the ones
// left over removed, the new ones left over inserted.
static int placeSiblings(PyObject *slice, PyObject *target, PyObject *parent, PyObject *old, PyObject *fresh,
                         PyObject *pending) {
    Py_ssize_t old_count = PySequence_Fast_GET_SIZE(old), new_count = PyList_GET_SIZE(fresh), pos = 0;
    for (; pos < old_count && pos < new_count; pos++) {
        PyObject *replaced = PySequence_Fast_GET_ITEM(old, pos), *replacement = PyList_GET_ITEM(fresh, pos);
        if (takeOverTail(replaced, replacement) < 0 ||
            placingCall(parent, ElementMethod::replace, pending, replaced, replacement) < 0)
            return -1;
    }
    for (Py_ssize_t i = pos; i < old_count; i++)
        if (placingCall(parent, ElementMethod::remove, pending, PySequence_Fast_GET_ITEM(old, i)) < 0) return -1;
    return insertRemaining(slice, target, parent, fresh, pos, pending);
}

// target[slice] = items over target's same-named siblings: the selected
// siblings are replaced pairwise, the ones left over removed, and the new
// elements left over inserted after the last one placed.
static int setSlice(PyObject *slice, PyObject *target, PyObject *items) {
    Py_ssize_t step;
    if (sliceStep(slice, &step) < 0) return -1;
    Ref selected(PyObject_GetItem(target, slice));
    Ref old(selected ? PySequence_Fast(selected.get(), "slice of siblings") : nullptr);
    Ref pending(old ? PyList_New(0) : nullptr);
    Ref fresh(pending ? buildSiblings(target, items, pending.get()) : nullptr);
    if (!fresh) return -1;
    Py_ssize_t old_count = PySequence_Fast_GET_SIZE(old.get()), new_count = PyList_GET_SIZE(fresh.get());
    if (step != 1 && old_count != new_count) {
        PyErr_Format(PyExc_ValueError, msg::kExtendedSliceSize, new_count, old_count);
        return -1;
    }

    // Building ran Python code, which may have taken target out of its tree.
    Ref parent(callElementMethod(target, ElementMethod::getparent));
    if (!parent) return -1;
    if (parent.get() == Py_None) {
        PyErr_SetString(PyExc_TypeError, msg::kRootAssignment);
        return -1;
    }
    if (!PyObject_TypeCheck(parent.get(), reify.types.type_Element)) {
        PyErr_Format(PyExc_TypeError, msg::kArgumentType, "parent", reify.types.type_Element->tp_name,
                     Py_TYPE(parent.get())->tp_name);
        return -1;
    }
    // New elements may go straight in at the parent's end, which only an
    // element can take (a comment or entity reference has no such place).
    if (asElement(parent.get())->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, msg::kNoChildren);
        return -1;
    }
    return finishPendingTypes(placeSiblings(slice, target, parent.get(), old.get(), fresh.get(), pending.get()), pending.get());
}

// ----------------------------------------------------------- assignment

static int setItem(PyObject *self, PyObject *key, PyObject *value) {
    Element *element = asElement(self);
    if (isString(key)) {
        Ref tag(buildChildTag(element, key));
        return tag ? setChildValue(element, tag.get(), value) : -1;
    }
    int root = isRoot(self);
    if (root < 0) return -1;
    if (root) {
        PyErr_SetString(PyExc_TypeError, msg::kRootAssignment);
        return -1;
    }
    if (PySlice_Check(key)) return setSlice(key, self, value);
    xmlNode *found = siblingNodeAt(element, key);
    if (!found) return -1;
    Ref sibling(reinterpret_cast<PyObject *>(reify.tree.elementFactory(element->doc, found)));
    return sibling ? replaceElement(asElement(sibling.get()), value) : -1;
}

// ------------------------------------------------------------- deletion

// A string key names a child of self, which self gives up, as for
// del self.name; other keys name siblings, which the parent gives up.
static int deleteItem(PyObject *self, PyObject *key) {
    if (isString(key)) {
        Ref child(lookupChildOrRaise(asElement(self), key));
        return child ? callMethod(self, ElementMethod::remove, child.get()) : -1;
    }
    Ref parent(callElementMethod(self, ElementMethod::getparent));
    if (!parent) return -1;
    if (parent.get() == Py_None) {
        PyErr_SetString(PyExc_TypeError, msg::kRootDeletion);
        return -1;
    }
    Ref victims;
    if (PySlice_Check(key)) {
        Ref siblings(PySequence_List(self));
        Ref selected(siblings ? PyObject_GetItem(siblings.get(), key) : nullptr);
        victims.reset(selected ? PySequence_Fast(selected.get(), "slice of siblings") : nullptr);
    } else {
        Ref victim(PyObject_CallMethod(self, KW("__getitem__"), KW("(O)"), key));
        victims.reset(victim ? PyTuple_Pack(1, victim.get()) : nullptr);
    }
    if (!victims) return -1;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(victims.get()); i++)
        if (callMethod(parent.get(), ElementMethod::remove, PySequence_Fast_GET_ITEM(victims.get(), i)) < 0) return -1;
    return 0;
}

int element_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
    return value ? setItem(self, key, value) : deleteItem(self, key);
}
