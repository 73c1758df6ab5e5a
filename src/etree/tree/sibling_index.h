// Same-named siblings by position: the element siblings that bear an
// element's name (and its namespace, when it has one), counted from the
// parent's first child.  Lists of them are remembered per parent, so that
// indexing and counting them costs O(1) after one walk; every change to a
// parent's children forgets that parent's lists at once.
#ifndef ARBO_ETREE_SIBLING_INDEX_H
#define ARBO_ETREE_SIBLING_INDEX_H

#include "memory/memory_model.h"

// The index-th same-named sibling of c_node (negative: from the end), or
// nullptr; c_node alone when it has no parent.  Never an error.
[[nodiscard]] xmlNode *findSameNamedSibling(xmlNode *c_node, Py_ssize_t index);
// How many there are, c_node included.  Never an error.
[[nodiscard]] Py_ssize_t countSameNamedSiblings(xmlNode *c_node);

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
