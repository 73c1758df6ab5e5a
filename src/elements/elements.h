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

// The Clark name of the child that tag names under parent: an unqualified
// tag takes the parent's namespace, a leading "{}" keeps none ("{}b").
[[nodiscard]] PyObject *buildChildTag(Element *parent, PyObject *tag);
// The first child that tag names under parent (new reference), or None.
[[nodiscard]] PyObject *lookupChild(Element *parent, PyObject *tag);
// Same, with AttributeError "no such child: ..." when there is none.
[[nodiscard]] PyObject *lookupChildOrRaise(Element *parent, PyObject *tag);

// element.tag (new reference): the tree module's tag of the element when
// its class keeps the tree module's property, else the attribute as the
// class defines it.
[[nodiscard]] PyObject *tagOf(PyObject *element);

// ----------------------------------------------------------- value writing

// 0, or -1 with the exception set
[[nodiscard]] int setElementValue(Element *element, PyObject *value);
[[nodiscard]] int replaceElement(Element *element, PyObject *value);
[[nodiscard]] int appendValue(Element *parent, PyObject *tag, PyObject *value);   // tag: a full child tag from buildChildTag

#endif
