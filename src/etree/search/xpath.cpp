// XPath 1.0 on libxml2's engine.  An expression is evaluated with an
// element as its context node ("/" being the top of the tree the element is
// in, whether that tree is a document's, a detached subtree or a new
// element's), and its result turned into Python values: node-sets into
// lists of proxies (from the document's class lookup), attribute values and
// text into strings that know where they came from, numbers into floats,
// booleans into bools and strings into text.
#include "search/xpath.h"

#include "elements/trees.h"
#include "memory/proxies.h"
#include "names/names.h"
#include "parsing/parsing.h"
#include "tree/standalone_tree.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

PyObject *XPathError;
PyObject *XPathSyntaxError;
PyObject *XPathEvalError;
PyObject *ElementStringResult;    // str subclass: ASCII results
PyObject *ElementUnicodeResult;   // unicode subclass: the others

constexpr char kInUse[] = "an XPath cannot be initialised again while it is being evaluated";
constexpr char kDefaultNamespace[] =
    "XPath 1.0 has no default namespace: every namespace needs a prefix (not None or empty)";

// ------------------------------------------------------------------ errors

// libxml2's words for its XPath errors, by code from XML_XPATH_EXPRESSION_OK
// on (the structured report carries only the code).
const char *const kXPathMessages[] = {
    "Ok", "Number encoding", "Unfinished literal", "Start of literal", "Expected $ for variable reference",
    "Undefined variable", "Invalid predicate", "Invalid expression", "Missing closing curly brace",
    "Unregistered function", "Invalid operand", "Invalid type", "Invalid number of arguments",
    "Invalid context size", "Invalid context position", "Memory allocation error", "Syntax error",
    "Resource error", "Sub resource error", "Undefined namespace prefix", "Encoding error",
    "Char out of XML range", "Invalid or incomplete context", "Stack usage error", "Forbidden variable"};

// The first error libxml2 reported for one compilation or evaluation.
struct XPathFailure {
    bool set = false;
    int code = 0;
    int offset = -1;
    const char *message = nullptr;
};

void collectXPathError(void *data, xmlError *error) {
    XPathFailure *failure = static_cast<XPathFailure *>(data);
    if (!failure || failure->set || !error) return;
    failure->set = true;
    failure->code = error->code;
    failure->offset = error->int1;
    int index = error->code - XML_XPATH_EXPRESSION_OK;
    if (index >= 0 && index < static_cast<int>(sizeof(kXPathMessages) / sizeof(kXPathMessages[0])))
        failure->message = kXPathMessages[index];
}

bool outOfMemory(const XPathFailure &failure) { return failure.code == XML_XPATH_MEMORY_ERROR; }

// XPathSyntaxError with libxml2's message and the offset in the expression.
std::nullptr_t raiseSyntaxError(const XPathFailure &failure, PyObject *path) {
    Ref shown(PyObject_Repr(path));
    if (!shown) return nullptr;
    const char *message = failure.message ? failure.message : "Invalid expression";
    if (failure.offset >= 0)
        PyErr_Format(XPathSyntaxError, "%s at offset %d in %s", message, failure.offset,
                     ArboStr_AsUTF8(shown.get()));
    else
        PyErr_Format(XPathSyntaxError, "%s in %s", message, ArboStr_AsUTF8(shown.get()));
    return nullptr;
}

// XPathEvalError with libxml2's message and the expression evaluated.
std::nullptr_t raiseEvalError(const XPathFailure &failure, PyObject *text) {
    if (PyErr_Occurred()) return nullptr;
    if (outOfMemory(failure)) return PyErr_NoMemory(), nullptr;
    PyErr_Format(XPathEvalError, "%s in '%.200s'", failure.message ? failure.message : "Error in xpath expression",
                 PyBytes_AS_STRING(text));
    return nullptr;
}

// ------------------------------------------------------------- contexts

// (prefix, URI) pairs as UTF-8 bytes, from a mapping (None: none); a new
// tuple, or nullptr with the error set.
PyObject *namespacePairs(PyObject *namespaces) {
    if (!namespaces || namespaces == Py_None) return PyTuple_New(0);
    Ref items(PyMapping_Items(namespaces));
    if (!items) return nullptr;
    Py_ssize_t n = PyList_GET_SIZE(items.get());
    Ref pairs(PyTuple_New(n));
    if (!pairs) return nullptr;
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *item = PyList_GET_ITEM(items.get(), i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
            PyErr_SetString(PyExc_TypeError, "namespaces must be a mapping of prefixes to URIs");
            return nullptr;
        }
        PyObject *prefix = PyTuple_GET_ITEM(item, 0);
        if (prefix == Py_None || PyObject_Not(prefix) == 1) {
            PyErr_SetString(PyExc_ValueError, kDefaultNamespace);
            return nullptr;
        }
        Ref p(utf8(prefix));
        Ref uri(p ? utf8(PyTuple_GET_ITEM(item, 1)) : nullptr);
        if (!uri) return nullptr;
        PyObject *pair = PyTuple_Pack(2, p.get(), uri.get());
        if (!pair) return nullptr;
        PyTuple_SET_ITEM(pairs.get(), i, pair);
    }
    return pairs.release();
}

// A context with the namespaces registered and libxml2's object cache on;
// nullptr with the error set.
xmlXPathContext *newContext(PyObject *pairs) {
    xmlXPathContext *ctx = xmlXPathNewContext(nullptr);
    if (!ctx) return PyErr_NoMemory(), nullptr;
    xmlXPathContextSetCache(ctx, 1, -1, 0);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pairs); i++) {
        PyObject *pair = PyTuple_GET_ITEM(pairs, i);
        if (xmlXPathRegisterNs(ctx, BAD_CAST PyBytes_AS_STRING(PyTuple_GET_ITEM(pair, 0)),
                               BAD_CAST PyBytes_AS_STRING(PyTuple_GET_ITEM(pair, 1))) != 0) {
            xmlXPathFreeContext(ctx);
            return PyErr_NoMemory(), nullptr;
        }
    }
    return ctx;
}

// The compiled expression, or nullptr with XPathSyntaxError set.
xmlXPathCompExpr *compile(xmlXPathContext *ctx, PyObject *path, PyObject *text) {
    XPathFailure failure;
    ctx->error = collectXPathError;
    ctx->userData = &failure;
    QuietGenericErrors quiet(nullptr);
    xmlXPathCompExpr *comp = xmlXPathCtxtCompile(ctx, BAD_CAST PyBytes_AS_STRING(text));
    ctx->error = nullptr;
    ctx->userData = nullptr;
    if (comp && failure.set) {
        xmlXPathFreeCompExpr(comp);
        comp = nullptr;
    }
    if (!comp) {
        if (outOfMemory(failure)) return PyErr_NoMemory(), nullptr;
        return raiseSyntaxError(failure, path);
    }
    return comp;
}

// ------------------------------------------------------------- variables

// An XPath value for a Python one: strings, numbers, booleans, an element
// or a list or tuple of elements; nullptr with the error set.
xmlXPathObject *variableValue(PyObject *name, PyObject *v) {
    xmlXPathObject *value = nullptr;
    if (PyBool_Check(v)) {
        value = xmlXPathNewBoolean(v == Py_True);
    } else if (ArboInt_Check(v) || PyLong_Check(v) || PyFloat_Check(v)) {
        double d = PyFloat_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred()) return nullptr;
        value = xmlXPathNewFloat(d);
    } else if (PyBytes_Check(v) || PyUnicode_Check(v)) {
        Ref bytes(utf8(v));
        if (!bytes) return nullptr;
        value = xmlXPathNewString(BAD_CAST PyBytes_AS_STRING(bytes.get()));
    } else if (isElement(v) || PyList_Check(v) || PyTuple_Check(v)) {
        bool one = isElement(v);
        Py_ssize_t n = one ? 1 : PySequence_Fast_GET_SIZE(v);
        value = xmlXPathNewNodeSet(nullptr);
        for (Py_ssize_t i = 0; value && i < n; i++) {
            PyObject *item = one ? v : PySequence_Fast_GET_ITEM(v, i);
            if (!isElement(item)) {
                xmlXPathFreeObject(value);
                PyErr_Format(PyExc_TypeError, "XPath variable '%.200s': a list of elements may hold only elements, not %.200s",
                             PyBytes_AS_STRING(name), Py_TYPE(item)->tp_name);
                return nullptr;
            }
            Element *e = reinterpret_cast<Element *>(item);
            if (checkElement(e) < 0) {
                xmlXPathFreeObject(value);
                return nullptr;
            }
            if (!value->nodesetval || xmlXPathNodeSetAdd(value->nodesetval, e->c_node) < 0) {
                xmlXPathFreeObject(value);
                value = nullptr;
            }
        }
    } else {
        PyErr_Format(PyExc_TypeError,
                     "XPath variable '%.200s': unsupported type %.200s (strings, numbers, booleans, elements "
                     "and lists of elements are)",
                     PyBytes_AS_STRING(name), Py_TYPE(v)->tp_name);
        return nullptr;
    }
    if (!value) PyErr_NoMemory();
    return value;
}

// Registers the keyword arguments but `skip` as variables; -1 with the
// error set (what was registered is then cleaned up by the caller).
int registerVariables(xmlXPathContext *ctx, PyObject *variables, const char *skip) {
    if (!variables) return 0;
    Py_ssize_t pos = 0;
    PyObject *key, *v;
    while (PyDict_Next(variables, &pos, &key, &v)) {
        Ref name(utf8(key));
        if (!name) return -1;
        if (skip && strcmp(PyBytes_AS_STRING(name.get()), skip) == 0) continue;
        xmlXPathObject *value = variableValue(name.get(), v);
        if (!value) return -1;
        if (xmlXPathRegisterVariable(ctx, BAD_CAST PyBytes_AS_STRING(name.get()), value) != 0) {
            xmlXPathFreeObject(value);
            PyErr_NoMemory();
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- results

// One member of a node-set, read while the tree is as XPath saw it.  The
// node that carries it is pinned until its proxy is made, since making
// proxies runs Python code (class lookups, _init) that may change the tree.
struct Found {
    enum Kind { kNode, kDocument, kTree, kAttribute, kText, kTail, kNamespace } kind;
    xmlNode *node;        // the node, or the element an attribute or text belongs to
    std::string text;     // value of an attribute or text; a namespace's URI
    std::string name;     // an attribute's Clark name; a namespace's prefix
    bool has_name = false;
};

// The element whose tail the text node c is part of, or nullptr when c is
// text of its parent.
xmlNode *tailOwner(xmlNode *c) {
    for (xmlNode *p = c->prev; p; p = p->prev)
        if (!isText(p)) return p;
    return nullptr;
}

void appendText(std::string *out, const xmlChar *s) {
    if (s) out->append(reinterpret_cast<const char *>(s));
}

std::string clarkName(const xmlNs *ns, const xmlChar *name) {
    std::string out;
    if (ns && ns->href) {
        out += '{';
        appendText(&out, ns->href);
        out += '}';
    }
    appendText(&out, name);
    return out;
}

// Reads a node-set into found (no Python code runs); false when memory ran out.
bool readNodeSet(xmlNodeSet *set, StandaloneTree *standalone, xmlNode *top, std::vector<Found> *found) {
    try {
        int n = set ? set->nodeNr : 0;
        found->reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            xmlNode *c = set->nodeTab[i];
            Found f{Found::kNode, c, {}, {}};
            switch (c->type) {
            case XML_ELEMENT_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
            case XML_ENTITY_REF_NODE:
                break;
            case XML_DOCUMENT_NODE:
                if (standalone && standalone->isDocumentNode(c)) {
                    f.kind = Found::kTree;
                    f.node = top;
                } else {
                    f.kind = Found::kDocument;
                }
                break;
            case XML_ATTRIBUTE_NODE: {
                xmlAttr *a = reinterpret_cast<xmlAttr *>(c);
                f.kind = Found::kAttribute;
                f.node = a->parent;
                for (xmlNode *t = a->children; t; t = t->next) appendText(&f.text, t->content);
                f.name = clarkName(a->ns, a->name);
                f.has_name = true;
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                appendText(&f.text, c->content);
                if (xmlNode *owner = tailOwner(c)) {
                    f.kind = Found::kTail;
                    f.node = owner;
                } else {
                    f.kind = Found::kText;
                    f.node = c->parent;
                }
                break;
            case XML_NAMESPACE_DECL: {
                // libxml2 hands out copies of the declarations here.
                xmlNs *ns = reinterpret_cast<xmlNs *>(c);
                f.kind = Found::kNamespace;
                f.node = nullptr;
                appendText(&f.text, ns->href);
                if (ns->prefix) {
                    appendText(&f.name, ns->prefix);
                    f.has_name = true;
                }
                break;
            }
            default:
                continue;   // a DTD and its declarations are no nodes of XPath's data model
            }
            found->push_back(std::move(f));
        }
        return true;
    } catch (...) {
        return false;
    }
}

Document *documentOfNode(xmlNode *c) { return documentProxyOf(c->doc); }

// A string result: str (ASCII) or unicode, of the result class for it,
// knowing its parent and what it was (new reference).
PyObject *smartString(const Found &f, PyObject *parent) {
    Ref value(pyunicodeLen(BAD_CAST f.text.data(), static_cast<Py_ssize_t>(f.text.size())));
    if (!value) return nullptr;
    PyObject *cls = PyBytes_Check(value.get()) ? ElementStringResult : ElementUnicodeResult;
    Ref result(PyObject_CallFunctionObjArgs(cls, value.get(), nullptr));
    if (!result) return nullptr;
    PyObject **dictptr = _PyObject_GetDictPtr(result.get());
    if (!dictptr) return result.release();
    if (!*dictptr && !(*dictptr = PyDict_New())) return nullptr;
    PyObject *d = *dictptr;
    Ref attrname(f.has_name ? pyunicodeLen(BAD_CAST f.name.data(), static_cast<Py_ssize_t>(f.name.size()))
                            : newRef(Py_None));
    if (!attrname || PyDict_SetItemString(d, "_parent", parent) < 0 ||
        PyDict_SetItemString(d, "attrname", attrname.get()) < 0 ||
        PyDict_SetItemString(d, "is_attribute", f.kind == Found::kAttribute ? Py_True : Py_False) < 0 ||
        PyDict_SetItemString(d, "is_text", f.kind == Found::kText ? Py_True : Py_False) < 0 ||
        PyDict_SetItemString(d, "is_tail", f.kind == Found::kTail ? Py_True : Py_False) < 0)
        return nullptr;
    return result.release();
}

PyObject *foundValue(const Found &f) {
    switch (f.kind) {
    case Found::kNode:
        return elementFactory(documentOfNode(f.node), f.node);
    case Found::kDocument: {
        Document *doc = documentProxyOf(reinterpret_cast<xmlDoc *>(f.node));
        return newElementTree(doc, nullptr, &ElementTreeType);
    }
    case Found::kTree: {
        Ref top(elementFactory(documentOfNode(f.node), f.node));
        return top ? elementTreeFactory(reinterpret_cast<Element *>(top.get())) : nullptr;
    }
    case Found::kNamespace: {
        Ref prefix(f.has_name ? pyunicodeLen(BAD_CAST f.name.data(), static_cast<Py_ssize_t>(f.name.size()))
                              : newRef(Py_None));
        Ref uri(prefix ? pyunicodeLen(BAD_CAST f.text.data(), static_cast<Py_ssize_t>(f.text.size())) : nullptr);
        return uri ? PyTuple_Pack(2, prefix.get(), uri.get()) : nullptr;
    }
    default: {
        Ref parent(elementFactory(documentOfNode(f.node), f.node));
        return parent ? smartString(f, parent.get()) : nullptr;
    }
    }
}

// What a non-node-set result is in Python (new reference).
PyObject *scalarValue(xmlXPathObject *res) {
    switch (res->type) {
    case XPATH_BOOLEAN: return PyBool_FromLong(res->boolval);
    case XPATH_NUMBER: return PyFloat_FromDouble(res->floatval);
    case XPATH_STRING: return pyunicode(res->stringval ? res->stringval : BAD_CAST "");
    default:
        PyErr_Format(XPathEvalError, "XPath result of unsupported type %d", static_cast<int>(res->type));
        return nullptr;
    }
}

// ------------------------------------------------------------- evaluation

// The one call into libxml2's evaluator: it reads the tree and writes
// nothing of it (the tree's own fields stay as they are: no document
// order is cached in the nodes).
xmlXPathObject *runXPath(xmlXPathCompExpr *comp, xmlXPathContext *ctx) {
    QuietGenericErrors quiet(nullptr);   // an unknown function is also told there
    return xmlXPathCompiledEval(comp, ctx);
}

// Evaluates comp on ctx (namespaces registered) with context node e and
// the keyword arguments but `skip` as variables (new reference).
PyObject *evaluate(xmlXPathCompExpr *comp, PyObject *text, xmlXPathContext *ctx, Element *e, PyObject *variables,
                   const char *skip) {
    struct CleanVariables {
        xmlXPathContext *ctx;
        ~CleanVariables() { xmlXPathRegisteredVariablesCleanup(ctx); }
    } clean_variables{ctx};
    if (registerVariables(ctx, variables, skip) < 0) return nullptr;

    XPathFailure failure;
    std::vector<Found> found;
    std::unique_ptr<NodePin[]> pins;
    PyObject *scalar = nullptr;
    bool is_set = false;
    bool read = true;
    {
        // A tree seen alone is relinked, which waits for the threads
        // writing its document without the lock; other threads may move e
        // meanwhile (as may the code registering variables ran), so its top
        // is found again after the wait.
        xmlNode *top = topOfTree(e->c_node);
        while (top->type != XML_DOCUMENT_NODE && TreeReading::isRead(top->doc)) {
            awaitTreeReadersOf(e, e);
            top = topOfTree(e->c_node);
        }
        std::unique_ptr<StandaloneTree> standalone;
        if (top->type != XML_DOCUMENT_NODE) {
            standalone.reset(new (std::nothrow) StandaloneTree(top));
            if (!standalone) return PyErr_NoMemory();
            ctx->doc = standalone->doc();
        } else {
            ctx->doc = reinterpret_cast<xmlDoc *>(top);
        }
        ctx->node = e->c_node;
        ctx->error = collectXPathError;
        ctx->userData = &failure;
        xmlResetError(&ctx->lastError);
        xmlXPathObject *res = runXPath(comp, ctx);
        ctx->error = nullptr;
        ctx->userData = nullptr;
        ctx->node = nullptr;
        if (res && !failure.set) {
            if (res->type == XPATH_NODESET || res->type == XPATH_XSLT_TREE) {
                is_set = true;
                read = readNodeSet(res->nodesetval, standalone.get(), top, &found);
                if (read) {
                    pins.reset(new (std::nothrow) NodePin[found.size() ? found.size() : 1]);
                    read = pins != nullptr;
                }
                for (size_t i = 0; read && i < found.size(); i++)
                    if (found[i].node && found[i].kind != Found::kDocument) pins[i].pin(found[i].node);
            }
        }
        ctx->doc = nullptr;
        // Python objects are made once the tree is itself again: making
        // them may collect garbage, which runs Python code.
        standalone.reset();
        if (!res || failure.set) {
            if (res) xmlXPathFreeObject(res);
            return raiseEvalError(failure, text);
        }
        if (!is_set) scalar = scalarValue(res);
        xmlXPathFreeObject(res);
    }
    if (!is_set) return scalar;
    if (!read) return PyErr_NoMemory();
    Ref list(PyList_New(static_cast<Py_ssize_t>(found.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < found.size(); i++) {
        PyObject *value = foundValue(found[i]);
        if (!value) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), value);
    }
    return list.release();
}

// The context element of an element or tree argument (new reference).
Element *contextElement(PyObject *o) {
    if (!isElement(o) && !PyObject_TypeCheck(o, &ElementTreeType)) {
        PyErr_Format(PyExc_TypeError, "XPath evaluates on an element or an ElementTree, not %.200s",
                     Py_TYPE(o)->tp_name);
        return nullptr;
    }
    return rootNodeOrRaise(o);
}

// UTF-8 bytes of an expression (new reference).
PyObject *expressionBytes(PyObject *path) {
    if (!PyBytes_Check(path) && !PyUnicode_Check(path)) {
        PyErr_Format(PyExc_TypeError, "an XPath expression must be a string, not %.200s", Py_TYPE(path)->tp_name);
        return nullptr;
    }
    return utf8(path);
}

// ------------------------------------------------------- Clark notation

// The expression with each {uri} before a name replaced by a prefix bound
// to uri in ns, and {} dropped (strings in quotes are left as they are); false with
// XPathSyntaxError set for an unclosed brace.
bool prefixClarkNames(const std::string &in, std::string *out, std::vector<std::pair<std::string, std::string>> *ns) {
    for (size_t i = 0; i < in.size();) {
        char c = in[i];
        if (c == '"' || c == '\'') {
            size_t end = in.find(c, i + 1);
            if (end == std::string::npos) end = in.size() - 1;
            out->append(in, i, end - i + 1);
            i = end + 1;
        } else if (c == '{') {
            size_t end = in.find('}', i + 1);
            if (end == std::string::npos) {
                PyErr_Format(XPathSyntaxError, "unclosed '{' at offset %d", static_cast<int>(i));
                return false;
            }
            std::string uri = in.substr(i + 1, end - i - 1);
            i = end + 1;
            if (uri.empty()) continue;   // {}name: no namespace
            std::string prefix;
            for (auto &pair : *ns)
                if (pair.second == uri) prefix = pair.first;
            if (prefix.empty()) {
                prefix = "_clark" + std::to_string(ns->size());
                ns->emplace_back(prefix, uri);
            }
            *out += prefix;
            *out += ':';
        } else {
            *out += c;
            i++;
        }
    }
    return true;
}

// ------------------------------------------------------- compiled XPath

struct XPathObject {
    PyObject_HEAD
    xmlXPathCompExpr *comp;
    PyObject *path;          // the expression as given
    PyObject *text;          // the expression compiled, as UTF-8 bytes
    PyObject *pairs;         // tuple of (prefix, URI) bytes
    xmlXPathContext *ctx;    // kept between calls; nullptr while a call uses it
    Py_ssize_t calls;        // calls running: they use comp and text, which __init__ would free
};

PyTypeObject XPathType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ETXPathType = {PyVarObject_HEAD_INIT(nullptr, 0)};

XPathObject *asXPath(PyObject *o) { return reinterpret_cast<XPathObject *>(o); }

int setUp(XPathObject *self, PyObject *path, PyObject *text, PyObject *pairs) {
    self->ctx = newContext(pairs);
    if (!self->ctx) return -1;
    self->comp = compile(self->ctx, path, text);
    if (!self->comp) return -1;
    Py_INCREF(path);
    Py_XSETREF(self->path, path);
    Py_INCREF(text);
    Py_XSETREF(self->text, text);
    Py_INCREF(pairs);
    Py_XSETREF(self->pairs, pairs);
    return 0;
}

void freeCompiled(XPathObject *self) {
    if (self->comp) xmlXPathFreeCompExpr(self->comp);
    if (self->ctx) xmlXPathFreeContext(self->ctx);
    self->comp = nullptr;
    self->ctx = nullptr;
}

// XPath(path, namespaces=None), and with clark the same for ETXPath, whose
// {uri} names become prefixes of their own.
int initCompiled(PyObject *o, PyObject *args, PyObject *kw, bool clark) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *namespaces = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, clark ? "O|O:ETXPath" : "O|O:XPath", kwlist, &path, &namespaces))
        return -1;
    XPathObject *self = asXPath(o);
    if (self->calls) {
        PyErr_SetString(PyExc_ValueError, kInUse);
        return -1;
    }
    freeCompiled(self);
    Ref text(expressionBytes(path));
    Ref given(text ? namespacePairs(namespaces) : nullptr);
    if (!given) return -1;
    if (!clark) return setUp(self, path, text.get(), given.get());
    std::vector<std::pair<std::string, std::string>> ns;
    std::string prefixed;
    if (!prefixClarkNames(PyBytes_AS_STRING(text.get()), &prefixed, &ns)) return -1;
    Py_ssize_t n = PyTuple_GET_SIZE(given.get());
    Ref pairs(PyTuple_New(n + static_cast<Py_ssize_t>(ns.size())));
    Ref prefixed_text(pairs ? PyBytes_FromStringAndSize(prefixed.data(), static_cast<Py_ssize_t>(prefixed.size()))
                            : nullptr);
    if (!prefixed_text) return -1;
    for (Py_ssize_t i = 0; i < n; i++) PyTuple_SET_ITEM(pairs.get(), i, newRef(PyTuple_GET_ITEM(given.get(), i)));
    for (size_t i = 0; i < ns.size(); i++) {
        Ref prefix(PyBytes_FromStringAndSize(ns[i].first.data(), static_cast<Py_ssize_t>(ns[i].first.size())));
        Ref uri(prefix ? PyBytes_FromStringAndSize(ns[i].second.data(), static_cast<Py_ssize_t>(ns[i].second.size()))
                       : nullptr);
        PyObject *pair = uri ? PyTuple_Pack(2, prefix.get(), uri.get()) : nullptr;
        if (!pair) return -1;
        PyTuple_SET_ITEM(pairs.get(), n + static_cast<Py_ssize_t>(i), pair);
    }
    return setUp(self, path, prefixed_text.get(), pairs.get());
}

int xpath_init(PyObject *o, PyObject *args, PyObject *kw) { return initCompiled(o, args, kw, false); }
int etxpath_init(PyObject *o, PyObject *args, PyObject *kw) { return initCompiled(o, args, kw, true); }

void xpath_dealloc(PyObject *o) {
    freeCompiled(asXPath(o));
    Py_XDECREF(asXPath(o)->path);
    Py_XDECREF(asXPath(o)->text);
    Py_XDECREF(asXPath(o)->pairs);
    Py_TYPE(o)->tp_free(o);
}

PyObject *xpath_call(PyObject *o, PyObject *args, PyObject *kw) {
    XPathObject *self = asXPath(o);
    PyObject *target;
    if (!PyArg_ParseTuple(args, "O:__call__", &target)) return nullptr;
    if (!self->comp) {
        PyErr_SetString(PyExc_ValueError, "XPath object not initialised");
        return nullptr;
    }
    Ref e(reinterpret_cast<PyObject *>(contextElement(target)));
    if (!e) return nullptr;
    // A call made while another uses the kept context gets one of its own.
    xmlXPathContext *ctx = self->ctx;
    self->ctx = nullptr;
    if (!ctx && !(ctx = newContext(self->pairs))) return nullptr;
    self->calls++;   // variables and the wait for the tree's writers may run Python code
    PyObject *result = evaluate(self->comp, self->text, ctx, reinterpret_cast<Element *>(e.get()), kw, nullptr);
    self->calls--;
    if (self->ctx)
        xmlXPathFreeContext(ctx);
    else
        self->ctx = ctx;
    return result;
}

PyObject *xpath_repr(PyObject *o) {
    Ref shown(PyObject_Repr(asXPath(o)->path ? asXPath(o)->path : Py_None));
    if (!shown) return nullptr;
    const char *c_shown = ArboStr_AsUTF8(shown.get());
    if (!c_shown) return nullptr;
    return ArboStr_FromFormat("%s(%s)", Py_TYPE(o)->tp_name, c_shown);
}

PyObject *xpath_path(PyObject *o, void *) { return newRef(asXPath(o)->path ? asXPath(o)->path : Py_None); }

PyGetSetDef xpath_getset[] = {
    {KW("path"), ARBO_SLOT(xpath_path), nullptr, KW("The expression, as given."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ------------------------------------------------------------ string results

PyObject *result_getparent(PyObject *self, PyObject *) {
    PyObject **dictptr = _PyObject_GetDictPtr(self);
    PyObject *parent = dictptr && *dictptr ? PyDict_GetItemString(*dictptr, "_parent") : nullptr;
    return newRef(parent ? parent : Py_None);
}

PyMethodDef result_getparent_def = {
    "getparent", ARBO_METHOD(result_getparent), METH_NOARGS,
    "getparent(self)\n\nThe element this string came from: the attribute's or the text's element, or for a "
    "tail the element it follows."};

PyObject *newResultClass(const char *name, PyTypeObject *base, const char *doc) {
    Ref dict(Py_BuildValue("{ssss}", "__doc__", doc, "__module__", "arbo.etree"));
    if (!dict) return nullptr;
    Ref cls(PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), const_cast<char *>("s(O)O"), name,
                                  reinterpret_cast<PyObject *>(base), dict.get()));
    if (!cls) return nullptr;
    Ref method(PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(cls.get()), &result_getparent_def));
    if (!method || PyObject_SetAttrString(cls.get(), "getparent", method.get()) < 0) return nullptr;
    return cls.release();
}

}  // namespace

// ------------------------------------------------------------- the method

PyObject *nodeXPath(PyObject *self, PyObject *args, PyObject *kw) {
    PyObject *path, *namespaces = Py_None;
    if (!PyArg_ParseTuple(args, "O|O:xpath", &path, &namespaces)) return nullptr;
    if (kw) {
        PyObject *given = PyDict_GetItemString(kw, "namespaces");
        if (given) {
            if (PyTuple_GET_SIZE(args) > 1) {
                PyErr_SetString(PyExc_TypeError, "xpath() got multiple values for 'namespaces'");
                return nullptr;
            }
            namespaces = given;
        }
    }
    Ref e(reinterpret_cast<PyObject *>(contextElement(self)));
    Ref text(e ? expressionBytes(path) : nullptr);
    Ref pairs(text ? namespacePairs(namespaces) : nullptr);
    if (!pairs) return nullptr;
    xmlXPathContext *ctx = newContext(pairs.get());
    if (!ctx) return nullptr;
    xmlXPathCompExpr *comp = compile(ctx, path, text.get());
    PyObject *result =
        comp ? evaluate(comp, text.get(), ctx, reinterpret_cast<Element *>(e.get()), kw, "namespaces") : nullptr;
    if (comp) xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(ctx);
    return result;
}

int initXPathTypes() {
    PyTypeObject *t = &XPathType;
    t->tp_name = "arbo.etree.XPath";
    t->tp_doc = "XPath(path, namespaces=None)\n\nAn XPath 1.0 expression compiled once; call it with an element "
                "or an ElementTree and the variables as keyword arguments.  namespaces maps the prefixes the "
                "expression uses to their URIs.";
    t->tp_basicsize = sizeof(XPathObject);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_new = PyType_GenericNew;
    t->tp_init = ARBO_SLOT(xpath_init);
    t->tp_dealloc = xpath_dealloc;
    t->tp_call = ARBO_SLOT(xpath_call);
    t->tp_repr = ARBO_SLOT(xpath_repr);
    t->tp_getset = xpath_getset;
    if (PyType_Ready(t) < 0) return -1;
    t = &ETXPathType;
    t->tp_name = "arbo.etree.ETXPath";
    t->tp_doc = "ETXPath(path, namespaces=None)\n\nAn XPath whose names may be written {uri}local, as the rest "
                "of the API writes them.";
    t->tp_basicsize = sizeof(XPathObject);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_base = &XPathType;
    t->tp_init = ARBO_SLOT(etxpath_init);
    return PyType_Ready(t);
}

int addXPath(PyObject *module) {
    XPathError = PyErr_NewException(const_cast<char *>("arbo.etree.XPathError"), nullptr, nullptr);
    if (!XPathError) return -1;
    XPathSyntaxError = PyErr_NewException(const_cast<char *>("arbo.etree.XPathSyntaxError"), XPathError, nullptr);
    if (!XPathSyntaxError) return -1;
    XPathEvalError = PyErr_NewException(const_cast<char *>("arbo.etree.XPathEvalError"), XPathError, nullptr);
    if (!XPathEvalError) return -1;
    ElementStringResult = newResultClass("_ElementStringResult", &PyBytes_Type,
                                         "An XPath result string (ASCII) that knows its element.");
    if (!ElementStringResult) return -1;
    ElementUnicodeResult = newResultClass("_ElementUnicodeResult", &PyUnicode_Type,
                                          "An XPath result string that knows its element.");
    if (!ElementUnicodeResult) return -1;
    return addModuleObject(module, "XPathError", Ref::borrowed(XPathError)) < 0 ||
                   addModuleObject(module, "XPathSyntaxError", Ref::borrowed(XPathSyntaxError)) < 0 ||
                   addModuleObject(module, "XPathEvalError", Ref::borrowed(XPathEvalError)) < 0 ||
                   addModuleObject(module, "_ElementStringResult", Ref::borrowed(ElementStringResult)) < 0 ||
                   addModuleObject(module, "_ElementUnicodeResult", Ref::borrowed(ElementUnicodeResult)) < 0 ||
                   addModuleObject(module, "XPath", Ref::borrowed(reinterpret_cast<PyObject *>(&XPathType))) < 0 ||
                   addModuleObject(module, "ETXPath", Ref::borrowed(reinterpret_cast<PyObject *>(&ETXPathType))) < 0
               ? -1
               : 0;
}
