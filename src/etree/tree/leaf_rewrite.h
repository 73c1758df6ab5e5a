// Rewriting a leaf in place, for value writes (leaf_rewrite.cpp).
#ifndef ARBO_ETREE_LEAF_REWRITE_H
#define ARBO_ETREE_LEAF_REWRITE_H

#include "module/etree_state.h"

// Makes the element what a new element of its name would be in its place:
// no attribute but {href}name (name nullptr: none), text (None: none) its
// only child; its tail, the parent's text, stays.  1 if done; 0, untouched,
// unless one reference to e is all that refers into it (and it has no
// namespace of its own to give); -1 with an exception set, untouched too:
// e is no usable proxy, text no XML text, or the new text found no memory.
[[nodiscard]] int rewriteElement(Element *e, PyObject *text, const xmlChar *href, const xmlChar *name);

#endif
