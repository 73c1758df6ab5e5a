// Counting and finding child-like nodes and sibling elements.
#include "tree/structure.h"

// Only elements have children: an entity reference's point at its declaration.
static xmlNode *firstChild(xmlNode *c_node) {
    return c_node->type == XML_ELEMENT_NODE ? c_node->children : nullptr;
}

static xmlNode *lastChild(xmlNode *c_node) { return c_node->type == XML_ELEMENT_NODE ? c_node->last : nullptr; }

Py_ssize_t countChildren(xmlNode *c_node) {
    Py_ssize_t n = 0;
    for (xmlNode *c = firstChild(c_node); c; c = c->next)
        if (isChildLike(c)) n++;
    return n;
}

xmlNode *findChildForwards(xmlNode *c_node, Py_ssize_t index) {
    // Only child-like nodes count the index down, because the test on the left of && fails first
    // for the others. Index 2 passes two child-like nodes and returns the third; a negative index
    // never reaches 0 and walks to the end, giving nullptr.
    for (xmlNode *c = firstChild(c_node); c; c = c->next)
        if (isChildLike(c) && index-- == 0) return c;
    return nullptr;
}

xmlNode *findChildBackwards(xmlNode *c_node, Py_ssize_t index) {
    for (xmlNode *c = lastChild(c_node); c; c = c->prev)
        if (isChildLike(c) && index-- == 0) return c;
    return nullptr;
}

xmlNode *findChild(xmlNode *c_node, Py_ssize_t index) {
    // Maps a negative index to a count from the last child: -1 becomes 0 backwards, -3 becomes 2,
    // the third from the end.
    return index < 0 ? findChildBackwards(c_node, -index - 1) : findChildForwards(c_node, index);
}

int hasChild(xmlNode *c_node) {
    for (xmlNode *c = firstChild(c_node); c; c = c->next)
        if (isChildLike(c)) return 1;
    return 0;
}

xmlNode *nextElement(xmlNode *c_node) {
    for (xmlNode *c = c_node->next; c; c = c->next)
        if (isChildLike(c)) return c;
    return nullptr;
}

xmlNode *nextChildLikeInSubtree(xmlNode *top, xmlNode *c_node, Py_ssize_t *depth) {
    for (xmlNode *c = firstChild(c_node); c; c = c->next)
        if (isChildLike(c)) {
            ++*depth;
            return c;
        }
    // Nothing below c_node, so its following siblings are tried, then those of each ancestor, with
    // one off the depth per climb. The test against top comes before the siblings are looked at,
    // so the walk never leaves the subtree.
    for (; c_node && c_node != top; c_node = c_node->parent, --*depth)
        for (xmlNode *c = c_node->next; c; c = c->next)
            if (isChildLike(c)) return c;
    return nullptr;
}

xmlNode *previousElement(xmlNode *c_node) {
    for (xmlNode *c = c_node->prev; c; c = c->prev)
        if (isChildLike(c)) return c;
    return nullptr;
}
