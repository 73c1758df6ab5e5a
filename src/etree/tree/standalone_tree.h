// A node seen as the root element of a document of its own, for libxml2
// code that starts from a document (XPath's "/", RELAX NG and DTD
// validation): a detached subtree, a new element's tree in the shared
// nursery document, or one element of a tree validated alone.  The
// document is a bare xmlDoc in this frame; the node's links are set to it
// while the object lives and put back after.  No Python code may run
// meanwhile: the tree must not be seen in that state.  Relinking is a change
// that a thread writing the document without the interpreter lock must not
// meet, and the wait for such threads lets others move the node: the
// caller waits (awaitTreeReadersOf) before it finds the top, and runs no
// Python code from then until this object is gone.
#ifndef ARBO_ETREE_STANDALONE_TREE_H
#define ARBO_ETREE_STANDALONE_TREE_H

#include "module/etree_state.h"

#include <libxml/valid.h>

#include <cstring>

class StandaloneTree {
  public:
    // top becomes the only child of a document that shares the
    // dictionary and name of top's own.
    explicit StandaloneTree(xmlNode *top) : top_(top), parent_(top->parent), prev_(top->prev), next_(top->next) {
        memset(&doc_, 0, sizeof(doc_));
        doc_.type = XML_DOCUMENT_NODE;
        doc_.name = top->doc ? top->doc->name : nullptr;
        doc_.URL = top->doc ? top->doc->URL : nullptr;
        doc_.dict = top->doc ? top->doc->dict : nullptr;
        doc_.children = doc_.last = top;
        doc_.standalone = -1;
        doc_.charset = XML_CHAR_ENCODING_UTF8;
        doc_.doc = &doc_;
        top->parent = reinterpret_cast<xmlNode *>(&doc_);
        top->prev = top->next = nullptr;
    }
    ~StandaloneTree() {
        top_->parent = parent_;
        top_->prev = prev_;
        top_->next = next_;
        // What libxml2 may have added to the document meanwhile: the xml
        // namespace, IDs and references found by a validation.
        if (doc_.oldNs) xmlFreeNsList(doc_.oldNs);
        if (doc_.ids) xmlFreeIDTable(static_cast<xmlIDTable *>(doc_.ids));
        if (doc_.refs) xmlFreeRefTable(static_cast<xmlRefTable *>(doc_.refs));
    }
    StandaloneTree(const StandaloneTree &) = delete;
    StandaloneTree &operator=(const StandaloneTree &) = delete;

    xmlDoc *doc() { return &doc_; }
    bool isDocumentNode(const xmlNode *c) const { return c == reinterpret_cast<const xmlNode *>(&doc_); }

  private:
    xmlDoc doc_;
    xmlNode *top_;
    xmlNode *parent_;
    xmlNode *prev_;
    xmlNode *next_;
};

// The top of the tree c_node is in: the document node of an attached tree,
// else the top element of a detached subtree or a nursery tree.
static inline xmlNode *topOfTree(xmlNode *c_node) {
    while (c_node->parent) c_node = c_node->parent;
    return c_node;
}

#endif
