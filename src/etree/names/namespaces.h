// Namespaces: finding and declaring them, prefixes in scope, linking nodes
// without merging text.
#ifndef ARBO_ETREE_NAMESPACES_H
#define ARBO_ETREE_NAMESPACES_H

#include "module/etree_state.h"

// A namespace for href in scope at c_node, declared on c_node if missing
// (prefix as wanted, another generated one if taken).  Attributes never use a
// default namespace.
[[nodiscard]] xmlNs *findOrBuildNodeNs(Document *doc, xmlNode *c_node, const xmlChar *href,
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

// xmlStrEqual for namespace URIs (and names), which are long: the C
// library compares them a word at a time.
[[nodiscard]] bool sameHref(const xmlChar *a, const xmlChar *b);
// xmlNewNs, checked: out of memory, libxml2's own can return a declaration
// without its URI or prefix, which is taken off c_node again.  nullptr on
// memory failure, or where c_node declares the prefix already.
[[nodiscard]] xmlNs *newNs(xmlNode *c_node, const xmlChar *href, const xmlChar *prefix);
// A declaration on no node yet, made without xmlNewNs's byte-at-a-time
// copies; nullptr on memory failure.
[[nodiscard]] xmlNs *newDeclaration(const xmlChar *href, const xmlChar *prefix);
// xmlNewNs without its byte-at-a-time copies, for a prefix (nullptr: the
// default namespace) that c_node does not declare yet; nullptr on memory
// failure.
[[nodiscard]] xmlNs *appendDeclaration(xmlNode *c_node, const xmlChar *href, const xmlChar *prefix);

// Declarations shared by new elements made with the same namespace map
// (shared_declarations.cpp), by the rules of memory_model.h.  Not a
// RecentCache: a chain is in use by elements as long as the process lives,
// so none is ever replaced or freed; past the few it keeps, elements
// declare their own.
//
// The shared chain for declarations, or nullptr where they cannot be shared
// (then the element declares them itself); never fails.
xmlNs *sharedDeclarations(const ArboNamespaceDeclaration *declarations, size_t count);
[[nodiscard]] bool hasSharedDeclarations(const xmlNode *c_node);
// Gives c_node its own copies of a shared chain and points every use in its
// subtree at them; 0 (also where nothing is shared), or -1 with
// MemoryError set.
[[nodiscard]] int ownDeclarations(xmlNode *c_node);
// Before c_node is freed: the chain is not its to free.
void releaseSharedDeclarations(xmlNode *c_node);

// The prefix registered for href, or nullptr (borrowed from the registry).
const xmlChar *registeredPrefix(const xmlChar *href);

// A new declaration of href on c with a generated prefix that nothing in
// scope at c uses; nullptr on memory failure.
[[nodiscard]] xmlNs *declareWithFreshPrefix(Document *doc, xmlNode *c, const xmlChar *href);

// Same for an element that used a default namespace: keeps it default when
// no other default is in scope.
[[nodiscard]] xmlNs *findOrBuildDefaultNs(Document *doc, xmlNode *c_node, const xmlChar *href);
// An element without namespace cannot stand in a default namespace it
// declares (it would read back in it): that declaration takes a generated
// prefix that nothing in scope or below uses, and whatever in the subtree
// used it stays in its namespace.  0, or -1 with MemoryError set.
[[nodiscard]] int prefixOwnDefault(Document *doc, xmlNode *c_node);
[[nodiscard]] PyObject *buildNsmap(xmlNode *c_node);

// Every declaration that an element or an attribute of the subtree uses.
std::unordered_set<xmlNs *> namespacesUsedIn(xmlNode *top);

// Frees the declarations on the subtree's elements for which keep(ns) is
// false.  Only for declarations nothing points at any more.
template <typename Keep>
void dropDeclarations(xmlNode *top, Keep keep) {
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        xmlNs **link = &c->nsDef;
        while (*link) {
            xmlNs *ns = *link;
            if (keep(ns)) {
                link = &ns->next;
                continue;
            }
            *link = ns->next;
            ns->next = nullptr;
            xmlFreeNs(ns);
        }
    }
}

#endif
