// Deep copies of subtrees into a document, without recursion on depth
// (libxml2's own copy recurses and overflows the stack on deep trees).
#include "tree/copy.h"

#include "memory/proxies.h"
#include "names/namespaces.h"
#include "tree/libxml_checked.h"
#include "tree/linking.h"

#include <libxml/entities.h>

#include <unordered_map>

namespace {

// Maps the source's namespace declarations to the copy's.
class CopyNs {
  public:
    explicit CopyNs(xmlNode *&top) : top_(top) {}

    bool copyDeclarations(xmlNode *src, xmlNode *dst) {
        for (xmlNs *ns = src->nsDef; ns; ns = ns->next) {
            xmlNs *copy = newNs(dst, ns->href, ns->prefix);
            if (!copy) return false;
            inside_[ns] = copy;
        }
        if (dst != top_) scope_.enter(dst);
        return true;
    }

    void leave(xmlNode *dst) {
        if (dst != top_) scope_.leave(dst);
    }

    // The copy's namespace for a use of ns on the copied node c; nullptr
    // only on memory failure (with ns non-null).
    xmlNs *map(xmlNode *c, xmlNs *ns, bool is_attribute) {
        if (!ns) return nullptr;
        auto found = inside_.find(ns);
        if (found != inside_.end() && !(is_attribute && !found->second->prefix)) return found->second;
        xmlNs *result = mapOutside(ns, is_attribute);
        // A declaration on the top that a copied element below redeclares
        // does not reach c: c gets its own.
        if (result && scope_.shadows(result->prefix)) {
            result = declareWithFreshPrefix(nullptr, c, ns->href);
            if (result) scope_.ignore(result);
        }
        return result;
    }

  private:
    // Declared outside the copied subtree: declared (once) on the copy's top.
    xmlNs *mapOutside(xmlNs *ns, bool is_attribute) {
        auto found = outside_.find(ns);
        if (found != outside_.end() && !(is_attribute && !found->second->prefix)) return found->second;
        for (xmlNs *d = top_->nsDef; d; d = d->next)
            if (xmlStrEqual(d->href, ns->href) && xmlStrEqual(d->prefix, ns->prefix) &&
                (d->prefix || !is_attribute))
                return outside_[ns] = d;
        xmlNs *result = (!is_attribute && !ns->prefix)
                             ? findOrBuildDefaultNs(nullptr, top_, ns->href)
                             : findOrBuildNodeNs(nullptr, top_, ns->href, ns->prefix, is_attribute);
        if (result) outside_[ns] = result;
        return result;
    }

    xmlNode *&top_;
    std::unordered_map<xmlNs *, xmlNs *> inside_;
    std::unordered_map<xmlNs *, xmlNs *> outside_;
    PrefixScope scope_;
};

}  // namespace

// The value of a, or nullptr on memory failure.
static xmlChar *attributeText(xmlAttr *a) {
    const xmlChar *empty = reinterpret_cast<const xmlChar *>("");
    if (a->children && !a->children->next && a->children->type == XML_TEXT_NODE)
        return xmlStrdup(a->children->content ? a->children->content : empty);
    xmlChar *value = xmlNodeListGetString(a->doc, a->children, 1);   // nullptr: empty
    return value ? value : xmlStrdup(empty);
}

static xmlNode *copyOne(xmlDoc *doc, xmlNode *s) {
    xmlNode *c = nullptr;
    switch (s->type) {
    case XML_ELEMENT_NODE: c = xmlNewDocNode(doc, nullptr, s->name, nullptr); break;
    case XML_TEXT_NODE: c = xmlNewDocTextLen(doc, s->content, xmlStrlen(s->content)); break;
    case XML_CDATA_SECTION_NODE: c = xmlNewCDataBlock(doc, s->content, xmlStrlen(s->content)); break;
    case XML_COMMENT_NODE: c = xmlNewDocComment(doc, s->content); break;
    case XML_PI_NODE: c = xmlNewDocPI(doc, s->name, s->content); break;
    case XML_ENTITY_REF_NODE: c = xmlNewReference(doc, s->name); break;
    default: c = xmlNewDocText(doc, reinterpret_cast<const xmlChar *>("")); break;
    }
    // libxml2 does not check its copies of a name or a text: out of memory
    // a node may come without one.
    bool named = s->type == XML_ELEMENT_NODE || s->type == XML_PI_NODE || s->type == XML_ENTITY_REF_NODE;
    bool texted = s->type != XML_ELEMENT_NODE && s->type != XML_ENTITY_REF_NODE && s->content;
    if (c && ((named && !c->name) || (texted && !c->content))) {
        xmlFreeNode(c);
        return nullptr;
    }
    if (c) c->line = s->line;
    return c;
}

static bool copyElementParts(CopyNs &ns, xmlNode *s, xmlNode *c) {
    if (!ns.copyDeclarations(s, c)) return false;
    if (s->ns && !(c->ns = ns.map(c, s->ns, false))) return false;
    for (xmlAttr *a = s->properties; a; a = a->next) {
        xmlNs *ans = nullptr;
        if (a->ns && !(ans = ns.map(c, a->ns, true))) return false;
        xmlChar *value = attributeText(a);
        if (!value) return false;
        xmlAttr *copy = arbo_checked::newNsProp(c, ans, a->name, value);
        xmlFree(value);
        if (!copy) return false;
    }
    return true;
}

xmlNode *copyNodeTree(xmlDoc *doc, xmlNode *src_top) {
    xmlNode *top = nullptr;
    CopyNs ns(top);
    // The copy of the source node last made, then of the one whose subtree
    // was finished last: the next copy's parent.
    xmlNode *current = nullptr;
    // Finishing a source node finishes its copy.
    auto closed = [&ns, &current](xmlNode *) {
        ns.leave(current);
        current = current->parent;
    };
    try {
        for (xmlNode *s = src_top; s; s = nextInSubtree(src_top, s, true, closed)) {
            xmlNode *c = copyOne(doc, s);
            if (!c) goto error;
            if (!top)
                top = c;
            else
                linkLastChild(current, c);
            current = c;
            if (s->type == XML_ELEMENT_NODE && !copyElementParts(ns, s, c)) goto error;
        }
        return top;
    } catch (const std::bad_alloc &) {   // the maps of declarations: the copy so far must go
    }
error:
    if (top) xmlFreeNode(top);
    PyErr_NoMemory();
    return nullptr;
}

PyObject *deepcopyNodeToDocument(Document *doc, xmlNode *c_node) {
    xmlNode *copy = copyNodeTree(doc->c_doc, c_node);
    if (!copy) return nullptr;
    if (markDetached(doc, copy) < 0) {
        freeSubtree(copy);
        return nullptr;
    }
    return elementFactory(doc, copy);   // on failure the copy is released
}
