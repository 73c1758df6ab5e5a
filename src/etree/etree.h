// What the files of the tree module offer each other: the module state, the
// types, and the functions that create proxies, move and free nodes, read and
// write names, text, attributes and namespaces.
#ifndef ARBO_ETREE_H
#define ARBO_ETREE_H

#include "module/includes/etreepublic.h"
#include "module/includes/pyref.h"

#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <string>
#include <unordered_map>
#include <unordered_set>


typedef struct ArboDocument Document;
typedef struct ArboElement Element;
typedef struct ArboElementTree ElementTree;

// ---------------------------------------------------------------- module state

struct EtreeState {
    PyObject *XMLSyntaxError;
    PyObject *Comment;                 // the factories double as tags of special nodes
    PyObject *ProcessingInstruction;
    PyObject *Entity;
    PyObject *ElementFactory;          // the module's Element(), the tag filter for elements
    PyObject *default_parser;          // parses when no parser is given
    ArboLookupFunction global_lookup;  // for documents whose parser has no lookup
    unsigned long structure_generation;   // counts nodes taken out of their place
    PyObject *global_lookup_state;
};
extern EtreeState etree_state;

// Changes whenever a node leaves its place: walks that hold a position check
// it is still valid only then.
static inline unsigned long structureGeneration() { return etree_state.structure_generation; }

struct XMLParser {
    PyObject_HEAD
    int options;            // libxml2 XML_PARSE_* flags
    int remove_comments;
    int remove_pis;
    int load_external;      // DTDs or entities may be loaded from outside
    PyObject *encoding;     // bytes naming the input encoding, or nullptr
    PyObject *lookup;       // an ElementClassLookup, or nullptr for the default classes
};

extern PyTypeObject DocumentType;
extern PyTypeObject ElementType;
extern PyTypeObject CommentType;
extern PyTypeObject PIType;
extern PyTypeObject EntityType;
extern PyTypeObject ElementBaseType;
extern PyTypeObject ElementTreeType;
extern PyTypeObject AttribType;
extern PyTypeObject XMLParserType;
extern PyTypeObject ElementClassLookupType;
extern PyTypeObject FallbackElementClassLookupType;
extern PyTypeObject ElementTagMatcherType;
extern PyTypeObject ElementIteratorType;
extern PyTypeObject ElementChildIteratorType;
extern PyTypeObject ElementDepthFirstIteratorType;
extern PyTypeObject ElementTextIteratorType;

static inline bool isElement(PyObject *o) { return PyObject_TypeCheck(o, &ElementType); }

// Child-like nodes: what len(), indexing and iteration over children count.
static inline bool isChildLike(const xmlNode *c) {
    return c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE ||
           c->type == XML_ENTITY_REF_NODE || c->type == XML_PI_NODE;
}
static inline bool isText(const xmlNode *c) {
    return c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE;
}

// Pre-order successor of c within the subtree of top, or nullptr: the one
// walk of the module, without recursion on depth.  Entity references are not
// entered (their children belong to the DTD).
static inline xmlNode *nextInSubtree(xmlNode *top, xmlNode *c) {
    if ((c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE) && c->children) return c->children;
    while (c != top) {
        if (c->next) return c->next;
        c = c->parent;
        if (!c) return nullptr;   // c was taken out of top's subtree meanwhile
    }
    return nullptr;
}

// Raises TypeError unless o is an element proxy; returns it borrowed.
Element *elementOrRaise(PyObject *o, const char *argname);
// Raises AssertionError for a proxy whose node has gone (never happens for
// proxies handed out by this module, only for raw instances of subclasses).
int checkElement(Element *e);

// ------------------------------------------------------------ documents, proxies

int initDocumentTypes();
int initElementTypes();
int initLookupTypes();
int initTreeTypes();
int initAttribTypes();
int initParserTypes();
int initIteratorTypes();
int addFunctions(PyObject *module, PyMethodDef *defs);
int addFactoryFunctions(PyObject *module);
int addParseFunctions(PyObject *module);
int addSerializeFunctions(PyObject *module);
int addCleanupFunctions(PyObject *module);
void installParserGuards();
int addCapi(PyObject *module);
// The lookup asked for documents whose parser has none (nullptr: the default classes).
void setGlobalLookup(ArboLookupFunction function, PyObject *state);

// Wraps c_doc (taking ownership: it is freed on failure); gives it a dict.
Document *newDocument(xmlDoc *c_doc, PyObject *parser);
xmlDoc *newBlankDoc(xmlDict *share_with);
// The document of an element or tree, borrowed; TypeError otherwise.
Document *documentOrRaise(PyObject *o);
// The parser that decides a document's classes; borrowed, may be nullptr.
PyObject *documentParser(Document *doc);

// The live proxy of c_node, or a new one from the document's class lookup.
PyObject *elementFactory(Document *doc, xmlNode *c_node);
// The live proxy of a node, or nullptr (also while the node is only pinned).
Element *proxyOf(xmlNode *c_node);
// A node moved into target: its proxy and its pin hold target from now on.
void rehomeHolders(xmlNode *c_node, Document *target);

// Holds a node, and the document it is in, while Python code runs (a class
// lookup, an _init(), a callback) in a frame that has the node but not its
// proxy.  The pin counts as one holder of the node's subtree, as a proxy
// does, until it is released, however many proxies of the node are made and
// dropped meanwhile; it follows the node into another document.  Pins live
// in the frame that pins and nest as frames do: the first pin of a node keeps
// the record (reached through node->_private, beside the node's proxy), the
// pins of inner frames count on it.
class NodePin {
  public:
    NodePin() = default;
    explicit NodePin(xmlNode *c_node) { pin(c_node); }
    ~NodePin() { release(); }
    NodePin(const NodePin &) = delete;
    NodePin &operator=(const NodePin &) = delete;
    void pin(xmlNode *c_node);   // at most one node per NodePin
    // Lets go of the node: a detached subtree left without holders is freed.
    void release();

    // The record of the node's first pin; used by the node's lifetime code.
    Element *proxy = nullptr;      // the node's live proxy meanwhile
    Document *doc = nullptr;       // owned: the node's document
    Py_ssize_t count = 0;          // pins counting on this record

  private:
    xmlNode *node_ = nullptr;      // the pinned node, while pinned
    NodePin *record_ = nullptr;    // this, or an outer frame's pin of the node
};
// The default class for a node when no lookup decides (borrowed).
PyObject *defaultElementClass(xmlNode *c_node);
// The class that the document's parser's lookup picks (new reference).
PyObject *lookupElementClass(Document *doc, xmlNode *c_node);

// Takes c_node (with its tail) out of its tree.  Its subtree is freed now if
// no proxy refers into it, else it stays owned by those proxies and is freed
// with the last.
int unlinkAndRelease(Document *doc, xmlNode *c_node);
// Unlinks c_node; its tail text goes with it, as parentless siblings after it.
void unlinkWithTail(xmlNode *c_node);
// Starts tracking a parentless subtree of doc as detached (its proxies then
// decide when it is freed).
int markDetached(Document *doc, xmlNode *top);
// A node just unlinked from a detached subtree stops counting there.
// Returns that subtree when it stays (nullptr if the node was its top): the
// caller hands it to releaseDetachedTree once the moved node no longer needs
// the old place (its namespaces are reconciled), which frees it if no proxy
// is left in it.
struct DetachedTree;
DetachedTree *leaveDetachedTree(Document *doc, xmlNode *c_node);
void releaseDetachedTree(Document *doc, DetachedTree *tree);
// A node just linked under a parent that is in a detached subtree joins it.
void joinDetachedTreeOfParent(xmlNode *c_node);
// Frees a subtree (and a detached top's tail) without recursion on depth.
// No node in it may carry a proxy.
void freeSubtree(xmlNode *c_node);

// Re-homes a subtree that was just linked into (or is now owned by) target:
// names re-interned in its dictionary, namespaces reconciled, proxies moved.
int moveNodeToDocument(Document *target, xmlDoc *source_doc, xmlNode *c_node);

// Deep copy of c_node (no tail) into c_doc, unlinked; nullptr on memory failure.
xmlNode *copyNodeTree(xmlDoc *c_doc, xmlNode *c_node);
// A deep copy of the element (with its tail) as the root of a new document of
// the same parser.
PyObject *copyToNewDocument(Element *e);
// An unlinked deep copy of c_node in doc, as a proxy.
PyObject *deepcopyNodeToDocument(Document *doc, xmlNode *c_node);

// ------------------------------------------------------------ names and strings

// Text from libxml2: str when pure ASCII, unicode otherwise (new reference).
PyObject *pyunicode(const xmlChar *s);
PyObject *pyunicodeLen(const xmlChar *s, Py_ssize_t len);
// UTF-8 bytes for a str or unicode that can be XML text; ValueError or
// TypeError otherwise.
PyObject *utf8(PyObject *s);
// Same, allowing None (gives nullptr without an exception).
int utf8OrNone(PyObject *s, PyObject **result);
// Splits a Clark name into (href or nullptr, local name) as UTF-8 bytes.  With
// keep_empty, "{}a" gives an empty href instead of nullptr.
int splitTag(PyObject *tag, PyObject **href, PyObject **name, bool keep_empty);
PyObject *getNsTag(PyObject *tag);
PyObject *getNsTagWithEmptyNs(PyObject *tag);
int checkTagName(const xmlChar *name);
int checkAttributeName(const xmlChar *name);
// Raises ValueError when a text cannot be an XML comment or PI content.
PyObject *namespacedName(xmlNode *c_node);
PyObject *namespacedNameFromNsName(const xmlChar *href, const xmlChar *name);
// Tag string of a proxy (special nodes give their factory); new reference.
PyObject *elementTag(Element *e);

// ------------------------------------------------------------------- namespaces

// A namespace for href in scope at c_node, declared on c_node if missing
// (prefix as wanted, another generated one if taken).  Attributes never use a
// default namespace.
xmlNs *findOrBuildNodeNs(Document *doc, xmlNode *c_node, const xmlChar *href,
                         const xmlChar *prefix, bool is_attribute);
// The prefixes declared along the current path of a walk below the top of a
// subtree.  A declaration made for the subtree's top (or above it) is hidden
// where one of them declares its prefix again.
class PrefixScope {
  public:
    void enter(xmlNode *c) { count(c, 1); }
    void leave(xmlNode *c) { count(c, -1); }
    bool shadows(const xmlChar *prefix) const {
        auto found = counts_.find(key(prefix));
        return found != counts_.end() && found->second > 0;
    }
    // A declaration the walk adds itself: not counted when its node is left.
    void ignore(xmlNs *ns) { ignored_.insert(ns); }

  private:
    static std::string key(const xmlChar *prefix) {
        return prefix ? std::string(":") + reinterpret_cast<const char *>(prefix) : std::string();
    }
    void count(xmlNode *c, int step) {
        if (c->type != XML_ELEMENT_NODE) return;
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (!ignored_.count(ns)) counts_[key(ns->prefix)] += step;
    }
    std::unordered_map<std::string, int> counts_;
    std::unordered_set<xmlNs *> ignored_;
};

// A new declaration of href on c with a generated prefix that nothing in
// scope at c uses; nullptr on memory failure.
xmlNs *declareWithFreshPrefix(Document *doc, xmlNode *c, const xmlChar *href);

// Same for an element that used a default namespace: keeps it default when
// no other default is in scope.
xmlNs *findOrBuildDefaultNs(Document *doc, xmlNode *c_node, const xmlChar *href);
// Elements without namespace under a default namespace get xmlns="" so
// that they keep reading (and serialising) without one.
int undeclareInheritedDefault(xmlNode *top);
// Links c as the last child of parent, before pos, or after pos; unlike
// libxml2's xmlAdd*, never merges text nodes.
void linkLastChild(xmlNode *parent, xmlNode *c);
void linkBefore(xmlNode *pos, xmlNode *c);
void linkAfter(xmlNode *pos, xmlNode *c);
PyObject *buildNsmap(xmlNode *c_node);

// ---------------------------------------------------------------------- text

int hasText(xmlNode *c_node);
int hasTail(xmlNode *c_node);
PyObject *textOf(xmlNode *c_node);
PyObject *tailOf(xmlNode *c_node);
int setNodeText(xmlNode *c_node, PyObject *value);
int setTailText(xmlNode *c_node, PyObject *value);
// Joined text of the adjacent text and CDATA nodes from c_node on.
PyObject *collectText(xmlNode *c_node);
// The first non-text node from c_node on (c_node itself if not text).
xmlNode *skipText(xmlNode *c_node);

// ---------------------------------------------------------------- attributes

PyObject *newAttrib(Element *e);
PyObject *getAttributeValue(Element *e, PyObject *key, PyObject *deflt);
PyObject *attributeValueFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
int setAttributeValue(Element *e, PyObject *key, PyObject *value);
int delAttribute(Element *e, PyObject *key);
int delAttributeFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
// kind 1: names, 2: values, 3: (name, value) pairs.
PyObject *collectAttributes(xmlNode *c_node, int kind);
PyObject *iterattributes(Element *e, int kind);
PyObject *attributeValue(xmlNode *c_node, xmlAttr *c_attr);

// ----------------------------------------------------------------- structure

// Child-like children, in order.
Py_ssize_t countChildren(xmlNode *c_node);
xmlNode *findChild(xmlNode *c_node, Py_ssize_t index);
xmlNode *findChildForwards(xmlNode *c_node, Py_ssize_t index);
xmlNode *findChildBackwards(xmlNode *c_node, Py_ssize_t index);
xmlNode *nextElement(xmlNode *c_node);
xmlNode *previousElement(xmlNode *c_node);
int hasChild(xmlNode *c_node);
// Moves child (with its tail) to the end of parent's children.
int appendChild(Element *parent, Element *child);
// Same, as a libxml2 insertion before `before` (nullptr: at the end).
int insertChildBefore(Element *parent, Element *child, xmlNode *before);
// Moves the node (with its tail) right after / before the sibling.
int addSibling(Element *sibling, Element *node, bool after);
// Raises ValueError when moving node under parent would make a cycle.
int checkNoCycle(xmlNode *parent, xmlNode *node);
int replaceChild(Element *parent, Element *old_child, Element *new_child);

// ------------------------------------------------------------- tag matching

// Fills a matcher from a tag filter: None, "*", "{uri}*", "{}name", Clark
// names, or a factory (Comment, ProcessingInstruction, Entity, Element).
int initTagMatch(struct ArboElementTagMatcher *m, PyObject *tag);
void clearTagMatch(struct ArboElementTagMatcher *m);
bool matcherMatches(const struct ArboElementTagMatcher *m, xmlNode *c_node);
int tagMatches(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
PyObject *newChildIterator(Element *e, PyObject *tag, bool reversed);
PyObject *newDepthFirstIterator(Element *e, PyObject *tags, bool inclusive);
PyObject *newTextIterator(Element *e, PyObject *tag, bool with_tail);

// ----------------------------------------------------------------- the rest

PyObject *newElementTree(Document *doc, Element *context_node, PyTypeObject *type);
PyObject *elementTreeFactory(Element *context_node);
// The element itself, or a tree's root (new reference); TypeError otherwise.
Element *rootNodeOrRaise(PyObject *o);
xmlDoc *parseMemory(XMLParser *parser, const char *data, Py_ssize_t len,
                    const char *url, const char *encoding);
PyObject *parseToDocument(PyObject *source, PyObject *parser, PyObject *base_url);
XMLParser *parserOrDefault(PyObject *parser);

PyObject *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text,
                      PyObject *tail, PyObject *attrib, PyObject *nsmap, PyObject *extra);
PyObject *makeSubElement(Element *parent, PyObject *tag, PyObject *text, PyObject *tail,
                         PyObject *attrib, PyObject *nsmap, PyObject *extra);

PyObject *serializeNode(xmlNode *c_node, bool whole_document, PyObject *encoding,
                        PyObject *method, int xml_declaration, bool pretty_print,
                        bool with_tail);
int writeSerialized(PyObject *data, PyObject *file);

// ElementPath over an element: find, findall, findtext, iterfind.
PyObject *elementpathFind(Element *e, PyObject *path, PyObject *namespaces);
PyObject *elementpathFindall(Element *e, PyObject *path, PyObject *namespaces);
PyObject *elementpathIterfind(Element *e, PyObject *path, PyObject *namespaces);
PyObject *elementpathFindtext(Element *e, PyObject *path, PyObject *deflt,
                              PyObject *namespaces);

#endif
