// libxml2's attribute setters, checked.  Out of memory, libxml2 2.9 can
// hand back an attribute without its name or its value (it does not check
// the copies it makes); these take such an attribute off again and report
// the failure.  Importers set attributes through the tree module's
// exported setters, which use these.
#ifndef ARBO_LIBXML_CHECKED_H
#define ARBO_LIBXML_CHECKED_H

#ifndef ARBO_BUILDING_ETREE
#error "the tree module's own header: other modules include etree_api.h"
#endif

#include <libxml/tree.h>

namespace arbo_checked {

inline bool complete(xmlAttr *a, const xmlChar *value) {
    return a->name && (!value || (a->children && a->children->content));
}

// xmlSetNsProp: the attribute, or nullptr on memory failure (an attribute
// it had before is then gone).
inline xmlAttr *setNsProp(xmlNode *c_node, xmlNs *ns, const xmlChar *name, const xmlChar *value) {
    xmlAttr *a = xmlSetNsProp(c_node, ns, name, value);
    if (!a || complete(a, value)) return a;
    xmlRemoveProp(a);
    return nullptr;
}

// xmlNewNsProp: the new attribute, or nullptr on memory failure.
inline xmlAttr *newNsProp(xmlNode *c_node, xmlNs *ns, const xmlChar *name, const xmlChar *value) {
    xmlAttr *a = xmlNewNsProp(c_node, ns, name, value);
    if (!a || complete(a, value)) return a;
    xmlRemoveProp(a);
    return nullptr;
}

}  // namespace arbo_checked

#endif
