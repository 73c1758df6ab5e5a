// write(default_namespace=uri), as xml.etree offers it: the tree is written
// with uri as the default namespace of its top element, so that its
// elements in uri carry no prefix.  A copy is rewritten and written; the
// tree itself does not change.
#include "memory/proxies.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "output/output.h"
#include "tree/copy.h"
#include "tree/linking.h"

#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

static const char kUnqualified[] = "cannot use non-qualified names with default_namespace option";

static bool isDefaultDeclaration(const xmlNs *ns) { return ns && !ns->prefix; }

// Rewrites the namespaces of a copy: its elements in href use one default
// declaration on top; elements that used another default get a prefixed
// declaration on top; default declarations below go.
static int rewriteNamespaces(xmlNode *top, const xmlChar *href) {
    std::unordered_set<std::string> prefixes;   // every prefix the copy declares
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (!c->ns || !c->ns->href || !c->ns->href[0]) {
            PyErr_SetString(PyExc_ValueError, kUnqualified);
            return -1;
        }
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (ns->prefix) prefixes.insert(reinterpret_cast<const char *>(ns->prefix));
    }
    xmlNs *dflt = newNs(nullptr, href, nullptr);
    if (!dflt) {
        PyErr_NoMemory();
        return -1;
    }
    dflt->next = top->nsDef;
    top->nsDef = dflt;
    std::unordered_map<std::string, xmlNs *> moved;   // URI of another default -> its prefixed form
    int counter = 0;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlStrEqual(c->ns->href, href)) {
            c->ns = dflt;
            continue;
        }
        if (!isDefaultDeclaration(c->ns)) continue;
        std::string uri(reinterpret_cast<const char *>(c->ns->href));
        auto found = moved.find(uri);
        if (found == moved.end()) {
            char prefix[32];
            do snprintf(prefix, sizeof(prefix), "ns%d", counter++);
            while (prefixes.count(prefix));
            xmlNs *ns = newNs(top, c->ns->href, BAD_CAST prefix);
            if (!ns) {
                PyErr_NoMemory();
                return -1;
            }
            found = moved.emplace(uri, ns).first;
        }
        c->ns = found->second;
    }
    // What nothing uses any more goes, the defaults below top first of all.
    std::unordered_set<xmlNs *> used = namespacesUsedIn(top);
    dropDeclarations(top, [&used, dflt](xmlNs *ns) {
        return ns == dflt || (used.count(ns) && !isDefaultDeclaration(ns));
    });
    return 0;
}

PyObject *serializeWithDefaultNamespace(xmlNode *c_node, PyObject *default_namespace, PyObject *encoding,
                                        PyObject *method, int xml_declaration, bool pretty_print) {
    Ref href(utf8(default_namespace));
    if (!href) return nullptr;
    if (PyBytes_GET_SIZE(href.get()) == 0) {
        PyErr_SetString(PyExc_ValueError, "default_namespace must be a namespace URI");
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) return PyErr_NoMemory();
    xmlNode *copy = copyNodeTree(c_doc, c_node);
    PyObject *result = nullptr;
    if (copy) {
        linkLastChild(reinterpret_cast<xmlNode *>(c_doc), copy);
        int rewritten;
        try {   // the copy is freed below even when the rewriting runs out of memory
            rewritten = rewriteNamespaces(copy, BAD_CAST PyBytes_AS_STRING(href.get()));
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
            rewritten = -1;
        }
        if (rewritten == 0)
            result = serializeNode(copy, false, encoding, method, xml_declaration, pretty_print, false);
    }
    xmlFreeDoc(c_doc);
    return result;
}
