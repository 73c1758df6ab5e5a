// Names and strings: text from and to libxml2, Clark names, name checks.
#ifndef ARBO_ETREE_NAMES_H
#define ARBO_ETREE_NAMES_H

#include "module/etree_state.h"

// Text from libxml2: str when pure ASCII, unicode otherwise (new reference).
[[nodiscard]] PyObject *pyunicode(const xmlChar *s);
[[nodiscard]] PyObject *pyunicodeLen(const xmlChar *s, Py_ssize_t len);
// UTF-8 bytes for a str or unicode that can be XML text; ValueError or
// TypeError otherwise.
PyObject *utf8(PyObject *s);
// Same, allowing None (gives nullptr without an exception).
int utf8OrNone(PyObject *s, PyObject **result);
// Splits a Clark name into (href or nullptr, local name) as UTF-8 bytes.  With
// keep_empty, "{}a" gives an empty href instead of nullptr.
[[nodiscard]] int splitClarkName(PyObject *tag, PyObject **href, PyObject **name, bool keep_empty);
[[nodiscard]] PyObject *getNsTag(PyObject *tag);
[[nodiscard]] PyObject *getNsTagWithEmptyNs(PyObject *tag);
[[nodiscard]] int checkTagName(const xmlChar *name);
// Looks name up in the dictionary of c_node's document, so that a later
// xmlNodeSetName (which does not check its own lookup) finds it there: 0, or
// -1 with MemoryError set.
[[nodiscard]] int internNameFor(xmlNode *c_node, const xmlChar *name);
[[nodiscard]] int checkAttributeName(const xmlChar *name);
// The tag of c_node as a Clark name ("{href}name", or name); new reference.
[[nodiscard]] PyObject *namespacedName(xmlNode *c_node);
[[nodiscard]] PyObject *namespacedNameFromNsName(const xmlChar *href, const xmlChar *name);
// The Clark-name text of a QName (borrowed).
PyObject *qnameText(PyObject *qname);
// A QName as an attribute value of c_node: "prefix:local" as UTF-8 bytes,
// its namespace declared in c_node's scope if needed.
[[nodiscard]] PyObject *resolvedQNameValue(Document *doc, xmlNode *c_node, PyObject *qname);
// Tag string of a proxy (comments, PIs and entity references give their factory); new reference.
[[nodiscard]] PyObject *elementTag(Element *e);

// Names as a document's dictionary interns them (interned_names.cpp): see
// the contracts of findChildByName, internedStepName and releaseNameTable
// in etree_api.h.
[[nodiscard]] xmlNode *findChildByName(xmlNode *parent, const xmlChar *href, PyObject *name, int remember);
[[nodiscard]] const xmlChar *internedStepName(ArboNameTable *table, xmlNode *c_node, Py_ssize_t i,
                                              const xmlChar *name);
void releaseNameTable(ArboNameTable *table);

#endif
