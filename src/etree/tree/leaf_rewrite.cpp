// Rewriting a leaf in place.  Writing a value replaces an element by a new
// one of its name.  When nothing but the element's one proxy can ever see
// the old element, the node itself becomes the new one: what a fresh
// element would be, in its place, without a new node, proxy or class lookup.
#include "tree/leaf_rewrite.h"

#include "memory/proxies.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "tree/sibling_index.h"
#include "tree/text.h"

#include <libxml/parserInternals.h>

// Nothing refers into the element but one reference to its proxy e (no pin,
// no hold, no other proxy under it).  A fresh element carries no namespace
// declaration of its own, and one without a namespace would get xmlns=""
// under a default namespace: those are left to the replacement.
static bool onlyProxyRefersTo(Element *e) {
    xmlNode *c_node = e->c_node;
    if (Py_REFCNT(e) != 1) return false;
    if (c_node->type != XML_ELEMENT_NODE || !c_node->parent || c_node->parent->type != XML_ELEMENT_NODE)
        return false;
    if (c_node->ns || c_node->nsDef) return false;
    xmlNs *inherited = xmlSearchNs(c_node->doc, c_node->parent, nullptr);
    if (inherited && inherited->href && inherited->href[0]) return false;
    return onlyProxyHolds(e);
}

static void dropAttributesBut(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    xmlAttr *a = c_node->properties;
    while (a) {
        xmlAttr *next = a->next;
        bool kept = name && a->atype != XML_ATTRIBUTE_ID && sameHref(a->name, name) && a->ns &&
                    sameHref(a->ns->href, href);
        if (!kept) xmlRemoveProp(a);
        a = next;
    }
}

// A lone parsed text node takes the new content; any other children go.
static xmlNode *reusableText(xmlNode *c_node) {
    xmlNode *text = c_node->children;
    if (!text || text->next || text->type != XML_TEXT_NODE || text->name != xmlStringText) return nullptr;
    return text;
}

static void dropChildren(xmlNode *c_node) {
    if (!c_node->children) return;
    childrenChanged(c_node);
    for (xmlNode *c = c_node->children; c; c = c->next)
        if (isChildLike(c)) subtreeGoing(c);
    xmlFreeNodeList(c_node->children);
    c_node->children = c_node->last = nullptr;
}

namespace {
// The text a rewritten leaf will hold, made before anything of the old leaf
// goes, so that running out of memory leaves the element as it was: new
// content for the lone text it keeps, or a new text node.
struct LeafText {
    xmlNode *reused = nullptr;
    xmlChar *content = nullptr;   // for reused
    xmlNode *node = nullptr;
};
}  // namespace

static int prepareLeafText(xmlNode *c_node, PyObject *bytes, LeafText *t) {
    if (!bytes) return 0;
    const xmlChar *s = BAD_CAST PyBytes_AS_STRING(bytes);
    int length = static_cast<int>(PyBytes_GET_SIZE(bytes));
    if ((t->reused = reusableText(c_node))) {
        if ((t->content = xmlStrndup(s, length))) return 0;
        PyErr_NoMemory();
        return -1;
    }
    t->node = newTextNode(c_node->doc, s, length);
    return t->node ? 0 : -1;
}

// Cannot fail.
static void setOnlyText(xmlNode *c_node, LeafText *t) {
    if (xmlNode *text = t->reused) {
        // As xmlNodeSetContent would, without its unchecked copy.
        xmlDict *dict = text->doc ? text->doc->dict : nullptr;
        if (text->content && text->content != reinterpret_cast<xmlChar *>(&text->properties) &&
            !(dict && xmlDictOwns(dict, text->content)))
            xmlFree(text->content);
        text->content = t->content;
        text->properties = nullptr;
        text->line = 0;
        text->psvi = nullptr;   // a parsed text's line beyond 65535
        return;
    }
    dropChildren(c_node);
    if (xmlNode *text = t->node) {
        text->parent = c_node;
        c_node->children = c_node->last = text;
    }
}

int rewriteElement(Element *e, PyObject *text, const xmlChar *href, const xmlChar *name) {
    if (checkElement(e) < 0) return -1;
    if (!onlyProxyRefersTo(e)) return 0;
    awaitTreeReaders(e->c_node->doc);
    Ref bytes(text != Py_None ? utf8(text) : nullptr);
    if (text != Py_None && !bytes) return -1;
    // The tail stays: it is the parent's text, which a new element put in
    // this one's place keeps too.
    xmlNode *c_node = e->c_node;
    LeafText leaf_text;
    if (prepareLeafText(c_node, bytes.get(), &leaf_text) < 0) return -1;
    dropAttributesBut(c_node, href, name);
    c_node->line = 0;
    setOnlyText(c_node, &leaf_text);
    return 1;
}
