// Children and siblings: counting and finding them.
#ifndef ARBO_ETREE_STRUCTURE_H
#define ARBO_ETREE_STRUCTURE_H

#include "module/etree_state.h"

// Child-like children, in order.
[[nodiscard]] Py_ssize_t countChildren(xmlNode *c_node);
[[nodiscard]] xmlNode *findChild(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *findChildForwards(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *findChildBackwards(xmlNode *c_node, Py_ssize_t index);
[[nodiscard]] xmlNode *nextElement(xmlNode *c_node);
[[nodiscard]] xmlNode *previousElement(xmlNode *c_node);
// The child-like node after c_node in document order within top's subtree,
// nullptr at its end; *depth goes up by one for each level entered and down
// for each left.  Only elements are entered: an entity reference's
// children belong to its declaration.  Never an error.
[[nodiscard]] xmlNode *nextChildLikeInSubtree(xmlNode *top, xmlNode *c_node, Py_ssize_t *depth);
[[nodiscard]] int hasChild(xmlNode *c_node);

#endif
