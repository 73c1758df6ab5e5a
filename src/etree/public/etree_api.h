// The tree module's public C layout: the instance structs of its exported
// types and the element class lookup function type.  arbo.etree defines
// these types and arbo.reify reads them, so both include this one header and
// cannot drift apart.
#ifndef ARBO_ETREEPUBLIC_H
#define ARBO_ETREEPUBLIC_H

#include <Python.h>
#include <libxml/tree.h>

struct ArboDocument;

// Picks the Python class of a new proxy for c_node; returns a new reference
// to a type, or nullptr with an exception set.
typedef PyObject *(*ArboLookupFunction)(PyObject *state, struct ArboDocument *doc,
                                        xmlNode *c_node);

// Owns one libxml2 document; every proxy into it holds a reference.
struct ArboDocument {
    PyObject_HEAD
    xmlDoc *c_doc;
    PyObject *parser;       // the XMLParser that made it (its lookup picks classes), or None
    Py_ssize_t detached;    // subtrees taken out of the tree and still referenced by a proxy
    int ns_counter;         // suffix of the next generated prefix "ns%d"
};

// A proxy for one node: element, comment, processing instruction or entity
// reference.  c_node->_private points back to it while it lives.
struct ArboElement {
    PyObject_HEAD
    struct ArboDocument *doc;
    xmlNode *c_node;
    PyObject *tag;          // cached Clark name, or nullptr
};

struct ArboElementTree {
    PyObject_HEAD
    struct ArboDocument *doc;           // may be nullptr for an empty tree
    struct ArboElement *context_node;   // may be nullptr
};

struct ArboElementClassLookup {
    PyObject_HEAD
    ArboLookupFunction lookup;
};

struct ArboFallbackElementClassLookup {
    struct ArboElementClassLookup base;
    PyObject *fallback;                 // an ElementClassLookup, or nullptr
    ArboLookupFunction fallback_lookup;
};

// What a tag filter matches: a node type (0: any child-like node) and,
// for elements, a namespace and a name.  href nullptr is no namespace
// unless any_namespace is set; name nullptr is any name.
struct ArboElementTagMatcher {
    PyObject_HEAD
    PyObject *pystrings;    // owns the bytes that href and name point into
    int node_type;
    int any_namespace;
    const xmlChar *href;
    const xmlChar *name;
};

struct ArboElementIterator;
typedef xmlNode *(*ArboNextElementFunction)(xmlNode *c_node);

struct ArboElementIterator {
    struct ArboElementTagMatcher matcher;
    struct ArboElement *node;                // the next element to hand out, or nullptr
    ArboNextElementFunction next_element;   // steps to the following candidate
};

// The C-level interface: every function that arbo.reify binds, with the
// prototype text that names its capsule.  The tree module exports each one
// as a capsule in the dict ARBO_CAPI_ATTRIBUTE; importers check the capsule
// name against the text before taking the pointer.
//
// X(name, return type, parameter list, prototype text)
#define ARBO_CAPI_ATTRIBUTE "_C_API"

#define ARBO_CAPI_FUNCTIONS(X)                                                                                  \
    X(deepcopyNodeToDocument, struct ArboElement *, (struct ArboDocument *, xmlNode *),                        \
      "struct ArboElement *(struct ArboDocument *, xmlNode *)")                                                \
    X(elementTreeFactory, PyObject *, (struct ArboElement *), "PyObject *(struct ArboElement *)")             \
    X(newElementTree, PyObject *, (struct ArboElement *, PyObject *),                                          \
      "PyObject *(struct ArboElement *, PyObject *)")                                                          \
    X(elementFactory, struct ArboElement *, (struct ArboDocument *, xmlNode *),                                \
      "struct ArboElement *(struct ArboDocument *, xmlNode *)")                                                \
    X(makeElement, struct ArboElement *,                                                                       \
      (PyObject *, struct ArboDocument *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *),         \
      "struct ArboElement *(PyObject *, struct ArboDocument *, PyObject *, PyObject *, PyObject *, "           \
      "PyObject *, PyObject *)")                                                                               \
    X(makeSubElement, struct ArboElement *,                                                                    \
      (struct ArboElement *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *),                      \
      "struct ArboElement *(struct ArboElement *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *)") \
    X(setElementClassLookupFunction, void, (ArboLookupFunction, PyObject *),                                   \
      "void (ArboLookupFunction, PyObject *)")                                                                 \
    X(lookupDefaultElementClass, PyObject *, (PyObject *, struct ArboDocument *, xmlNode *),                   \
      "PyObject *(PyObject *, struct ArboDocument *, xmlNode *)")                                              \
    X(lookupNamespaceElementClass, PyObject *, (PyObject *, struct ArboDocument *, xmlNode *),                 \
      "PyObject *(PyObject *, struct ArboDocument *, xmlNode *)")                                              \
    X(callLookupFallback, PyObject *,                                                                          \
      (struct ArboFallbackElementClassLookup *, struct ArboDocument *, xmlNode *),                             \
      "PyObject *(struct ArboFallbackElementClassLookup *, struct ArboDocument *, xmlNode *)")                 \
    X(tagMatches, int, (xmlNode *, const xmlChar *, const xmlChar *),                                          \
      "int (xmlNode *, const xmlChar *, const xmlChar *)")                                                     \
    X(documentOrRaise, struct ArboDocument *, (PyObject *), "struct ArboDocument *(PyObject *)")              \
    X(rootNodeOrRaise, struct ArboElement *, (PyObject *), "struct ArboElement *(PyObject *)")                \
    X(hasText, int, (xmlNode *), "int (xmlNode *)")                                                            \
    X(hasTail, int, (xmlNode *), "int (xmlNode *)")                                                            \
    X(textOf, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                                \
    X(tailOf, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                                \
    X(setNodeText, int, (xmlNode *, PyObject *), "int (xmlNode *, PyObject *)")                               \
    X(setTailText, int, (xmlNode *, PyObject *), "int (xmlNode *, PyObject *)")                               \
    X(attributeValue, PyObject *, (xmlNode *, xmlAttr *), "PyObject *(xmlNode *, xmlAttr *)")                 \
    X(attributeValueFromNsName, PyObject *, (xmlNode *, const xmlChar *, const xmlChar *),                     \
      "PyObject *(xmlNode *, const xmlChar *, const xmlChar *)")                                               \
    X(getAttributeValue, PyObject *, (struct ArboElement *, PyObject *, PyObject *),                           \
      "PyObject *(struct ArboElement *, PyObject *, PyObject *)")                                              \
    X(iterattributes, PyObject *, (struct ArboElement *, int), "PyObject *(struct ArboElement *, int)")       \
    X(collectAttributes, PyObject *, (xmlNode *, int), "PyObject *(xmlNode *, int)")                          \
    X(setAttributeValue, int, (struct ArboElement *, PyObject *, PyObject *),                                  \
      "int (struct ArboElement *, PyObject *, PyObject *)")                                                    \
    X(delAttribute, int, (struct ArboElement *, PyObject *), "int (struct ArboElement *, PyObject *)")        \
    X(delAttributeFromNsName, int, (xmlNode *, const xmlChar *, const xmlChar *),                              \
      "int (xmlNode *, const xmlChar *, const xmlChar *)")                                                     \
    X(hasChild, int, (xmlNode *), "int (xmlNode *)")                                                           \
    X(findChild, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")                      \
    X(findChildForwards, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")              \
    X(findChildBackwards, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")             \
    X(nextElement, xmlNode *, (xmlNode *), "xmlNode *(xmlNode *)")                                             \
    X(previousElement, xmlNode *, (xmlNode *), "xmlNode *(xmlNode *)")                                         \
    X(appendChild, int, (struct ArboElement *, struct ArboElement *),                                          \
      "int (struct ArboElement *, struct ArboElement *)")                                                      \
    X(appendChildToElement, int, (struct ArboElement *, struct ArboElement *),                                 \
      "int (struct ArboElement *, struct ArboElement *)")                                                      \
    X(pyunicode, PyObject *, (const xmlChar *), "PyObject *(const xmlChar *)")                                 \
    X(utf8, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                                \
    X(getNsTag, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                            \
    X(getNsTagWithEmptyNs, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                 \
    X(namespacedName, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                        \
    X(namespacedNameFromNsName, PyObject *, (const xmlChar *, const xmlChar *),                                \
      "PyObject *(const xmlChar *, const xmlChar *)")                                                          \
    X(iteratorStoreNext, void, (struct ArboElementIterator *, struct ArboElement *),                           \
      "void (struct ArboElementIterator *, struct ArboElement *)")                                             \
    X(initTagMatch, int, (struct ArboElementTagMatcher *, PyObject *),                                         \
      "int (struct ArboElementTagMatcher *, PyObject *)")                                                      \
    X(findOrBuildNodeNsPrefix, xmlNs *, (struct ArboDocument *, xmlNode *, const xmlChar *, const xmlChar *), \
      "xmlNs *(struct ArboDocument *, xmlNode *, const xmlChar *, const xmlChar *)")

// The exported types, in the order an importer binds them, with the struct
// of their instances.
#define ARBO_CAPI_TYPES(X)                                       \
    X(ElementBase, struct ArboElement)                           \
    X(ElementClassLookup, struct ArboElementClassLookup)         \
    X(_Document, struct ArboDocument)                            \
    X(_Element, struct ArboElement)                              \
    X(_ElementTree, struct ArboElementTree)                      \
    X(FallbackElementClassLookup, struct ArboFallbackElementClassLookup) \
    X(_ElementTagMatcher, struct ArboElementTagMatcher)          \
    X(_ElementIterator, struct ArboElementIterator)

#endif
