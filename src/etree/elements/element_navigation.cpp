// Moving from an element to others: parent, siblings, its tree, a child's
// index, the iterators and the ElementPath searches.
#include "elements/element_type.h"
#include "elements/trees.h"
#include "memory/proxies.h"
#include "search/elementpath.h"
#include "search/tag_matching.h"
#include "tree/move.h"
#include "tree/structure.h"

// The methods here cast the object to an Element, let checkElement reject an unusable one, and
// only then read its libxml2 node. A neighbouring node goes back to Python through elementFactory,
// paired with the Document of the element that was asked, and a missing node becomes None.
// Iteration and path searches are only prepared here: arguments are parsed and handed to the
// iterator constructors or the elementpath functions. The index search is the one walk over the
// child list done in place.
static PyObject *proxyOrNone(Document *doc, xmlNode *c_node) {
    if (!c_node) Py_RETURN_NONE;
    return elementFactory(doc, c_node);
}

// The parent of a root element is the document node in libxml2, not an element, so the type test
// gives None there as well as for a node without a parent.
PyObject *proxy_getparent(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    xmlNode *parent = self->c_node->parent;
    if (!parent || parent->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    return elementFactory(self->doc, parent);
}

PyObject *proxy_getnext(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return proxyOrNone(self->doc, nextElement(self->c_node));
}

// When previousElement finds nothing, its null pointer becomes None in proxyOrNone rather than an
// error.
PyObject *proxy_getprevious(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return proxyOrNone(self->doc, previousElement(self->c_node));
}

PyObject *proxy_getroottree(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    // self->doc is read only after the settling has succeeded; a failure there ends the call.
    if (checkElement(self) < 0 || settleInOwnDocument(self) < 0) return nullptr;
    // No context element is passed, so the tree starts at the document's root element even when
    // self lies deep inside it.
    return newElementTree(self->doc, nullptr, &ElementTreeType);
}

PyObject *proxy_index(PyObject *o, PyObject *args) {
    PyObject *arg, *start_arg = Py_None, *stop_arg = Py_None;
    if (!PyArg_ParseTuple(args, "O|OO:index", &arg, &start_arg, &stop_arg)) return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "child");
    if (!child) return nullptr;
    // The count serves as the default stop and turns negative bounds into positions.
    Py_ssize_t count = countChildren(self->c_node);
    Py_ssize_t start = 0, stop = count;
    // Very large integers are clipped to the Py_ssize_t range here instead of raising an overflow
    // error.
    if (start_arg != Py_None && !_PyEval_SliceIndex(start_arg, &start)) return nullptr;
    if (stop_arg != Py_None && !_PyEval_SliceIndex(stop_arg, &stop)) return nullptr;
    // With 5 children, start -2 becomes 3 and start -9 becomes 0. A stop of -9 becomes -4 and
    // stays negative, which gives an empty range because no position lies below it.
    if (start < 0) start = start + count < 0 ? 0 : start + count;
    if (stop < 0) stop += count;
    // An element with another parent skips the walk and gets the same ValueError as one outside
    // the range.
    if (child->c_node->parent == self->c_node) {
        Py_ssize_t i = 0;
        for (xmlNode *c = self->c_node->children; c; c = c->next) {
            // Only child-like nodes advance i, so text between elements does not shift the result.
            if (!isChildLike(c)) continue;
            if (c == child->c_node) {
                // The range is half open: a child at position 2 is found with stop 3 but not with
                // stop 2. A node occurs once in the list, so the walk ends here either way.
                if (i >= start && i < stop) return ArboInt_FromSsize_t(i);
                break;
            }
            i++;
        }
    }
    PyErr_SetString(PyExc_ValueError, "list.index(x): x not in list");
    return nullptr;
}

PyObject *proxy_iterchildren(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("tag"), KW("reversed"), nullptr};
    PyObject *tag = Py_None;
    int reversed = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|Oi:iterchildren", kwlist, &tag, &reversed))
        return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return newChildIterator(self, tag, reversed != 0);
}

// The children as a list, as iterating gives them (old ElementTree code
// still calls it; xml.etree warns that it is deprecated, and so do we).
PyObject *proxy_getchildren(PyObject *o, PyObject *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // The result is negative when the warning filter turns the warning into an exception, and the
    // call must then fail with it.
    if (PyErr_WarnEx(PyExc_DeprecationWarning,
                     "This method will be removed in future versions.  "
                     "Use 'list(elem)' or iteration over elem instead.",
                     1) < 0)
        return nullptr;
    Ref children(newChildIterator(self, Py_None, false));
    return children ? PySequence_List(children.get()) : nullptr;
}

// iter(tag=None, *tags): the tags given as a tuple, None meaning all nodes.
PyObject *proxy_iter(PyObject *o, PyObject *args, PyObject *kw) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // This reference is borrowed from kw, so it is not released here.
    PyObject *tag = kw ? PyDict_GetItemString(kw, "tag") : nullptr;
    // One entry is allowed if it is tag, otherwise none: {tag, x} has 2 entries against 1, and {x}
    // has 1 against 0.
    if (kw && PyDict_Size(kw) > (tag ? 1 : 0)) {
        PyErr_SetString(PyExc_TypeError, "iter() got an unexpected keyword argument");
        return nullptr;
    }
    Ref tags;
    if (tag) {
        // The keyword tag goes before the positional ones: iter("b", tag="a") gives ("a", "b").
        // Without the keyword, args is already the tuple needed.
        Ref one(PyTuple_Pack(1, tag));
        if (!one) return nullptr;
        tags.reset(PySequence_Concat(one.get(), args));
    } else {
        tags.reset(newRef(args));
    }
    if (!tags) return nullptr;
    return newDepthFirstIterator(self, tags.get(), true);
}

PyObject *proxy_itertext(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("tag"), KW("with_tail"), nullptr};
    PyObject *tag = Py_None;
    int with_tail = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|Oi:itertext", kwlist, &tag, &with_tail))
        return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return newTextIterator(self, tag, with_tail != 0);
}

PyObject *proxy_find(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:find", kwlist, &path, &ns)) return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFind(self, path, ns);
}

PyObject *proxy_findall(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:findall", kwlist, &path, &ns)) return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFindall(self, path, ns);
}

PyObject *proxy_iterfind(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:iterfind", kwlist, &path, &ns)) return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathIterfind(self, path, ns);
}

// The second positional argument is the default here, while in find, findall and iterfind it is
// the namespaces.
PyObject *proxy_findtext(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("default"), KW("namespaces"), nullptr};
    PyObject *path, *deflt = Py_None, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:findtext", kwlist, &path, &deflt, &ns))
        return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFindtext(self, path, deflt, ns);
}
