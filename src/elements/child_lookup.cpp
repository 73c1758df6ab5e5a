// Reading a child element as an attribute: root.book is the first child
// named book.  Names are interned in the document's dictionary, so a name
// that the dictionary lacks is no child at all, and one that it holds is
// found by pointer comparison; only the child found gets a proxy.
#include "elements/elements.h"
#include "elements/messages.h"
#include "elements/slots.h"

// ------------------------------------------------------------- child lookup

// A tag split into (namespace or None, local name), both UTF-8 bytes; a
// leading "{}" gives an empty namespace.
static PyObject *splitTag(PyObject *tag) { return reify.tree.getNsTagWithEmptyNs(tag); }

// "{}b" is b without namespace, here as in lookupChild, so that the name
// written, the name looked up and the name in messages agree.
PyObject *buildChildTag(Element *parent, PyObject *tag) {
    Ref split(splitTag(tag));
    if (!split) return nullptr;
    PyObject *ns = PyTuple_GET_ITEM(split.get(), 0), *name = PyTuple_GET_ITEM(split.get(), 1);
    const xmlChar *href = ns != Py_None ? BAD_CAST PyBytes_AS_STRING(ns) : nodeHref(parent->c_node);
    return reify.tree.namespacedNameFromNsName(href, BAD_CAST PyBytes_AS_STRING(name));
}

// An attribute name is mostly a plain local name that the document holds:
// then it is its own split (no namespace, and valid, since the dictionary
// has it), and splitting it through the tree module is left out.
static bool isPlainName(PyObject *tag) {
    return PyBytes_CheckExact(tag) && PyBytes_GET_SIZE(tag) > 0 && PyBytes_AS_STRING(tag)[0] != '{';
}

// An unqualified name is in the parent's namespace, or in none.
static const xmlChar *unqualifiedHref(const xmlNode *parent) {
    const xmlChar *href = nodeHref(parent);
    return href ? href : BAD_CAST "";
}

PyObject *lookupChild(Element *parent, PyObject *tag) {
    xmlNode *c_node = parent->c_node, *child;
    if (isPlainName(tag)) {
        // The tree module remembers the name's interned form: the tag is
        // the caller's, and the same few come again and again.
        child = reify.tree.findChildByName(c_node, unqualifiedHref(c_node), tag, 1);
        if (!child) {   // none, or not a valid name at all, which splitting tells
            Ref split(splitTag(tag));
            if (!split) return nullptr;
        }
    } else {
        Ref split(splitTag(tag));
        if (!split) return nullptr;
        PyObject *ns = PyTuple_GET_ITEM(split.get(), 0);
        const xmlChar *href = ns != Py_None ? BAD_CAST PyBytes_AS_STRING(ns) : unqualifiedHref(c_node);
        child = reify.tree.findChildByName(c_node, href, PyTuple_GET_ITEM(split.get(), 1), 0);
    }
    if (!child) Py_RETURN_NONE;
    return reinterpret_cast<PyObject *>(reify.tree.elementFactory(parent->doc, child));
}

PyObject *lookupChildOrRaise(Element *parent, PyObject *tag) {
    PyObject *child = lookupChild(parent, tag);
    if (child != Py_None) return child;   // the element, or nullptr with the error
    Py_DECREF(child);
    Ref child_tag(buildChildTag(parent, tag));
    Ref prefix(child_tag ? ArboStr_FromString(msg::kNoSuchChild) : nullptr);
    // str for an ASCII tag, unicode otherwise, as the tree module gives names
    Ref message(prefix ? PyNumber_Add(prefix.get(), child_tag.get()) : nullptr);
    if (message) PyErr_SetObject(PyExc_AttributeError, message.get());
    return nullptr;
}

// ------------------------------------------------------- attribute reading

// What re.match(u"__.*__$", name) finds: "__", characters other than a
// newline, "__", then the end or a final newline.  Attribute reads of
// special names are frequent (the interpreter probes __length_hint__,
// __members__, ...), so this runs in C.
template <typename Char>
static bool isSpecialName(const Char *s, Py_ssize_t n) {
    if (n < 4 || s[0] != '_' || s[1] != '_') return false;
    Py_ssize_t end = s[n - 1] == '\n' ? n - 1 : n;
    if (end < 4 || s[end - 1] != '_' || s[end - 2] != '_') return false;
    for (Py_ssize_t i = 2; i < end - 2; i++)
        if (s[i] == '\n') return false;
    return true;
}

// 1 for a special name, 0 for another, -1 on error.
static int specialName(PyObject *name) {
    if (PyBytes_Check(name)) return isSpecialName(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name));
#if ARBO_PY3
    // What a special name is made of is ASCII: its UTF-8 form answers alike.
    if (PyUnicode_Check(name)) {
        Py_ssize_t n;
        const char *s = PyUnicode_AsUTF8AndSize(name, &n);
        return s ? isSpecialName(s, n) : -1;
    }
#else
    if (PyUnicode_Check(name)) return isSpecialName(PyUnicode_AS_UNICODE(name), ArboUnicode_GET_LENGTH(name));
#endif
    Ref match(PyObject_CallFunctionObjArgs(reify.special_name_matcher, name, nullptr));
    return match ? match.get() != Py_None : -1;
}

// The interpreter's generic attribute lookup, except that a name it does
// not find gives nullptr without an exception: a child read as an attribute
// would otherwise pay for an AttributeError that is only cleared again.
static PyObject *genericAttribute(PyObject *self, PyObject *name) {
    if (!PyBytes_Check(name)) return PyObject_GenericGetAttr(self, name);
    PyTypeObject *type = Py_TYPE(self);
    PyObject *found = _PyType_Lookup(type, name);   // borrowed
    Ref descr(found ? newRef(found) : nullptr);
    descrgetfunc get = nullptr;
    if (descr && ArboType_HasClassFeatures(Py_TYPE(found))) {
        get = Py_TYPE(found)->tp_descr_get;
        if (get && PyDescr_IsData(found)) return get(found, self, reinterpret_cast<PyObject *>(type));
    }
    PyObject **dict = _PyObject_GetDictPtr(self);
    if (dict && *dict) {
        Ref held(newRef(*dict));
        PyObject *value = PyDict_GetItem(held.get(), name);   // borrowed
        if (value) return newRef(value);
    }
    if (get) return get(found, self, reinterpret_cast<PyObject *>(type));
    return descr.release();
}

// The child named by an attribute; special names are never children.
static PyObject *childAttribute(PyObject *self, PyObject *name) {
    int special = specialName(name);
    if (special < 0) return nullptr;
    if (special) {
        PyErr_SetObject(PyExc_AttributeError, name);
        return nullptr;
    }
    return lookupChildOrRaise(asElement(self), name);
}

// Attributes of the class (tag, text, methods, ...) come first.
PyObject *element_getattro(PyObject *self, PyObject *name) {
    PyObject *found = genericAttribute(self, name);
    if (found) return found;
    if (PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
    }
    return childAttribute(self, name);
}

PyObject *element_getattr(PyObject *self, PyObject *name) { return childAttribute(self, name); }
