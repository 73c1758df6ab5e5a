// Attributes: reading and writing them by Clark name, and the live mapping
// `attrib` that reads through to the element on every access.
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "tree/attributes.h"
#include "tree/libxml_checked.h"

#include <cstring>

// Looks up, reads, sets and removes attributes directly on an element's libxml2 attribute list,
// and wraps the same operations in a Python mapping type. Keys given from Python are split into an
// optional namespace URI and a local name, then matched by a linear search of that list. The
// mapping object stores no attributes: it holds only a reference to its element, so what it
// reports follows each change to the tree. Iterators, dict copies, comparisons and the repr work
// on lists built at the moment of the call. Bulk changes run in two passes, checking each pair
// before the tree is touched.
static xmlAttr *findAttributeNode(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    for (xmlAttr *a = c_node->properties; a; a = a->next) {
        if (!xmlStrEqual(a->name, name)) continue;
        // A null href matches only an attribute without a namespace, so a search for plain "id"
        // passes over a prefixed "x:id". With an href the URIs are compared and the prefix plays
        // no part.
        if (!href) {
            if (!a->ns) return a;
        } else if (a->ns && xmlStrEqual(a->ns->href, href)) {
            return a;
        }
    }
    return nullptr;
}

// Returns a new string. The value is held in the attribute's child nodes, so how it is read
// depends on how many there are and of what type.
PyObject *attributeValue(xmlNode *, xmlAttr *a) {
    xmlNode *t = a->children;
    // An attribute written as a="" may have no child node at all; that reads as an empty string,
    // not as a missing attribute.
    if (!t) return ArboStr_FromString("");
    // The usual case, one text node, is converted straight from the tree without an intermediate
    // copy.
    if (!t->next && t->type == XML_TEXT_NODE) return pyunicode(t->content ? t->content : BAD_CAST "");
    // Several children, or an entity reference, must be joined into one string. The 1 asks libxml2
    // to substitute entities; the buffer it returns belongs to this function, hence the xmlFree
    // after conversion.
    xmlChar *value = xmlNodeListGetString(a->doc, t, 1);
    PyObject *result = pyunicode(value ? value : BAD_CAST "");
    xmlFree(value);
    return result;
}

// An absent attribute gives None with no exception set, so nullptr is left to mean that the
// conversion failed.
PyObject *attributeValueFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    xmlAttr *a = findAttributeNode(c_node, href, name);
    if (!a) Py_RETURN_NONE;
    return attributeValue(c_node, a);
}

// The attribute named by a Clark key, or nullptr (no exception) if absent.
static int lookupKey(xmlNode *c_node, PyObject *key, xmlAttr **found) {
    PyObject *href_raw, *name_raw;
    if (splitClarkName(key, &href_raw, &name_raw, false) < 0) return -1;
    // Ref takes over both references, releasing them on return. A key without a namespace leaves
    // href empty, which becomes the null href of the search. The node stored in found belongs to
    // the tree, not to the caller.
    Ref href(href_raw), name(name_raw);
    *found = findAttributeNode(c_node, href ? BAD_CAST PyBytes_AS_STRING(href.get()) : nullptr,
                           BAD_CAST PyBytes_AS_STRING(name.get()));
    return 0;
}

// Hands back a new reference to deflt when the attribute is absent; a malformed key is still an
// error, not a reason to use the default.
PyObject *getAttributeValue(Element *e, PyObject *key, PyObject *deflt) {
    xmlAttr *a;
    if (lookupKey(e->c_node, key, &a) < 0) return nullptr;
    if (!a) {
        return newRef(deflt);
    }
    return attributeValue(e->c_node, a);
}

static int setNodeAttribute(Document *doc, xmlNode *c_node, PyObject *key, PyObject *value) {
    awaitTreeReaders(c_node->doc);
    PyObject *href_raw, *name_raw;
    if (splitClarkName(key, &href_raw, &name_raw, false) < 0) return -1;
    Ref href(href_raw), name(name_raw);
    const xmlChar *c_name = BAD_CAST PyBytes_AS_STRING(name.get());
    if (checkAttributeName(c_name) < 0) return -1;
    // A QName value needs the document and node to be turned into text, while other values go
    // through utf8. This happens before the attribute's namespace is looked up or built, so a
    // value that fails here returns before that step.
    Ref bytes(PyObject_TypeCheck(value, &QNameType) ? resolvedQNameValue(doc, c_node, value) : utf8(value));
    if (!bytes) return -1;
    // Stays null for a key without a namespace, which makes setNsProp set an attribute in no
    // namespace.
    xmlNs *ns = nullptr;
    if (href) {
        ns = findOrBuildNodeNs(doc, c_node, BAD_CAST PyBytes_AS_STRING(href.get()), nullptr, true);
        if (!ns) return -1;
    }
    if (!arbo_checked::setNsProp(c_node, ns, c_name, BAD_CAST PyBytes_AS_STRING(bytes.get()))) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

// Raises what setting key to value would raise, without setting it.
static int checkAttribute(PyObject *key, PyObject *value) {
    PyObject *href_raw, *name_raw;
    if (splitClarkName(key, &href_raw, &name_raw, false) < 0) return -1;
    // The href and the converted bytes are produced only to see whether they can be; both are
    // dropped on return and no node is involved.
    Ref href(href_raw), name(name_raw);
    if (checkAttributeName(BAD_CAST PyBytes_AS_STRING(name.get())) < 0) return -1;
    Ref bytes(utf8(value));
    return bytes ? 0 : -1;
}

int setAttributeValue(Element *e, PyObject *key, PyObject *value) {
    return setNodeAttribute(e->doc, e->c_node, key, value);
}

// For callers that already hold an xmlNs of the tree. The name is not checked and awaitTreeReaders
// is not called here, so both are up to the caller.
int setAttributeFromNs(xmlNode *c_node, xmlNs *ns, const xmlChar *name, const xmlChar *value) {
    if (arbo_checked::setNsProp(c_node, ns, name, value)) return 0;
    PyErr_NoMemory();
    return -1;
}

// Returns 1 if an attribute was removed and 0 if there was none; absence is not an error here,
// unlike in delAttribute.
int delAttributeFromNsName(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    // Called before the search, so the attribute pointer found below is not held across this call.
    awaitTreeReaders(c_node->doc);
    xmlAttr *a = findAttributeNode(c_node, href, name);
    if (!a) return 0;
    xmlRemoveProp(a);
    return 1;
}

int delAttribute(Element *e, PyObject *key) {
    awaitTreeReaders(e->c_node->doc);
    xmlAttr *a;
    if (lookupKey(e->c_node, key, &a) < 0) return -1;
    if (!a) {
        PyErr_SetObject(PyExc_KeyError, key);
        return -1;
    }
    // Unlinks the attribute and frees it, so the pointer must not be used afterwards.
    xmlRemoveProp(a);
    return 0;
}

static PyObject *attributeName(xmlAttr *a) {
    return namespacedNameFromNsName(a->ns ? a->ns->href : nullptr, a->name);
}

// Builds a new list in the order of the element's attribute list. Names come out in the form
// namespacedNameFromNsName gives, and a kind that is neither names nor values yields (name, value)
// tuples.
PyObject *collectAttributes(xmlNode *c_node, int kind) {
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    for (xmlAttr *a = c_node->properties; a; a = a->next) {
        Ref item;
        if (kind == ARBO_ATTRIBUTE_NAMES) {
            item.reset(attributeName(a));
        } else if (kind == ARBO_ATTRIBUTE_VALUES) {
            item.reset(attributeValue(c_node, a));
        } else {
            Ref name(attributeName(a));
            // If the name failed, the value is not attempted and item stays empty, so the check
            // below returns with the first exception still set.
            Ref value(name ? attributeValue(c_node, a) : nullptr);
            if (value) item.reset(PyTuple_Pack(2, name.get(), value.get()));
        }
        // PyList_Append takes its own reference; the one in item is released at the end of each
        // round.
        if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
    }
    return list.release();
}

// The iterator runs over a finished list, so attributes may be added or removed during a loop
// without disturbing it; such changes do not show up in that loop.
PyObject *iterattributes(Element *e, int kind) {
    Ref list(collectAttributes(e->c_node, kind));
    if (!list) return nullptr;
    return PyObject_GetIter(list.get());
}

// ------------------------------------------------------------------ _Attrib

struct Attrib {
    PyObject_HEAD
    Element *element;
};

// Only the object header is set here; initAttribTypes fills in the slots, and must run before
// newAttrib creates an object.
PyTypeObject AttribType = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyObject *newAttrib(Element *e) {
    Attrib *a = PyObject_GC_New(Attrib, &AttribType);
    if (!a) return nullptr;
    // The strong reference keeps the Element alive for as long as the mapping exists. It is set
    // before tracking, because the collector may call attrib_traverse as soon as the object is
    // tracked.
    a->element = newRef(e);
    PyObject_GC_Track(a);
    return reinterpret_cast<PyObject *>(a);
}

static Element *attribElement(PyObject *o) { return reinterpret_cast<Attrib *>(o)->element; }

static void attrib_dealloc(PyObject *o) {
    // Untracked first, so the collector cannot visit the object while its field is being cleared.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(reinterpret_cast<Attrib *>(o)->element);
    PyObject_GC_Del(o);
}

static int attrib_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(reinterpret_cast<Attrib *>(o)->element);
    return 0;
}

// Counts by walking the list, so the cost grows with the number of attributes. An element without
// attributes gives 0, which also makes the mapping false in a condition.
static Py_ssize_t attrib_length(PyObject *o) {
    Py_ssize_t n = 0;
    for (xmlAttr *a = attribElement(o)->c_node->properties; a; a = a->next) n++;
    return n;
}

static PyObject *attrib_subscript(PyObject *o, PyObject *key) {
    xmlAttr *a;
    if (lookupKey(attribElement(o)->c_node, key, &a) < 0) return nullptr;
    if (!a) {
        PyErr_SetObject(PyExc_KeyError, key);
        return nullptr;
    }
    return attributeValue(attribElement(o)->c_node, a);
}

// Python calls this slot for both assignment and deletion; a null value means del attrib[key],
// which raises KeyError when the key is absent.
static int attrib_ass_subscript(PyObject *o, PyObject *key, PyObject *value) {
    if (!value) return delAttribute(attribElement(o), key);
    return setAttributeValue(attribElement(o), key, value);
}

// Three results: 1 present, 0 absent, -1 with an exception set when the key cannot be split.
// attrib_has_key relies on this to pass the error on.
static int attrib_contains(PyObject *o, PyObject *key) {
    xmlAttr *a;
    if (lookupKey(attribElement(o)->c_node, key, &a) < 0) return -1;
    return a != nullptr;
}

static PyObject *attrib_iter(PyObject *o) { return iterattributes(attribElement(o), ARBO_ATTRIBUTE_NAMES); }

static PyObject *attrib_keys(PyObject *o, PyObject *) { return collectAttributes(attribElement(o)->c_node, ARBO_ATTRIBUTE_NAMES); }
static PyObject *attrib_values(PyObject *o, PyObject *) { return collectAttributes(attribElement(o)->c_node, ARBO_ATTRIBUTE_VALUES); }
static PyObject *attrib_items(PyObject *o, PyObject *) { return collectAttributes(attribElement(o)->c_node, ARBO_ATTRIBUTE_ITEMS); }
static PyObject *attrib_iterkeys(PyObject *o, PyObject *) { return iterattributes(attribElement(o), ARBO_ATTRIBUTE_NAMES); }
static PyObject *attrib_itervalues(PyObject *o, PyObject *) { return iterattributes(attribElement(o), ARBO_ATTRIBUTE_VALUES); }
static PyObject *attrib_iteritems(PyObject *o, PyObject *) { return iterattributes(attribElement(o), ARBO_ATTRIBUTE_ITEMS); }

static PyObject *attrib_get(PyObject *o, PyObject *args) {
    // None is the default when the caller gives none, so get() on a missing name returns None
    // where indexing raises KeyError.
    PyObject *key, *deflt = Py_None;
    if (!PyArg_ParseTuple(args, "O|O:get", &key, &deflt)) return nullptr;
    return getAttributeValue(attribElement(o), key, deflt);
}

static PyObject *attrib_has_key(PyObject *o, PyObject *key) {
    int present = attrib_contains(o, key);
    if (present < 0) return nullptr;
    return PyBool_FromLong(present);
}

static PyObject *attrib_pop(PyObject *o, PyObject *args) {
    // deflt starts as nullptr, not None, so that pop(key, None) returns None while pop(key) on a
    // missing name raises KeyError.
    PyObject *key, *deflt = nullptr;
    if (!PyArg_ParseTuple(args, "O|O:pop", &key, &deflt)) return nullptr;
    awaitTreeReaders(attribElement(o)->c_node->doc);
    xmlAttr *a;
    if (lookupKey(attribElement(o)->c_node, key, &a) < 0) return nullptr;
    if (!a) {
        if (deflt) {
            return newRef(deflt);
        }
        PyErr_SetObject(PyExc_KeyError, key);
        return nullptr;
    }
    // The value has to be read before removal, since xmlRemoveProp frees the node. If the
    // conversion fails, the attribute stays in place.
    PyObject *value = attributeValue(attribElement(o)->c_node, a);
    if (value) xmlRemoveProp(a);
    return value;
}

static PyObject *attrib_clear(PyObject *o, PyObject *) {
    // Removing the first attribute makes its successor the new head, so the loop below ends when
    // the list is empty.
    xmlNode *c_node = attribElement(o)->c_node;
    awaitTreeReaders(c_node->doc);
    while (c_node->properties) xmlRemoveProp(c_node->properties);
    Py_RETURN_NONE;
}

static PyObject *attrib_update(PyObject *o, PyObject *arg) {
    // Both branches give a new list, so the two passes see the same pairs even if arg is a
    // generator that can be read only once.
    Ref items(PyDict_Check(arg) ? PyDict_Items(arg) : PySequence_List(arg));
    if (!items) return nullptr;
    // Every pair is checked before the first is set: a bad one changes nothing.
    for (int apply = 0; apply < 2; apply++) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
            PyObject *pair = PyList_GET_ITEM(items.get(), i);
            PyObject *key, *value;
            // PyArg_ParseTuple accepts only a real tuple, so a two-item list is turned away here
            // with a TypeError; a tuple of the wrong length fails in the parse below.
            if (!PyTuple_Check(pair)) {
                PyErr_SetString(PyExc_TypeError, "update() needs a mapping or (name, value) pairs");
                return nullptr;
            }
            if (!PyArg_ParseTuple(pair, "OO:update", &key, &value)) return nullptr;
            // Pairs are set in order, so a repeated name keeps its last value: [("a", "1"), ("a",
            // "2")] leaves a="2".
            int rc = apply ? setAttributeValue(attribElement(o), key, value) : checkAttribute(key, value);
            if (rc < 0) return nullptr;
        }
    }
    Py_RETURN_NONE;
}

// The dict is detached from the element: later changes to either do not reach the other.
// PyDict_SetItem takes its own references, so the list can be released on return.
static PyObject *attribAsDict(PyObject *o) {
    Ref items(collectAttributes(attribElement(o)->c_node, ARBO_ATTRIBUTE_ITEMS));
    if (!items) return nullptr;
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
        PyObject *pair = PyList_GET_ITEM(items.get(), i);
        if (PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)) < 0) return nullptr;
    }
    return dict.release();
}

static PyObject *attrib_copy(PyObject *o, PyObject *) { return attribAsDict(o); }

static PyObject *attrib_repr(PyObject *o) {
    Ref dict(attribAsDict(o));
    if (!dict) return nullptr;
    return PyObject_Repr(dict.get());
}

// Each side that is an _Attrib is swapped for a dict, and any other operand is used as it is.
// Equality therefore follows dict rules: attribute order does not matter, and a plain dict with
// the same names and values compares equal.
static PyObject *attrib_richcompare(PyObject *a, PyObject *b, int op) {
    Ref left(PyObject_TypeCheck(a, &AttribType) ? attribAsDict(a) : newRef(a));
    Ref right(PyObject_TypeCheck(b, &AttribType) ? attribAsDict(b) : newRef(b));
    if (!left || !right) return nullptr;
    return PyObject_RichCompare(left.get(), right.get(), op);
}

static PyMethodDef attrib_methods[] = {
    {"keys", ARBO_METHOD(attrib_keys), METH_NOARGS, "keys(self)"},
    {"values", ARBO_METHOD(attrib_values), METH_NOARGS, "values(self)"},
    {"items", ARBO_METHOD(attrib_items), METH_NOARGS, "items(self)"},
    {"iterkeys", ARBO_METHOD(attrib_iterkeys), METH_NOARGS, "iterkeys(self)"},
    {"itervalues", ARBO_METHOD(attrib_itervalues), METH_NOARGS, "itervalues(self)"},
    {"iteritems", ARBO_METHOD(attrib_iteritems), METH_NOARGS, "iteritems(self)"},
    {"get", ARBO_METHOD(attrib_get), METH_VARARGS, "get(self, key, default=None)"},
    {"has_key", ARBO_METHOD(attrib_has_key), METH_O, "has_key(self, key)"},
    {"pop", ARBO_METHOD(attrib_pop), METH_VARARGS, "pop(self, key[, default])"},
    {"clear", ARBO_METHOD(attrib_clear), METH_NOARGS, "clear(self)"},
    {"update", ARBO_METHOD(attrib_update), METH_O, "update(self, mapping_or_pairs)"},
    {"copy", ARBO_METHOD(attrib_copy), METH_NOARGS, "copy(self)\n\nA plain dict of the attributes."},
    {nullptr, nullptr, 0, nullptr}};

static PyMappingMethods attrib_as_mapping = {ARBO_SLOT(attrib_length), ARBO_SLOT(attrib_subscript),
                                              ARBO_SLOT(attrib_ass_subscript)};
// Filled by position: the six null entries keep attrib_contains in the sq_contains slot. With it,
// the in operator looks the key up directly instead of iterating over the names.
static PySequenceMethods attrib_as_sequence = {
    ARBO_SLOT(attrib_length), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ARBO_SLOT(attrib_contains),
};

int initAttribTypes() {
    PyTypeObject *t = &AttribType;
    t->tp_name = "arbo.etree._Attrib";
    t->tp_doc = "The attributes of an element, as a live mapping.";
    t->tp_basicsize = sizeof(Attrib);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_dealloc = attrib_dealloc;
    t->tp_traverse = attrib_traverse;
    t->tp_as_mapping = &attrib_as_mapping;
    t->tp_as_sequence = &attrib_as_sequence;
    t->tp_iter = ARBO_SLOT(attrib_iter);
    t->tp_methods = attrib_methods;
    t->tp_repr = ARBO_SLOT(attrib_repr);
    t->tp_richcompare = ARBO_SLOT(attrib_richcompare);
    // Equality depends on contents that can change, so hash() raises TypeError and the mapping
    // cannot be a dict key.
    t->tp_hash = PyObject_HashNotImplemented;
    // The slots must be filled in before this call, which inherits what is left empty and builds
    // the type's method table. Returns 0, or -1 with an exception set.
    return PyType_Ready(t);
}

int replaceAttributes(Element *e, PyObject *mapping) {
    // A Python attribute setter receives null for a del statement.
    if (!mapping) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the attributes; clear them instead");
        return -1;
    }
    // Strings and bytes support subscripting and could pass a mapping check, so they are excluded
    // by name.
    if (!ArboMapping_Check(mapping) || PyBytes_Check(mapping) || PyUnicode_Check(mapping)) {
        PyErr_Format(PyExc_TypeError, "attrib must be dict, not %.200s", Py_TYPE(mapping)->tp_name);
        return -1;
    }
    // A copy first: the mapping may be this element's own live attrib.
    Ref items(PyMapping_Items(mapping));
    Ref list(items ? PySequence_List(items.get()) : nullptr);
    if (!list) return -1;
    // The first pass only checks, so a bad name or value returns -1 with the old attributes still
    // in place. The second pass empties the element once, then sets the pairs in list order.
    for (int apply = 0; apply < 2; apply++) {
        if (apply) {
            awaitTreeReaders(e->c_node->doc);
            while (e->c_node->properties) xmlRemoveProp(e->c_node->properties);
        }
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); i++) {
            PyObject *key, *value;
            if (!PyArg_ParseTuple(PyList_GET_ITEM(list.get(), i), "OO:attrib", &key, &value)) return -1;
            int rc = apply ? setAttributeValue(e, key, value) : checkAttribute(key, value);
            if (rc < 0) return -1;
        }
    }
    return 0;
}
