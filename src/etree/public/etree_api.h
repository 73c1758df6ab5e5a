// The tree module's public C interface: the instance structs of its exported
// types, the element class lookup function type and the table of exported
// functions.  arbo.etree defines and exports them; importing modules
// (arbo.reify) read them through this one header, so the two cannot drift
// apart.
#ifndef ARBO_ETREE_API_H
#define ARBO_ETREE_API_H

#include <Python.h>
#include <libxml/tree.h>

struct ArboDocument;

// Picks the Python class of a new proxy for c_node; returns a new reference
// to a type, or nullptr with an exception set.
typedef PyObject *(*ArboLookupFunction)(PyObject *state, struct ArboDocument *doc,
                                        xmlNode *c_node);

// Owns one libxml2 document; every proxy into it holds a reference.  The
// storage at the end holds the tree module's own bookkeeping of the
// document, which importers neither read nor write.
struct ArboDocument {
    PyObject_HEAD
    xmlDoc *c_doc;
    PyObject *parser;       // the XMLParser that made it (its lookup picks classes), or None
    unsigned long changes;  // moves on whenever the children of one of its nodes change: a walk that lets
                            // Python code run can tell whether its way on still holds
    union {
        Py_ssize_t align;
        unsigned char bytes[2 * sizeof(Py_ssize_t)];
    } tree_module_private;
};

// A proxy for one node: element, comment, processing instruction or entity
// reference; while it lives it is the node's one proxy, which liveProxyOf
// gives.  c_node->_private is the tree module's own: besides the proxy it
// may hold a pin record (a tagged pointer, no proxy), so no other module
// reads it.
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

// A new element in parts (makeElementFromParts), its names as UTF-8 and
// already split from their Clark names.  A declaration's prefix nullptr
// declares the default namespace, an href nullptr is no namespace; text
// and values are str or unicode (text nullptr: none).
struct ArboNamespaceDeclaration {
    const xmlChar *prefix;
    const xmlChar *href;
};

struct ArboNewAttribute {
    const xmlChar *href;
    const xmlChar *name;
    PyObject *value;
};

struct ArboElementParts {
    const xmlChar *href;
    const xmlChar *name;
    PyObject *text;
    const struct ArboNamespaceDeclaration *declarations;   // declared in this order
    Py_ssize_t declaration_count;
    const struct ArboNewAttribute *attributes;              // set in this order
    Py_ssize_t attribute_count;
};

// The names of a compiled path's steps as one document's dictionary interns
// them, remembered between walks (internedStepName), so that a path applied
// to the same tree again compares pointers without looking names up.  The
// importer allocates names (count entries, zeroed) and frees it after
// releaseNameTable; dictionary is the tree module's, touched by no one else.
struct ArboNameTable {
    void *dictionary;        // which dictionary the names are of, held; nullptr before the first walk
    const xmlChar **names;   // one per step, nullptr where not known
    Py_ssize_t count;
};

// The C-level interface: every function that arbo.reify binds, with the
// prototype text that names its capsule and its contract.  The tree module
// exports each one as a capsule in the dict ARBO_CAPI_ATTRIBUTE; importers
// check the capsule name against the text before taking the pointer.
//
// Conventions, unless an entry says otherwise: a pointer result is a new
// reference, nullptr only with an exception set; an int result is 0, or -1
// with an exception set; xmlNode arguments are live nodes of a document
// that a proxy keeps alive.
//
// X(name, return type, parameter list, prototype text), contract in front.
#define ARBO_CAPI_ATTRIBUTE "_C_API"

// What collectAttributes and iterattributes give for each attribute.
enum ArboAttributeKind { ARBO_ATTRIBUTE_NAMES = 1, ARBO_ATTRIBUTE_VALUES = 2, ARBO_ATTRIBUTE_ITEMS = 3 };

#define ARBO_CAPI_FUNCTIONS(X)                                                                                  \
    /* An unlinked deep copy of the node (no tail) in the document, as a proxy. */                             \
    X(deepcopyNodeToDocument, struct ArboElement *, (struct ArboDocument *, xmlNode *),                        \
      "struct ArboElement *(struct ArboDocument *, xmlNode *)")                                                \
    /* Gives the element's tree a document of its own if it still waits in a nursery (new elements share    \
       one until they join a tree or a tree is made of them); nothing for another. */                         \
    X(settleInOwnDocument, int, (struct ArboElement *), "int (struct ArboElement *)")                          \
    /* The node's live proxy, or a new one of the class its document's lookup picks. */                       \
    X(elementFactory, struct ArboElement *, (struct ArboDocument *, xmlNode *),                                \
      "struct ArboElement *(struct ArboDocument *, xmlNode *)")                                                \
    /* The node's live proxy, borrowed, or nullptr when it has none (also while it is only pinned);        \
       never an error. */                                                                                      \
    X(liveProxyOf, struct ArboElement *, (xmlNode *), "struct ArboElement *(xmlNode *)")                       \
    /* A new element (tag, doc or None for a new document, parser, text, tail, attrib, nsmap; None: unset). */ \
    X(makeElement, struct ArboElement *,                                                                       \
      (PyObject *, struct ArboDocument *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *),         \
      "struct ArboElement *(PyObject *, struct ArboDocument *, PyObject *, PyObject *, PyObject *, "           \
      "PyObject *, PyObject *)")                                                                               \
    /* A new last child of the element (tag, text, tail, attrib, nsmap; None: unset). */                      \
    X(makeSubElement, struct ArboElement *,                                                                    \
      (struct ArboElement *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *),                      \
      "struct ArboElement *(struct ArboElement *, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *)") \
    /* A new element of the parser (None: the default) from parts, names checked as makeElement does; */      \
    /* it waits in the parser's nursery until it joins a tree or a tree is made of it. */                     \
    X(makeElementFromParts, struct ArboElement *, (PyObject *, const struct ArboElementParts *),               \
      "struct ArboElement *(PyObject *, const struct ArboElementParts *)")                                     \
    /* Installs the lookup used where a parser has none (nullptr: default classes); keeps its own reference  \
       to the state. Cannot fail. */                                                                           \
    X(setElementClassLookupFunction, void, (ArboLookupFunction, PyObject *),                                   \
      "void (ArboLookupFunction, PyObject *)")                                                                 \
    /* The default class for the node (state unused). */                                                      \
    X(lookupDefaultElementClass, PyObject *, (PyObject *, struct ArboDocument *, xmlNode *),                   \
      "PyObject *(PyObject *, struct ArboDocument *, xmlNode *)")                                              \
    /* The class the lookup's fallback picks (none set: the default class). */                                \
    X(callLookupFallback, PyObject *,                                                                          \
      (struct ArboFallbackElementClassLookup *, struct ArboDocument *, xmlNode *),                             \
      "PyObject *(struct ArboFallbackElementClassLookup *, struct ArboDocument *, xmlNode *)")                 \
    /* 1 if the node matches, else 0, never an error; href nullptr: no namespace, name nullptr: any name. */  \
    X(tagMatches, int, (xmlNode *, const xmlChar *, const xmlChar *),                                          \
      "int (xmlNode *, const xmlChar *, const xmlChar *)")                                                     \
    /* The document of an element or tree (new reference, as on the tree module's side); TypeError otherwise. */ \
    X(documentOrRaise, struct ArboDocument *, (PyObject *), "struct ArboDocument *(PyObject *)")              \
    /* The element itself, or a tree's root; TypeError otherwise. */                                          \
    X(rootNodeOrRaise, struct ArboElement *, (PyObject *), "struct ArboElement *(PyObject *)")                \
    /* 1 if the element has text (tail) before its first child (next sibling), else 0; never an error. */     \
    X(hasText, int, (xmlNode *), "int (xmlNode *)")                                                            \
    X(hasTail, int, (xmlNode *), "int (xmlNode *)")                                                            \
    /* The text (tail) as str or unicode, None if there is none. */                                           \
    X(textOf, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                                \
    X(tailOf, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                                \
    /* Replaces the text (tail); None removes it. */                                                          \
    X(setNodeText, int, (xmlNode *, PyObject *), "int (xmlNode *, PyObject *)")                               \
    X(setTailText, int, (xmlNode *, PyObject *), "int (xmlNode *, PyObject *)")                               \
    /* The value of the attribute {href}name (href nullptr: no namespace), None if absent. */                \
    X(attributeValueFromNsName, PyObject *, (xmlNode *, const xmlChar *, const xmlChar *),                     \
      "PyObject *(xmlNode *, const xmlChar *, const xmlChar *)")                                               \
    /* An iterator over the attributes as an ArboAttributeKind says. */                                       \
    X(iterattributes, PyObject *, (struct ArboElement *, int), "PyObject *(struct ArboElement *, int)")       \
    /* A list of the attributes as an ArboAttributeKind says. */                                              \
    X(collectAttributes, PyObject *, (xmlNode *, int), "PyObject *(xmlNode *, int)")                          \
    /* Sets the attribute with the Clark name key to a str or unicode value. */                               \
    X(setAttributeValue, int, (struct ArboElement *, PyObject *, PyObject *),                                  \
      "int (struct ArboElement *, PyObject *, PyObject *)")                                                    \
    /* Sets the attribute name in the namespace ns (in scope at the node, from findOrBuildNodeNsPrefix;      \
       nullptr: none) to the UTF-8 value: 0, or -1 with MemoryError set (the attribute then gone).  It does  \
       not wait for threads writing the document: call it right after that lookup (which waits), with no    \
       Python code run in between. */                                                                         \
    X(setAttributeFromNs, int, (xmlNode *, xmlNs *, const xmlChar *, const xmlChar *),                         \
      "int (xmlNode *, xmlNs *, const xmlChar *, const xmlChar *)")                                            \
    /* Removes the attribute {href}name: 1 if it was there, 0 if absent, -1 with an exception set. */      \
    X(delAttributeFromNsName, int, (xmlNode *, const xmlChar *, const xmlChar *),                              \
      "int (xmlNode *, const xmlChar *, const xmlChar *)")                                                     \
    /* 1 if the node has a child-like child (element, comment, PI, entity reference), else 0. */             \
    X(hasChild, int, (xmlNode *), "int (xmlNode *)")                                                           \
    /* The n-th child-like child (findChild: negative n counts from the end), nullptr if none; no error. */ \
    X(findChild, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")                      \
    X(findChildForwards, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")              \
    X(findChildBackwards, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")             \
    /* The next (previous) child-like sibling, nullptr if none; no error. */                                 \
    X(nextElement, xmlNode *, (xmlNode *), "xmlNode *(xmlNode *)")                                             \
    X(previousElement, xmlNode *, (xmlNode *), "xmlNode *(xmlNode *)")                                         \
    /* The child-like node after the second in document order within the first's subtree, nullptr at its     \
       end; *depth goes up by one for each level entered, down for each left.  Only elements are entered.    \
       No error. */                                                                                            \
    X(nextChildLikeInSubtree, xmlNode *, (xmlNode *, xmlNode *, Py_ssize_t *),                                 \
      "xmlNode *(xmlNode *, xmlNode *, Py_ssize_t *)")                                                         \
    /* The n-th element among the node's parent's children (negative n: from the end) with the node's          \
       name and, if it has one, its namespace; the node alone if parentless; nullptr if none; no error.        \
       Exported because the tree module alone sees every change to a child list: it remembers these            \
       siblings per parent, so that indexing them costs O(1) after one walk. */                                \
    X(findSameNamedSibling, xmlNode *, (xmlNode *, Py_ssize_t), "xmlNode *(xmlNode *, Py_ssize_t)")            \
    /* How many such siblings there are, the node included; no error. */                                       \
    X(countSameNamedSiblings, Py_ssize_t, (xmlNode *), "Py_ssize_t (xmlNode *)")                               \
    /* The index-th element from the node on, the node included (nullptr: none; forwards for index >= 0,     \
       else backwards, -1 the first met) that bears the interned name in the namespace href, nullptr when    \
       the walk runs out; no error.  The rule of the sibling walks: href nullptr is any namespace, "" none. */ \
    X(findMatchingSibling, xmlNode *, (xmlNode *, const xmlChar *, const xmlChar *, Py_ssize_t),             \
      "xmlNode *(xmlNode *, const xmlChar *, const xmlChar *, Py_ssize_t)")                                    \
    /* The first child element of the node that bears the str name in the namespace href (the rule of the   \
       sibling walks), nullptr if none does; no error.  The name is looked up as the node's document interns \
       it; with remember set the interned form is kept for the next call with the same str object (pass it \
       for names the caller keeps, not for ones made each time). */                                         \
    X(findChildByName, xmlNode *, (xmlNode *, const xmlChar *, PyObject *, int),                              \
      "xmlNode *(xmlNode *, const xmlChar *, PyObject *, int)")                                                \
    /* Step i's name (UTF-8) of a name table as the node's document interns it (borrowed, valid while the    \
       document lives), remembered in the table (nullptr: nothing remembered); nullptr when no node of the   \
       document bears it; no error. */                                                                        \
    X(internedStepName, const xmlChar *, (struct ArboNameTable *, xmlNode *, Py_ssize_t, const xmlChar *),    \
      "const xmlChar *(struct ArboNameTable *, xmlNode *, Py_ssize_t, const xmlChar *)")                      \
    /* Lets go of the table's dictionary; the names are then of none.  Cannot fail. */                         \
    X(releaseNameTable, void, (struct ArboNameTable *), "void (struct ArboNameTable *)")                       \
    /* Moves the second element (with its tail) to the end of the first's children. */                       \
    X(appendChild, int, (struct ArboElement *, struct ArboElement *),                                          \
      "int (struct ArboElement *, struct ArboElement *)")                                                      \
    /* UTF-8 text from libxml2 as str when ASCII, unicode otherwise. */                                       \
    X(pyunicode, PyObject *, (const xmlChar *), "PyObject *(const xmlChar *)")                                 \
    /* UTF-8 bytes of a str or unicode that can be XML text; ValueError or TypeError otherwise. */           \
    X(utf8, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                                \
    /* (href or None, name) as UTF-8 bytes from a Clark name; ...WithEmptyNs keeps "{}" as empty bytes. */   \
    X(getNsTag, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                            \
    X(getNsTagWithEmptyNs, PyObject *, (PyObject *), "PyObject *(PyObject *)")                                 \
    /* The Clark name of the node, of {href}name. */                                                          \
    X(namespacedName, PyObject *, (xmlNode *), "PyObject *(xmlNode *)")                                        \
    X(namespacedNameFromNsName, PyObject *, (const xmlChar *, const xmlChar *),                                \
      "PyObject *(const xmlChar *, const xmlChar *)")                                                          \
    /* The tag of the proxy as its tag property gives it: an element's Clark name (which the proxy then       \
       remembers), the factory (Comment, ProcessingInstruction, Entity) for another node. */                  \
    X(elementTag, PyObject *, (struct ArboElement *), "PyObject *(struct ArboElement *)")                     \
    /* A namespace for href in scope at the node, declared there if missing (prefix nullptr: the default    \
       namespace); borrowed from the tree, nullptr with an exception set. */                                   \
    X(findOrBuildNodeNsPrefix, xmlNs *, (struct ArboDocument *, xmlNode *, const xmlChar *, const xmlChar *), \
      "xmlNs *(struct ArboDocument *, xmlNode *, const xmlChar *, const xmlChar *)")                             \
    /* The element class lookup of the document's parser; None when it has none (the global one decides). */ \
    X(documentClassLookup, PyObject *, (struct ArboDocument *), "PyObject *(struct ArboDocument *)")          \
    /* Makes the element a new one of its name in place (text, None for none, its only child; no line or    \
       attribute but {href}name; the tail stays): 1; 0, untouched, if more than the caller's one proxy         \
       reference or a namespace is involved; -1 with an exception set, untouched, if text cannot be XML text  \
       or the proxy is not usable, or with MemoryError once the attributes are gone but the text could not be  \
       made. */                                                                                                \
    X(rewriteElement, int, (struct ArboElement *, PyObject *, const xmlChar *, const xmlChar *),               \
      "int (struct ArboElement *, PyObject *, const xmlChar *, const xmlChar *)")

// The module's Python-level objects that an importer uses as they are:
// arbo.reify makes its parsers with XMLParser, iterates children with
// ElementChildIterator, forwards its parse and serialise calls to the
// functions, and re-exports SubElement and __version__ as its own.  An
// importer binds them by name with the types, once, at its import.
#define ARBO_CAPI_OBJECTS(X)                                                                            \
    X(XMLParser) X(ElementChildIterator) X(iterparse) X(fromstring) X(parse) X(tostring) X(SubElement) \
    X(strip_attributes) X(cleanup_namespaces) X(__version__)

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
