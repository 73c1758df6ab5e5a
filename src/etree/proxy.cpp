// Element proxies and the lifetime of nodes.  At most one proxy lives per
// node (node->_private points to it).  A subtree taken out of its tree stays
// alive while a proxy refers into it and is freed when the last one dies;
// each document counts such subtrees, so that a dying proxy in an attached
// tree (the common case) costs no walk at all.
#include "etree.h"

#include <cstring>
#include <new>

// A subtree out of its document's tree: its top and the number of live
// proxies in it.  Every child-like node in it points here through its
// otherwise unused psvi field, so a dying proxy finds its subtree's count
// without walking, however deep the subtree is.
struct DetachedTree {
    xmlNode *top;
    Py_ssize_t proxies;
};

// Only child-like nodes carry the mark: in a document node the same field
// is something else.
static DetachedTree *detachedTreeOf(xmlNode *c) {
    return isChildLike(c) ? static_cast<DetachedTree *>(c->psvi) : nullptr;
}

// Sets (or with nullptr clears) the mark of every child-like node of the
// subtree; returns the number of live proxies in it.
static Py_ssize_t markSubtree(xmlNode *top, DetachedTree *tree) {
    Py_ssize_t proxies = 0;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (!isChildLike(c)) continue;
        c->psvi = tree;
        if (c->_private) proxies++;
    }
    return proxies;
}

void freeSubtree(xmlNode *c_node) {
    subtreeGoing(c_node);
    // A detached node keeps its tail as parentless siblings after it.
    while (!c_node->parent && c_node->next) {
        xmlNode *tail = c_node->next;
        xmlUnlinkNode(tail);
        xmlFreeNode(tail);
    }
    xmlFreeNode(c_node);   // libxml2 frees node lists without recursion
}

static void freeDetachedTree(Document *doc, DetachedTree *tree) {
    doc->detached--;
    freeSubtree(tree->top);
    delete tree;
}

void unlinkWithTail(xmlNode *c_node) {
    etree_state.structure_generation++;
    childrenChanged(c_node->parent);
    xmlNode *tail = c_node->next;
    xmlUnlinkNode(c_node);
    xmlNode *pos = c_node;
    while (tail && isText(tail)) {
        xmlNode *next = tail->next;
        xmlUnlinkNode(tail);
        tail->parent = nullptr;
        tail->prev = pos;
        tail->next = nullptr;
        pos->next = tail;
        pos = tail;
        tail = next;
    }
}

int markDetached(Document *doc, xmlNode *top) {
    DetachedTree *tree = new (std::nothrow) DetachedTree;
    if (!tree) {
        PyErr_NoMemory();
        return -1;
    }
    tree->top = top;
    tree->proxies = markSubtree(top, tree);
    doc->detached++;
    return 0;
}

DetachedTree *leaveDetachedTree(Document *doc, xmlNode *c_node) {
    DetachedTree *tree = detachedTreeOf(c_node);
    if (!tree) return nullptr;
    tree->proxies -= markSubtree(c_node, nullptr);
    if (tree->top != c_node) return tree;
    doc->detached--;
    delete tree;
    return nullptr;
}

void releaseDetachedTree(Document *doc, DetachedTree *tree) {
    if (tree && tree->proxies == 0) freeDetachedTree(doc, tree);   // what stayed behind has no proxy left
}

void joinDetachedTreeOfParent(xmlNode *c_node) {
    DetachedTree *tree = c_node->parent ? detachedTreeOf(c_node->parent) : nullptr;
    if (tree) tree->proxies += markSubtree(c_node, tree);
}

int unlinkAndRelease(Document *doc, xmlNode *c_node) {
    unlinkWithTail(c_node);
    DetachedTree *old = leaveDetachedTree(doc, c_node);
    bool referenced = false;
    for (xmlNode *c = c_node; c && !referenced; c = nextInSubtree(c_node, c)) referenced = c->_private;
    int rc = 0;
    if (!referenced) {
        freeSubtree(c_node);
    } else if ((rc = markDetached(doc, c_node)) == 0) {
        // Now owned by the proxies in it.  Declarations of the old ancestors
        // may be freed before the subtree: it gets its own copies of those it
        // uses (before the old place may go).
        rc = moveNodeToDocument(doc, doc->c_doc, c_node);
    }
    releaseDetachedTree(doc, old);
    return rc;
}

// ------------------------------------------------------------ proxy creation

PyObject *defaultElementClass(xmlNode *c_node) {
    switch (c_node->type) {
    case XML_COMMENT_NODE: return reinterpret_cast<PyObject *>(&CommentType);
    case XML_PI_NODE: return reinterpret_cast<PyObject *>(&PIType);
    case XML_ENTITY_REF_NODE: return reinterpret_cast<PyObject *>(&EntityType);
    default: return reinterpret_cast<PyObject *>(&ElementType);
    }
}

// The method descriptor of ElementBase._init, the no-op every class
// inherits; its type is that of every method defined in C.  Extension
// types' dictionaries cannot be changed from Python, so it stays.
static PyObject *inheritedInit(PyObject *init_name) {
    static PyObject *base_hook = nullptr;
    if (!base_hook) base_hook = PyDict_GetItem(ElementBaseType.tp_dict, init_name);
    return base_hook;
}

// A METH_NOARGS method written in C (a data class's _init() setting up
// its value parser) is called directly, without a bound method: what the
// call would do after checking the receiver's type.
static bool isDirectNoArgsMethod(PyObject *hook, PyObject *base_hook, PyObject *proxy) {
    if (!base_hook || Py_TYPE(hook) != Py_TYPE(base_hook)) return false;
    PyMethodDescrObject *method = reinterpret_cast<PyMethodDescrObject *>(hook);
    return method->d_method->ml_flags == METH_NOARGS && PyObject_TypeCheck(proxy, method->d_type);
}

// Runs the class's _init() hook, unless it is the inherited no-op.
static int callInit(PyObject *proxy) {
    PyTypeObject *type = Py_TYPE(proxy);
    if (type == &ElementType || type == &CommentType || type == &PIType || type == &EntityType)
        return 0;
    static PyObject *init_name = nullptr;
    if (!init_name && !(init_name = PyString_InternFromString("_init"))) return -1;
    PyObject *hook = _PyType_Lookup(type, init_name);   // borrowed
    PyObject *base_hook = inheritedInit(init_name);
    if (!hook || hook == base_hook) return 0;
    // Held, since _init() may replace the class's attribute while it runs.
    Ref keep = Ref::borrowed(hook);
    Ref result;
    if (isDirectNoArgsMethod(hook, base_hook, proxy))
        result.reset(reinterpret_cast<PyMethodDescrObject *>(hook)->d_method->ml_meth(proxy, nullptr));
    else if (PyFunction_Check(hook))   // called as found, without a bound method
        result.reset(PyObject_CallFunctionObjArgs(hook, proxy, nullptr));
    else
        result.reset(PyObject_CallMethodObjArgs(proxy, init_name, nullptr));
    return result ? 0 : -1;
}

// ---------------------------------------------------------------- pins
// A pin stands in for a proxy while Python code runs (a class lookup, the
// _init() of an earlier result) that could otherwise free a node about to be
// handed out.  It counts as a proxy for the node's lifetime; a real proxy
// made meanwhile takes its place, and its count with it.

static char pin_marker;
static void *const kPin = &pin_marker;

Element *proxyOf(xmlNode *c_node) {
    return c_node->_private == kPin ? nullptr : static_cast<Element *>(c_node->_private);
}

bool pinNode(xmlNode *c_node) {
    if (c_node->_private) return false;   // a proxy or a pin already keeps it
    c_node->_private = kPin;
    if (DetachedTree *tree = detachedTreeOf(c_node)) tree->proxies++;
    return true;
}

// ---------------------------------------------------------------- holds
// A parse that is still running between two pieces (iterparse) holds the
// nodes it will write into or hand out later.  A hold is a pin that
// outlives the proxies made for its node meanwhile: when one dies, the pin
// takes its place again.  The holds of a node are counted in its extra
// field, which libxml2 leaves to applications outside its reader (and
// copies do not take over).

static Py_ssize_t held_nodes = 0;   // nodes with at least one hold, in all documents

static bool isHeld(xmlNode *c_node) { return c_node->extra != 0; }

void holdNode(xmlNode *c_node) {
    if (c_node->extra++ > 0) return;
    held_nodes++;
    (void)pinNode(c_node);   // false: a live proxy keeps it meanwhile
}

void letGoNode(xmlNode *c_node) {
    if (c_node->extra == 0 || --c_node->extra > 0) return;
    held_nodes--;
    unpinNode(c_node);
}

void forgetHold(xmlNode *c_node) {
    if (c_node->extra) held_nodes--;
    c_node->extra = 0;
}

bool subtreeIsHeld(xmlNode *top) {
    if (held_nodes == 0) return false;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c))
        if (isChildLike(c) && isHeld(c)) return true;
    return false;
}

void adoptParsedNodes(xmlNode *open) {
    DetachedTree *tree = detachedTreeOf(open);
    if (!tree) return;
    for (xmlNode *c = open; c; c = nextInSubtree(open, c)) {
        if (!isChildLike(c) || c->psvi) continue;
        c->psvi = tree;
        if (c->_private) tree->proxies++;
    }
}

// A proxy or pin lets go of its node: a detached subtree left without any
// is freed.  A held node keeps a pin instead.
static void releaseNode(Document *doc, xmlNode *c_node) {
    if (isChildLike(c_node) && isHeld(c_node)) {
        c_node->_private = kPin;
        return;
    }
    c_node->_private = nullptr;
    DetachedTree *tree = detachedTreeOf(c_node);
    if (tree && --tree->proxies == 0) freeDetachedTree(doc, tree);
}

void unpinNode(xmlNode *c_node) {
    if (c_node->_private != kPin) return;   // a real proxy took the pin's place
    releaseNode(static_cast<Document *>(c_node->doc->_private), c_node);
}

static Document *documentOf(xmlNode *c_node, Document *fallback) {
    return c_node->doc && c_node->doc->_private ? static_cast<Document *>(c_node->doc->_private) : fallback;
}

PyObject *elementFactory(Document *doc, xmlNode *c_node) {
    if (!c_node) {
        PyErr_SetString(PyExc_TypeError, "no node to make a proxy for");
        return nullptr;
    }
    if (Element *existing = proxyOf(c_node)) {
        Py_INCREF(existing);
        return reinterpret_cast<PyObject *>(existing);
    }
    // The lookup may run Python code: the node is pinned and its document
    // held meanwhile.  On failure the pin goes as a proxy would: a detached
    // subtree that nobody else refers to is freed.
    bool own_pin = pinNode(c_node);
    Ref keep_doc = Ref::borrowed(reinterpret_cast<PyObject *>(documentOf(c_node, doc)));
    Ref cls(lookupProxyClass(documentOf(c_node, doc), c_node));
    if (Element *made = proxyOf(c_node)) {   // made by the lookup's own code
        Py_INCREF(made);
        return reinterpret_cast<PyObject *>(made);
    }
    PyTypeObject *type = reinterpret_cast<PyTypeObject *>(cls.get());
    Element *e = cls ? reinterpret_cast<Element *>(type->tp_alloc(type, 0)) : nullptr;
    if (!e) {
        if (own_pin) unpinNode(c_node);
        return nullptr;
    }
    doc = documentOf(c_node, doc);   // the node's document now
    Py_INCREF(doc);
    e->doc = doc;
    e->c_node = c_node;
    e->tag = nullptr;
    c_node->_private = e;   // in the pin's place, with its count
    if (callInit(reinterpret_cast<PyObject *>(e)) < 0) {
        Py_DECREF(e);   // the dealloc unhooks the node again
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(e);
}

// ------------------------------------------------------------ proxy memory
// Reading a tree makes and drops proxies by the million, of a few classes:
// the memory of dropped ones is kept on short free lists, one per instance
// size, and handed out again as the interpreter's allocator hands it out
// (zeroed, with an untracked GC header).  Classes defined in Python never
// come here: the interpreter gives them its own allocator.  In sanitized
// builds a block on a free list is poisoned, so that a proxy used after its
// death is caught there as well.

#if defined(__SANITIZE_ADDRESS__)
#define ARBO_POISON_FREED_PROXIES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARBO_POISON_FREED_PROXIES 1
#endif
#endif

#ifdef ARBO_POISON_FREED_PROXIES
#include <sanitizer/asan_interface.h>
#endif

// A block is the GC header and the instance behind it.
static size_t blockSize(PyTypeObject *type) {
    return sizeof(PyGC_Head) + static_cast<size_t>(type->tp_basicsize);
}

static void markBlockFree(PyGC_Head *g, size_t size) {
#ifdef ARBO_POISON_FREED_PROXIES
    ASAN_POISON_MEMORY_REGION(g, size);
#else
    (void)g;
    (void)size;
#endif
}

static void markBlockInUse(PyGC_Head *g, size_t size) {
#ifdef ARBO_POISON_FREED_PROXIES
    ASAN_UNPOISON_MEMORY_REGION(g, size);
#else
    (void)g;
    (void)size;
#endif
}

namespace {
enum { kFreeLists = 4, kFreeBlocks = 64 };
struct FreeBlocks {
    Py_ssize_t size;   // the instance size of the blocks kept; 0 while unused
    int count;
    PyGC_Head *blocks[kFreeBlocks];
};
}  // namespace

static FreeBlocks free_proxies[kFreeLists];

// The free list of proxies of this size, claimed for it if claim is true
// and a list is still unused; nullptr otherwise.
static FreeBlocks *freeListFor(Py_ssize_t size, bool claim) {
    for (FreeBlocks &list : free_proxies)
        if (list.size == size) return &list;
    if (!claim) return nullptr;
    for (FreeBlocks &list : free_proxies) {
        if (list.size) continue;
        list.size = size;
        return &list;
    }
    return nullptr;
}

static bool isReusable(PyTypeObject *type) { return !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && !type->tp_itemsize; }

PyObject *allocProxy(PyTypeObject *type, Py_ssize_t items) {
    FreeBlocks *list = items == 0 && isReusable(type) ? freeListFor(type->tp_basicsize, false) : nullptr;
    if (!list || list->count == 0) return PyType_GenericAlloc(type, items);
    PyGC_Head *g = list->blocks[--list->count];
    markBlockInUse(g, blockSize(type));
    g->gc.gc_refs = _PyGC_REFS_UNTRACKED;
    PyObject *o = reinterpret_cast<PyObject *>(g + 1);
    memset(o, 0, static_cast<size_t>(type->tp_basicsize));
    PyObject_INIT(o, type);
    PyObject_GC_Track(o);
    return o;
}

void freeProxy(void *p) {
    PyObject *o = static_cast<PyObject *>(p);
    PyTypeObject *type = Py_TYPE(o);
    FreeBlocks *list = isReusable(type) ? freeListFor(type->tp_basicsize, true) : nullptr;
    if (!list || list->count == kFreeBlocks) {
        PyObject_GC_Del(p);
        return;
    }
    PyObject_GC_UnTrack(o);
    PyGC_Head *g = reinterpret_cast<PyGC_Head *>(o) - 1;
    list->blocks[list->count++] = g;
    markBlockFree(g, blockSize(type));
}

// ---------------------------------------------------------- element lifetime

int checkElement(Element *e) {
    if (!e->c_node || !e->doc) {
        PyErr_SetString(PyExc_AssertionError, "invalid Element proxy");
        return -1;
    }
    return 0;
}

Element *elementOrRaise(PyObject *o, const char *argname) {
    if (!isElement(o)) {
        return raiseArgumentType(argname, &ElementType, o);
    }
    Element *e = reinterpret_cast<Element *>(o);
    return checkElement(e) < 0 ? nullptr : e;
}

void elementDealloc(PyObject *o) {
    Element *self = reinterpret_cast<Element *>(o);
    PyObject_GC_UnTrack(o);
    Document *doc = self->doc;
    if (self->c_node && doc) releaseNode(doc, self->c_node);
    self->c_node = nullptr;
    Py_CLEAR(self->tag);
    self->doc = nullptr;
    Py_XDECREF(doc);
    Py_TYPE(o)->tp_free(o);
}

int elementTraverse(PyObject *o, visitproc visit, void *arg) {
    Element *self = reinterpret_cast<Element *>(o);
    Py_VISIT(self->doc);
    return 0;
}
