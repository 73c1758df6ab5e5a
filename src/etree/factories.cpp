// Making new nodes: Element, SubElement, Comment, ProcessingInstruction,
// Entity, and makeelement.  The proxy is made last, once the node has its
// namespaces, attributes and text, so that a class lookup sees all of them.
#include "etree.h"

#include <libxml/entities.h>

// Gives a fresh element its namespace declarations, tag namespace,
// attributes and text.
static int fillElement(Document *doc, xmlNode *c_node, PyObject *href, PyObject *text,
                       PyObject *tail, PyObject *attrib, PyObject *nsmap, PyObject *extra) {
    // The declarations of nsmap go in first so that the tag's namespace can use them: for {u}a
    // with nsmap {'p': 'u'}, the prefix p is already declared when the next step looks for u.
    if (declareNamespaces(c_node, nsmap) < 0) return -1;
    if (href) {
        c_node->ns = findOrBuildNodeNs(doc, c_node, BAD_CAST PyString_AS_STRING(href), nullptr, false);
        if (!c_node->ns) return -1;
    } else if (undeclareInheritedDefault(c_node) < 0) {
        return -1;
    }
    if (initAttributes(doc, c_node, attrib, extra) < 0) return -1;
    // Null (from C++ callers) and None both mean not given. An empty string is a value and is
    // passed on.
    if (text && text != Py_None && setNodeText(c_node, text) < 0) return -1;
    if (tail && tail != Py_None && setTailText(c_node, tail) < 0) return -1;
    return 0;
}

// A new element node named by a Clark tag; href is set to a new reference
// (or nullptr when the tag has no namespace).
static xmlNode *newElementNode(xmlDoc *c_doc, PyObject *tag, PyObject **href) {
    PyObject *name_raw;
    // On failure the callers return without reading their href, so it need not hold anything valid
    // then.
    if (splitTag(tag, href, &name_raw, false) < 0) return nullptr;
    Ref name(name_raw);
    const xmlChar *c_name = BAD_CAST PyString_AS_STRING(name.get());
    if (checkTagName(c_name) < 0) {
        // The caller takes ownership of href only when it gets a node, so each failure after the
        // split has to drop the reference here.
        Py_CLEAR(*href);
        return nullptr;
    }
    // The namespace is left null because resolving it may need the node's place in the tree;
    // fillElement sets it later.
    xmlNode *c_node = xmlNewDocNode(c_doc, nullptr, c_name, nullptr);   // interned in c_doc->dict
    if (!c_node) {
        Py_CLEAR(*href);
        PyErr_NoMemory();
    }
    return c_node;
}

// Works in two modes. With a document, the node is created detached in it and parser is not looked
// at. Without one, a new document is made for the parser and the element becomes its root.
PyObject *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text,
                      PyObject *tail, PyObject *attrib, PyObject *nsmap, PyObject *extra) {
    // Callers may pass None as well as null for no document.
    if (doc && reinterpret_cast<PyObject *>(doc) == Py_None) doc = nullptr;
    if (doc) {
        // A detached node of an existing document, owned by its proxy.
        PyObject *href_raw;
        xmlNode *c_node = newElementNode(doc->c_doc, tag, &href_raw);
        if (!c_node) return nullptr;
        Ref href(href_raw);
        if (fillElement(doc, c_node, href.get(), text, tail, attrib, nsmap, extra) < 0) {
            // Nothing else owns the detached node until its proxy exists, so each failure up to
            // that point frees it by hand.
            freeSubtree(c_node);
            return nullptr;
        }
        if (markDetached(doc, c_node) < 0) {
            freeSubtree(c_node);
            return nullptr;
        }
        return elementFactory(doc, c_node);
    }
    if (parser == Py_None) parser = nullptr;
    // Instances of XMLParser subclasses pass this check too.
    if (parser && !PyObject_TypeCheck(parser, &XMLParserType)) {
        PyErr_Format(PyExc_TypeError, "Argument 'parser' has incorrect type (expected %.200s, got %.200s)",
                     XMLParserType.tp_name, Py_TYPE(parser)->tp_name);
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    // From here on the document object answers for c_doc, so the error returns below free nothing
    // themselves.
    Ref new_doc(reinterpret_cast<PyObject *>(newDocument(c_doc, parser)));
    if (!new_doc) return nullptr;
    Document *d = reinterpret_cast<Document *>(new_doc.get());
    PyObject *href_raw;
    xmlNode *c_node = newElementNode(c_doc, tag, &href_raw);
    if (!c_node) return nullptr;
    Ref href(href_raw);
    // Linked before it is filled, so that if fillElement fails the node goes away together with
    // its document.
    xmlDocSetRootElement(c_doc, c_node);
    if (fillElement(d, c_node, href.get(), text, tail, attrib, nsmap, extra) < 0) return nullptr;
    return elementFactory(d, c_node);
}

PyObject *makeSubElement(Element *parent, PyObject *tag, PyObject *text, PyObject *tail,
                         PyObject *attrib, PyObject *nsmap, PyObject *extra) {
    if (checkElement(parent) < 0) return nullptr;
    // A proxy can also stand for a comment, a processing instruction or an entity reference, and
    // such a node cannot take a subelement.
    if (parent->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "this element does not have children or attributes");
        return nullptr;
    }
    PyObject *href_raw;
    xmlNode *c_node = newElementNode(parent->doc->c_doc, tag, &href_raw);
    if (!c_node) return nullptr;
    Ref href(href_raw);
    linkLastChild(parent->c_node, c_node);   // in place first: namespaces resolve in scope
    joinDetachedTreeOfParent(c_node);
    if (fillElement(parent->doc, c_node, href.get(), text, tail, attrib, nsmap, extra) < 0) {
        // The node is already linked under the parent, so it has to be taken out before it is
        // freed, or the parent would keep a dangling child pointer. Its tail is a sibling text
        // node and must leave with it.
        unlinkWithTail(c_node);
        freeSubtree(c_node);
        return nullptr;
    }
    PyObject *proxy = elementFactory(parent->doc, c_node);
    if (!proxy) {
        // A failed class lookup or _init() leaves no half-made child behind;
        // a proxy that outlived the failure keeps its node, detached.
        PyObject *type, *value, *traceback;
        // The pending exception is set aside because the cleanup may raise one of its own. That
        // second error is cleared, and the caller sees the original one.
        PyErr_Fetch(&type, &value, &traceback);
        if (unlinkAndRelease(parent->doc, c_node) < 0) PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
    return proxy;
}

// ------------------------------------------------------------ Python level

// Splits **kw into the named arguments and the remaining attribute extras.
static int splitKeywords(PyObject *kw, char **names, PyObject **known, PyObject **extra) {
    *known = PyDict_New();
    *extra = kw ? PyDict_Copy(kw) : PyDict_New();
    // Both dicts are already in the caller's hands, even on failure. The callers wrap them in Refs
    // before looking at the result, so an error here leaks nothing.
    if (!*known || !*extra) return -1;
    // For Element('a', nsmap=m, id='1') this leaves known = {'nsmap': m} and extra = {'id': '1'},
    // and id becomes an attribute. The underscore in _tag leaves the plain name tag free for an
    // attribute.
    for (int i = 0; names[i]; i++) {
        PyObject *v = PyDict_GetItemString(*extra, names[i]);
        // The value is borrowed from extra, so it must be stored in known before it is deleted
        // from extra; the other order could free it in between.
        if (v && (PyDict_SetItemString(*known, names[i], v) < 0 || PyDict_DelItemString(*extra, names[i]) < 0))
            return -1;
    }
    return 0;
}

static PyObject *module_Element(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("_tag"), KW("attrib"), KW("nsmap"), nullptr};
    PyObject *known_raw = nullptr, *extra_raw = nullptr;
    int rc = splitKeywords(kw, kwlist, &known_raw, &extra_raw);
    // Takes ownership before rc is tested, so the early return releases whatever splitKeywords
    // managed to create.
    Ref known(known_raw), extra(extra_raw);
    if (rc < 0) return nullptr;
    PyObject *tag, *attrib = Py_None, *nsmap = Py_None;
    // known holds nothing but names from kwlist, so the attribute extras cannot be rejected as
    // unexpected keywords. The parsed pointers are borrowed from args and known, which both live
    // until the function returns.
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
    // Checks the Python type of the parent; makeSubElement then checks that its node is still
    // there and is an element.
    Element *p = elementOrRaise(parent, "_parent");
    if (!p) return nullptr;
    return makeSubElement(p, tag, nullptr, nullptr, attrib, nsmap, extra.get());
}

// A special node as the only child of a new document.
static PyObject *standaloneNode(xmlDoc *c_doc, xmlNode *c_node) {
    // Takes over c_doc in every case. The callers can therefore nest the node constructor in the
    // call and leave a null result to this check, which frees the document.
    if (!c_node) {
        xmlFreeDoc(c_doc);
        return PyErr_NoMemory();
    }
    // An xmlDoc begins with the same fields as an xmlNode, which is what makes the cast work. The
    // node sits directly under the document, with no root element around it.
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
    // The comma expression stores the converted text and then tests it; null means that utf8
    // failed with its exception set.
    if (text != Py_None && !(bytes.reset(utf8(text)), bytes)) return nullptr;
    const xmlChar *s = bytes ? BAD_CAST PyString_AS_STRING(bytes.get()) : BAD_CAST "";
    size_t n = static_cast<size_t>(xmlStrlen(s));
    // Comment text ends at the first '--', and a final '-' would run into the closing mark: 'a-'
    // would be written as <!--a--->. So 'a-b' passes while 'a--b' and 'a-' are refused. Testing n
    // first keeps an empty text from reading s[-1].
    if (xmlStrstr(s, BAD_CAST "--") || (n && s[n - 1] == '-')) {
        PyErr_SetString(PyExc_ValueError, "Comment may not contain '--' or end with '-'");
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    // libxml2 copies the text into the node, so bytes may be released on return.
    return standaloneNode(c_doc, xmlNewDocComment(c_doc, s));
}

static PyObject *module_PI(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("target"), KW("text"), nullptr};
    PyObject *target, *text = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:ProcessingInstruction", kwlist, &target, &text))
        return nullptr;
    Ref target_bytes(utf8(target));
    if (!target_bytes) return nullptr;
    const xmlChar *c_target = BAD_CAST PyString_AS_STRING(target_bytes.get());
    if (checkTagName(c_target) < 0) return nullptr;
    // XML reserves this target in any mix of case, so 'XML' is refused as well. The whole name is
    // compared, so 'xml-stylesheet' passes.
    if (xmlStrcasecmp(c_target, BAD_CAST "xml") == 0) {
        PyErr_SetString(PyExc_ValueError, "Invalid PI name 'xml'");
        return nullptr;
    }
    Ref bytes;
    if (text != Py_None && !(bytes.reset(utf8(text)), bytes)) return nullptr;
    // Without text the node gets no content at all, whereas an empty string is passed on as empty
    // content.
    const xmlChar *s = bytes ? BAD_CAST PyString_AS_STRING(bytes.get()) : nullptr;
    // The first '?>' ends a processing instruction, so the rest of such a text would spill into
    // the document as markup.
    if (s && xmlStrstr(s, BAD_CAST "?>")) {
        PyErr_SetString(PyExc_ValueError, "PI text must not contain '?>'");
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    return standaloneNode(c_doc, xmlNewDocPI(c_doc, c_target, s));
}

static PyObject *module_Entity(PyObject *, PyObject *arg) {
    Ref bytes(utf8(arg));
    if (!bytes) return nullptr;
    const xmlChar *name = BAD_CAST PyString_AS_STRING(bytes.get());
    // A name starting with '#' is a character reference and needs something after the sign: '#38'
    // passes, '#' alone does not. Other names must be valid without a colon, so 'a:b' is refused;
    // xmlValidateNCName returns 0 for a valid name.
    if (name[0] == '#' ? !name[1] : xmlValidateNCName(name, 0) != 0) {
        PyErr_Format(PyExc_ValueError, "Invalid entity name '%.200s'", name);
        return nullptr;
    }
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    return standaloneNode(c_doc, xmlNewReference(c_doc, name));
}

static PyObject *module_iselement(PyObject *, PyObject *arg) { return PyBool_FromLong(isElement(arg)); }

static PyMethodDef factory_functions[] = {
    {"Element", METH_KW_CAST(module_Element), METH_VARARGS | METH_KEYWORDS,
     "Element(_tag, attrib=None, nsmap=None, **extra)\n\nA new element, the root of a new document."},
    {"SubElement", METH_KW_CAST(module_SubElement), METH_VARARGS | METH_KEYWORDS,
     "SubElement(_parent, _tag, attrib=None, nsmap=None, **extra)\n\nA new element at the end of _parent's children."},
    {"Comment", METH_KW_CAST(module_Comment), METH_VARARGS | METH_KEYWORDS,
     "Comment(text=None)\n\nA new comment."},
    {"ProcessingInstruction", METH_KW_CAST(module_PI), METH_VARARGS | METH_KEYWORDS,
     "ProcessingInstruction(target, text=None)\n\nA new processing instruction."},
    {"Entity", module_Entity, METH_O, "Entity(name)\n\nA new entity reference."},
    {"iselement", module_iselement, METH_O, "iselement(obj)\n\nTrue for element proxies."},
    {nullptr, nullptr, 0, nullptr}};

int addFactoryFunctions(PyObject *module) {
    if (addFunctions(module, factory_functions) < 0) return -1;
    PyObject *dict = PyModule_GetDict(module);
    // The lookups follow a successful addFunctions, so the names are present. PyDict_GetItemString
    // gives borrowed references, and the increfs below make the state an owner, so the objects
    // outlast a deletion from the module.
    etree_state.Comment = PyDict_GetItemString(dict, "Comment");
    etree_state.ProcessingInstruction = PyDict_GetItemString(dict, "ProcessingInstruction");
    etree_state.Entity = PyDict_GetItemString(dict, "Entity");
    etree_state.ElementFactory = PyDict_GetItemString(dict, "Element");
    Py_INCREF(etree_state.Comment);
    Py_INCREF(etree_state.ProcessingInstruction);
    Py_INCREF(etree_state.Entity);
    Py_INCREF(etree_state.ElementFactory);
    // PyModule_AddObject steals a reference, so the comma expression makes an extra one for it. PI
    // and ProcessingInstruction name the same object, so a comparison by identity with the state's
    // pointer works for both.
    return PyModule_AddObject(module, "PI", (Py_INCREF(etree_state.ProcessingInstruction),
                                             etree_state.ProcessingInstruction));
}
