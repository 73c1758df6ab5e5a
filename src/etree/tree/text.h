// Text and tail of nodes.
#ifndef ARBO_ETREE_TEXT_H
#define ARBO_ETREE_TEXT_H

#include "module/etree_state.h"

[[nodiscard]] int hasText(xmlNode *c_node);
[[nodiscard]] int hasTail(xmlNode *c_node);
[[nodiscard]] PyObject *textOf(xmlNode *c_node);
[[nodiscard]] PyObject *tailOf(xmlNode *c_node);
// A new text node holding len bytes of s, or nullptr with MemoryError set
// (libxml2 does not check its copy of s).
[[nodiscard]] xmlNode *newTextNode(xmlDoc *doc, const xmlChar *s, int len);
[[nodiscard]] int setNodeText(xmlNode *c_node, PyObject *value);
[[nodiscard]] int setTailText(xmlNode *c_node, PyObject *value);
// Joined text of the adjacent text and CDATA nodes from c_node on.
[[nodiscard]] PyObject *collectText(xmlNode *c_node);
// The first non-text node from c_node on (c_node itself if not text).
[[nodiscard]] xmlNode *skipText(xmlNode *c_node);
// ValueError when s cannot be the content of a comment, or of a PI.
[[nodiscard]] int checkCommentText(const xmlChar *s);
[[nodiscard]] int checkPIText(const xmlChar *s);

#endif
