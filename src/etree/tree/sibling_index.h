// Same-named siblings by position: the element siblings that bear an
// element's name (and its namespace, when it has one), counted from the
// parent's first child.  Lists of them are remembered per parent, so that
// indexing and counting them costs O(1) after one walk; every change to a
// parent's children forgets that parent's lists at once.  Not a RecentCache:
// an entry is forgotten by the hooks below when its parent changes, not
// found stale by a predicate when read, it grows as a walk goes on, the
// least recently read one makes way, and it holds no reference (its nodes
// are live children of its parent as long as it is remembered).
#ifndef ARBO_ETREE_SIBLING_INDEX_H
#define ARBO_ETREE_SIBLING_INDEX_H

#include "memory/memory_model.h"

// The index-th same-named sibling of c_node (negative: from the end), or
// nullptr; c_node alone when it has no parent.  Never an error.
[[nodiscard]] xmlNode *findSameNamedSibling(xmlNode *c_node, Py_ssize_t index);
// How many there are, c_node included.  Never an error.
[[nodiscard]] Py_ssize_t countSameNamedSiblings(xmlNode *c_node);
// Whether an element node (or any node, type unchecked) bears the interned
// name in the namespace href: nullptr is any namespace, "" none.
static inline bool isNamedSibling(const xmlNode *c, const xmlChar *name, const xmlChar *href) {
    if (c->name != name) return false;
    if (!href) return true;
    const xmlChar *own = c->ns ? c->ns->href : nullptr;
    return own ? xmlStrcmp(own, href) == 0 : href[0] == '\0';
}

// The first element from c_node on that bears the interned name in href,
// or nullptr.  Child lookups walk here, mostly past siblings of other
// names: each step looks at the name first.
static inline xmlNode *firstNamedSibling(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    for (; c_node; c_node = c_node->next)
        if (c_node->name == name && c_node->type == XML_ELEMENT_NODE && isNamedSibling(c_node, name, href))
            return c_node;
    return nullptr;
}

// The index-th element from c_node on, c_node included (forwards for index
// >= 0, else backwards, -1 being the first met), that bears the interned
// name in the namespace href (nullptr: any namespace, "": none); nullptr
// when the walk runs out.  Walks the links, remembers nothing; never an error.
[[nodiscard]] xmlNode *findMatchingSibling(xmlNode *c_node, const xmlChar *href, const xmlChar *name,
                                           Py_ssize_t index);

// The hooks: whoever links, unlinks or renames a child, frees nodes or lets
// libxml2 build into a tree says so here.  Each costs a test of one counter
// while nothing is remembered, and a look at a few entries otherwise.
void forgetSameNamedSiblingsOf(xmlNode *parent);
// A subtree about to be freed, or leaving its document (its names are
// interned anew): nothing under it may stay remembered.
void forgetSameNamedSiblingsWithin(xmlNode *top);
// A document about to be freed, or one that the parser is adding to.
void forgetSameNamedSiblingsInDocument(xmlDoc *c_doc);

// A change of parent's children (or name) waits for the sections that read
// its document without the interpreter lock, and moves its document's count
// of changes on.
static inline void childrenChanged(xmlNode *parent) {
    if (!parent) return;
    awaitTreeReaders(parent->doc);
    if (Document *doc = parent->doc ? documentProxyOf(parent->doc) : nullptr) doc->changes++;
    if (etree_state.remembered_sibling_lists) forgetSameNamedSiblingsOf(parent);
}
static inline void subtreeGoing(xmlNode *top) {
    if (etree_state.remembered_sibling_lists) forgetSameNamedSiblingsWithin(top);
}
static inline void documentGoing(xmlDoc *c_doc) {
    if (etree_state.remembered_sibling_lists) forgetSameNamedSiblingsInDocument(c_doc);
}

#endif
