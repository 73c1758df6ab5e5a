// Attributes: reading, writing and deleting them by Clark name or by
// namespace and name.
#ifndef ARBO_ETREE_ATTRIBUTES_H
#define ARBO_ETREE_ATTRIBUTES_H

#include "module/etree_state.h"

[[nodiscard]] PyObject *newAttrib(Element *e);
[[nodiscard]] PyObject *getAttributeValue(Element *e, PyObject *key, PyObject *deflt);
[[nodiscard]] PyObject *attributeValueFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
[[nodiscard]] int setAttributeValue(Element *e, PyObject *key, PyObject *value);
[[nodiscard]] int delAttribute(Element *e, PyObject *key);
// Replaces all attributes by those of a mapping, checked first: a bad item
// changes nothing.
[[nodiscard]] int replaceAttributes(Element *e, PyObject *mapping);
// 1 when it removed the attribute, 0 when it was absent.
[[nodiscard]] int delAttributeFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
// Sets the attribute name in the namespace ns (a declaration in scope at
// c_node, or nullptr for none) to the UTF-8 value: 0, or -1 with MemoryError
// (the attribute is then gone, as libxml2 leaves it).
[[nodiscard]] int setAttributeFromNs(xmlNode *c_node, xmlNs *ns, const xmlChar *name, const xmlChar *value);
// kind: an ArboAttributeKind.
[[nodiscard]] PyObject *collectAttributes(xmlNode *c_node, int kind);
[[nodiscard]] PyObject *iterattributes(Element *e, int kind);
[[nodiscard]] PyObject *attributeValue(xmlNode *c_node, xmlAttr *c_attr);

#endif
