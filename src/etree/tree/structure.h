// Children and siblings: counting, finding, and moving nodes into place.
#ifndef ARBO_ETREE_STRUCTURE_H
#define ARBO_ETREE_STRUCTURE_H

#include "etree_state.h"

// Child-like children, in order.
[[nodiscard]] Py_ssize_t countChildren(xmlNode *c_node);
[[nodiscard]] xmlNode *findChild(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *findChildForwards(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *findChildBackwards(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *nextElement(xmlNode *c_node);
[[nodiscard]] xmlNode *previousElement(xmlNode *c_node);
[[nodiscard]] int hasChild(xmlNode *c_node);
// Moves child (with its tail) to the end of parent's children.
[[nodiscard]] int appendChild(Element *parent, Element *child);
// Same, as a libxml2 insertion before `before` (nullptr: at the end).
[[nodiscard]] int insertChildBefore(Element *parent, Element *child, xmlNode *before);
// Moves the node (with its tail) right after / before the sibling.
[[nodiscard]] int addSibling(Element *sibling, Element *node, bool after);
// Raises ValueError when moving node under parent would make a cycle.
[[nodiscard]] int checkNoCycle(xmlNode *parent, xmlNode *node);
[[nodiscard]] int replaceChild(Element *parent, Element *old_child, Element *new_child);

#endif
