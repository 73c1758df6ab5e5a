// Moving nodes into a new place and re-homing them in its document
// (move.cpp).
#ifndef ARBO_ETREE_MOVE_H
#define ARBO_ETREE_MOVE_H

#include "module/etree_state.h"

// Moves child (with its tail) to the end of parent's children.
[[nodiscard]] int appendChild(Element *parent, Element *child);
// Same, as a libxml2 insertion before `before` (nullptr: at the end).
[[nodiscard]] int insertChildBefore(Element *parent, Element *child, xmlNode *before);
// Moves the node (with its tail) right after / before the sibling.
[[nodiscard]] int addSibling(Element *sibling, Element *node, bool after);
// Raises ValueError when moving node under parent would make a cycle.
[[nodiscard]] int checkNoCycle(xmlNode *parent, xmlNode *node);
[[nodiscard]] int replaceChild(Element *parent, Element *old_child, Element *new_child);

// Re-homes a subtree that was just linked into (or is now owned by) target:
// namespaces reconciled, proxies moved.  Its names must be in the target's
// dictionary already: a move between dictionaries puts them there first.
[[nodiscard]] int moveNodeToDocument(Document *target, xmlDoc *source_doc, xmlNode *c_node);
// Gives the tree that c_node (of doc) belongs to a document of its own if it
// is still in a nursery; 0, or -1 with an exception set.  The new document
// keeps the nursery's dictionary, so that no name changes.
[[nodiscard]] int settleTreeOf(Document *doc, xmlNode *c_node);
// The same for e's tree.
[[nodiscard]] int settleInOwnDocument(Element *e);
// Elements without namespace under a default namespace get xmlns="" so
// that they keep reading (and serialising) without one.
[[nodiscard]] int undeclareInheritedDefault(xmlNode *top);

#endif
