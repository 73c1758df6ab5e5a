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

#endif
