// Element proxies and the lifetime of nodes: proxies, pins, holds and
// detached subtrees, by the rules of memory_model.h.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "module/messages.h"
#include "names/namespaces.h"
#include "tree/linking.h"
#include "tree/move.h"
#include "tree/sibling_index.h"

#include <libxml/parserInternals.h>

#include <cstring>
#include <new>

// A subtree out of its document's tree: its top and the number of holders
// in it, reached from each of its child-like nodes (memory_model.h).
struct DetachedTree {
    xmlNode *top;
    Py_ssize_t proxies;
    int ns_counter;   // in a nursery, where each tree is a document to be: its "ns%d" counter
};

// Only child-like nodes carry the mark: in a document node the same field
// is something else.
static DetachedTree *detachedTreeOf(xmlNode *c) {
    return isChildLike(c) ? static_cast<DetachedTree *>(c->psvi) : nullptr;
}

static NodePin *pinOf(xmlNode *c) { return NodeSlot(c).pins(); }

Element *proxyOf(xmlNode *c_node) {
    NodeSlot slot(c_node);
    NodePin *pin = slot.pins();
    return pin ? pin->proxy : slot.bareProxy();
}

static void setProxy(xmlNode *c_node, Element *e) {
    if (NodePin *pin = pinOf(c_node))
        pin->proxy = e;
    else
        NodeSlot::holdProxy(c_node, e);
}

static bool isHeld(xmlNode *c_node) { return c_node->extra != 0; }

// What keeps the node alive: its proxy, its pins and the holds of a
// running parse (which count once).
static Py_ssize_t holdersOf(xmlNode *c) {
    Py_ssize_t held = isChildLike(c) && isHeld(c) ? 1 : 0;
    NodeSlot slot(c);
    NodePin *pin = slot.pins();
    if (!pin) return held + (slot.empty() ? 0 : 1);
    return held + pin->count + (pin->proxy ? 1 : 0);
}

// Sets (or with nullptr clears) the mark of every child-like node of the
// subtree; returns the number of live proxies in it.
static Py_ssize_t markSubtree(xmlNode *top, DetachedTree *tree) {
    Py_ssize_t proxies = 0;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (!isChildLike(c)) continue;
        c->psvi = tree;
        proxies += holdersOf(c);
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
    releaseSharedDeclarations(c_node);
    xmlFreeNode(c_node);   // libxml2 frees node lists without recursion
}

static void freeDetachedTree(Document *doc, DetachedTree *tree) {
    bookkeeping(doc)->detached--;
    freeSubtree(tree->top);
    delete tree;
}

// The record of a detached subtree, made before the subtree leaves its
// place; nullptr with MemoryError set.
static DetachedTree *newDetachedTree() {
    DetachedTree *tree = new (std::nothrow) DetachedTree;
    if (!tree) PyErr_NoMemory();
    return tree;
}

static void markDetachedWith(Document *doc, xmlNode *top, DetachedTree *tree) {
    tree->top = top;
    tree->proxies = markSubtree(top, tree);
    tree->ns_counter = 0;
    bookkeeping(doc)->detached++;
}

int markDetached(Document *doc, xmlNode *top) {
    DetachedTree *tree = newDetachedTree();
    if (!tree) return -1;
    markDetachedWith(doc, top, tree);
    return 0;
}

DetachedTree *leaveDetachedTree(Document *doc, xmlNode *c_node) {
    DetachedTree *tree = detachedTreeOf(c_node);
    if (!tree) return nullptr;
    tree->proxies -= markSubtree(c_node, nullptr);
    if (tree->top != c_node) return tree;
    bookkeeping(doc)->detached--;
    delete tree;
    return nullptr;
}

int *prefixCounterOf(Document *doc, xmlNode *c_node) {
    if (!bookkeeping(doc)->nursery) return &bookkeeping(doc)->ns_counter;
    DetachedTree *tree = detachedTreeOf(c_node);
    return tree ? &tree->ns_counter : nullptr;
}

void releaseDetachedTree(Document *doc, DetachedTree *tree) {
    if (tree && tree->proxies == 0) freeDetachedTree(doc, tree);   // what stayed behind has no proxy left
}

void joinDetachedTreeOfParent(xmlNode *c_node) {
    DetachedTree *tree = c_node->parent ? detachedTreeOf(c_node->parent) : nullptr;
    if (tree) tree->proxies += markSubtree(c_node, tree);
}

int unlinkAndRelease(Document *doc, xmlNode *c_node) {
    bool referenced = false;
    for (xmlNode *c = c_node; c && !referenced; c = nextInSubtree(c_node, c)) referenced = holdersOf(c) > 0;
    if (referenced && bookkeeping(doc)->nursery) {
        // What stays alive stays in the document of the tree it leaves, as
        // it would in any other: the tree gets that document first.
        if (settleTreeOf(doc, c_node) < 0) return -1;
        doc = documentProxyOf(c_node->doc);
    }
    // Out of memory, the subtree stays where it is.
    DetachedTree *record = referenced ? newDetachedTree() : nullptr;
    if (referenced && !record) return -1;
    unlinkWithTail(c_node);
    DetachedTree *old = leaveDetachedTree(doc, c_node);
    int rc = 0;
    if (!referenced) {
        freeSubtree(c_node);
    } else {
        // Now owned by the proxies in it.  Declarations of the old ancestors
        // may be freed before the subtree: it gets its own copies of those it
        // uses (before the old place may go).
        markDetachedWith(doc, c_node, record);
        rc = moveNodeToDocument(doc, doc->c_doc, c_node);
    }
    releaseDetachedTree(doc, old);
    return rc;
}

// Nothing holds e's node or a node below it but e itself: no pin, no
// hold, no other proxy.
bool onlyProxyHolds(Element *e) {
    xmlNode *c_node = e->c_node;
    if (NodeSlot(c_node).bareProxy() != e || isHeld(c_node)) return false;
    for (xmlNode *c = c_node->children; c; c = nextInSubtree(c_node, c))
        if (isChildLike(c) && holdersOf(c) > 0) return false;
    return true;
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
    return method->d_method->ml_flags == METH_NOARGS && PyObject_TypeCheck(proxy, ARBO_DESCR_TYPE(method));
}

// Runs the class's _init() hook, unless it is the inherited no-op.
static int callInit(PyObject *proxy) {
    PyTypeObject *type = Py_TYPE(proxy);
    if (type == &ElementType || type == &CommentType || type == &PIType || type == &EntityType)
        return 0;
    static PyObject *init_name = nullptr;
    if (!init_name && !(init_name = ArboStr_InternFromString("_init"))) return -1;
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

static Document *documentOf(xmlNode *c_node, Document *fallback) {
    Document *doc = c_node->doc ? documentProxyOf(c_node->doc) : nullptr;
    return doc ? doc : fallback;
}

// ---------------------------------------------------------------- holds
// Counted in the node's extra field (memory_model.h).

static Py_ssize_t held_nodes = 0;   // nodes with at least one hold, in all documents

void holdNode(xmlNode *c_node) {
    if (c_node->extra++ > 0) return;
    held_nodes++;
    if (DetachedTree *tree = detachedTreeOf(c_node)) tree->proxies++;
}

void letGoNode(xmlNode *c_node) {
    if (c_node->extra == 0 || --c_node->extra > 0) return;
    held_nodes--;
    DetachedTree *tree = detachedTreeOf(c_node);
    if (tree && --tree->proxies == 0) freeDetachedTree(documentOf(c_node, nullptr), tree);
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
        tree->proxies += holdersOf(c);
    }
}

// A holder (proxy or pin) lets go of its node: a detached subtree left
// without any is freed.
static void releaseHold(Document *doc, xmlNode *c_node) {
    DetachedTree *tree = detachedTreeOf(c_node);
    if (tree && --tree->proxies == 0) freeDetachedTree(doc, tree);
}

// Making a proxy pins its node every time: the steps are inlined there.
struct PinSteps {
    static void pin(NodePin *self, xmlNode *c_node) {
        self->node_ = c_node;
        NodePin *first = pinOf(c_node);
        if (!first) {
            self->proxy = NodeSlot(c_node).bareProxy();
            self->doc = documentOf(c_node, nullptr);
            Py_XINCREF(self->doc);
            self->count = 1;
            NodeSlot::holdPins(c_node, self);
        } else {
            self->prev_ = first;
            self->next_ = first->next_;
            if (self->next_) self->next_->prev_ = self;
            first->next_ = self;
            first->count++;
        }
        if (DetachedTree *tree = detachedTreeOf(c_node)) tree->proxies++;
    }

    static void release(NodePin *self) {
        xmlNode *c_node = self->node_;
        if (!c_node) return;
        self->node_ = nullptr;
        NodePin *first = pinOf(c_node);
        Document *held = nullptr;
        if (first != self) {
            self->prev_->next_ = self->next_;
            if (self->next_) self->next_->prev_ = self->prev_;
            first->count--;
        } else if (NodePin *next = self->next_) {
            // Pins of other frames (or threads) remain: the record goes on with them.
            next->proxy = self->proxy;
            next->doc = self->doc;
            next->count = self->count - 1;
            next->prev_ = nullptr;
            NodeSlot::holdPins(c_node, next);
        } else {
            NodeSlot::holdProxy(c_node, self->proxy);
            held = self->doc;
        }
        self->prev_ = self->next_ = nullptr;
        self->proxy = nullptr;
        self->doc = nullptr;
        self->count = 0;
        if (DetachedTree *tree = detachedTreeOf(c_node))
            if (--tree->proxies == 0) freeDetachedTree(documentOf(c_node, held), tree);
        Py_XDECREF(held);   // after the node's fate is settled: its document may go with it
    }

    // The new proxy e takes over the pin's hold on the node, and the
    // reference to the node's document as its own.
    static void handOver(NodePin *self, Element *e, Document *fallback) {
        xmlNode *c_node = self->node_;
        if (pinOf(c_node) != self || self->next_ || !self->doc) {
            // Other pins remain: the proxy holds the node beside them.
            e->doc = documentOf(c_node, fallback);
            Py_INCREF(e->doc);
            setProxy(c_node, e);
            if (DetachedTree *tree = detachedTreeOf(c_node)) tree->proxies++;
            release(self);
            return;
        }
        // The only pin: the proxy takes its place, its count and its document.
        self->node_ = nullptr;
        self->count = 0;
        NodeSlot::holdProxy(c_node, e);
        e->doc = self->doc;
        self->doc = nullptr;
    }
};

void NodePin::pin(xmlNode *c_node) { PinSteps::pin(this, c_node); }
void NodePin::release() { PinSteps::release(this); }

void rehomeHolders(xmlNode *c_node, Document *target) {
    NodePin *pin = pinOf(c_node);
    Element *proxy = proxyOf(c_node);
    // The caller keeps the old documents alive while their nodes switch.
    if (proxy && proxy->doc != target) {
        Document *old = proxy->doc;
        Py_INCREF(target);
        proxy->doc = target;
        Py_DECREF(old);
    }
    if (pin && pin->doc != target) {
        Document *old = pin->doc;
        Py_INCREF(target);
        pin->doc = target;
        Py_XDECREF(old);
    }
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
    // The lookup may run Python code: the node (with its document) is pinned
    // meanwhile.  On failure the pin goes as a proxy would: a detached
    // subtree that nobody else refers to is freed.
    Element *e;
    {
        NodePin pin;
        PinSteps::pin(&pin, c_node);
        Ref cls(lookupProxyClass(documentOf(c_node, doc), c_node));
        if (Element *made = proxyOf(c_node)) {   // made by the lookup's own code
            Py_INCREF(made);
            return reinterpret_cast<PyObject *>(made);
        }
        PyTypeObject *type = reinterpret_cast<PyTypeObject *>(cls.get());
        e = cls ? reinterpret_cast<Element *>(type->tp_alloc(type, 0)) : nullptr;
        if (!e) return nullptr;
        e->c_node = c_node;
        e->tag = nullptr;
        PinSteps::handOver(&pin, e, doc);   // with the node's document now
    }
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

// On 3.x the GC header is the interpreter's private layout, which changed
// between versions: proxies take the interpreter's own allocator there.
#if ARBO_PY3
PyObject *allocProxy(PyTypeObject *type, Py_ssize_t items) { return PyType_GenericAlloc(type, items); }

void freeProxy(void *p) { PyObject_GC_Del(p); }
#else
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
#endif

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
    if (self->c_node && doc) {
        setProxy(self->c_node, nullptr);
        releaseHold(doc, self->c_node);
    }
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
