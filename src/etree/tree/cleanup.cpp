// Whole-subtree clean-ups: strip_attributes and cleanup_namespaces.
#include "elements/trees.h"
#include "module/etree_state.h"
#include "names/namespaces.h"
#include "search/tag_matching.h"

#include <unordered_set>
#include <vector>

// Works on the subtree of an element or tree for two Python functions: one removes attributes that
// match given names, the other removes namespace declarations left unused. Both resolve their
// argument to a root node first and call awaitTreeReaders before they change the document. The
// attribute side collects its matchers up front and then walks the subtree; the namespace side
// gathers the declarations in use, then drops the rest.
static bool attributeMatches(const ArboElementTagMatcher &m, xmlAttr *a) {
    if (m.name && !xmlStrEqual(a->name, m.name)) return false;
    if (m.any_namespace) return true;
    // Without an href only attributes in no namespace match: name "id" takes id="1" but leaves
    // p:id="1".
    if (!m.href) return !a->ns;
    return a->ns && xmlStrEqual(a->ns->href, m.href);
}

static PyObject *module_strip_attributes(PyObject *, PyObject *args) {
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_SetString(PyExc_TypeError, "strip_attributes() takes at least 1 argument (0 given)");
        return nullptr;
    }
    Ref root(reinterpret_cast<PyObject *>(rootNodeOrRaise(PyTuple_GET_ITEM(args, 0))));
    if (!root) return nullptr;
    std::vector<TagFilter> matchers;
    // Every name is checked before the tree is touched, so a bad one later in the list removes
    // nothing.
    for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(args); i++) {
        TagFilter m;
        if (m.init(PyTuple_GET_ITEM(args, i)) < 0) return nullptr;
        // Read before the move below, which may leave m empty.
        bool names_elements = m.matcher().node_type == XML_ELEMENT_NODE;
        matchers.push_back(std::move(m));
        if (!names_elements) {
            PyErr_SetString(PyExc_TypeError, "attribute names must be strings");
            return nullptr;
        }
    }
    if (matchers.empty()) Py_RETURN_NONE;
    xmlNode *top = reinterpret_cast<Element *>(root.get())->c_node;
    awaitTreeReaders(top->doc);
    for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
        // A text node can keep its content inside the properties field, so only an element's may
        // be read as attributes.
        if (c->type != XML_ELEMENT_NODE) continue;
        xmlAttr *a = c->properties;
        while (a) {
            // Saved first, because xmlRemoveProp frees a.
            xmlAttr *next = a->next;
            for (const auto &m : matchers)
                if (attributeMatches(m.matcher(), a)) {
                    xmlRemoveProp(a);
                    // The attribute is freed by now; testing it against another matcher would read
                    // freed memory.
                    break;
                }
            a = next;
        }
    }
    Py_RETURN_NONE;
}

static PyObject *module_cleanup_namespaces(PyObject *, PyObject *arg) {
    Ref root(reinterpret_cast<PyObject *>(rootNodeOrRaise(arg)));
    if (!root) return nullptr;
    xmlNode *top = reinterpret_cast<Element *>(root.get())->c_node;
    if (top->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    awaitTreeReaders(top->doc);
    if (ownDeclarations(top) < 0) return nullptr;
    // Holds declarations by address, so of two with the same URI, one can be kept and the other
    // dropped.
    std::unordered_set<xmlNs *> used = namespacesUsedIn(top);
    dropDeclarations(top, [&used](xmlNs *ns) {
        // An undeclaration (xmlns="") keeps its meaning for the elements below.
        bool undeclares = !ns->prefix && (!ns->href || !ns->href[0]);
        return used.count(ns) || undeclares;
    });
    Py_RETURN_NONE;
}

static PyMethodDef cleanup_functions[] = {
    {"strip_attributes", ARBO_METHOD(module_strip_attributes), METH_VARARGS,
     "strip_attributes(tree_or_element, *attribute_names)\n\nRemoves the named attributes (Clark names; "
     "\"{uri}*\" for all of a namespace) from the element and all its descendants."},
    {"cleanup_namespaces", ARBO_METHOD(module_cleanup_namespaces), METH_O,
     "cleanup_namespaces(tree_or_element)\n\nRemoves namespace declarations that no element or attribute "
     "of the subtree uses."},
    {nullptr, nullptr, 0, nullptr}};

int addCleanupFunctions(PyObject *module) {
    return addFunctions(module, cleanup_functions);
}
