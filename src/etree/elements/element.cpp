// The element proxy type _Element: its properties, attributes, makeelement
// and copies, repr, and the type with its method table.  The methods live
// by concept: element_edits.cpp (structural changes),
// element_navigation.cpp (parent, siblings, iterators, searches),
// element_children.cpp (the element as a list of its children) and
// comment_pi_entity.cpp (comments, processing instructions, entities).
#include "elements/element_type.h"
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "search/tag_matching.h"
#include "search/xpath.h"
#include "tree/attributes.h"
#include "tree/copy.h"
#include "tree/linking.h"
#include "tree/move.h"
#include "tree/sibling_index.h"
#include "tree/text.h"

// Implements the Python type for XML elements, along with the copying and type setup that go with
// it. Most methods take one path: asProxy turns the object into an Element, checkElement or the
// stricter checkHasChildren accepts or rejects it, and a tree helper then works on its c_node.
// Copies do not share nodes with the source but get a document of their own. initElementTypes
// attaches the method and attribute tables and passes each type to readyProxyType, which adds the
// common slots, among them the four functions declared here; ElementType goes first because
// ElementBaseType derives from it.
void elementDealloc(PyObject *o);
int elementTraverse(PyObject *o, visitproc visit, void *arg);
PyObject *allocProxy(PyTypeObject *type, Py_ssize_t items);
void freeProxy(void *p);

// These objects start out zeroed. Their slots are filled at run time, so a type must not be used
// before its setup has succeeded.
PyTypeObject ElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject CommentType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject PIType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject EntityType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementBaseType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Structural operations need a real element (not a comment or PI).
int checkHasChildren(Element *self) {
    // c_node is read only once checkElement has accepted the proxy.
    if (checkElement(self) < 0) return -1;
    if (self->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "this element does not have children or attributes");
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ properties

static PyObject *proxy_get_tag(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return elementTag(self);
}

// Renames the element from a Clark name: "{urn:a}b" splits into the namespace urn:a and the local
// name b, while a plain "b" has no namespace. The checks and the namespace lookup come before the
// node's name and ns are touched, so a failure in them leaves the old tag in place.
static int proxy_set_tag(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return -1;
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the tag");
        return -1;
    }
    PyObject *href_raw, *name_raw;
    if (splitClarkName(value, &href_raw, &name_raw, false) < 0) return -1;
    // The Refs take over both references, so the early returns below release them. href stays null
    // for a name without a namespace.
    Ref href(href_raw), name(name_raw);
    // c_name points into the bytes object held by name, so it is valid only as long as that Ref.
    const xmlChar *c_name = BAD_CAST PyBytes_AS_STRING(name.get());
    if (checkTagName(c_name) < 0) return -1;
    awaitTreeReaders(self->c_node->doc);
    // Interning here lets a failure be reported while the element still has its old name; the
    // result of xmlNodeSetName further down is not checked.
    if (internNameFor(self->c_node, c_name) < 0) return -1;
    xmlNs *ns = nullptr;
    if (href) {
        ns = findOrBuildNodeNs(self->doc, self->c_node, BAD_CAST PyBytes_AS_STRING(href.get()),
                               nullptr, false);
        if (!ns) return -1;
    }
    // An element in no namespace cannot stand in the scope of a default namespace: written as
    // plain b under xmlns="urn:a", it would be read back as {urn:a}b. The element's own default
    // declaration is dealt with here, an inherited one at the end, when ns is already null.
    if (!ns && prefixOwnDefault(self->doc, self->c_node) < 0) return -1;
    childrenChanged(self->c_node->parent);   // its siblings of either name change
    xmlNodeSetName(self->c_node, c_name);   // interns in the document's dict
    self->c_node->ns = ns;
    // The proxy keeps its tag as a Python object; without this, the old name would live on there
    // after the node was renamed.
    Py_CLEAR(self->tag);
    if (!ns) return undeclareInheritedDefault(self->c_node);
    return 0;
}

static PyObject *proxy_get_text(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return textOf(self->c_node);
}

static int proxy_set_text(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return -1;
    // Only entity references are turned away. Comments and processing instructions go on to
    // setNodeText, so checkHasChildren would be too strict here.
    if (self->c_node->type == XML_ENTITY_REF_NODE) {
        PyErr_SetString(PyExc_TypeError, "the text of an entity reference cannot be set");
        return -1;
    }
    return setNodeText(self->c_node, value);
}

static PyObject *proxy_get_tail(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return tailOf(self->c_node);
}

static int proxy_set_tail(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return -1;
    return setTailText(self->c_node, value);
}

static PyObject *proxy_get_attrib(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return nullptr;
    return newAttrib(self);
}

static int proxy_set_attrib(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return -1;
    return replaceAttributes(self, value);
}

static PyObject *proxy_get_nsmap(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // Only elements carry namespace declarations, so any other node shows the scope of its parent.
    // For a comment at the top of a document that parent is the document node, not an element.
    return buildNsmap(self->c_node->type == XML_ELEMENT_NODE ? self->c_node : self->c_node->parent);
}

static PyObject *proxy_get_prefix(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // The type is tested before ns is used. A default namespace has an ns with a null prefix, so
    // such an element gives None, just like one in no namespace.
    if (self->c_node->type == XML_ELEMENT_NODE && self->c_node->ns && self->c_node->ns->prefix)
        return pyunicode(self->c_node->ns->prefix);
    Py_RETURN_NONE;
}

static PyObject *proxy_get_base(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // xmlNodeGetBase returns a newly allocated string, which has to be freed here once the Python
    // string has been made, even if making it failed.
    xmlChar *base = xmlNodeGetBase(self->doc->c_doc, self->c_node);
    if (!base) {
        // This string belongs to the document, so unlike base it is not freed.
        if (!self->doc->c_doc->URL) Py_RETURN_NONE;
        return pyunicode(self->doc->c_doc->URL);
    }
    PyObject *result = pyunicode(base);
    xmlFree(base);
    return result;
}

// The element's own xml:base, which the URL in effect below it is resolved
// against; None (or del) removes it, and the base above it is in effect again.
static int proxy_set_base(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkHasChildren(self) < 0) return -1;
    if (!value || value == Py_None) {
        static_cast<void>(delAttributeFromNsName(self->c_node, XML_XML_NAMESPACE, BAD_CAST "base"));   // absent is no error
        return 0;
    }
    // The Clark name is built on first use. If that fails, key stays null and the next call tries
    // again.
    static PyObject *key;   // kept for the process
    if (!key && !(key = ArboStr_FromFormat("{%s}base", reinterpret_cast<const char *>(XML_XML_NAMESPACE))))
        return -1;
    return setAttributeValue(self, key, value);
}

static PyObject *proxy_get_sourceline(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    long line = xmlGetLineNo(self->c_node);
    if (line <= 0) Py_RETURN_NONE;
    return ArboInt_FromLong(line);
}

// A null setter makes an attribute read-only, as for nsmap, prefix and sourceline. The entry of
// nulls ends the table and has to stay last.
static PyGetSetDef proxy_getset[] = {
    {KW("tag"), ARBO_SLOT(proxy_get_tag), ARBO_SLOT(proxy_set_tag), KW("Element tag as a Clark name."), nullptr},
    {KW("text"), ARBO_SLOT(proxy_get_text), ARBO_SLOT(proxy_set_text), KW("Text before the first child, or None."), nullptr},
    {KW("tail"), ARBO_SLOT(proxy_get_tail), ARBO_SLOT(proxy_set_tail), KW("Text after this element, or None."), nullptr},
    {KW("attrib"), ARBO_SLOT(proxy_get_attrib), ARBO_SLOT(proxy_set_attrib),
     KW("A live mapping of the attributes; assigning a mapping replaces them all."), nullptr},
    {KW("nsmap"), ARBO_SLOT(proxy_get_nsmap), nullptr, KW("Namespace prefixes in scope (a new dict)."), nullptr},
    {KW("prefix"), ARBO_SLOT(proxy_get_prefix), nullptr, KW("Namespace prefix of the tag, or None."), nullptr},
    {KW("base"), ARBO_SLOT(proxy_get_base), ARBO_SLOT(proxy_set_base),
     KW("The URL in effect at the element: its xml:base (or its ancestors'), resolved against the document's "
        "URL.  Setting it sets the element's xml:base attribute; None removes it."),
     nullptr},
    {KW("sourceline"), ARBO_SLOT(proxy_get_sourceline), nullptr, KW("Line of the element in its source, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---------------------------------------------------------------- attributes

static PyObject *proxy_get(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("key"), KW("default"), nullptr};
    PyObject *key, *deflt = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:get", kwlist, &key, &deflt)) return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    // Nodes other than elements have no attributes, so a lookup on them gives the default, where
    // proxy_set raises TypeError.
    if (self->c_node->type != XML_ELEMENT_NODE) {
        // deflt is borrowed from the arguments or is Py_None itself, so the caller needs a
        // reference of its own.
        return newRef(deflt);
    }
    return getAttributeValue(self, key, deflt);
}

static PyObject *proxy_set(PyObject *o, PyObject *args) {
    PyObject *key, *value;
    if (!PyArg_ParseTuple(args, "OO:set", &key, &value)) return nullptr;
    Element *self = asProxy(o);
    // The || stops at the first failure, so setAttributeValue is reached only for a real element.
    if (checkHasChildren(self) < 0 || setAttributeValue(self, key, value) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The shared body of keys(), values() and items(), with kind selecting what collectAttributes
// gathers. A comment or processing instruction gives an empty list, not an error.
static PyObject *attributeList(PyObject *o, int kind) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    if (self->c_node->type != XML_ELEMENT_NODE) return PyList_New(0);
    return collectAttributes(self->c_node, kind);
}

static PyObject *proxy_keys(PyObject *o, PyObject *) { return attributeList(o, ARBO_ATTRIBUTE_NAMES); }
static PyObject *proxy_values(PyObject *o, PyObject *) { return attributeList(o, ARBO_ATTRIBUTE_VALUES); }
static PyObject *proxy_items(PyObject *o, PyObject *) { return attributeList(o, ARBO_ATTRIBUTE_ITEMS); }

// ------------------------------------------------------------------ creation

static PyObject *proxy_makeelement(PyObject *o, PyObject *args, PyObject *kw) {
    // The keywords are split in two, because PyArg_ParseTupleAndKeywords rejects names it does not
    // know. makeelement("a", nsmap=m, id="1") parses with known = {nsmap: m} and leaves extra =
    // {id: "1"}. As the first name is _tag, a keyword called tag is not caught and becomes an
    // attribute.
    static char *kwlist[] = {KW("_tag"), KW("attrib"), KW("nsmap"), nullptr};
    PyObject *tag, *attrib = Py_None, *nsmap = Py_None;
    // Keyword arguments besides these are attributes.
    Ref extra(kw ? PyDict_Copy(kw) : PyDict_New());
    if (!extra) return nullptr;
    Ref known(PyDict_New());
    if (!known) return nullptr;
    for (int i = 0; kwlist[i]; i++) {
        // v is borrowed from extra. Storing it in known before deleting it from extra keeps it
        // alive through the move. extra is a copy, so the caller's dict does not change.
        PyObject *v = PyDict_GetItemString(extra.get(), kwlist[i]);
        if (v && (PyDict_SetItemString(known.get(), kwlist[i], v) < 0 ||
                  PyDict_DelItemString(extra.get(), kwlist[i]) < 0))
            return nullptr;
    }
    // tag, attrib and nsmap are borrowed from args and known, so known has to live until
    // makeElement has returned.
    if (!PyArg_ParseTupleAndKeywords(args, known.get(), "O|OO:makeelement", kwlist, &tag, &attrib, &nsmap))
        return nullptr;
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return makeElement(tag, self->doc, nullptr, nullptr, nullptr, attrib, nsmap, extra.get());
}

// A copy in a new document of the same parser, with the tail.
PyObject *copyToNewDocument(Element *self) {
    if (checkElement(self) < 0) return nullptr;
    // Until newDocument takes it, c_doc has no owner but this function, so the failure path for
    // the URL has to free it by hand.
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) return PyErr_NoMemory();
    // Relative references in the copy resolve against the same URL as before. The string is
    // duplicated because each document frees its own.
    const xmlChar *url = self->doc->c_doc->URL;
    if (url && !(c_doc->URL = xmlStrdup(url))) {
        xmlFreeDoc(c_doc);
        return PyErr_NoMemory();
    }
    // From here on the Document holds c_doc, so the later failure paths only return and let the
    // Ref clean up.
    Ref doc(reinterpret_cast<PyObject *>(newDocument(c_doc, self->doc->parser)));
    if (!doc) return nullptr;
    xmlNode *copy = copyNodeTree(c_doc, self->c_node);
    if (!copy) return nullptr;
    // Linking the copy at once puts it under the new document, which then frees it if copying the
    // tail fails.
    linkLastChild(reinterpret_cast<xmlNode *>(c_doc), copy);
    // The tail is the run of text nodes right after the element, and may be more than one node.
    // With siblings b, "x", "y", c, a copy of b takes "x" and "y" and stops at c. The text is
    // linked after the copy at the top level of the new document, so the copy's tail is found
    // where it is for any element.
    for (xmlNode *t = self->c_node->next; t && isText(t); t = t->next) {
        xmlNode *tail = copyNodeTree(c_doc, t);
        if (!tail) return nullptr;
        linkLastChild(reinterpret_cast<xmlNode *>(c_doc), tail);
    }
    // The local reference to doc goes away on return, so the new proxy has to hold the document
    // itself.
    return elementFactory(reinterpret_cast<Document *>(doc.get()), copy);
}

// Copying and deep copying do the same: a libxml2 node has only one parent, so a shallow copy
// could not share the children with the original. The memo argument of __deepcopy__ is ignored.
static PyObject *proxy_copy(PyObject *o, PyObject *) { return copyToNewDocument(asProxy(o)); }
static PyObject *proxy_deepcopy(PyObject *o, PyObject *) { return copyToNewDocument(asProxy(o)); }

// The default does nothing, so a subclass may leave _init out, and one that defines it need not
// call this.
static PyObject *proxy_init_hook(PyObject *, PyObject *) { Py_RETURN_NONE; }

// The flags have to match the parameters of each function: METH_KEYWORDS ones take a third
// argument, METH_O ones get the bare object and METH_NOARGS ones get null. "getiterator" and
// "iter" share one function, so a change to proxy_iter affects both.
static PyMethodDef proxy_methods[] = {
    {"get", ARBO_METHOD(proxy_get), METH_VARARGS | METH_KEYWORDS, "get(self, key, default=None)\n\nAn attribute's value, or default."},
    {"set", ARBO_METHOD(proxy_set), METH_VARARGS, "set(self, key, value)\n\nSets an attribute."},
    {"keys", ARBO_METHOD(proxy_keys), METH_NOARGS, "keys(self)\n\nAttribute names, in document order."},
    {"values", ARBO_METHOD(proxy_values), METH_NOARGS, "values(self)\n\nAttribute values, in document order."},
    {"items", ARBO_METHOD(proxy_items), METH_NOARGS, "items(self)\n\nAttribute (name, value) pairs, in document order."},
    {"append", ARBO_METHOD(proxy_append), METH_O, "append(self, element)\n\nMoves element to the end of the children."},
    {"extend", ARBO_METHOD(proxy_extend), METH_O, "extend(self, elements)\n\nAppends each element in turn."},
    {"insert", ARBO_METHOD(proxy_insert), METH_VARARGS, "insert(self, index, element)\n\nMoves element to a position among the children."},
    {"remove", ARBO_METHOD(proxy_remove), METH_O, "remove(self, element)\n\nTakes a child out of the tree."},
    {"replace", ARBO_METHOD(proxy_replace), METH_VARARGS, "replace(self, old_element, new_element)\n\nPuts new_element in the place of a child."},
    {"addnext", ARBO_METHOD(proxy_addnext), METH_O, "addnext(self, element)\n\nMoves element right after this one (after its tail)."},
    {"addprevious", ARBO_METHOD(proxy_addprevious), METH_O, "addprevious(self, element)\n\nMoves element right before this one."},
    {"clear", ARBO_METHOD(proxy_clear), METH_NOARGS, "clear(self)\n\nRemoves text, tail, attributes and children."},
    {"getparent", ARBO_METHOD(proxy_getparent), METH_NOARGS, "getparent(self)\n\nThe parent element, or None."},
    {"getnext", ARBO_METHOD(proxy_getnext), METH_NOARGS, "getnext(self)\n\nThe following sibling, or None."},
    {"getprevious", ARBO_METHOD(proxy_getprevious), METH_NOARGS, "getprevious(self)\n\nThe preceding sibling, or None."},
    {"getroottree", ARBO_METHOD(proxy_getroottree), METH_NOARGS, "getroottree(self)\n\nAn ElementTree for this element's document."},
    {"index", ARBO_METHOD(proxy_index), METH_VARARGS, "index(self, child, start=None, stop=None)\n\nPosition of a child."},
    {"getchildren", ARBO_METHOD(proxy_getchildren), METH_NOARGS, "getchildren(self)\n\nThe children, as a list."},
    {"iterchildren", ARBO_METHOD(proxy_iterchildren), METH_VARARGS | METH_KEYWORDS, "iterchildren(self, tag=None, reversed=False)\n\nIterates over the children."},
    {"iter", ARBO_METHOD(proxy_iter), METH_VARARGS | METH_KEYWORDS, "iter(self, tag=None, *tags)\n\nIterates over this element and its descendants, in document order."},
    {"getiterator", ARBO_METHOD(proxy_iter), METH_VARARGS | METH_KEYWORDS, "getiterator(self, tag=None, *tags)\n\nThe same as iter()."},
    {"iterancestors", ARBO_METHOD(elementIterAncestors), METH_VARARGS | METH_KEYWORDS, "iterancestors(self, tag=None, *tags)\n\nIterates over the ancestors, nearest first."},
    {"iterdescendants", ARBO_METHOD(elementIterDescendants), METH_VARARGS | METH_KEYWORDS, "iterdescendants(self, tag=None, *tags)\n\nIterates over the descendants in document order, without this element."},
    {"itersiblings", ARBO_METHOD(elementIterSiblings), METH_VARARGS | METH_KEYWORDS, "itersiblings(self, tag=None, *tags, preceding=False)\n\nIterates over the following siblings, or the preceding ones (nearest first)."},
    {"itertext", ARBO_METHOD(proxy_itertext), METH_VARARGS | METH_KEYWORDS, "itertext(self, tag=None, with_tail=True)\n\nIterates over the text content of the subtree."},
    {"find", ARBO_METHOD(proxy_find), METH_VARARGS | METH_KEYWORDS, "find(self, path, namespaces=None)\n\nThe first element matching path, or None."},
    {"findall", ARBO_METHOD(proxy_findall), METH_VARARGS | METH_KEYWORDS, "findall(self, path, namespaces=None)\n\nA list of the elements matching path."},
    {"iterfind", ARBO_METHOD(proxy_iterfind), METH_VARARGS | METH_KEYWORDS, "iterfind(self, path, namespaces=None)\n\nIterates over the elements matching path."},
    {"findtext", ARBO_METHOD(proxy_findtext), METH_VARARGS | METH_KEYWORDS, "findtext(self, path, default=None, namespaces=None)\n\nThe text of the first match, or default."},
    {"xpath", ARBO_METHOD(nodeXPath), METH_VARARGS | METH_KEYWORDS, "xpath(self, _path, namespaces=None, **variables)\n\nEvaluates an XPath 1.0 expression with this element as context node; \"/\" is the top of the tree it is in."},
    {"makeelement", ARBO_METHOD(proxy_makeelement), METH_VARARGS | METH_KEYWORDS, "makeelement(self, _tag, attrib=None, nsmap=None, **extra)\n\nA new element in this element's document; nsmap as for Element()."},
    {"__copy__", ARBO_METHOD(proxy_copy), METH_NOARGS, "__copy__(self)\n\nA deep copy in a new document."},
    {"__deepcopy__", ARBO_METHOD(proxy_deepcopy), METH_O, "__deepcopy__(self, memo)\n\nA deep copy in a new document."},
    {nullptr, nullptr, 0, nullptr}};

// This table goes on ElementBaseType alone, so a plain _Element has no _init.
static PyMethodDef proxy_base_methods[] = {
    {"_init", ARBO_METHOD(proxy_init_hook), METH_NOARGS, "_init(self)\n\nCalled once on every new proxy; override it to set a proxy up."},
    {nullptr, nullptr, 0, nullptr}};

// ------------------------------------------------------------------ repr

static PyObject *proxy_repr(PyObject *o) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    Ref tag(elementTag(self));
    if (!tag) return nullptr;
    // str() gives the bare tag, where repr() would add quotes to a string.
    Ref tag_repr(PyObject_Str(tag.get()));
    if (!tag_repr) {
        // The error from str() has to be cleared first; otherwise it would still be set when this
        // method returns a valid string.
        PyErr_Clear();
        tag_repr.reset(PyObject_Repr(tag.get()));
        if (!tag_repr) return nullptr;
    }
    // shown borrows the text of tag_repr, which therefore has to stay alive until the result is
    // formatted.
    const char *shown = ArboStr_AsUTF8(tag_repr.get());
    if (!shown) return nullptr;
    // The address is that of the Python proxy, not of the libxml2 node.
    return ArboStr_FromFormat("<Element %s at %p>", shown, o);
}

// ------------------------------------------------------------------ types

int readyProxyType(PyTypeObject *t, const char *name, const char *doc, PyTypeObject *base) {
    // Sets what the proxy types have in common. Callers must attach their own method and attribute
    // tables beforehand, because PyType_Ready reads them to fill the type's dict.
    t->tp_name = name;
    t->tp_doc = doc;
    // Types readied here add no C fields of their own, so a cast to Element fits their instances.
    t->tp_basicsize = sizeof(Element);
    // The version tag lets the interpreter cache attribute lookups on the
    // proxy classes and their subclasses (it needs it on every base).
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VERSION_TAG;
    t->tp_dealloc = elementDealloc;
    t->tp_traverse = elementTraverse;
    // allocProxy and freeProxy belong together: memory from the one has to go back through the
    // other, so neither should be replaced alone.
    t->tp_alloc = allocProxy;
    t->tp_free = freeProxy;
    // With a null base, PyType_Ready uses object.
    t->tp_base = base;
    return PyType_Ready(t);
}

int initElementTypes() {
    PyTypeObject *t = &ElementType;
    t->tp_getset = proxy_getset;
    t->tp_methods = proxy_methods;
    // With both tables set, obj[key] tries the mapping slots first, so integers and slices alike
    // reach proxy_subscript, while `in` and PySequence_GetItem use the sequence table.
    t->tp_as_sequence = &proxy_as_sequence;
    t->tp_as_mapping = &proxy_as_mapping;
    t->tp_iter = ARBO_SLOT(proxy_iter_children);
    t->tp_repr = ARBO_SLOT(proxy_repr);
    if (readyProxyType(t, "arbo.etree._Element", "An element of a document.", nullptr) < 0) return -1;

    // Only the methods are set here. PyType_Ready takes the slots left empty, such as repr and
    // iteration, from ElementType, which is why that type has to be complete by now.
    ElementBaseType.tp_methods = proxy_base_methods;
    if (readyProxyType(&ElementBaseType, "arbo.etree.ElementBase",
                       "ElementBase()\n\nThe base class of user element classes; a subclass may define _init(self).",
                       &ElementType) < 0)
        return -1;

    // This result becomes the result of the whole setup; a failure above has already returned -1,
    // so these types are not set up after one.
    return initCommentPIEntityTypes();
}
