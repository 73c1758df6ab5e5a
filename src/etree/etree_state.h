// The tree module's state and types, the node kinds every file asks about,
// and the steps that assemble the module.  Only the tree module's own build
// may include its headers; other modules include etree_api.h.
#ifndef ARBO_ETREE_STATE_H
#define ARBO_ETREE_STATE_H

#ifndef ARBO_BUILDING_ETREE
#error "the tree module's own header: other modules include etree_api.h"
#endif

#include "etree_api.h"
#include "ref.h"

#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

typedef struct ArboDocument Document;
typedef struct ArboElement Element;
typedef struct ArboElementTree ElementTree;

// The tree module's bookkeeping of a document, made in the storage the
// exported struct keeps for it when the document is made (newDocument) and
// read only through bookkeeping().
struct DocumentBookkeeping {
    Py_ssize_t detached;   // subtrees taken out of the tree and still referenced by a proxy
    int ns_counter;        // suffix of the next generated prefix "ns%d"
    int nursery;           // holds new elements until they join a tree (each tree counts prefixes itself)
};
static_assert(sizeof(DocumentBookkeeping) <= sizeof(ArboDocument::tree_module_private),
              "the document's bookkeeping fits the storage kept for it");
static_assert(alignof(DocumentBookkeeping) <= alignof(decltype(ArboDocument::tree_module_private)),
              "the storage kept for the document's bookkeeping is aligned for it");

static inline DocumentBookkeeping *bookkeeping(Document *doc) {
    return std::launder(reinterpret_cast<DocumentBookkeeping *>(doc->tree_module_private.bytes));
}

struct EtreeState {
    PyObject *XMLSyntaxError;
    PyObject *Comment;                 // the factories double as tags of comments and PIs
    PyObject *ProcessingInstruction;
    PyObject *Entity;
    PyObject *ElementFactory;          // the module's Element(), the tag filter for elements
    PyObject *default_parser;          // parses when no parser is given
    ArboLookupFunction global_lookup;  // for documents whose parser has no lookup
    unsigned long structure_generation;   // counts nodes taken out of their place
    int remembered_sibling_lists;         // parents whose same-named children are remembered
    PyObject *global_lookup_state;
    PyObject *registered_prefixes;     // register_namespace(): URI bytes -> prefix bytes
    int tree_readers;                  // sections reading a tree without the interpreter lock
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
    int internal_entities;  // only internally declared entities are substituted
    struct PushParse *push; // the document feed() is building, or nullptr
    PyObject *entity;       // dict: texts of entities documents use undeclared
    struct EntityTable *entity_table;   // entity as the current parse reads it
    struct ParserTarget *target;        // target=: the object given the events, or nullptr
    PyObject *schema;       // schema=: the validator of parsed documents, or nullptr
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
extern PyTypeObject QNameType;
extern PyTypeObject DocInfoType;
extern PyTypeObject TreeBuilderType;

static inline bool isElement(PyObject *o) { return PyObject_TypeCheck(o, &ElementType); }

// Child-like nodes: what len(), indexing and iteration over children count.
static inline bool isChildLike(const xmlNode *c) {
    return c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE ||
           c->type == XML_ENTITY_REF_NODE || c->type == XML_PI_NODE;
}
static inline bool isText(const xmlNode *c) {
    return c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE;
}

// The one walk of the module: pre-order through the subtree of top, without
// recursion on depth.  Elements (and a document) are entered; entity
// references are not: their children belong to the DTD.

static inline bool isEnteredByWalk(const xmlNode *c) {
    return (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE) && c->children;
}

// The first node below top (top itself left out), or nullptr.
static inline xmlNode *firstInSubtree(xmlNode *top) { return isEnteredByWalk(top) ? top->children : nullptr; }

// The successor of c, or nullptr at the end.  With enter false c's own
// subtree is passed over.  `closed` sees each node below top once its whole
// subtree is behind, in the order the subtrees end.
template <class Closed>
static inline xmlNode *nextInSubtree(xmlNode *top, xmlNode *c, bool enter, Closed closed) {
    if (enter && isEnteredByWalk(c)) return c->children;
    while (c != top) {
        closed(c);
        if (c->next) return c->next;
        c = c->parent;
        if (!c) return nullptr;   // c was taken out of top's subtree meanwhile
    }
    return nullptr;
}

static inline xmlNode *nextInSubtree(xmlNode *top, xmlNode *c, bool enter = true) {
    return nextInSubtree(top, c, enter, [](xmlNode *) {});
}

// ------------------------------------------- working without the interpreter lock
//
// Parsing and serialising let go of the interpreter lock while libxml2 works
// on its own; everything else runs with the lock held.  What such a section
// touches, and why that is safe:
//
//   A parse (fromstring, XML, parse of a file name or a file object) uses
//   its own context, dictionary and document, which nothing else sees until
//   it is done, its ParseState (error capture) and a counted share of the
//   parser's entity table, so that one parser, the default one too, parses
//   in several threads at once; what else of the parser it reads without the
//   lock (options, encoding, whether to load from outside) is set when the
//   parser is made, and the parse holds it (the default may be replaced).  libxml2's own globals (error handlers, the
//   entity loader) are its thread-local ones or set once at init.  A file
//   object's read() runs with the lock taken back for it.  Parses that call
//   into Python as they go (parser targets, iterparse, feed()) keep the lock.
//
//   A serialisation or canonicalisation reads the tree of one document
//   (libxml2's writer sets the document's encoding for the time of writing,
//   and so does a subtree's).  The document is registered as read meanwhile
//   (TreeReading): one section reads a document at a time, and every change
//   to a tree waits, letting go of the lock, until no section reads its
//   document (awaitTreeReaders).  The changes all go through a few
//   primitives that wait: linking and unlinking (childrenChanged), setting
//   text and tail, setting and removing attributes, renaming, declaring
//   namespaces, rewriting an element in place, and the walks that change a
//   whole subtree (cleanup, strip, moves between documents).  Freeing a
//   detached subtree does not wait: a section holds a proxy of what it
//   reads, so no subtree it reads is ever without holders.  Writing that
//   would change more of the tree for the time of writing (declarations
//   borrowed from ancestors, escaped namespace URIs) keeps the lock.
//
//   Untouched by any section, so used with the lock only: the dictionary
//   made documents share and the nursery (serialising a nursery tree
//   reads only its nodes), shared declaration chains, the sibling index,
//   proxies and pins, the structure generation, the module's caches and
//   registries.

// Waits, with the lock let go, while a section without the lock reads
// c_doc (or other, when given); returns with the lock held and no section
// reading either.  Runs no Python code.
void waitForTreeReaders(xmlDoc *c_doc, xmlDoc *other);
static inline void awaitTreeReaders(xmlDoc *c_doc, xmlDoc *other = nullptr) {
    if (etree_state.tree_readers) waitForTreeReaders(c_doc, other);
}
// The same for the documents of two elements, which may change while it
// waits (another thread moves one): for a move, before it checks anything.
void waitForTreeReadersOf(Element *a, Element *b);
static inline void awaitTreeReadersOf(Element *a, Element *b) {
    if (etree_state.tree_readers) waitForTreeReadersOf(a, b);
}
// The same for an element and a list of elements (or of anything else,
// which is passed over), all at once: a change that moves them all must not
// wait (and let other threads change the tree) midway.
void waitForTreeReadersOfAll(Element *e, PyObject *list);
static inline void awaitTreeReadersOfAll(Element *e, PyObject *list) {
    if (etree_state.tree_readers) waitForTreeReadersOfAll(e, list);
}

// Registers c_doc as read by this thread's section for its lifetime (after
// waiting for any other thread's reader of it); made and destroyed with the
// lock held.  The thread's own changes meanwhile do not wait for it: they
// run with the lock, when its writer does not.
class TreeReading {
  public:
    explicit TreeReading(xmlDoc *c_doc);
    ~TreeReading();
    TreeReading(const TreeReading &) = delete;
    TreeReading &operator=(const TreeReading &) = delete;
    static bool isRead(xmlDoc *c_doc);

  private:
    xmlDoc *doc_;
    PyThreadState *thread_;
    TreeReading *next_;   // the section that began before, in any thread
};

// Lets go of the interpreter lock for its lifetime (unless told not to).
class WithoutLock {
  public:
    explicit WithoutLock(bool let_go = true) : state_(let_go ? PyEval_SaveThread() : nullptr) {}
    ~WithoutLock() {
        if (state_) PyEval_RestoreThread(state_);
    }
    WithoutLock(const WithoutLock &) = delete;
    WithoutLock &operator=(const WithoutLock &) = delete;

  private:
    PyThreadState *state_;
};

// Raises TypeError unless o is an element proxy; returns it borrowed.
[[nodiscard]] Element *elementOrRaise(PyObject *o, const char *argname);
// Raises AssertionError for a proxy whose node has gone (never happens for
// proxies handed out by this module, only for raw instances of subclasses).
[[nodiscard]] int checkElement(Element *e);

// ------------------------------------------------------- assembling the module

[[nodiscard]] int initDocumentTypes();
[[nodiscard]] int initElementTypes();
[[nodiscard]] int initLookupTypes();
[[nodiscard]] int initTreeTypes();
[[nodiscard]] int initAttribTypes();
[[nodiscard]] int initParserTypes();
[[nodiscard]] int initIteratorTypes();
[[nodiscard]] int initQNameType();
[[nodiscard]] int initDocInfoType();
[[nodiscard]] int initRelativesIteratorType();
[[nodiscard]] int initTreeBuilderType();
// Adds value (a new reference; nullptr: an error already set) to the module.
[[nodiscard]] int addModuleObject(PyObject *module, const char *name, Ref value);
[[nodiscard]] int addFunctions(PyObject *module, PyMethodDef *defs);
[[nodiscard]] int addFactoryFunctions(PyObject *module);
[[nodiscard]] int addParseFunctions(PyObject *module);
[[nodiscard]] int addSerializeFunctions(PyObject *module);
[[nodiscard]] int addCleanupFunctions(PyObject *module);
[[nodiscard]] int addShortcutFunctions(PyObject *module);
[[nodiscard]] int addStripFunctions(PyObject *module);
[[nodiscard]] int addNamespaceRegistryFunctions(PyObject *module);
void installParserGuards();
[[nodiscard]] int addCapi(PyObject *module);
// The out-of-memory tests' hook: private functions and the shared counter.
[[nodiscard]] int addAllocationFaultFunctions(PyObject *module);
// The lookup asked for documents whose parser has none (nullptr: the default classes).
void setGlobalLookup(ArboLookupFunction function, PyObject *state);
// The class that the fallback of lookup picks (the default class without
// one); new reference, or nullptr with an exception set.
[[nodiscard]] PyObject *callFallbackLookup(struct ArboFallbackElementClassLookup *lookup, Document *doc,
                                           xmlNode *c_node);

#endif
