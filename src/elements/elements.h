// What the tree elements offer the other folders: ReifiedElement, the
// structural element class that every class of this module derives from,
// the child lookup that value assignment and object paths share with it,
// and the writing of Python values into elements.
#ifndef ARBO_REIFY_ELEMENTS_H
#define ARBO_REIFY_ELEMENTS_H

#include "module/module.h"

extern PyTypeObject ReifiedElementType;

// Readies ReifiedElement on the tree module's ElementBase and binds it.
[[nodiscard]] int readyReifiedElementType();
// enable_recursive_str and dump.
[[nodiscard]] int addDumpFunctions();

// ------------------------------------------------------------ child lookup

// The namespace URI of a node, or nullptr when it has none.
static inline const xmlChar *nodeHref(const xmlNode *c_node) {
    return c_node->ns ? c_node->ns->href : nullptr;
}

// Whether an element node bears the interned name and the namespace: href
// nullptr is any namespace, the empty string none.
static inline bool matchesTag(const xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    if (c_node->name != name) return false;
    if (!href) return true;
    const xmlChar *node_href = nodeHref(c_node);
    if (node_href) return xmlStrcmp(node_href, href) == 0;
    return href[0] == '\0';
}

// Only elements can match, so the walk follows the raw links and skips
// whatever is not one, without a call per step: integer indexing walks the
// siblings up to the index, and child lookup and object paths inline it.
// Most nodes passed bear another name, which is looked at first; a
// processing instruction may share an element's name.
static inline bool isSoughtSibling(const xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    return c_node->name == name && c_node->type == XML_ELEMENT_NODE && matchesTag(c_node, href, name);
}

// The index-th match from c_node on (c_node included): forwards for index
// 0 or more, backwards for a negative one (-1 is the first match walking
// back).  nullptr when the walk runs out; c_node may be nullptr.
static inline xmlNode *findFollowingSibling(xmlNode *c_node, const xmlChar *href, const xmlChar *name,
                                            Py_ssize_t index) {
    if (index >= 0) {
        for (; c_node; c_node = c_node->next)
            if (isSoughtSibling(c_node, href, name) && index-- == 0) return c_node;
        return nullptr;
    }
    for (index = -1 - index; c_node; c_node = c_node->prev)
        if (isSoughtSibling(c_node, href, name) && index-- == 0) return c_node;
    return nullptr;
}
// The Clark name of the child that tag names under parent: an unqualified
// tag takes the parent's namespace, a leading "{}" keeps none ("{}b").
[[nodiscard]] PyObject *buildChildTag(Element *parent, PyObject *tag);
// The first child that tag names under parent (new reference), or None.
[[nodiscard]] PyObject *lookupChild(Element *parent, PyObject *tag);
// Same, with AttributeError "no such child: ..." when there is none.
[[nodiscard]] PyObject *lookupChildOrRaise(Element *parent, PyObject *tag);

// ----------------------------------------------------------- value writing

// 0, or -1 with the exception set
[[nodiscard]] int setElementValue(Element *element, PyObject *value);
[[nodiscard]] int replaceElement(Element *element, PyObject *value);
[[nodiscard]] int appendValue(Element *parent, PyObject *tag, PyObject *value);   // tag: a full child tag from buildChildTag

#endif
