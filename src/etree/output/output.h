// Serialising: what the output files offer the rest of the module.
#ifndef ARBO_ETREE_OUTPUT_H
#define ARBO_ETREE_OUTPUT_H

#include "module/etree_state.h"

[[nodiscard]] PyObject *serializeNode(xmlNode *c_node, bool whole_document, PyObject *encoding,
                                      PyObject *method, int xml_declaration, bool pretty_print,
                                      bool with_tail);
[[nodiscard]] int writeSerialized(PyObject *data, PyObject *file);
// The element (not its tail) written with default_namespace as the default
// namespace of its top, as write(default_namespace=...) does; ValueError for
// an element without namespace.
[[nodiscard]] PyObject *serializeWithDefaultNamespace(xmlNode *c_node, PyObject *default_namespace,
                                                      PyObject *encoding, PyObject *method, int xml_declaration,
                                                      bool pretty_print);
// Canonical XML (UTF-8 bytes) of a node or, with whole_document, of the
// xmlDoc that c_node is.
[[nodiscard]] PyObject *canonicalXml(xmlNode *c_node, bool whole_document, PyObject *exclusive,
                                     PyObject *with_comments, PyObject *inclusive_ns_prefixes);
bool isC14NMethod(PyObject *method);
[[nodiscard]] PyObject *tostringC14N(PyObject *target, PyObject *encoding, PyObject *exclusive,
                                     PyObject *with_comments, PyObject *inclusive_ns_prefixes);
[[nodiscard]] PyObject *treeC14N(PyObject *tree, PyObject *exclusive, PyObject *with_comments,
                                 PyObject *inclusive_ns_prefixes);
// Raises UnicodeEncodeError when a name, or the content of a comment, PI or
// CDATA section, in the subtree (or document) cannot be written in the
// encoding (nullptr: ASCII): those have no character references.
[[nodiscard]] int checkNamesEncodable(xmlNode *c_node, const char *encoding);
// True when no name (nor content the check above looks at) in the subtree
// or document has a non-ASCII byte: then that check has nothing to find.
// Only reads the tree, and runs without the interpreter lock.
[[nodiscard]] bool namesAreAscii(xmlNode *c_node);

#endif
