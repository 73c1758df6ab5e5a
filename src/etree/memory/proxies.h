// Documents and proxies: making them, and the lifetime of nodes (pins,
// holds, detached subtrees, freeing).  The rules they keep: memory_model.h.
#ifndef ARBO_ETREE_PROXIES_H
#define ARBO_ETREE_PROXIES_H

#include "memory/memory_model.h"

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
// The document of an element or tree (new reference); TypeError otherwise.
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
// Nothing holds e's node or a node below it but e itself: no pin, no hold,
// no other proxy.
[[nodiscard]] bool onlyProxyHolds(Element *e);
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

#endif
