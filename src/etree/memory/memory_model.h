// The tree module's memory model: which fields of libxml2's structs carry a
// meaning of ours, what holds a node alive, and the rules every file keeps.
// Each field below is read and written only by the functions named beside
// it; everything else asks them.
//
// Fields of libxml2 that the tree module gives a meaning:
//
//   xmlNode._private   of a child-like node (element, comment, PI, entity
//                      reference): nullptr, the node's one proxy, or the
//                      record of its pins tagged in the lowest bit
//                      (NodeSlot).  Through NodeSlot only, and that only in
//                      proxy.cpp: proxyOf(), setProxy(), pinOf(), PinSteps.
//                      Text and attribute nodes leave it unused.
//   xmlNode.psvi       of a child-like node: the DetachedTree record of the
//                      detached subtree it is in, or nullptr in a tree of a
//                      document.  Only in proxy.cpp: detachedTreeOf(),
//                      markSubtree(), adoptParsedNodes().  libxml2 uses the
//                      field of text nodes itself: the line of a text past
//                      line 65535 (XML_PARSE_BIG_LINES), which
//                      rewriteElement() (leaf_rewrite.cpp) clears when it
//                      gives the text new content; RELAX NG validation
//                      writes notes into the psvi of the nodes (and
//                      attributes) it validates, which validation.cpp
//                      saves before and puts back after (PreservedPsvi);
//                      and the xmlDoc's own psvi is another field, never
//                      read as a mark.
//   xmlNode.extra      of a child-like node: the holds of a running parse
//                      on it (0: none).  Only in proxy.cpp: holdNode(),
//                      letGoNode(), forgetHold(), isHeld().  libxml2 leaves
//                      it to applications outside its reader; copies
//                      (copyNodeTree makes new nodes) start without holds.
//   xmlDoc._private    the Document proxy that owns the xmlDoc, or nullptr
//                      while none does (a parse still running, a document
//                      being freed).  Written by newDocument() and the
//                      document's dealloc (document.cpp); read through
//                      documentProxyOf().
//   xmlNs._private     a declaration of a shared chain points at that
//                      module's mark; every other is nullptr.  Only in
//                      shared_declarations.cpp: isShared().
//   xmlParserCtxt._private   the ParseState of the parse running on the
//                      context (libxml2 copies it into the contexts it makes
//                      for entities).  Written by prepareContext() and
//                      releaseContext() (parser.cpp); read through
//                      parseStateOf() (parsing.h).
//
// Proxies.  At most one proxy lives per node; it holds a reference to the
// node's Document, and the Document owns the xmlDoc.  A node in its
// document's tree lives as long as the document; so a proxy dying in an
// attached tree (the common case) costs no walk at all.
//
// Detached trees.  A subtree taken out of its tree stays alive while
// anything holds a node in it (a proxy, a pin, a parse's hold) and is freed
// when the last holder lets go.  Its DetachedTree record counts those
// holders, and every child-like node in it points at the record (psvi), so
// a dying proxy finds its subtree's count without walking, however deep the
// subtree is.  Each document counts its detached subtrees (detached).  A
// node unlinked from a detached subtree leaves it (leaveDetachedTree); a
// node linked under one joins it (joinDetachedTreeOfParent); the record of
// what stays behind is released only once the moved node no longer needs
// the old place (releaseDetachedTree).  Frees go through freeSubtree(),
// which runs without recursion on depth and only over nodes without proxy.
//
// Pins.  C code that holds a node without its proxy while Python code runs
// (a class lookup, an _init(), a callback) pins it (NodePin, below): the pin
// counts as one holder of the node's subtree until released, and holds the
// node's document; it follows the node into another document
// (rehomeHolders).  Pins live in the frames that pin, of any thread, and are
// released in any order: the pins of a node form a list, and the first keeps
// the record, which node->_private reaches; when the first goes while
// others remain, the record passes to the next, so that no node ever points
// into a frame that has returned.  Making a proxy pins its node while the
// class lookup runs, and the new proxy takes over the pin's hold.
//
// Holds.  A parse that is still running between two pieces (iterparse,
// feed()) holds the nodes it will write into or hand out later: a held node
// counts as one holder more for its subtree, whatever proxies come and go,
// and is never rewritten in place.  Holds go with the parse (letGoNode), or
// with the whole document (forgetHold).
//
// Nurseries.  New elements made from parts start out in a nursery: a
// document (nursery set) that holds each of them as a detached subtree until
// it moves into a tree or a tree is made of it (settleTreeOf).  Every tree
// there is a document to be: it counts its own "ns%d" prefixes in its
// DetachedTree (prefixCounterOf); anything that would keep a nursery tree
// alive on its own (an unlink that leaves proxies in it) settles it in a
// document first.  One nursery is current (nurseryFor, document.cpp); an
// old one goes with the last element in it.
//
// Shared declarations.  New elements made with the same namespace map share
// one chain of declarations that lives as long as the process
// (shared_declarations.cpp).  Only the top of a detached subtree of a nursery
// ever holds a shared chain as its nsDef; before anything adds to, drops
// from or frees its declarations, it takes copies of its own
// (ownDeclarations(), or the move that links it somewhere) or lets go of the
// chain (releaseSharedDeclarations(), which freeSubtree() calls).
//
// The sibling index.  Lists of same-named siblings are remembered per
// parent (sibling_index.cpp), as pointers to live element children.  They
// stay right only while the parent's children do: every place that links,
// unlinks or renames a child calls childrenChanged(), a subtree about to be
// freed or to change dictionary calls subtreeGoing(), a document about to
// be freed (or parsed into) documentGoing() (sibling_index.h).  The lists
// hold element nodes only, so text set or merged never touches them.
// childrenChanged() also moves the document's count of changes on, and
// every unlink the module's structure generation, which walks that let
// Python code run check before they go on.
//
// Working without the interpreter lock.  Parsing and serialising let go of
// the interpreter lock while libxml2 works on its own; everything else runs
// with the lock held.  What such a section touches, and why that is safe
// (the guard itself is declared in etree_state.h, kept in tree_readers.cpp):
//
// A parse (fromstring, XML, parse of a file name or a file object) uses
// its own context, dictionary and document, which nothing else sees until
// it is done, its ParseState (error capture) and a counted share of the
// parser's entity table, so that one parser, the default one too, parses
// in several threads at once; what else of the parser it reads without the
// lock (options, encoding, whether to load from outside) is set when the
// parser is made, and the parse holds it (the default may be replaced).
// libxml2's own globals (error handlers, the entity loader) are its
// thread-local ones or set once at init.  A file
// object's read() runs with the lock taken back for it.  Parses that call
// into Python as they go (parser targets, iterparse, feed()) keep the lock.
//
// A serialisation or canonicalisation reads the tree of one document
// (libxml2's writer sets the document's encoding for the time of writing,
// and so does a subtree's).  The document is registered as read meanwhile
// (TreeReading): one section reads a document at a time, and every change
// to a tree waits, letting go of the lock, until no section reads its
// document (awaitTreeReaders).  The changes all go through a few
// primitives that wait: linking and unlinking (childrenChanged), setting
// text and tail, setting and removing attributes, renaming, declaring
// namespaces, rewriting an element in place, and the walks that change a
// whole subtree (cleanup, strip, moves between documents).  Freeing a
// detached subtree does not wait: a section holds a proxy of what it
// reads, so no subtree it reads is ever without holders.  Writing that
// would change more of the tree for the time of writing (declarations
// borrowed from ancestors, escaped namespace URIs, the node type of a
// document written whole as HTML) keeps the lock.
//
// Untouched by any section, so used with the lock only: the dictionary
// made documents share and the nursery (serialising a nursery tree
// reads only its nodes), shared declaration chains, the sibling index,
// proxies and pins, the structure generation, the module's caches and
// registries.
#ifndef ARBO_ETREE_MEMORY_MODEL_H
#define ARBO_ETREE_MEMORY_MODEL_H

#include "module/etree_state.h"

#include <cstdint>

// The Document that owns c_doc (borrowed), or nullptr while none does.
static inline Document *documentProxyOf(const xmlDoc *c_doc) { return static_cast<Document *>(c_doc->_private); }

// Holds a node, and the document it is in, while Python code runs in a
// frame that has the node but not its proxy; the rules are those of pins
// above.
class NodePin {
  public:
    NodePin() = default;
    explicit NodePin(xmlNode *c_node) { pin(c_node); }
    ~NodePin() {
        if (node_) release();
    }
    NodePin(const NodePin &) = delete;
    NodePin &operator=(const NodePin &) = delete;
    void pin(xmlNode *c_node);   // at most one node per NodePin
    // Lets go of the node: a detached subtree left without holders is freed.
    void release();

    // The record of the node, kept by the first pin of the list; used by
    // the node's lifetime code.
    Element *proxy = nullptr;      // the node's live proxy meanwhile
    Document *doc = nullptr;       // owned: the node's document
    Py_ssize_t count = 0;          // pins of the node

  private:
    friend struct PinSteps;        // the same steps, inlined where proxies are made
    xmlNode *node_ = nullptr;      // the pinned node, while pinned
    // The neighbours in the node's list of pins, all live: a pin unlinks
    // itself before its frame returns.
    NodePin *prev_ = nullptr;
    NodePin *next_ = nullptr;
};

// What a child-like node's _private holds: nothing, the node's proxy, or
// the record of its pins with the lowest bit set.  Records and proxies are
// aligned, so that bit is otherwise clear.
static_assert(alignof(NodePin) >= 2, "the low bit of a pin record's address is the tag");
static_assert(alignof(Element) >= 2, "the low bit of a proxy's address must be clear");
class NodeSlot {
  public:
    explicit NodeSlot(const xmlNode *c) : bits_(reinterpret_cast<uintptr_t>(c->_private)) {}
    bool empty() const { return bits_ == 0; }
    // The record of the node's pins, or nullptr while none pins it.
    NodePin *pins() const { return bits_ & kPinTag ? reinterpret_cast<NodePin *>(bits_ - kPinTag) : nullptr; }
    // The proxy the field holds itself (nullptr while pinned: the record has it).
    Element *bareProxy() const { return bits_ & kPinTag ? nullptr : reinterpret_cast<Element *>(bits_); }

    static void holdProxy(xmlNode *c, Element *e) { c->_private = e; }
    static void holdPins(xmlNode *c, NodePin *record) {
        c->_private = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(record) | kPinTag);
    }

  private:
    static constexpr uintptr_t kPinTag = 1;
    uintptr_t bits_;
};

#endif
