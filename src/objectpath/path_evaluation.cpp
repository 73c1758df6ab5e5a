// Applying a compiled path to an element: walking its steps over the
// libxml2 nodes, with a proxy made only for the element found (and, when
// writing, for the parents that the writing needs).  A step whose name the
// document's dictionary lacks names no element of it and fails at once.
#include "elements/elements.h"
#include "elements/messages.h"
#include "objectpath/messages.h"
#include "objectpath/path.h"

#include <cstring>

// Whether the element the path is applied to is the one its first step
// names (name: interned, or as written).  A first step without namespace
// takes the element's, which *href becomes: what an unqualified step
// below it means.
static bool rootMatches(xmlNode *c_node, const PathSegment &first, const xmlChar *name, const xmlChar **href) {
    const xmlChar *step_href = first.href;
    if (!step_href || !step_href[0]) step_href = nodeHref(c_node);
    *href = step_href;
    return reify.tree.tagMatches(c_node, step_href, name) != 0;
}

// The same for a first step without namespace whose name is interned (or
// that is the relative start): the element's own namespace always
// matches, and an interned name matches by pointer.
static bool rootMatchesInterned(xmlNode *c_node, const PathSegment &first, const xmlChar *name,
                                const xmlChar **href) {
    if (first.href && first.href[0]) return rootMatches(c_node, first, name, href);
    *href = nodeHref(c_node);
    return c_node->type == XML_ELEMENT_NODE && (!name || c_node->name == name);
}

// The relative start needs any element: only a comment or the like as
// root fails it.
static void raiseRootMismatch(Element *root, const xmlChar *href, const xmlChar *name) {
    Ref need(name ? reify.tree.namespacedNameFromNsName(href, name) : PyUnicode_FromString(msg::kAnyElement));
    Ref got(need ? tagOf(reinterpret_cast<PyObject *>(root)) : nullptr);
    Ref values(got ? PyTuple_Pack(2, need.get(), got.get()) : nullptr);
    Ref format(values ? PyUnicode_FromString(msg::kRootMismatch) : nullptr);
    Ref message(format ? PyUnicode_Format(format.get(), values.get()) : nullptr);
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
}

static void raiseNoSuchChild(const xmlChar *href, const xmlChar *name) {
    Ref tag(reify.tree.namespacedNameFromNsName(href, name));
    Ref prefix(tag ? PyUnicode_FromString(msg::kNoSuchChild) : nullptr);
    Ref message(prefix ? PyUnicode_Concat(prefix.get(), tag.get()) : nullptr);
    if (message) PyErr_SetObject(PyExc_AttributeError, message.get());
}

// ---------------------------------------------------------- step names

int allocInternedNames(InternedNames *interned, Py_ssize_t count) {
    interned->dictionary = nullptr;
    interned->count = count;
    interned->names = static_cast<const xmlChar **>(PyMem_Malloc(count * sizeof(const xmlChar *)));
    if (!interned->names) {
        PyErr_NoMemory();
        return -1;
    }
    memset(interned->names, 0, count * sizeof(const xmlChar *));
    return 0;
}

void freeInternedNames(InternedNames *interned) {
    reify.tree.releaseNameTable(interned);
    PyMem_Free(interned->names);
    interned->names = nullptr;
}

// The interned form of step i's name in c_node's document, or nullptr when
// no element of the document bears it.
static const xmlChar *internedName(InternedNames *interned, xmlNode *c_node, Py_ssize_t i, const xmlChar *name) {
    return reify.tree.internedStepName(interned, c_node, i, name);
}

// The child of c_node that the step names (by its interned name, or
// nullptr when the document has none such), or nullptr.  A step without
// namespace keeps *href, the namespace of the step before; *href and
// *name become what the step looked for.
static xmlNode *childStep(xmlNode *c_node, const PathSegment &step, const xmlChar *interned, const xmlChar **href,
                          const xmlChar **name) {
    if (step.href) *href = step.href;
    *name = interned ? interned : step.name;
    if (!interned) return nullptr;
    xmlNode *first = step.index < 0 ? c_node->last : c_node->children;
    return reify.tree.findMatchingSibling(first, *href, interned, step.index);
}

static PyObject *elementFor(Document *doc, xmlNode *c_node) {
    return reinterpret_cast<PyObject *>(reify.tree.elementFactory(doc, c_node));
}

static Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }

// --------------------------------------------------------------- finding

PyObject *find_object_path(Element *root, const PathSegment *segments, Py_ssize_t count, PyObject *default_,
                           InternedNames *interned) {
    bool has_default = default_ != reify.missing_default;
    xmlNode *c_node = root->c_node;
    const xmlChar *href, *name = segments[0].name;
    // The root's name as written when the document lacks it: without a
    // dictionary names are compared as strings.
    const xmlChar *root_name = name ? internedName(interned, c_node, 0, name) : nullptr;
    bool matches = root_name || !name ? rootMatchesInterned(c_node, segments[0], root_name, &href)
                                      : rootMatches(c_node, segments[0], name, &href);
    if (!matches) {
        if (has_default) return newRef(default_);
        raiseRootMismatch(root, href, name);
        return nullptr;
    }
    for (Py_ssize_t i = 1; i < count; i++) {
        const xmlChar *step_name = internedName(interned, c_node, i, segments[i].name);
        c_node = childStep(c_node, segments[i], step_name, &href, &name);
        if (!c_node) {
            if (has_default) return newRef(default_);
            raiseNoSuchChild(href, name);
            return nullptr;
        }
    }
    return elementFor(root->doc, c_node);
}

// --------------------------------------------------------------- writing

// The whole path exists: value goes in place of the target, or after it
// as a further element of its tag.
static int updateTarget(Document *doc, xmlNode *target, int replace, PyObject *value) {
    if (replace) {
        Ref element(elementFor(doc, target));
        return element ? replaceElement(asElement(element.get()), value) : -1;
    }
    Ref tag(reify.tree.namespacedName(target));
    Ref parent(tag ? elementFor(doc, target->parent) : nullptr);
    return parent ? appendValue(asElement(parent.get()), tag.get(), value) : -1;
}

int create_object_path(Element *root, const PathSegment *segments, Py_ssize_t count, int replace,
                       PyObject *value) {
    if (count == 1) {
        PyErr_SetString(PyExc_TypeError, msg::kCannotUpdateRoot);
        return -1;
    }
    xmlNode *c_node = root->c_node;
    const xmlChar *href, *name = segments[0].name;
    if (!rootMatches(c_node, segments[0], name, &href)) {
        raiseRootMismatch(root, href, name);
        return -1;
    }
    // Making elements runs Python code (class lookups, _init), which may
    // change the root's namespace declarations: the namespace taken from
    // the root is held as a copy.
    Ref root_href(href ? PyBytes_FromString(reinterpret_cast<const char *>(href)) : nullptr);
    if (href && !root_href) return -1;
    if (root_href) href = BAD_CAST PyBytes_AS_STRING(root_href.get());
    // The element made last, held: making the next one runs Python code,
    // which could take it out of the tree.
    Ref made = Ref::borrowed(reinterpret_cast<PyObject *>(root));
    Document *doc = root->doc;
    for (Py_ssize_t i = 1; i < count; i++) {
        const xmlChar *step_name = internedName(nullptr, c_node, i, segments[i].name);
        xmlNode *child = childStep(c_node, segments[i], step_name, &href, &name);
        bool last = i == count - 1;
        if (child) {
            if (last) return updateTarget(doc, child, replace, value);
            c_node = child;
            continue;
        }
        if (segments[i].index != 0) {
            PyErr_SetString(PyExc_TypeError, msg::kIndexedCreate);
            return -1;
        }
        Ref tag(reify.tree.namespacedNameFromNsName(href, name));   // before Python code runs
        Ref parent(tag ? elementFor(doc, c_node) : nullptr);
        if (!parent) return -1;
        if (last) return appendValue(asElement(parent.get()), tag.get(), value);
        made.reset(reinterpret_cast<PyObject *>(
            reify.tree.makeSubElement(asElement(parent.get()), tag.get(), Py_None, Py_None, Py_None, Py_None)));
        if (!made) return -1;
        c_node = asElement(made.get())->c_node;
        doc = asElement(made.get())->doc;
    }
    return 0;   // not reached: the last step returns
}
