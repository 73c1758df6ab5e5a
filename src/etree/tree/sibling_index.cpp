// Same-named siblings by position.  Indexing the n-th sibling of a name
// walks the parent's children up to it, and a loop over the positions would
// walk them again for each one; so the matches found by one walk are
// remembered, as the list of their nodes, and later accesses read the list
// or walk on from its last node.
//
// When a list is forgotten, so that a remembered node is always a live
// child of its list's parent: memory_model.h.  A list walks on from its
// last element, never from a text node.
//
// Memory: at most kLists lists for the whole module (the least recently used
// one makes way), each one pointer per match walked so far, so never more
// than kLists pointers per element of a document; a list's memory goes when
// it is forgotten, and a document's lists go before the document.
#include "tree/sibling_index.h"

#include <new>
#include <string>
#include <vector>

namespace {

// A walk this short costs less than keeping a list of it.
constexpr int kShortWalk = 32;
constexpr int kLists = 8;

// What a list is of: the children of parent with an interned name, in the
// namespace href, or in any namespace when href is nullptr.
struct SiblingKey {
    xmlNode *parent;
    const xmlChar *name;
    const xmlChar *href;
};

struct SiblingList {
    xmlNode *parent = nullptr;   // nullptr: the slot is free
    const xmlChar *name = nullptr;
    bool any_namespace = false;
    std::string href;               // its own copy: the declaration may go first
    std::vector<xmlNode *> nodes;   // the matches walked so far, in order
    bool complete = false;          // nodes holds all of them
    unsigned long used = 0;         // when last read, to pick the one to forget
};

}  // namespace

static SiblingList lists[kLists];
static unsigned long reads;

// ------------------------------------------------------------------ matching

static const xmlChar *hrefOf(const xmlNode *c) { return c->ns ? c->ns->href : nullptr; }

static SiblingKey keyOf(xmlNode *c_node) { return SiblingKey{c_node->parent, c_node->name, hrefOf(c_node)}; }

// An element without a namespace has same-named siblings in any namespace,
// one with a namespace only in that one.
static bool matches(const xmlNode *c, const xmlChar *name, const xmlChar *href) {
    return c->type == XML_ELEMENT_NODE && isNamedSibling(c, name, href);
}

// The index-th match from c on (forwards for index >= 0, else backwards, -1
// being the first one met), nullptr when the walk runs out.
static xmlNode *walkFrom(xmlNode *c, const SiblingKey &k, Py_ssize_t index) {
    bool forwards = index >= 0;
    if (!forwards) index = -1 - index;
    for (; c; c = forwards ? c->next : c->prev)
        if (matches(c, k.name, k.href) && index-- == 0) return c;
    return nullptr;
}

static xmlNode *walkChildren(const SiblingKey &k, Py_ssize_t index) {
    return walkFrom(index < 0 ? k.parent->last : k.parent->children, k, index);
}

static Py_ssize_t countMatches(const SiblingKey &k) {
    Py_ssize_t n = 0;
    for (xmlNode *c = k.parent->children; c; c = c->next) n += matches(c, k.name, k.href);
    return n;
}

// The answer when the walk to it passes at most kShortWalk nodes: true with
// *found set; false when it would go further.
static bool shortWalk(const SiblingKey &k, Py_ssize_t index, xmlNode **found) {
    bool forwards = index >= 0;
    if (!forwards) index = -1 - index;
    int budget = kShortWalk;
    for (xmlNode *c = forwards ? k.parent->children : k.parent->last; c; c = forwards ? c->next : c->prev) {
        if (--budget < 0) return false;
        if (matches(c, k.name, k.href) && index-- == 0) {
            *found = c;
            return true;
        }
    }
    *found = nullptr;
    return true;
}

static bool shortCount(const SiblingKey &k, Py_ssize_t *count) {
    int budget = kShortWalk;
    Py_ssize_t n = 0;
    for (xmlNode *c = k.parent->children; c; c = c->next) {
        if (--budget < 0) return false;
        n += matches(c, k.name, k.href);
    }
    *count = n;
    return true;
}

// --------------------------------------------------------------- the lists

static void forget(SiblingList &l) {
    l.parent = nullptr;
    std::vector<xmlNode *>().swap(l.nodes);
    l.complete = false;
    etree_state.remembered_sibling_lists--;
}

static SiblingList *findList(const SiblingKey &k) {
    for (SiblingList &l : lists) {
        if (l.parent != k.parent || l.name != k.name) continue;
        bool same_namespace = k.href ? !l.any_namespace && xmlStrEqual(BAD_CAST l.href.c_str(), k.href)
                                     : l.any_namespace;
        if (!same_namespace) continue;
        l.used = ++reads;
        return &l;
    }
    return nullptr;
}

// A new empty list for k in a free slot or in place of the least recently
// read one; nullptr when out of memory.
static SiblingList *newList(const SiblingKey &k) {
    SiblingList *slot = &lists[0];
    for (SiblingList &l : lists) {
        if (!l.parent) {
            slot = &l;
            break;
        }
        if (l.used < slot->used) slot = &l;
    }
    if (slot->parent) forget(*slot);
    try {
        slot->href.assign(k.href ? reinterpret_cast<const char *>(k.href) : "");
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    slot->parent = k.parent;
    slot->name = k.name;
    slot->any_namespace = !k.href;
    slot->used = ++reads;
    etree_state.remembered_sibling_lists++;
    return slot;
}

// Walks on from the last match found until the list holds `wanted` matches
// or all there are.  False (and the list forgotten) when out of memory.
static bool extend(SiblingList &l, size_t wanted, const SiblingKey &k) {
    if (l.complete || l.nodes.size() >= wanted) return true;
    xmlNode *c = l.nodes.empty() ? l.parent->children : l.nodes.back()->next;
    try {
        for (; c; c = c->next) {
            if (!matches(c, k.name, k.href)) continue;
            l.nodes.push_back(c);
            if (l.nodes.size() >= wanted) return true;
        }
    } catch (const std::bad_alloc &) {
        forget(l);
        return false;
    }
    l.complete = true;
    return true;
}

// ------------------------------------------------------------------- reading

xmlNode *findSameNamedSibling(xmlNode *c_node, Py_ssize_t index) {
    SiblingKey k = keyOf(c_node);
    if (!k.parent) return walkFrom(c_node, k, index);   // alone, with its tail
    if (c_node->type != XML_ELEMENT_NODE) return walkChildren(k, index);
    SiblingList *l = findList(k);
    if (!l) {
        xmlNode *found;
        if (shortWalk(k, index, &found)) return found;
        if (!(l = newList(k))) return walkChildren(k, index);
    }
    if (!extend(*l, index < 0 ? SIZE_MAX : static_cast<size_t>(index) + 1, k)) return walkChildren(k, index);
    Py_ssize_t size = static_cast<Py_ssize_t>(l->nodes.size());
    if (index < 0) index += size;
    return index >= 0 && index < size ? l->nodes[index] : nullptr;
}

// Object paths and slices walk here: each direction has its own loop.
xmlNode *findMatchingSibling(xmlNode *c_node, const xmlChar *href, const xmlChar *name, Py_ssize_t index) {
    if (index == 0) return firstNamedSibling(c_node, href, name);
    if (index > 0) {
        for (; c_node; c_node = c_node->next)
            if (c_node->name == name && matches(c_node, name, href) && index-- == 0) return c_node;
        return nullptr;
    }
    for (index = -1 - index; c_node; c_node = c_node->prev)
        if (c_node->name == name && matches(c_node, name, href) && index-- == 0) return c_node;
    return nullptr;
}

Py_ssize_t countSameNamedSiblings(xmlNode *c_node) {
    SiblingKey k = keyOf(c_node);
    if (!k.parent || c_node->type != XML_ELEMENT_NODE) {
        // Counted from the node itself both ways, the node included.
        Py_ssize_t n = 1;
        for (xmlNode *c = c_node->next; c; c = c->next) n += matches(c, k.name, k.href);
        for (xmlNode *c = c_node->prev; c; c = c->prev) n += matches(c, k.name, k.href);
        return n;
    }
    SiblingList *l = findList(k);
    if (!l) {
        Py_ssize_t n;
        if (shortCount(k, &n)) return n;
        if (!(l = newList(k))) return countMatches(k);
    }
    if (!extend(*l, SIZE_MAX, k)) return countMatches(k);
    return static_cast<Py_ssize_t>(l->nodes.size());
}

// ---------------------------------------------------------------- forgetting

void forgetSameNamedSiblingsOf(xmlNode *parent) {
    for (SiblingList &l : lists)
        if (l.parent == parent) forget(l);
}

void forgetSameNamedSiblingsWithin(xmlNode *top) {
    // Childless elements too: a list must never outlive its parent, even
    // one whose children were taken without telling.
    for (xmlNode *c = top; c && etree_state.remembered_sibling_lists; c = nextInSubtree(top, c))
        if (c->type == XML_ELEMENT_NODE) forgetSameNamedSiblingsOf(c);
}

void forgetSameNamedSiblingsInDocument(xmlDoc *c_doc) {
    for (SiblingList &l : lists)
        if (l.parent && l.parent->doc == c_doc) forget(l);
}
