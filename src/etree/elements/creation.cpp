// Making new nodes: Element, SubElement, Comment, ProcessingInstruction,
// Entity, and makeelement.  The proxy is made last, once the node has its
// namespaces, attributes and text, so that a class lookup sees all of them.
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "module/messages.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "tree/libxml_checked.h"
#include "tree/linking.h"
#include "tree/move.h"
#include "tree/text.h"

#include <libxml/entities.h>

#include <algorithm>
#include <vector>

using Declaration = ArboNamespaceDeclaration;

static int noMemory() {
    PyErr_NoMemory();
    return -1;
}

static int checkPrefix(const xmlChar *prefix) {
    if (xmlValidateNCName(prefix, 0) == 0) return 0;
    PyErr_Format(PyExc_ValueError, "Invalid namespace prefix '%.200s'", prefix);
    return -1;
}

// The xml prefix is bound to its namespace without a declaration.
static bool declaresXmlNamespace(const Declaration &d) {
    return xmlStrEqual(d.prefix, BAD_CAST "xml") && xmlStrEqual(d.href, XML_XML_NAMESPACE);
}

// Declares the namespaces on a new element (the xml prefix's own binding
// needs none); a prefix it declares already keeps its first declaration.
static int declareNamespaces(xmlNode *c_node, const Declaration *declarations, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Declaration &d = declarations[i];
        if (declaresXmlNamespace(d)) continue;
        bool taken = false;
        for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next) taken |= xmlStrEqual(ns->prefix, d.prefix);
        if (taken) continue;
        // libxml2 keeps its own rules for the xml prefix.
        bool xml_prefix = d.prefix && xmlStrEqual(d.prefix, BAD_CAST "xml");
        if (!(xml_prefix ? newNs(c_node, d.href, d.prefix) : appendDeclaration(c_node, d.href, d.prefix)))
            return noMemory();
    }
    return 0;
}

// Puts a new element, already in its place, into the namespace href
// (nullptr: none).  Without one, a default namespace its map declares
// takes a prefix, and one in scope from above is undeclared.
static int setTagNamespace(Document *doc, xmlNode *c_node, const xmlChar *href) {
    if (!href) return prefixOwnDefault(doc, c_node) < 0 ? -1 : undeclareInheritedDefault(c_node);
    c_node->ns = findOrBuildNodeNs(doc, c_node, href, nullptr, false);
    return c_node->ns ? 0 : -1;
}

namespace {

// Everything a new element gets (name, namespace declarations, attributes,
// text), converted to UTF-8 and checked before the element exists.  Filling
// the element in then runs no Python code, which could otherwise change the
// tree (or free the new node) half-way.
class NewElementParts {
  public:
    NewElementParts() = default;
    NewElementParts(const NewElementParts &) = delete;
    NewElementParts &operator=(const NewElementParts &) = delete;

    int prepare(PyObject *tag, PyObject *text, PyObject *tail, PyObject *attrib, PyObject *nsmap,
                PyObject *extra) {
        PyObject *href, *name;
        if (splitClarkName(tag, &href, &name, false) < 0) return -1;
        href_ = href ? chars(keep(href)) : nullptr;
        name_ = chars(keep(name));
        if (checkTagName(name_) < 0) return -1;
        if (prepareNamespaces(nsmap) < 0) return -1;
        if (prepareAttributes(attrib) < 0 || prepareAttributes(extra) < 0) return -1;
        if (text && text != Py_None && !(text_ = keep(utf8(text)))) return -1;
        if (tail && tail != Py_None && !(tail_ = keep(utf8(tail)))) return -1;
        return 0;
    }

    const xmlChar *name() const { return name_; }

    // Fills in a new element, already in its place (namespaces resolve in
    // its scope).
    int fill(Document *doc, xmlNode *c_node) const {
        if (declareNamespaces(c_node, declarations_.data(), declarations_.size()) < 0) return -1;
        if (setTagNamespace(doc, c_node, href_) < 0) return -1;
        for (const Attribute &a : attributes_) {
            xmlNs *ns = nullptr;
            if (a.href && !(ns = findOrBuildNodeNs(doc, c_node, a.href, nullptr, true))) return -1;
            const xmlChar *value = a.value;
            Ref resolved;
            if (a.qname) {
                // A QName value names a namespace that must be in scope here.
                resolved.reset(resolvedQNameValue(doc, c_node, a.qname));
                if (!resolved) return -1;
                value = chars(resolved.get());
            }
            if (!arbo_checked::setNsProp(c_node, ns, a.name, value)) return noMemory();
        }
        if (text_ && setNodeText(c_node, text_) < 0) return -1;
        if (tail_ && setTailText(c_node, tail_) < 0) return -1;
        return 0;
    }

  private:
    struct Attribute {
        const xmlChar *key;      // the Clark name, for ordering
        const xmlChar *href;
        const xmlChar *name;
        const xmlChar *value;
        PyObject *qname;         // a QName value, resolved once the node is in place
    };

    static const xmlChar *chars(PyObject *bytes) { return BAD_CAST PyBytes_AS_STRING(bytes); }
    // Owns o (a new reference, or nullptr after an error, passed through).
    // A plain element's few strings are held in place, without allocating.
    PyObject *keep(PyObject *o) {
        if (!o) return o;
        if (held_in_place_ < kHeldInPlace)
            in_place_[held_in_place_++].reset(o);
        else
            owned_.emplace_back(o);
        return o;
    }

    int prepareNamespaces(PyObject *nsmap) {
        if (!nsmap || nsmap == Py_None) return 0;
        if (!PyDict_Check(nsmap)) {
            PyErr_SetString(PyExc_TypeError, "nsmap must be a dict");
            return -1;
        }
        Ref items(PyDict_Items(nsmap));
        if (!items) return -1;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
            PyObject *pair = PyList_GET_ITEM(items.get(), i);
            PyObject *prefix = PyTuple_GET_ITEM(pair, 0), *href = PyTuple_GET_ITEM(pair, 1);
            Declaration d{nullptr, nullptr};
            PyObject *href_bytes = keep(utf8(href));
            if (!href_bytes) return -1;
            d.href = chars(href_bytes);
            if (prefix != Py_None) {
                PyObject *prefix_bytes = keep(utf8(prefix));
                if (!prefix_bytes) return -1;
                d.prefix = chars(prefix_bytes);
                if (checkPrefix(d.prefix) < 0) return -1;
            }
            declarations_.push_back(d);
        }
        // The mapping has no order of its own; the default namespace first.
        std::sort(declarations_.begin(), declarations_.end(), [](const Declaration &a, const Declaration &b) {
            if (!a.prefix || !b.prefix) return !a.prefix && b.prefix;
            return xmlStrcmp(a.prefix, b.prefix) < 0;
        });
        return 0;
    }

    int prepareAttributes(PyObject *source) {
        if (!source || source == Py_None) return 0;
        if (!PyMapping_Check(source) || PySequence_Check(source) || PyBytes_Check(source)) {
            PyErr_Format(PyExc_TypeError, "attrib must be dict, not %.200s", Py_TYPE(source)->tp_name);
            return -1;
        }
        Ref items(PyMapping_Items(source));
        if (!items) return -1;
        Ref list(PySequence_List(items.get()));
        if (!list) return -1;
        size_t first = attributes_.size();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); i++) {
            PyObject *key, *value;
            PyObject *pair = PyList_GET_ITEM(list.get(), i);
            if (!PyTuple_Check(pair) || !PyArg_ParseTuple(pair, "OO:attrib", &key, &value)) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "attrib items must be (name, value) pairs");
                return -1;
            }
            Attribute a{nullptr, nullptr, nullptr, nullptr, nullptr};
            PyObject *key_bytes = keep(utf8(key));
            if (!key_bytes) return -1;
            a.key = chars(key_bytes);
            PyObject *href, *name;
            if (splitClarkName(key, &href, &name, false) < 0) return -1;
            if (href) a.href = chars(keep(href));
            a.name = chars(keep(name));
            if (checkAttributeName(a.name) < 0) return -1;
            PyObject *value_bytes = keep(utf8(value));
            if (!value_bytes) return -1;
            a.value = chars(value_bytes);
            if (PyObject_TypeCheck(value, &QNameType)) a.qname = keep(newRef(value));
            attributes_.push_back(a);
        }
        // A plain dict has no order of its own: sorted, the output does not
        // depend on hashing.  Ordered mappings keep theirs.
        if (PyDict_CheckExact(source))
            std::sort(attributes_.begin() + static_cast<std::ptrdiff_t>(first), attributes_.end(),
                      [](const Attribute &x, const Attribute &y) { return xmlStrcmp(x.key, y.key) < 0; });
        return 0;
    }

    static constexpr int kHeldInPlace = 4;
    Ref in_place_[kHeldInPlace];
    int held_in_place_ = 0;
    std::vector<Ref> owned_;
    const xmlChar *href_ = nullptr;
    const xmlChar *name_ = nullptr;
    std::vector<Declaration> declarations_;
    std::vector<Attribute> attributes_;
    PyObject *text_ = nullptr;
    PyObject *tail_ = nullptr;
};

}  // namespace

static xmlNode *newElementNode(xmlDoc *c_doc, const NewElementParts &parts) {
    xmlNode *c_node = xmlNewDocNode(c_doc, nullptr, parts.name(), nullptr);   // interned in c_doc->dict
    if (!c_node) PyErr_NoMemory();
    return c_node;
}

// A new element named name as the root of a new document of parser, which
// *doc receives; nullptr with an exception set.
static xmlNode *newRootElement(PyObject *parser, const xmlChar *name, Ref *doc) {
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) {
        PyErr_NoMemory();
        return nullptr;
    }
    doc->reset(reinterpret_cast<PyObject *>(newDocument(c_doc, parser)));
    if (!*doc) return nullptr;
    xmlNode *c_node = xmlNewDocNode(c_doc, nullptr, name, nullptr);   // interned in c_doc->dict
    if (!c_node) {
        PyErr_NoMemory();
        return nullptr;
    }
    xmlDocSetRootElement(c_doc, c_node);
    return c_node;
}

PyObject *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text,
                      PyObject *tail, PyObject *attrib, PyObject *nsmap, PyObject *extra) {
    if (doc && reinterpret_cast<PyObject *>(doc) == Py_None) doc = nullptr;
    if (parser == Py_None) parser = nullptr;
    if (!doc && parser && !PyObject_TypeCheck(parser, &XMLParserType)) {
        return raiseArgumentType("parser", &XMLParserType, parser);
    }
    NewElementParts parts;
    if (parts.prepare(tag, text, tail, attrib, nsmap, extra) < 0) return nullptr;
    if (doc) {
        // A detached node of an existing document, owned by its proxy.
        xmlNode *c_node = newElementNode(doc->c_doc, parts);
        if (!c_node) return nullptr;
        if (parts.fill(doc, c_node) < 0 || markDetached(doc, c_node) < 0) {
            freeSubtree(c_node);
            return nullptr;
        }
        return elementFactory(doc, c_node);
    }
    Ref new_doc;
    xmlNode *c_node = newRootElement(parser, parts.name(), &new_doc);
    if (!c_node) return nullptr;
    Document *d = reinterpret_cast<Document *>(new_doc.get());
    if (parts.fill(d, c_node) < 0) return nullptr;
    return elementFactory(d, c_node);
}

// ------------------------------------------------------ elements in parts

static int checkParts(const ArboElementParts *parts) {
    if (checkTagName(parts->name) < 0) return -1;
    for (Py_ssize_t i = 0; i < parts->declaration_count; i++) {
        const xmlChar *prefix = parts->declarations[i].prefix;
        if (prefix && checkPrefix(prefix) < 0) return -1;
    }
    for (Py_ssize_t i = 0; i < parts->attribute_count; i++)
        if (checkAttributeName(parts->attributes[i].name) < 0) return -1;
    return 0;
}

static int setAttribute(Document *doc, xmlNode *c_node, const ArboNewAttribute &a) {
    xmlNs *ns = nullptr;
    if (a.href && !(ns = findOrBuildNodeNs(doc, c_node, a.href, nullptr, true))) return -1;
    Ref value(utf8(a.value));
    if (!value) return -1;
    const xmlChar *chars = BAD_CAST PyBytes_AS_STRING(value.get());
    // The first attribute of a new element replaces none.
    xmlAttr *made =
        c_node->properties ? arbo_checked::setNsProp(c_node, ns, a.name, chars) : arbo_checked::newNsProp(c_node, ns, a.name, chars);
    return made ? 0 : noMemory();
}

static int fillFromParts(Document *doc, xmlNode *c_node, const ArboElementParts *parts) {
    size_t declarations = static_cast<size_t>(parts->declaration_count);
    if (xmlNs *shared = sharedDeclarations(parts->declarations, declarations))
        c_node->nsDef = shared;
    else if (declareNamespaces(c_node, parts->declarations, declarations) < 0)
        return -1;
    if (setTagNamespace(doc, c_node, parts->href) < 0) return -1;
    for (Py_ssize_t i = 0; i < parts->attribute_count; i++)
        if (setAttribute(doc, c_node, parts->attributes[i]) < 0) return -1;
    return parts->text && parts->text != Py_None ? setNodeText(c_node, parts->text) : 0;
}

PyObject *makeElementFromParts(PyObject *parser, const ArboElementParts *parts) {
    if (parser == Py_None) parser = nullptr;
    if (parser && !PyObject_TypeCheck(parser, &XMLParserType))
        return raiseArgumentType("parser", &XMLParserType, parser);
    if (checkParts(parts) < 0) return nullptr;
    Document *doc = nurseryFor(parser);
    if (!doc) return nullptr;
    // Held across the making of its proxy, which may run Python code: new
    // elements of another parser made there replace the nursery.
    Ref keep_doc = Ref::borrowed(reinterpret_cast<PyObject *>(doc));
    xmlNode *c_node = xmlNewDocNode(doc->c_doc, nullptr, parts->name, nullptr);   // interned in its dict
    if (!c_node) return PyErr_NoMemory();
    if (fillFromParts(doc, c_node, parts) < 0 || markDetached(doc, c_node) < 0) {
        freeSubtree(c_node);
        return nullptr;
    }
    return elementFactory(doc, c_node);
}

PyObject *makeSubElement(Element *parent, PyObject *tag, PyObject *text, PyObject *tail,
                         PyObject *attrib, PyObject *nsmap, PyObject *extra) {
    if (checkElement(parent) < 0) return nullptr;
    if (parent->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "this element does not have children or attributes");
        return nullptr;
    }
    NewElementParts parts;
    if (parts.prepare(tag, text, tail, attrib, nsmap, extra) < 0) return nullptr;
    xmlNode *c_node = newElementNode(parent->doc->c_doc, parts);
    if (!c_node) return nullptr;
    linkLastChild(parent->c_node, c_node);   // in place first: namespaces resolve in scope
    joinDetachedTreeOfParent(c_node);
    if (parts.fill(parent->doc, c_node) < 0) {
        unlinkWithTail(c_node);
        freeSubtree(c_node);
        return nullptr;
    }
    // Held across the making of its proxy, which may run Python code.
    Ref keep_parent = Ref::borrowed(reinterpret_cast<PyObject *>(parent));
    NodePin pin(c_node);
    PyObject *proxy = elementFactory(parent->doc, c_node);
    if (!proxy && c_node->parent == parent->c_node) {
        // A failed class lookup or _init() leaves no half-made child behind;
        // a proxy that outlived the failure keeps its node, detached.
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        if (unlinkAndRelease(parent->doc, c_node) < 0) PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
    pin.release();   // frees it now if nothing else refers to it
    return proxy;
}

// ------------------------------------------------------------ Python level

// Splits **kw into the named arguments and the remaining attribute extras.
static int splitKeywords(PyObject *kw, char **names, PyObject **known, PyObject **extra) {
    *known = PyDict_New();
    *extra = kw ? PyDict_Copy(kw) : PyDict_New();
    if (!*known || !*extra) return -1;
    for (int i = 0; names[i]; i++) {
        PyObject *v = PyDict_GetItemString(*extra, names[i]);
        if (v && (PyDict_SetItemString(*known, names[i], v) < 0 || PyDict_DelItemString(*extra, names[i]) < 0))
            return -1;
    }
    return 0;
}

static PyObject *module_Element(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("_tag"), KW("attrib"), KW("nsmap"), nullptr};
    PyObject *known_raw = nullptr, *extra_raw = nullptr;
    int rc = splitKeywords(kw, kwlist, &known_raw, &extra_raw);
    Ref known(known_raw), extra(extra_raw);
    if (rc < 0) return nullptr;
    PyObject *tag, *attrib = Py_None, *nsmap = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, known.get(), "O|OO:Element", kwlist, &tag, &attrib, &nsmap))
        return nullptr;
    return makeElement(tag, nullptr, nullptr, nullptr, nullptr, attrib, nsmap, extra.get());
}

static PyObject *module_SubElement(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("_parent"), KW("_tag"), KW("attrib"), KW("nsmap"), nullptr};
    PyObject *known_raw = nullptr, *extra_raw = nullptr;
    int rc = splitKeywords(kw, kwlist, &known_raw, &extra_raw);
    Ref known(known_raw), extra(extra_raw);
    if (rc < 0) return nullptr;
    PyObject *parent, *tag, *attrib = Py_None, *nsmap = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, known.get(), "OO|OO:SubElement", kwlist, &parent, &tag, &attrib,
                                     &nsmap))
        return nullptr;
    Element *p = elementOrRaise(parent, "_parent");
    if (!p) return nullptr;
    return makeSubElement(p, tag, nullptr, nullptr, attrib, nsmap, extra.get());
}

// A comment, processing instruction or entity reference as the only child of
// a new document.
static PyObject *standaloneNode(xmlDoc *c_doc, xmlNode *c_node) {
    if (!c_node) {
        xmlFreeDoc(c_doc);
        return PyErr_NoMemory();
    }
    linkLastChild(reinterpret_cast<xmlNode *>(c_doc), c_node);
    Ref doc(reinterpret_cast<PyObject *>(newDocument(c_doc, nullptr)));
    if (!doc) return nullptr;
    return elementFactory(reinterpret_cast<Document *>(doc.get()), c_node);
}

static PyObject *module_Comment(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("text"), nullptr};
    PyObject *text = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:Comment", kwlist, &text)) return nullptr;
    Ref bytes;
    if (text != Py_None && !(bytes.reset(utf8(text)), bytes)) return nullptr;
    const xmlChar *s = bytes ? BAD_CAST PyBytes_AS_STRING(bytes.get()) : BAD_CAST "";
    if (checkCommentText(s) < 0) return nullptr;
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) return PyErr_NoMemory();
    return standaloneNode(c_doc, xmlNewDocComment(c_doc, s));
}

static PyObject *module_PI(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("target"), KW("text"), nullptr};
    PyObject *target, *text = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:ProcessingInstruction", kwlist, &target, &text))
        return nullptr;
    Ref target_bytes(utf8(target));
    if (!target_bytes) return nullptr;
    const xmlChar *c_target = BAD_CAST PyBytes_AS_STRING(target_bytes.get());
    if (checkTagName(c_target) < 0) return nullptr;
    if (xmlStrcasecmp(c_target, BAD_CAST "xml") == 0) {
        PyErr_SetString(PyExc_ValueError, "Invalid PI name 'xml'");
        return nullptr;
    }
    Ref bytes;
    if (text != Py_None && !(bytes.reset(utf8(text)), bytes)) return nullptr;
    const xmlChar *s = bytes ? BAD_CAST PyBytes_AS_STRING(bytes.get()) : nullptr;
    if (s && checkPIText(s) < 0) return nullptr;
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) return PyErr_NoMemory();
    return standaloneNode(c_doc, xmlNewDocPI(c_doc, c_target, s));
}

static PyObject *module_Entity(PyObject *, PyObject *arg) {
    Ref bytes(utf8(arg));
    if (!bytes) return nullptr;
    const xmlChar *name = BAD_CAST PyBytes_AS_STRING(bytes.get());
    if (name[0] == '#' ? !name[1] : xmlValidateNCName(name, 0) != 0) {
        PyErr_Format(PyExc_ValueError, "Invalid entity name '%.200s'", name);
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc();
    if (!c_doc) return PyErr_NoMemory();
    return standaloneNode(c_doc, xmlNewReference(c_doc, name));
}

static PyObject *module_iselement(PyObject *, PyObject *arg) { return PyBool_FromLong(isElement(arg)); }

static PyMethodDef factory_functions[] = {
    {"Element", ARBO_METHOD(module_Element), METH_VARARGS | METH_KEYWORDS,
     "Element(_tag, attrib=None, nsmap=None, **extra)\n\nA new element, the root of a new document.  "
     "An element without namespace declares nsmap's default namespace under a generated prefix, "
     "since it would read back in that namespace otherwise."},
    {"SubElement", ARBO_METHOD(module_SubElement), METH_VARARGS | METH_KEYWORDS,
     "SubElement(_parent, _tag, attrib=None, nsmap=None, **extra)\n\nA new element at the end of _parent's children; "
     "nsmap as for Element()."},
    {"Comment", ARBO_METHOD(module_Comment), METH_VARARGS | METH_KEYWORDS,
     "Comment(text=None)\n\nA new comment."},
    {"ProcessingInstruction", ARBO_METHOD(module_PI), METH_VARARGS | METH_KEYWORDS,
     "ProcessingInstruction(target, text=None)\n\nA new processing instruction."},
    {"Entity", ARBO_METHOD(module_Entity), METH_O, "Entity(name)\n\nA new entity reference."},
    {"iselement", ARBO_METHOD(module_iselement), METH_O, "iselement(obj)\n\nTrue for element proxies."},
    {nullptr, nullptr, 0, nullptr}};

int addFactoryFunctions(PyObject *module) {
    if (addFunctions(module, factory_functions) < 0) return -1;
    PyObject *dict = PyModule_GetDict(module);
    etree_state.Comment = PyDict_GetItemString(dict, "Comment");
    etree_state.ProcessingInstruction = PyDict_GetItemString(dict, "ProcessingInstruction");
    etree_state.Entity = PyDict_GetItemString(dict, "Entity");
    etree_state.ElementFactory = PyDict_GetItemString(dict, "Element");
    Py_INCREF(etree_state.Comment);
    Py_INCREF(etree_state.ProcessingInstruction);
    Py_INCREF(etree_state.Entity);
    Py_INCREF(etree_state.ElementFactory);
    return addModuleObject(module, "PI", Ref::borrowed(etree_state.ProcessingInstruction));
}
