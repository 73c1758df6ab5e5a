// Parsing and serialising.
#ifndef ARBO_ETREE_IO_H
#define ARBO_ETREE_IO_H

#include "etree_state.h"

// The xmlDoc comes back bare; handing it to newDocument() passes ownership, and that call frees it
// even when it fails.
[[nodiscard]] xmlDoc *parseMemory(XMLParser *parser, const char *data, Py_ssize_t len,
                                  const char *url, const char *encoding);
[[nodiscard]] PyObject *parseToDocument(PyObject *source, PyObject *parser, PyObject *base_url);
[[nodiscard]] XMLParser *parserOrDefault(PyObject *parser);

// Where writing lets go of the interpreter lock, the document is registered as read, so changes to
// its tree wait meanwhile.
[[nodiscard]] PyObject *serializeNode(xmlNode *c_node, bool whole_document, PyObject *encoding,
                                      PyObject *method, int xml_declaration, bool pretty_print,
                                      bool with_tail);
[[nodiscard]] int writeSerialized(PyObject *data, PyObject *file);

#endif
