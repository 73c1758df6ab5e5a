// Namespace declarations: finding one in scope, declaring one with a free
// prefix, declaring a user's prefix map, and reading the map in scope.
#include "names/namespaces.h"

#include "memory/proxies.h"
#include "names/names.h"

#include <cstdio>
#include <cstring>

static bool declaresPrefix(xmlNode *c, const xmlChar *prefix) {
    for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
        if (xmlStrEqual(ns->prefix, prefix)) return true;
    return false;
}

bool sameHref(const xmlChar *a, const xmlChar *b) {
    if (a == b) return true;
    return a && b && strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0;
}

static xmlChar *copyOf(const xmlChar *s) {
    size_t size = strlen(reinterpret_cast<const char *>(s)) + 1;
    xmlChar *copy = static_cast<xmlChar *>(xmlMalloc(size));
    if (copy) memcpy(copy, s, size);
    return copy;
}

xmlNs *newDeclaration(const xmlChar *href, const xmlChar *prefix) {
    xmlNs *ns = static_cast<xmlNs *>(xmlMalloc(sizeof(xmlNs)));
    if (!ns) return nullptr;
    memset(ns, 0, sizeof(xmlNs));
    ns->type = XML_LOCAL_NAMESPACE;
    ns->href = copyOf(href);
    ns->prefix = prefix ? copyOf(prefix) : nullptr;
    if (!ns->href || (prefix && !ns->prefix)) {
        xmlFreeNs(ns);
        return nullptr;
    }
    return ns;
}

xmlNs *newNs(xmlNode *c_node, const xmlChar *href, const xmlChar *prefix) {
    xmlNs *ns = xmlNewNs(c_node, href, prefix);
    if (!ns || ((!href || ns->href) && (!prefix || ns->prefix))) return ns;
    if (c_node) {
        xmlNs **link = &c_node->nsDef;
        while (*link != ns) link = &(*link)->next;
        *link = ns->next;
    }
    ns->next = nullptr;
    xmlFreeNs(ns);
    return nullptr;
}

xmlNs *appendDeclaration(xmlNode *c_node, const xmlChar *href, const xmlChar *prefix) {
    awaitTreeReaders(c_node->doc);
    xmlNs *ns = newDeclaration(href, prefix);
    if (!ns) return nullptr;
    xmlNs **link = &c_node->nsDef;
    while (*link) link = &(*link)->next;
    *link = ns;
    return ns;
}

// The xml namespace of c_node's document, or nullptr on memory failure.
// libxml2 makes the document's record of it on first use without checking
// its copies of the URI and the prefix: a record that lacks one gets it.
static xmlNs *xmlNamespace(xmlNode *c_node) {
    xmlNs *ns = xmlSearchNsByHref(c_node->doc, c_node, XML_XML_NAMESPACE);
    if (!ns) return nullptr;
    if (!ns->href) ns->href = xmlStrdup(XML_XML_NAMESPACE);
    if (!ns->prefix) ns->prefix = xmlStrdup(BAD_CAST "xml");
    return ns->href && ns->prefix ? ns : nullptr;
}

// The declaration of href nearest to c_node that is not shadowed; for an
// attribute only a prefixed one will do.
static xmlNs *findInScope(xmlNode *c_node, const xmlChar *href, bool is_attribute) {
    if (sameHref(href, XML_XML_NAMESPACE)) return xmlNamespace(c_node);
    // A declaration on the node itself, or the namespace its parent uses:
    // the usual answers, without a walk up a deep tree.  (The node's own ns
    // is not asked: while a node moves it still points into its old place.)
    for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next)
        if (sameHref(ns->href, href) && (ns->prefix || !is_attribute)) return ns;
    xmlNode *parent = c_node->parent;
    xmlNs *pns = parent && parent->type == XML_ELEMENT_NODE ? parent->ns : nullptr;
    if (pns && sameHref(pns->href, href) && (pns->prefix || !is_attribute) &&
        !declaresPrefix(c_node, pns->prefix))
        return pns;
    for (xmlNode *c = c_node; c && c->type == XML_ELEMENT_NODE; c = c->parent) {
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next) {
            if (!sameHref(ns->href, href)) continue;
            if (is_attribute && !ns->prefix) continue;
            if (xmlSearchNs(c_node->doc, c_node, ns->prefix) == ns) return ns;
        }
    }
    return nullptr;
}

static bool prefixInScope(xmlNode *c_node, const xmlChar *prefix) {
    for (xmlNode *c = c_node; c && c->type == XML_ELEMENT_NODE; c = c->parent)
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (xmlStrEqual(ns->prefix, prefix)) return true;
    return false;
}

static bool declaredBelow(xmlNode *c_node, const xmlChar *prefix) {
    for (xmlNode *c = firstInSubtree(c_node); c; c = nextInSubtree(c_node, c))
        if (c->type == XML_ELEMENT_NODE && declaresPrefix(c, prefix)) return true;
    return false;
}

// Writes into generated the first nsN prefix, counting on from the
// document's counter, that no declaration in scope of c_node uses (nor,
// with below, one of its descendants).
static void makeFreshPrefix(Document *doc, xmlNode *c_node, char (&generated)[32], bool below = false) {
    int *counter = doc ? prefixCounterOf(doc, c_node) : nullptr;
    for (int i = counter ? *counter : 0;; i++) {
        snprintf(generated, sizeof(generated), "ns%d", i);
        if (!prefixInScope(c_node, BAD_CAST generated) && !(below && declaredBelow(c_node, BAD_CAST generated))) {
            if (counter) *counter = i + 1;
            return;
        }
    }
}

xmlNs *declareWithFreshPrefix(Document *doc, xmlNode *c_node, const xmlChar *href) {
    awaitTreeReaders(c_node->doc);
    if (ownDeclarations(c_node) < 0) return nullptr;
    char generated[32];
    makeFreshPrefix(doc, c_node, generated);
    xmlNs *ns = newNs(c_node, href, BAD_CAST generated);
    if (!ns) PyErr_NoMemory();
    return ns;
}

// The declaration of a default namespace (not xmlns="") on c itself, or
// nullptr.
static xmlNs *ownNamedDefault(xmlNode *c) {
    for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
        if (!ns->prefix && ns->href && ns->href[0]) return ns;
    return nullptr;
}

int prefixOwnDefault(Document *doc, xmlNode *c_node) {
    if (!ownNamedDefault(c_node)) return 0;
    // A shared declaration is never renamed: the element takes copies first.
    if (ownDeclarations(c_node) < 0) return -1;
    xmlNs *own = ownNamedDefault(c_node);
    // A prefix an element below declares again would not reach the uses there.
    char generated[32];
    makeFreshPrefix(doc, c_node, generated, true);
    if (!(own->prefix = xmlStrdup(BAD_CAST generated))) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

xmlNs *findOrBuildNodeNs(Document *doc, xmlNode *c_node, const xmlChar *href,
                         const xmlChar *prefix, bool is_attribute) {
    // Callers write what they asked for right after it (arbo.reify's
    // attribute writes among them), so the wait comes even when one is found.
    awaitTreeReaders(c_node->doc);
    xmlNs *ns = findInScope(c_node, href, is_attribute);
    if (ns) return ns;
    if (sameHref(href, XML_XML_NAMESPACE)) {
        // Always in scope: only the document's record of it could not be made.
        PyErr_NoMemory();
        return nullptr;
    }
    if (ownDeclarations(c_node) < 0) return nullptr;
    const xmlChar *use = prefix ? prefix : registeredPrefix(href);
    char generated[32];
    if (!use || prefixInScope(c_node, use) || xmlStrEqual(use, BAD_CAST "xml")) {
        makeFreshPrefix(doc, c_node, generated);
        use = BAD_CAST generated;
    }
    ns = newNs(c_node, href, use);
    if (!ns) PyErr_NoMemory();
    return ns;
}

xmlNs *findOrBuildDefaultNs(Document *doc, xmlNode *c_node, const xmlChar *href) {
    awaitTreeReaders(c_node->doc);
    xmlNs *ns = findInScope(c_node, href, false);
    if (ns) return ns;
    if (!prefixInScope(c_node, nullptr)) {
        if (ownDeclarations(c_node) < 0) return nullptr;
        ns = newNs(c_node, href, nullptr);
        if (!ns) PyErr_NoMemory();
        return ns;
    }
    return findOrBuildNodeNs(doc, c_node, href, nullptr, false);
}

PyObject *buildNsmap(xmlNode *c_node) {
    Ref result(PyDict_New());
    if (!result) return nullptr;
    for (xmlNode *c = c_node; c && c->type == XML_ELEMENT_NODE; c = c->parent) {
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next) {
            Ref prefix(ns->prefix ? pyunicode(ns->prefix) : newRef(Py_None));
            if (!prefix) return nullptr;
            int present = PyDict_Contains(result.get(), prefix.get());
            if (present < 0) return nullptr;
            if (present) continue;
            if (!ns->prefix && (!ns->href || !ns->href[0])) {
                // xmlns="" undeclares the default namespace for the subtree.
                if (PyDict_SetItem(result.get(), prefix.get(), Py_None) < 0) return nullptr;
                continue;
            }
            Ref href(pyunicode(ns->href));
            if (!href || PyDict_SetItem(result.get(), prefix.get(), href.get()) < 0) return nullptr;
        }
    }
    // Drop the undeclared default again: it is not a namespace.
    PyObject *deflt = PyDict_GetItem(result.get(), Py_None);
    if (deflt == Py_None && PyDict_DelItem(result.get(), Py_None) < 0) return nullptr;
    return result.release();
}

std::unordered_set<xmlNs *> namespacesUsedIn(xmlNode *top) {
    std::unordered_set<xmlNs *> used;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (c->ns) used.insert(c->ns);
        for (xmlAttr *a = c->properties; a; a = a->next)
            if (a->ns) used.insert(a->ns);
    }
    return used;
}
