// Parsing: what the parsing files offer the rest of the module.
#ifndef ARBO_ETREE_PARSE_H
#define ARBO_ETREE_PARSE_H

#include "module/etree_state.h"

[[nodiscard]] xmlDoc *parseMemory(XMLParser *parser, const char *data, Py_ssize_t len,
                                  const char *url, const char *encoding);
[[nodiscard]] PyObject *parseToDocument(PyObject *source, PyObject *parser, PyObject *base_url);
[[nodiscard]] XMLParser *parserOrDefault(PyObject *parser);

#endif
