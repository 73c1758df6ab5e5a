// Documents and proxies: making them, node lifetime (pins, detached
// subtrees, freeing), moving nodes between documents, and copies.  The
// rules they keep: memory_model.h.
#ifndef ARBO_ETREE_PROXIES_H
#define ARBO_ETREE_PROXIES_H

#include "memory_model.h"

// Wraps c_doc (taking ownership: it is freed on failure); gives it a dict.
[[nodiscard]] Document *newDocument(xmlDoc *c_doc, PyObject *parser);
// A new empty document with the dictionary that the documents made here
// (not parsed) share; nullptr on memory failure.
[[nodiscard]] xmlDoc *newBlankDoc();
// The same with the given dictionary.
[[nodiscard]] xmlDoc *newBlankDocWith(xmlDict *dict);
// The document new elements of parser (None or nullptr: none) start in
// (borrowed), or nullptr with an exception set.
[[nodiscard]] Document *nurseryFor(PyObject *parser);
// Gives the tree that c_node (of doc) belongs to a document of its own if it
// is still in a nursery; 0, or -1 with an exception set.  The new document
// keeps the nursery's dictionary, so that no name changes.
[[nodiscard]] int settleTreeOf(Document *doc, xmlNode *c_node);
// The same for e's tree.
[[nodiscard]] int settleInOwnDocument(Element *e);
// The document of an element or tree, borrowed; TypeError otherwise.
[[nodiscard]] Document *documentOrRaise(PyObject *o);
// The parser that decides a document's classes; borrowed, may be nullptr.
[[nodiscard]] PyObject *documentParser(Document *doc);

// The live proxy of c_node, or a new one from the document's class lookup.
[[nodiscard]] PyObject *elementFactory(Document *doc, xmlNode *c_node);
// The live proxy of a node, or nullptr (also while the node is only pinned).
[[nodiscard]] Element *proxyOf(xmlNode *c_node);
// A node moved into target: its proxy and its pin hold target from now on.
void rehomeHolders(xmlNode *c_node, Document *target);

// NodePin, which holds a node while Python code runs: memory_model.h.

// Holds of a running incremental parse on the nodes it will still write
// into or hand out: a held node stays alive as if it had a proxy, whatever
// proxies come and go meanwhile.  Holds are counted per node.
void holdNode(xmlNode *c_node);
void letGoNode(xmlNode *c_node);
// Drops the holds on a node that went with its whole document.
void forgetHold(xmlNode *c_node);
[[nodiscard]] bool subtreeIsHeld(xmlNode *top);
// Nodes a parse added under an element that was taken out of its tree
// meanwhile join that detached subtree's count of proxies.
void adoptParsedNodes(xmlNode *open);
// The default class for a node when no lookup decides (borrowed).
[[nodiscard]] PyObject *defaultElementClass(xmlNode *c_node);
// The class that the document's parser's lookup picks (new reference).
[[nodiscard]] PyObject *lookupProxyClass(Document *doc, xmlNode *c_node);

// Takes c_node (with its tail) out of its tree.  Its subtree is freed now if
// no proxy refers into it, else it stays owned by those proxies and is freed
// with the last.
[[nodiscard]] int unlinkAndRelease(Document *doc, xmlNode *c_node);
// Makes the element what a new element of its name would be in its place:
// no attribute but {href}name (name nullptr: none), text (None: none) its
// only child; its tail, the parent's text, stays.  1 if done; 0, untouched, unless one reference to e
// is all that refers into it (and it has no namespace of its own to give).
[[nodiscard]] int rewriteElement(Element *e, PyObject *text, const xmlChar *href, const xmlChar *name);
// Unlinks c_node; its tail text goes with it, as parentless siblings after it.
void unlinkWithTail(xmlNode *c_node);
// Starts tracking a parentless subtree of doc as detached (its proxies then
// decide when it is freed).
[[nodiscard]] int markDetached(Document *doc, xmlNode *top);
// A node just unlinked from a detached subtree stops counting there.
// Returns that subtree when it stays (nullptr if the node was its top): the
// caller hands it to releaseDetachedTree once the moved node no longer needs
// the old place (its namespaces are reconciled), which frees it if no proxy
// is left in it.
struct DetachedTree;
[[nodiscard]] DetachedTree *leaveDetachedTree(Document *doc, xmlNode *c_node);
void releaseDetachedTree(Document *doc, DetachedTree *tree);
// A node just linked under a parent that is in a detached subtree joins it.
void joinDetachedTreeOfParent(xmlNode *c_node);
// The counter that generated "ns%d" prefixes for c_node count on from: its
// document's, or in a nursery its detached tree's (nullptr while the node
// is still being made).
[[nodiscard]] int *prefixCounterOf(Document *doc, xmlNode *c_node);
// Frees a subtree (and a detached top's tail) without recursion on depth.
// No node in it may carry a proxy.
void freeSubtree(xmlNode *c_node);

// Re-homes a subtree that was just linked into (or is now owned by) target:
// names re-interned in its dictionary, namespaces reconciled, proxies moved.
[[nodiscard]] int moveNodeToDocument(Document *target, xmlDoc *source_doc, xmlNode *c_node);

// Deep copy of c_node (no tail) into c_doc, unlinked; nullptr on memory failure.
[[nodiscard]] xmlNode *copyNodeTree(xmlDoc *c_doc, xmlNode *c_node);
// A deep copy of the element (with its tail) as the root of a new document of
// the same parser.
[[nodiscard]] PyObject *copyToNewDocument(Element *e);
// An unlinked deep copy of c_node in doc, as a proxy.
[[nodiscard]] PyObject *deepcopyNodeToDocument(Document *doc, xmlNode *c_node);

#endif
