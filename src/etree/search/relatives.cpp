// Walks from an element to its relatives: ancestors, descendants and
// siblings, optionally filtered by tags.  A walk goes on from the node it
// handed out last, wherever that node is by then, so that a loop body may
// change the tree.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "search/tag_matching.h"
#include "tree/structure.h"

#include <vector>

// Hands out ancestors or siblings by repeating one step function from the last node until a node
// passes the filters. Nothing is looked up ahead, so each call sees the tree as it is at that
// moment. The three element methods share tagsFromArguments, which gathers their tags into one
// tuple for tagFiltersFromTuple to turn into filters. Descendants need more than a single step and
// go to newDepthFirstIterator instead.
PyTypeObject RelativesIteratorType = {PyVarObject_HEAD_INIT(nullptr, 0)};

namespace {

typedef xmlNode *(*Step)(xmlNode *);

struct RelativesIterator {
    PyObject_HEAD
    Element *last;                    // the start, then the node handed out last
    Step step;
    std::vector<TagFilter> *matchers;   // empty: every node the walk passes
};

}  // namespace

// The root element's parent is the document node, which is not an element, so the walk up ends
// there.
static xmlNode *parentElement(xmlNode *c) {
    xmlNode *p = c->parent;
    return p && p->type == XML_ELEMENT_NODE ? p : nullptr;
}

static bool wanted(const RelativesIterator *it, xmlNode *c) {
    if (it->matchers->empty()) return isChildLike(c);
    for (const TagFilter &m : *it->matchers)
        if (m.matches(c)) return true;
    return false;
}

static PyObject *relatives_next(PyObject *o) {
    RelativesIterator *it = reinterpret_cast<RelativesIterator *>(o);
    if (!it->last || !it->last->c_node) return nullptr;
    // Steps before testing, so the start element itself is not handed out.
    xmlNode *c = it->step(it->last->c_node);
    while (c && !wanted(it, c)) c = it->step(c);
    // Dropping last makes the end final: siblings added later do not revive the iterator.
    if (!c) {
        Py_CLEAR(it->last);
        return nullptr;
    }
    PyObject *proxy = elementFactory(it->last->doc, c);
    if (!proxy) return nullptr;
    // Two references are needed, one for it->last and one for the caller.
    Py_INCREF(proxy);
    Py_SETREF(it->last, reinterpret_cast<Element *>(proxy));
    return proxy;
}

static void relatives_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    RelativesIterator *it = reinterpret_cast<RelativesIterator *>(o);
    Py_CLEAR(it->last);
    delete it->matchers;
    Py_TYPE(o)->tp_free(o);
}

static int relatives_traverse(PyObject *o, visitproc visit, void *arg) {
    RelativesIterator *it = reinterpret_cast<RelativesIterator *>(o);
    Py_VISIT(it->last);
    // The object is tracked before its vector is known to exist, so a collection may meet a null
    // pointer here.
    if (it->matchers)
        for (const TagFilter &m : *it->matchers) Py_VISIT(m.matcher().pystrings);
    return 0;
}

static PyObject *newRelativesIterator(Element *start, Step step, PyObject *tags) {
    RelativesIterator *it = PyObject_GC_New(RelativesIterator, &RelativesIteratorType);
    if (!it) return nullptr;
    // All fields are set before tracking because PyObject_GC_New does not zero them.
    it->last = newRef(start);
    it->step = step;
    it->matchers = new (std::nothrow) std::vector<TagFilter>();
    PyObject_GC_Track(it);
    Ref owner(reinterpret_cast<PyObject *>(it));
    if (!it->matchers) return PyErr_NoMemory();
    if (tagFiltersFromTuple(tags, it->matchers) < 0) return nullptr;
    return owner.release();
}

// (tag=None, *tags) plus the keyword names in `allowed`: the tags as one
// tuple (new reference); *preceding gets the keyword "preceding" if given.
static PyObject *tagsFromArguments(const char *method, PyObject *args, PyObject *kw, bool allow_preceding,
                                   int *preceding) {
    PyObject *tag = kw ? PyDict_GetItemString(kw, "tag") : nullptr;
    // When preceding is not allowed, flag stays null, so the count below rejects that keyword like
    // an unknown one.
    PyObject *flag = kw && allow_preceding ? PyDict_GetItemString(kw, "preceding") : nullptr;
    // Counts instead of comparing names: with tag and one unknown keyword the size is 2 against 1
    // recognised, which raises.
    if (kw && PyDict_Size(kw) > (tag ? 1 : 0) + (flag ? 1 : 0)) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument", method);
        return nullptr;
    }
    if (flag && (*preceding = PyObject_IsTrue(flag)) < 0) return nullptr;
    if (!tag) return newRef(args);
    // The keyword tag goes in front: positional "a" with tag="b" gives ("b", "a"). The order does
    // not affect the result, as one matching filter is enough.
    Ref one(PyTuple_Pack(1, tag));
    return one ? PySequence_Concat(one.get(), args) : nullptr;
}

PyObject *elementIterAncestors(PyObject *self, PyObject *args, PyObject *kw) {
    Element *e = reinterpret_cast<Element *>(self);
    if (checkElement(e) < 0) return nullptr;
    Ref tags(tagsFromArguments("iterancestors", args, kw, false, nullptr));
    if (!tags) return nullptr;
    return newRelativesIterator(e, parentElement, tags.get());
}

PyObject *elementIterDescendants(PyObject *self, PyObject *args, PyObject *kw) {
    Element *e = reinterpret_cast<Element *>(self);
    if (checkElement(e) < 0) return nullptr;
    Ref tags(tagsFromArguments("iterdescendants", args, kw, false, nullptr));
    if (!tags) return nullptr;
    return newDepthFirstIterator(e, tags.get(), false);
}

PyObject *elementIterSiblings(PyObject *self, PyObject *args, PyObject *kw) {
    Element *e = reinterpret_cast<Element *>(self);
    if (checkElement(e) < 0) return nullptr;
    int preceding = 0;
    Ref tags(tagsFromArguments("itersiblings", args, kw, true, &preceding));
    if (!tags) return nullptr;
    // With preceding the walk runs backwards, so the nearest earlier sibling comes first.
    return newRelativesIterator(e, preceding ? previousElement : nextElement, tags.get());
}

static PyObject *self_iter(PyObject *o) { return newRef(o); }

int initRelativesIteratorType() {
    PyTypeObject *t = &RelativesIteratorType;
    t->tp_name = "arbo.etree._RelativesIterator";
    t->tp_doc = "Iterates over the ancestors or the siblings of an element.";
    t->tp_basicsize = sizeof(RelativesIterator);
    // Without Py_TPFLAGS_BASETYPE Python code cannot subclass this type.
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_dealloc = relatives_dealloc;
    t->tp_traverse = relatives_traverse;
    t->tp_iter = ARBO_SLOT(self_iter);
    t->tp_iternext = ARBO_ITERNEXT(relatives_next);
    return PyType_Ready(t);
}
