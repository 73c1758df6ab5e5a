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

// ---------------------------------------------------------------- the tag
//
// Inline: value writing reads tags on its hot path.

namespace element_tag {
inline PyObject *name;            // the interned str "tag", held from the first use on
inline PyObject *tree_property;   // the tree module's tag property (borrowed: its type keeps it)
}  // namespace element_tag

// The interned str "tag" (borrowed), or nullptr with the exception set.
[[nodiscard]] static inline PyObject *tagAttributeName() {
    if (!element_tag::name) element_tag::name = ArboStr_InternFromString("tag");
    return element_tag::name;
}

// Whether element.tag is the tree module's own property, on an element
// proxy (of any kind of node).
static inline bool keepsTreeTag(PyObject *element) {
    PyObject *tag_name = tagAttributeName();
    if (!tag_name) {
        PyErr_Clear();   // the caller then reads the attribute, which raises again
        return false;
    }
    if (!element_tag::tree_property)
        element_tag::tree_property = _PyType_Lookup(reify.types.typeElementBase, tag_name);
    return element_tag::tree_property && reinterpret_cast<Element *>(element)->c_node->type == XML_ELEMENT_NODE &&
           _PyType_Lookup(Py_TYPE(element), tag_name) == element_tag::tree_property;
}

// element.tag (new reference) of an element proxy: the tree module's tag when
// its class keeps the tree module's property, else the attribute as the
// class defines it.
[[nodiscard]] static inline PyObject *tagOf(PyObject *element) {
    if (keepsTreeTag(element)) return reify.tree.elementTag(reinterpret_cast<Element *>(element));
    PyObject *tag_name = tagAttributeName();
    return tag_name ? PyObject_GetAttr(element, tag_name) : nullptr;
}

// ----------------------------------------------------------- value writing

// 0, or -1 with the exception set
[[nodiscard]] int setElementValue(Element *element, PyObject *value);
[[nodiscard]] int replaceElement(Element *element, PyObject *value);
[[nodiscard]] int appendValue(Element *parent, PyObject *tag, PyObject *value);   // tag: a full child tag from buildChildTag

#endif
