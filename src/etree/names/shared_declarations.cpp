// Declarations shared by new elements.  A program that builds a tree from
// many small new elements, each made with the same namespace map, would
// otherwise give every one its own copies of the same declarations, only to
// free them again when the element moves under a parent that declares them
// too.  Such an element starts instead with a chain of declarations that
// lives as long as the process and is never changed or freed; who may hold
// it, and when it gives way to copies: memory_model.h.
#include "names/namespaces.h"

// ns->_private of every shared declaration.
static char shared_mark;

// A handful of chains at most, one per namespace map seen: the maps that
// programs build with are few.  Past that, elements declare their own.
static constexpr size_t kMaxChains = 8;
static xmlNs *chains[kMaxChains];
static size_t chain_count;

static bool isShared(const xmlNs *ns) { return ns && ns->_private == &shared_mark; }

bool hasSharedDeclarations(const xmlNode *c_node) {
    return c_node->type == XML_ELEMENT_NODE && isShared(c_node->nsDef);
}

// Whether the declarations, the first of each prefix in order, are those
// of chain.
static bool chainMatches(const xmlNs *chain, const ArboNamespaceDeclaration *declarations, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const ArboNamespaceDeclaration &d = declarations[i];
        bool repeated = false;
        for (size_t j = 0; j < i && !repeated; j++) repeated = sameHref(declarations[j].prefix, d.prefix);
        if (repeated) continue;
        if (!chain || !sameHref(chain->prefix, d.prefix) || !sameHref(chain->href, d.href)) return false;
        chain = chain->next;
    }
    return !chain;
}

// The xml prefix keeps libxml2's own rules; such maps are not shared.
static bool shareable(const ArboNamespaceDeclaration *declarations, size_t count) {
    if (count == 0) return false;
    for (size_t i = 0; i < count; i++)
        if (declarations[i].prefix && xmlStrEqual(declarations[i].prefix, BAD_CAST "xml")) return false;
    return true;
}

static xmlNs *newChain(const ArboNamespaceDeclaration *declarations, size_t count) {
    xmlNs *head = nullptr, **tail = &head;
    for (size_t i = 0; i < count; i++) {
        const ArboNamespaceDeclaration &d = declarations[i];
        bool repeated = false;
        for (xmlNs *ns = head; ns && !repeated; ns = ns->next) repeated = sameHref(ns->prefix, d.prefix);
        if (repeated) continue;
        xmlNs *ns = newDeclaration(d.href, d.prefix);
        if (!ns) {
            xmlFreeNsList(head);
            return nullptr;
        }
        ns->_private = &shared_mark;
        *tail = ns;
        tail = &ns->next;
    }
    return head;
}

xmlNs *sharedDeclarations(const ArboNamespaceDeclaration *declarations, size_t count) {
    if (!shareable(declarations, count)) return nullptr;
    for (size_t i = 0; i < chain_count; i++)
        if (chainMatches(chains[i], declarations, count)) return chains[i];
    if (chain_count == kMaxChains) return nullptr;
    xmlNs *chain = newChain(declarations, count);
    if (chain) chains[chain_count++] = chain;
    return chain;
}

// The copy standing in for ns, one of shared's declarations.
static xmlNs *copyFor(xmlNs *ns, xmlNs *shared, xmlNs *copies) {
    if (!isShared(ns)) return ns;
    for (; shared && copies; shared = shared->next, copies = copies->next)
        if (shared == ns) return copies;
    return ns;   // another chain's, which outlives the element anyway
}

int ownDeclarations(xmlNode *c_node) {
    if (!hasSharedDeclarations(c_node)) return 0;
    awaitTreeReaders(c_node->doc);
    xmlNs *shared = c_node->nsDef;
    xmlNs *copies = nullptr, **tail = &copies;
    for (xmlNs *ns = shared; ns; ns = ns->next) {
        if (!(*tail = newDeclaration(ns->href, ns->prefix))) {
            xmlFreeNsList(copies);
            PyErr_NoMemory();
            return -1;
        }
        tail = &(*tail)->next;
    }
    c_node->nsDef = copies;
    for (xmlNode *c = c_node; c; c = nextInSubtree(c_node, c)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        c->ns = copyFor(c->ns, shared, copies);
        for (xmlAttr *a = c->properties; a; a = a->next) a->ns = copyFor(a->ns, shared, copies);
    }
    return 0;
}

void releaseSharedDeclarations(xmlNode *c_node) {
    if (c_node && hasSharedDeclarations(c_node)) c_node->nsDef = nullptr;
}
