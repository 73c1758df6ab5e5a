// Deep copies of subtrees (copy.cpp).
#ifndef ARBO_ETREE_COPY_H
#define ARBO_ETREE_COPY_H

#include "module/etree_state.h"

// Deep copy of c_node (no tail) into c_doc, unlinked; nullptr on memory failure.
[[nodiscard]] xmlNode *copyNodeTree(xmlDoc *c_doc, xmlNode *c_node);
// An unlinked deep copy of c_node in doc, as a proxy.
[[nodiscard]] PyObject *deepcopyNodeToDocument(Document *doc, xmlNode *c_node);

#endif
