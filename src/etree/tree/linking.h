// Linking nodes into place and taking them out (linking.cpp).
#ifndef ARBO_ETREE_LINKING_H
#define ARBO_ETREE_LINKING_H

#include "module/etree_state.h"

// Links c as the last child of parent, before pos, or after pos; unlike
// libxml2's xmlAdd*, never merges text nodes.
void linkLastChild(xmlNode *parent, xmlNode *c);
void linkBefore(xmlNode *pos, xmlNode *c);
void linkAfter(xmlNode *pos, xmlNode *c);
// Unlinks c_node; its tail text goes with it, as parentless siblings after it.
void unlinkWithTail(xmlNode *c_node);

#endif
