// descendantpaths(): the object path of an element and of every element
// below it, in document order, so that a user sees which paths a tree has.
// A step is written as short as the object path reading it allows: the
// local name where the namespace carries over from the step before, "{}b"
// to leave an inherited namespace, the Clark name otherwise; and its index
// counts the earlier siblings that the written step also matches.
#include "elements/elements.h"
#include "elements/slots.h"

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The element children of one parent listed so far, for the index suffixes.
struct SeenNames {
    std::unordered_map<std::string, Py_ssize_t> by_name;        // in any namespace
    std::unordered_map<std::string, Py_ssize_t> by_namespace;   // in the child's own namespace, or none
};

// A parent whose children are being listed.
struct Frame {
    xmlNode *next;          // the next child to look at
    const xmlChar *href;    // what an unqualified step below it means: nullptr any namespace, "" none
    SeenNames seen;
};

}  // namespace

static xmlNode *elementFrom(xmlNode *c) {
    while (c && c->type != XML_ELEMENT_NODE) c = c->next;
    return c;
}

static std::string namespacedKey(const xmlNode *c) {
    std::string key(reinterpret_cast<const char *>(c->name));
    const xmlChar *href = nodeHref(c);
    if (href) key.append("\0{", 2).append(reinterpret_cast<const char *>(href));
    return key;
}

// The step to child under a parent in namespace parent_href (its pointer),
// where an unqualified step means *href; *href becomes what it means below
// child.  Counts child in seen.
static PyObject *childSegment(xmlNode *child, const xmlChar *parent_href, const xmlChar **href, SeenNames &seen) {
    const xmlChar *child_href = nodeHref(child);
    Ref text;
    if (child_href == parent_href) {
        text.reset(reify.tree.pyunicode(child->name));   // the same declaration: the namespace carries over
    } else if (parent_href && !child_href) {
        text.reset(reify.tree.namespacedNameFromNsName(BAD_CAST "", child->name));
        *href = BAD_CAST "";
    } else {
        text.reset(reify.tree.namespacedName(child));
        *href = child_href;
    }
    if (!text) return nullptr;

    // An unqualified step below an element without namespace, from a root
    // without one, finds same-named children in any namespace.
    Py_ssize_t &in_any = seen.by_name[reinterpret_cast<const char *>(child->name)];
    Py_ssize_t &in_namespace = seen.by_namespace[namespacedKey(child)];
    Py_ssize_t index = *href ? in_namespace : in_any;
    in_any++;
    in_namespace++;
    if (index == 0) return text.release();
    Ref suffix(ArboStr_FromFormat("[%zd]", index));
    return suffix ? PyNumber_Add(text.get(), suffix.get()) : nullptr;
}

static int appendPath(PyObject *paths, PyObject *path) {
    static PyObject *dot = nullptr;
    if (!dot && !(dot = PyUnicode_FromString("."))) return -1;
    Ref joined(PyUnicode_Join(dot, path));
    return joined ? PyList_Append(paths, joined.get()) : -1;
}

// A pre-order walk with one frame per open parent: the path of a node is
// listed before those of its descendants.
static int listDescendantPaths(xmlNode *top, PyObject *path, PyObject *paths) {
    if (appendPath(paths, path) < 0) return -1;
    std::vector<Frame> open;
    open.push_back(Frame{elementFrom(top->children), nodeHref(top), SeenNames()});
    while (!open.empty()) {
        Frame &frame = open.back();
        xmlNode *child = frame.next;
        if (!child) {
            open.pop_back();
            if (!open.empty() && PySequence_DelItem(path, PyList_GET_SIZE(path) - 1) < 0) return -1;
            continue;
        }
        frame.next = elementFrom(child->next);
        const xmlChar *href = frame.href;
        Ref segment(childSegment(child, nodeHref(child->parent), &href, frame.seen));
        if (!segment || PyList_Append(path, segment.get()) < 0 || appendPath(paths, path) < 0) return -1;
        open.push_back(Frame{elementFrom(child->children), href, SeenNames()});
    }
    return 0;
}

// The first step: the element's Clark name, after the prefix and a dot.
static PyObject *firstStep(xmlNode *c_node, PyObject *prefix) {
    Ref tag(reify.tree.namespacedName(c_node));
    if (!tag) return nullptr;
    int given = PyObject_IsTrue(prefix);
    if (given <= 0) return given < 0 ? nullptr : tag.release();
    Ref text(PyUnicode_FromObject(prefix));
    if (!text) return nullptr;
    Py_ssize_t length = ArboUnicode_GET_LENGTH(text.get());
    if (length == 0 || ArboUnicode_READ_CHAR(text.get(), length - 1) != '.') {
        Ref dot(PyUnicode_FromString("."));
        Ref dotted(dot ? PyUnicode_Concat(text.get(), dot.get()) : nullptr);
        if (!dotted) return nullptr;
        text.reset(dotted.release());
    }
    return PyUnicode_Concat(text.get(), tag.get());
}

PyObject *element_descendantpaths(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"prefix", nullptr};
    static const Signature sig = {"descendantpaths", names, 1, 0};
    PyObject *values[1];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    Ref prefix(newRef(values[0] ? values[0] : Py_None));
    if (prefix.get() != Py_None && !isString(prefix.get())) {
        Ref dot(PyUnicode_FromString("."));
        prefix.reset(dot ? PyUnicode_Join(dot.get(), prefix.get()) : nullptr);
        if (!prefix) return nullptr;
    }
    xmlNode *c_node = asElement(self)->c_node;
    Ref step(firstStep(c_node, prefix.get()));
    Ref path(step ? PyList_New(1) : nullptr);
    if (!path) return nullptr;
    PyList_SET_ITEM(path.get(), 0, step.release());
    Ref paths(PyList_New(0));
    if (!paths) return nullptr;
    if (listDescendantPaths(c_node, path.get(), paths.get()) < 0) return nullptr;
    return paths.release();
}
