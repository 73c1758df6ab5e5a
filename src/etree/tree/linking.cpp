// Linking nodes into place and taking them out, the steps every change of
// structure ends in.  libxml2's xmlAdd* merge adjacent text nodes, which
// would free nodes under our feet; these only relink.  Each says that the
// parent's children changed (memory_model.h).
#include "tree/linking.h"

#include "tree/sibling_index.h"

void linkLastChild(xmlNode *parent, xmlNode *c) {
    childrenChanged(parent);
    c->parent = parent;
    c->prev = parent->last;
    c->next = nullptr;
    if (parent->last)
        parent->last->next = c;
    else
        parent->children = c;
    parent->last = c;
}

void linkBefore(xmlNode *pos, xmlNode *c) {
    childrenChanged(pos->parent);
    c->parent = pos->parent;
    c->next = pos;
    c->prev = pos->prev;
    if (pos->prev)
        pos->prev->next = c;
    else if (pos->parent)
        pos->parent->children = c;
    pos->prev = c;
}

void linkAfter(xmlNode *pos, xmlNode *c) {
    childrenChanged(pos->parent);
    c->parent = pos->parent;
    c->prev = pos;
    c->next = pos->next;
    if (pos->next)
        pos->next->prev = c;
    else if (pos->parent)
        pos->parent->last = c;
    pos->next = c;
}

void unlinkWithTail(xmlNode *c_node) {
    awaitTreeReaders(c_node->doc);   // a parentless node's tail changes too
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
