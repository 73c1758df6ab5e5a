// Tag filters and the iterators over children, subtrees and text.  Each
// iterator holds a proxy for the node it will continue from, so that the
// node stays alive whatever the loop body does to the tree.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "names/names.h"
#include "search/tag_matching.h"
#include "tree/structure.h"
#include "tree/text.h"

#include <vector>

// Turns tag arguments into matchers and walks libxml2 trees with them for Python loops.
// initTagMatch settles once what a filter means, and matcherMatches then tests nodes on plain C
// fields. The child and depth-first walks look one match ahead: a store function finds the next
// match and makes its proxy before the current one is returned, so the following call first checks
// that the pending node is still in place. The text walk keeps a position instead and meets a node
// twice, once for its text and once for its tail. initIteratorTypes has to run before an iterator
// is made, because it fills in the type objects.
typedef struct ArboElementTagMatcher Matcher;
typedef struct ArboElementIterator Iterator;

PyTypeObject ElementTagMatcherType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementIteratorType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementChildIteratorType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementDepthFirstIteratorType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementTextIteratorType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// ---------------------------------------------------------------- matching

void clearTagMatch(Matcher *m) {
    // href and name point into byte strings owned by pystrings, so all three are reset together.
    // Py_CLEAR reads the old value, so pystrings must be null or a live tuple on entry; raw memory
    // has to be nulled first.
    Py_CLEAR(m->pystrings);
    m->node_type = 0;
    m->any_namespace = 0;
    m->href = m->name = nullptr;
}

// Factories are recognised by identity before the tag is read as a string. Returns 0, or -1 with a
// Python error set. A failure can come after node_type or any_namespace was written, so a matcher
// that failed here must not be used for matching.
int initTagMatch(Matcher *m, PyObject *tag) {
    clearTagMatch(m);
    if (!tag || tag == Py_None) return 0;   // any child-like node
    if (tag == etree_state.Comment) {
        m->node_type = XML_COMMENT_NODE;
        return 0;
    }
    if (tag == etree_state.ProcessingInstruction) {
        m->node_type = XML_PI_NODE;
        return 0;
    }
    if (tag == etree_state.Entity) {
        m->node_type = XML_ENTITY_REF_NODE;
        return 0;
    }
    m->node_type = XML_ELEMENT_NODE;
    if (tag == etree_state.ElementFactory) {
        // The Element factory means every element whatever its name: name stays null and the
        // namespace is not looked at.
        m->any_namespace = 1;
        return 0;
    }
    Ref bytes(utf8(tag));
    if (!bytes) return -1;
    const char *s = PyBytes_AS_STRING(bytes.get());
    Py_ssize_t len = PyBytes_GET_SIZE(bytes.get());
    Ref href, name;
    // With "{uri}name", len is 9 and the brace closes at index 4, so href_len is 3; s then moves
    // to "name" and len becomes 9 - 5 = 4.
    if (s[0] == '{') {
        const char *end = static_cast<const char *>(memchr(s, '}', len));
        if (!end) {
            PyErr_Format(PyExc_ValueError, "Invalid tag name %.200s", s);
            return -1;
        }
        Py_ssize_t href_len = end - s - 1;
        // "{*}name" accepts every namespace. "{}name" has href_len 0 and leaves both href and
        // any_namespace unset, which tagMatches reads as "no namespace", the same as a bare
        // "name".
        if (href_len == 1 && s[1] == '*')
            m->any_namespace = 1;
        else if (href_len > 0 && !(href.reset(PyBytes_FromStringAndSize(s + 1, href_len)), href))
            return -1;
        s = end + 1;
        len -= href_len + 2;
    } else if (len == 1 && s[0] == '*') {
        // A bare "*" takes elements of every namespace, whereas a bare name takes only those
        // without one.
        m->any_namespace = 1;
    }
    // A local part of "*" leaves name null, which matches every name. The length is checked here,
    // after the namespace was cut off, so that "{uri}" is refused just like an empty string.
    if (!(len == 1 && s[0] == '*')) {
        if (len == 0) {
            PyErr_SetString(PyExc_ValueError, "Empty tag name");
            return -1;
        }
        name.reset(PyBytes_FromStringAndSize(s, len));
        if (!name) return -1;
    }
    // The tuple takes its own references to the byte strings. That keeps the raw pointers stored
    // below valid after the local Refs are gone.
    m->pystrings = PyTuple_Pack(2, href ? href.get() : Py_None, name ? name.get() : Py_None);
    if (!m->pystrings) return -1;
    m->href = href ? BAD_CAST PyBytes_AS_STRING(href.get()) : nullptr;
    m->name = name ? BAD_CAST PyBytes_AS_STRING(name.get()) : nullptr;
    return 0;
}

// Both parts must fit. A null name accepts every element name, but a null href accepts only
// elements without a namespace or with an empty one; it is no wildcard. Comparing the name
// pointers first saves the string comparison when both are the same string.
int tagMatches(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    if (c_node->type != XML_ELEMENT_NODE) return 0;
    if (name && c_node->name != name && !xmlStrEqual(c_node->name, name)) return 0;
    if (!href) return c_node->ns == nullptr || !c_node->ns->href || !c_node->ns->href[0];
    return c_node->ns && xmlStrEqual(c_node->ns->href, href);
}

// node_type 0 means no filter, yet text nodes still fail because isChildLike decides. For
// comments, processing instructions and entity references the type alone is enough. any_namespace
// must be tested before tagMatches, which would take the null href as "no namespace".
bool matcherMatches(const Matcher *m, xmlNode *c_node) {
    if (m->node_type == 0) return isChildLike(c_node);
    if (static_cast<int>(c_node->type) != m->node_type) return false;
    if (m->node_type != XML_ELEMENT_NODE) return true;
    if (m->any_namespace) return !m->name || xmlStrEqual(c_node->name, m->name);
    return tagMatches(c_node, m->href, m->name);
}

static void matcher_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    clearTagMatch(reinterpret_cast<Matcher *>(o));
    Py_TYPE(o)->tp_free(o);
}

static int matcher_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(reinterpret_cast<Matcher *>(o)->pystrings);
    return 0;
}

// ---------------------------------------------------------- child iterator

static xmlNode *nextChildLike(xmlNode *c) { return nextElement(c); }
static xmlNode *previousChildLike(xmlNode *c) { return previousElement(c); }

// Untracking comes first so that the garbage collector cannot traverse the object while its fields
// are being cleared.
static void iterator_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    Iterator *it = reinterpret_cast<Iterator *>(o);
    Py_CLEAR(it->node);
    clearTagMatch(&it->matcher);
    Py_TYPE(o)->tp_free(o);
}

static int iterator_traverse(PyObject *o, visitproc visit, void *arg) {
    Iterator *it = reinterpret_cast<Iterator *>(o);
    Py_VISIT(it->node);
    Py_VISIT(it->matcher.pystrings);
    return 0;
}

// Sets the node the iterator hands out next: the first match from c on.
static int storeNextMatch(Iterator *it, Document *doc, xmlNode *c) {
    while (c && !matcherMatches(&it->matcher, c)) c = it->next_element(c);
    // The old proxy is released last, when it->node already has its new value, because releasing
    // it may run other code. If no match is left or the proxy cannot be made, node stays null and
    // the iteration is over.
    Element *old = it->node;
    it->node = nullptr;
    if (c && !(it->node = reinterpret_cast<Element *>(elementFactory(doc, c)))) {
        Py_XDECREF(old);
        return -1;
    }
    Py_XDECREF(old);
    return 0;
}

static PyObject *iterator_next(PyObject *o) {
    Iterator *it = reinterpret_cast<Iterator *>(o);
    Element *current = it->node;
    // Returning null without an exception set is how an iterator tells Python that it has
    // finished.
    if (!current) return nullptr;
    if (!current->c_node) {
        Py_CLEAR(it->node);
        return nullptr;
    }
    // A reference of its own keeps current alive, since storeNextMatch drops the one the iterator
    // holds. If finding the next match fails, the error is raised in place of current.
    Ref result = Ref::borrowed(reinterpret_cast<PyObject *>(current));
    if (storeNextMatch(it, current->doc, it->next_element(current->c_node)) < 0) return nullptr;
    return result.release();
}

namespace {

// Also remembers the parent and the child handed out last, so that a loop
// body that removes the pending child does not end the loop early.
struct ChildIterator {
    // Must stay the first member: the object is also used through an Iterator pointer by
    // iterator_dealloc and iterator_traverse.
    Iterator base;
    Element *parent;
    Element *last;
};

}  // namespace

static void child_iterator_dealloc(PyObject *o) {
    ChildIterator *it = reinterpret_cast<ChildIterator *>(o);
    PyObject_GC_UnTrack(o);
    Py_CLEAR(it->parent);
    Py_CLEAR(it->last);
    // Comes last because it frees the memory. It untracks the object a second time, which Python
    // permits.
    iterator_dealloc(o);
}

static int child_iterator_traverse(PyObject *o, visitproc visit, void *arg) {
    ChildIterator *it = reinterpret_cast<ChildIterator *>(o);
    Py_VISIT(it->parent);
    Py_VISIT(it->last);
    return iterator_traverse(o, visit, arg);
}

// Accepts null and proxies without a node, for which the answer is no. A child moved under another
// parent fails too, even though its proxy is still valid.
static bool isChildOf(Element *child, Element *parent) {
    return child && child->c_node && parent && child->c_node->parent == parent->c_node;
}

// With children a, b and c, handing out a leaves b pending. If the loop body removes b, the walk
// steps from a to c; if it removes a as well, there is no place left to go on from and the
// iteration ends. Once nothing is pending the iterator stays finished, so children appended after
// that are not seen.
static PyObject *child_iterator_next(PyObject *o) {
    ChildIterator *it = reinterpret_cast<ChildIterator *>(o);
    Element *pending = it->base.node;
    if (pending && !isChildOf(pending, it->parent)) {
        // Taken out by the loop body: go on after the last child handed out.
        xmlNode *from = isChildOf(it->last, it->parent) ? it->base.next_element(it->last->c_node) : nullptr;
        if (storeNextMatch(&it->base, it->parent->doc, from) < 0) return nullptr;
        pending = it->base.node;
    }
    if (!pending) return nullptr;
    Ref result = Ref::borrowed(reinterpret_cast<PyObject *>(pending));
    Py_XSETREF(it->last, newRef(pending));
    if (storeNextMatch(&it->base, pending->doc, it->base.next_element(pending->c_node)) < 0) return nullptr;
    return result.release();
}

// The order matters: storeNextMatch tests nodes with the matcher and steps through next_element,
// so both must be set before it runs. A reversed walk differs only in its step function and in
// starting from the last child.
static int setupChildIterator(ChildIterator *it, Element *e, PyObject *tag, bool reversed) {
    Py_XSETREF(it->parent, newRef(e));
    if (initTagMatch(&it->base.matcher, tag) < 0) return -1;
    it->base.next_element = reversed ? previousChildLike : nextChildLike;
    // Only elements are searched for children. In libxml2 the children pointer of an entity
    // reference leads to the entity's declaration, which is no child in the tree.
    xmlNode *first = e->c_node->type == XML_ELEMENT_NODE
                         ? (reversed ? e->c_node->last : e->c_node->children)
                         : nullptr;
    if (first && !isChildLike(first)) first = it->base.next_element(first);
    return storeNextMatch(&it->base, e->doc, first);
}

PyObject *newChildIterator(Element *e, PyObject *tag, bool reversed) {
    // tp_alloc zeroes the object, so the setup can clear or replace fields that were never set,
    // and a failure halfway can be cleaned up by the ordinary dealloc.
    Ref self(ElementChildIteratorType.tp_alloc(&ElementChildIteratorType, 0));
    if (!self) return nullptr;
    if (setupChildIterator(reinterpret_cast<ChildIterator *>(self.get()), e, tag, reversed) < 0) return nullptr;
    return self.release();
}

static PyObject *child_iterator_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("element"), KW("tag"), KW("reversed"), nullptr};
    PyObject *element, *tag = Py_None;
    int reversed = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|Oi:ElementChildIterator", kwlist, &element, &tag, &reversed))
        return nullptr;
    Element *e = elementOrRaise(element, "element");
    if (!e) return nullptr;
    // Allocating through the type passed in gives instances of a Python subclass their proper size
    // and type.
    Ref self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    if (setupChildIterator(reinterpret_cast<ChildIterator *>(self.get()), e, tag, reversed != 0) < 0)
        return nullptr;
    return self.release();
}

// ------------------------------------------------------- depth-first iterator

namespace {

struct DepthFirst {
    PyObject_HEAD
    Element *top;                     // the walk stays inside its subtree
    Element *node;                    // the next node to hand out
    Element *last;                    // the node handed out last
    unsigned long generation;         // of the tree's structure when node was found
    // A pointer, because PyObject_GC_New runs no C++ constructors for members; dealloc deletes the
    // vector.
    std::vector<TagFilter> *matchers;   // empty: every child-like node
};

}  // namespace

// The next child-like node of the walk.
static xmlNode *nextChildLikeInSubtree(xmlNode *top, xmlNode *c) {
    do c = nextInSubtree(top, c);
    while (c && !isChildLike(c));
    return c;
}

// One matching filter is enough. The empty list is handled first, since the loop would otherwise
// reject every node.
static bool anyMatches(const std::vector<TagFilter> &ms, xmlNode *c) {
    if (ms.empty()) return isChildLike(c);
    for (const TagFilter &m : ms)
        if (m.matches(c)) return true;
    return false;
}

static int storeNextDepthFirst(DepthFirst *it, xmlNode *c) {
    xmlNode *top = it->top->c_node;
    // Recorded before the proxy is made. If making it runs code that changes the tree, the number
    // is already out of date and the next call checks the pending node again.
    it->generation = structureGeneration();
    while (c && !anyMatches(*it->matchers, c)) c = nextChildLikeInSubtree(top, c);
    Element *old = it->node;
    it->node = nullptr;
    if (c && !(it->node = reinterpret_cast<Element *>(elementFactory(it->top->doc, c)))) {
        Py_XDECREF(old);
        return -1;
    }
    Py_XDECREF(old);
    return 0;
}

static void depth_first_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    DepthFirst *it = reinterpret_cast<DepthFirst *>(o);
    Py_CLEAR(it->node);
    Py_CLEAR(it->last);
    Py_CLEAR(it->top);
    delete it->matchers;
    Py_TYPE(o)->tp_free(o);
}

static int depth_first_traverse(PyObject *o, visitproc visit, void *arg) {
    DepthFirst *it = reinterpret_cast<DepthFirst *>(o);
    Py_VISIT(it->node);
    Py_VISIT(it->last);
    Py_VISIT(it->top);
    return 0;
}

// Climbs the parent links, so the cost grows with depth; top counts as inside its own subtree.
static bool isInSubtree(xmlNode *c, xmlNode *top) {
    for (; c; c = c->parent)
        if (c == top) return true;
    return false;
}

static PyObject *depth_first_next(PyObject *o) {
    DepthFirst *it = reinterpret_cast<DepthFirst *>(o);
    xmlNode *top = it->top->c_node;
    // An unchanged generation skips the climb through the ancestors. After a change the pending
    // node is still used if it remains below top, wherever it now stands there.
    if (it->node && structureGeneration() != it->generation &&
        !(it->node->c_node && isInSubtree(it->node->c_node, top))) {
        // The loop body moved the pending node out of the subtree: go on
        // after the node handed out last, if that one is still inside.
        Element *last = it->last;
        xmlNode *from = last && last->c_node && isInSubtree(last->c_node, top)
                            ? nextChildLikeInSubtree(top, last->c_node)
                            : nullptr;
        if (storeNextDepthFirst(it, from) < 0) return nullptr;
    }
    Element *current = it->node;
    if (!current || !current->c_node) return nullptr;
    Ref result = Ref::borrowed(reinterpret_cast<PyObject *>(current));
    // Remembered before the search for the next match, so that a later call can continue from this
    // node if the pending one is moved away.
    Py_XSETREF(it->last, newRef(current));
    if (storeNextDepthFirst(it, nextChildLikeInSubtree(top, current->c_node)) < 0) return nullptr;
    return result.release();
}

// None anywhere in the tuple wins: ("a", None, "b") builds two filters and then drops them, so
// every node passes. The clearing waits until after the loop, so an invalid tag next to a None
// still raises. On -1 the vector may hold the filters built so far.
int tagFiltersFromTuple(PyObject *tags, std::vector<TagFilter> *filters) {
    bool match_all = false;
    for (Py_ssize_t i = 0; tags && i < PyTuple_GET_SIZE(tags); i++) {
        PyObject *tag = PyTuple_GET_ITEM(tags, i);
        if (tag == Py_None) {
            match_all = true;
            continue;
        }
        TagFilter m;
        if (m.init(tag) < 0) return -1;
        filters->push_back(std::move(m));
    }
    if (match_all) filters->clear();
    return 0;
}

PyObject *newDepthFirstIterator(Element *e, PyObject *tags, bool inclusive) {
    // PyObject_GC_New leaves the fields unset, so each one that traverse or dealloc reads gets a
    // value before the object is tracked. From then on owner releases the object on every early
    // return.
    DepthFirst *it = PyObject_GC_New(DepthFirst, &ElementDepthFirstIteratorType);
    if (!it) return nullptr;
    it->node = nullptr;
    it->last = nullptr;
    it->generation = 0;
    it->top = newRef(e);
    it->matchers = new (std::nothrow) std::vector<TagFilter>();
    PyObject_GC_Track(it);
    Ref owner(reinterpret_cast<PyObject *>(it));
    if (!it->matchers) return PyErr_NoMemory();
    if (tagFiltersFromTuple(tags, it->matchers) < 0) return nullptr;
    // An inclusive walk offers e itself to the filters first; otherwise the walk starts at the
    // first child-like node below it.
    xmlNode *first = inclusive ? e->c_node : nextChildLikeInSubtree(e->c_node, e->c_node);
    if (storeNextDepthFirst(it, first) < 0) return nullptr;
    return owner.release();
}

// -------------------------------------------------------------- text iterator

namespace {

struct TextIterator {
    PyObject_HEAD
    Element *top;
    Element *node;      // where the walk stands
    unsigned long generation;
    // Together with node this is the whole position of the walk, and advanceText changes the two
    // as a pair.
    int at_end;         // 0: before node's text, 1: after its subtree (its tail next)
    int with_tail;
    Matcher matcher;    // node_type 0: no filter
};

}  // namespace

static void text_iterator_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    TextIterator *it = reinterpret_cast<TextIterator *>(o);
    Py_CLEAR(it->node);
    Py_CLEAR(it->top);
    clearTagMatch(&it->matcher);
    Py_TYPE(o)->tp_free(o);
}

static int text_iterator_traverse(PyObject *o, visitproc visit, void *arg) {
    TextIterator *it = reinterpret_cast<TextIterator *>(o);
    Py_VISIT(it->node);
    Py_VISIT(it->top);
    return 0;
}

// Only elements have text content; comments and PIs count by their tails.
static bool textWanted(TextIterator *it, xmlNode *c) {
    // A filter for Comment therefore yields no comment's own content, only the tails that follow
    // comments.
    if (c->type != XML_ELEMENT_NODE) return false;
    return it->matcher.node_type == 0 || matcherMatches(&it->matcher, c);
}

static bool tailWanted(TextIterator *it, xmlNode *c) {
    // The tail of top lies outside its subtree, so it is left out whatever the filter says.
    if (!it->with_tail || c == it->top->c_node) return false;
    return it->matcher.node_type == 0 || matcherMatches(&it->matcher, c);
}

// Moves the walk one event on; false when it is over.
static int advanceText(TextIterator *it, bool *done) {
    xmlNode *c = it->node->c_node;
    xmlNode *top = it->top->c_node;
    xmlNode *next = nullptr;
    int next_at_end = 0;
    // For a with text x and a child b with text y and tail z, the positions are a before, b
    // before, b after, a after, giving x, y, z. A node without children goes straight from before
    // to after.
    if (!it->at_end) {
        xmlNode *child = c->type == XML_ELEMENT_NODE ? c->children : nullptr;
        while (child && !isChildLike(child)) child = child->next;
        if (child)
            next = child;
        else {
            next = c;
            next_at_end = 1;
        }
    } else if (c != top) {
        next = nextElement(c);
        // After the last sibling the walk climbs to the parent's end position, so the parent's
        // tail comes after everything inside it.
        if (!next && c->parent && c->parent->type == XML_ELEMENT_NODE) {
            next = c->parent;
            next_at_end = 1;
        }
    }
    if (!next || (c == top && it->at_end)) {
        *done = true;
        return 0;
    }
    PyObject *proxy = elementFactory(it->top->doc, next);
    if (!proxy) return -1;
    Py_DECREF(it->node);
    it->node = reinterpret_cast<Element *>(proxy);
    it->at_end = next_at_end;
    return 0;
}

// An empty text or tail (set as "") is nothing to iterate over.
static bool isEmptyString(PyObject *s) {
    return (PyBytes_Check(s) && PyBytes_GET_SIZE(s) == 0) || (PyUnicode_Check(s) && ArboUnicode_GET_LENGTH(s) == 0);
}

static PyObject *text_iterator_next(PyObject *o) {
    TextIterator *it = reinterpret_cast<TextIterator *>(o);
    while (it->node && it->node->c_node) {
        // A walk whose node the loop body moved out of the subtree ends.
        if (structureGeneration() != it->generation) {
            it->generation = structureGeneration();
            if (!isInSubtree(it->node->c_node, it->top->c_node)) break;
        }
        xmlNode *c = it->node->c_node;
        // The text is read before the walk moves on, because advanceText replaces it->node. A
        // position gives either a text or a tail, and the loop runs on until one is not empty.
        Ref text;
        if (!it->at_end && textWanted(it, c) && hasText(c))
            text.reset(textOf(c));
        else if (it->at_end && tailWanted(it, c) && hasTail(c))
            text.reset(tailOf(c));
        bool done = false;
        if (advanceText(it, &done) < 0) return nullptr;
        // Clearing node makes later calls stop at once, while a text read at this last position is
        // still returned below.
        if (done) Py_CLEAR(it->node);
        if (text && !isEmptyString(text.get())) return text.release();
        // A null text may also mean that reading it failed; without this check the loop would run
        // on with the error set.
        if (PyErr_Occurred()) return nullptr;
    }
    return nullptr;
}

PyObject *newTextIterator(Element *e, PyObject *tag, bool with_tail) {
    TextIterator *it = PyObject_GC_New(TextIterator, &ElementTextIteratorType);
    if (!it) return nullptr;
    it->top = newRef(e);
    it->node = newRef(e);
    it->at_end = 0;
    it->generation = structureGeneration();
    it->with_tail = with_tail;
    // The memory is not zeroed, and clearTagMatch would otherwise release whatever value happened
    // to be there.
    it->matcher.pystrings = nullptr;
    clearTagMatch(&it->matcher);
    PyObject_GC_Track(it);
    Ref owner(reinterpret_cast<PyObject *>(it));
    if (initTagMatch(&it->matcher, tag) < 0) return nullptr;
    return owner.release();
}

// ------------------------------------------------------------------ types

static PyObject *self_iter(PyObject *o) {
    // An iterator is its own iterable, so a second loop over it goes on from where the first one
    // stopped.
    return newRef(o);
}

// tp_base and tp_new have to be set before this call, since PyType_Ready uses them to work out
// what the type inherits.
static int readyIteratorType(PyTypeObject *t, const char *name, const char *doc, Py_ssize_t size,
                             destructor dealloc, traverseproc traverse, iternextfunc next) {
    t->tp_name = name;
    t->tp_doc = doc;
    t->tp_basicsize = size;
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE;
    t->tp_dealloc = dealloc;
    t->tp_traverse = traverse;
    t->tp_iter = ARBO_SLOT(self_iter);
    t->tp_iternext = next;
    return PyType_Ready(t);
}

int initIteratorTypes() {
    PyTypeObject *m = &ElementTagMatcherType;
    m->tp_name = "arbo.etree._ElementTagMatcher";
    m->tp_doc = "Internal: a tag filter.";
    m->tp_basicsize = sizeof(Matcher);
    m->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE;
    m->tp_dealloc = matcher_dealloc;
    m->tp_traverse = matcher_traverse;
    if (PyType_Ready(m) < 0) return -1;

    // Each base type is readied before the type that derives from it.
    ElementIteratorType.tp_base = &ElementTagMatcherType;
    if (readyIteratorType(&ElementIteratorType, "arbo.etree._ElementIterator",
                          "Internal: iterates over elements matching a tag filter.", sizeof(Iterator),
                          iterator_dealloc, iterator_traverse, ARBO_ITERNEXT(iterator_next)) < 0)
        return -1;
    ElementChildIteratorType.tp_base = &ElementIteratorType;
    // Of the types set up here this one alone gets a tp_new, which lets Python code construct it
    // directly.
    ElementChildIteratorType.tp_new = ARBO_SLOT(child_iterator_new);
    if (readyIteratorType(&ElementChildIteratorType, "arbo.etree.ElementChildIterator",
                          "ElementChildIterator(element, tag=None, reversed=False)\n\n"
                          "Iterates over the children of an element; with a tag, over matching elements only.",
                          sizeof(ChildIterator), child_iterator_dealloc, child_iterator_traverse,
                          ARBO_ITERNEXT(child_iterator_next)) < 0)
        return -1;
    if (readyIteratorType(&ElementDepthFirstIteratorType, "arbo.etree.ElementDepthFirstIterator",
                          "Iterates over a subtree in document order.", sizeof(DepthFirst),
                          depth_first_dealloc, depth_first_traverse, ARBO_ITERNEXT(depth_first_next)) < 0)
        return -1;
    return readyIteratorType(&ElementTextIteratorType, "arbo.etree.ElementTextIterator",
                             "Iterates over the text of a subtree.", sizeof(TextIterator),
                             text_iterator_dealloc, text_iterator_traverse, ARBO_ITERNEXT(text_iterator_next));
}
