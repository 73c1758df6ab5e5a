// strip_elements and strip_tags: removing every node of some tags from a
// subtree, with its content (strip_elements) or leaving its content in its
// place (strip_tags).  The element passed in is never removed itself.
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "search/tag_matching.h"
#include "tree/linking.h"
#include "tree/move.h"

#include <vector>

// Whether c matches one of the filters.
static bool matchesAny(const std::vector<TagFilter> &filters, xmlNode *c) {
    for (const TagFilter &f : filters)
        if (f.matches(c)) return true;
    return false;
}

// The root of the tree or element (new reference) and the tag filters from
// the remaining positional arguments; None among them is no filter.
static Element *rootAndFilters(const char *function, PyObject *args, std::vector<TagFilter> *filters) {
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes at least 1 argument (0 given)", function);
        return nullptr;
    }
    Ref owner(reinterpret_cast<PyObject *>(rootNodeOrRaise(PyTuple_GET_ITEM(args, 0))));
    if (!owner) return nullptr;
    for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(args); i++) {
        PyObject *tag = PyTuple_GET_ITEM(args, i);
        if (tag == Py_None) continue;
        TagFilter f;
        if (f.init(tag) < 0) return nullptr;
        filters->push_back(std::move(f));
    }
    return reinterpret_cast<Element *>(owner.release());
}

// The tail text of c moves in front of it, so that it stays when c goes.
static void keepTail(xmlNode *c) {
    while (c->next && isText(c->next)) {
        xmlNode *t = c->next;
        xmlUnlinkNode(t);
        linkBefore(c, t);
    }
}

static PyObject *module_strip_elements(PyObject *, PyObject *args, PyObject *kw) {
    int with_tail = 1;
    if (kw) {
        PyObject *flag = PyDict_GetItemString(kw, "with_tail");
        if (PyDict_Size(kw) > (flag ? 1 : 0)) {
            PyErr_SetString(PyExc_TypeError, "strip_elements() got an unexpected keyword argument");
            return nullptr;
        }
        if (flag && (with_tail = PyObject_IsTrue(flag)) < 0) return nullptr;
    }
    std::vector<TagFilter> filters;
    Ref root(reinterpret_cast<PyObject *>(rootAndFilters("strip_elements", args, &filters)));
    if (!root) return nullptr;
    if (filters.empty()) Py_RETURN_NONE;
    Element *e = reinterpret_cast<Element *>(root.get());
    xmlNode *top = e->c_node;
    awaitTreeReaders(top->doc);   // before the walk: the nodes found must stay
    std::vector<xmlNode *> found;
    for (xmlNode *c = firstInSubtree(top); c;) {
        bool match = matchesAny(filters, c);
        if (match) found.push_back(c);
        // A match goes with its content: the walk passes over it.
        c = nextInSubtree(top, c, !match);
    }
    // No Python code runs from here on: the nodes found stay where they are.
    for (xmlNode *c : found) {
        if (!with_tail) keepTail(c);
        if (unlinkAndRelease(e->doc, c) < 0) return nullptr;
    }
    Py_RETURN_NONE;
}

// Puts the content of c (text and children) in its place and removes c.
static int dissolve(Document *doc, xmlNode *c) {
    if (c->type == XML_ELEMENT_NODE) {
        while (xmlNode *child = c->children) {
            xmlUnlinkNode(child);
            linkBefore(c, child);
            // Namespaces declared on c are redeclared where the child needs
            // them; without declarations on c nothing below can use one.
            if (c->nsDef && child->type == XML_ELEMENT_NODE && moveNodeToDocument(doc, doc->c_doc, child) < 0)
                return -1;
        }
    }
    keepTail(c);
    return unlinkAndRelease(doc, c);
}

static PyObject *module_strip_tags(PyObject *, PyObject *args) {
    std::vector<TagFilter> filters;
    Ref root(reinterpret_cast<PyObject *>(rootAndFilters("strip_tags", args, &filters)));
    if (!root) return nullptr;
    if (filters.empty()) Py_RETURN_NONE;
    Element *e = reinterpret_cast<Element *>(root.get());
    xmlNode *top = e->c_node;
    awaitTreeReaders(top->doc);   // before the walk: the nodes found must stay
    std::vector<xmlNode *> found;
    for (xmlNode *c = firstInSubtree(top); c; c = nextInSubtree(top, c))
        if (matchesAny(filters, c)) found.push_back(c);
    // Last first: a node's content leaves it before an enclosing match is
    // dissolved, and every node not yet handled stays where it was found.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (dissolve(e->doc, *it) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyMethodDef strip_functions[] = {
    {"strip_elements", ARBO_METHOD(module_strip_elements), METH_VARARGS | METH_KEYWORDS,
     "strip_elements(tree_or_element, *tag_names, with_tail=True)\n\nRemoves the elements with these tags "
     "from the subtree, with everything inside them (and their tails unless with_tail is false)."},
    {"strip_tags", ARBO_METHOD(module_strip_tags), METH_VARARGS,
     "strip_tags(tree_or_element, *tag_names)\n\nRemoves the elements with these tags from the subtree, "
     "leaving their text and children in their place."},
    {nullptr, nullptr, 0, nullptr}};

int addStripFunctions(PyObject *module) { return addFunctions(module, strip_functions); }
