// The C-level interface: the functions other extension modules (arbo.reify)
// call on the tree module, published as a dict of capsules named with their
// prototype texts.  The table in etreepublic.h is the one list of them; the
// casts below fail to compile if a function here drifts from it.
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "search/tag_matching.h"
#include "tree/attributes.h"
#include "tree/copy.h"
#include "tree/leaf_rewrite.h"
#include "tree/move.h"
#include "tree/sibling_index.h"
#include "tree/structure.h"
#include "tree/text.h"

namespace capi {

using ::appendChild;
using ::attributeValue;
using ::attributeValueFromNsName;
using ::collectAttributes;
using ::delAttribute;
using ::delAttributeFromNsName;
using ::elementTreeFactory;
using ::findChild;
using ::findChildBackwards;
using ::findChildForwards;
using ::findSameNamedSibling;
using ::countSameNamedSiblings;
using ::getAttributeValue;
using ::getNsTag;
using ::getNsTagWithEmptyNs;
using ::hasChild;
using ::hasTail;
using ::hasText;
using ::initTagMatch;
using ::iterattributes;
using ::namespacedName;
using ::namespacedNameFromNsName;
using ::nextElement;
using ::previousElement;
using ::pyunicode;
using ::rewriteElement;
using ::rootNodeOrRaise;
using ::setAttributeValue;
using ::setNodeText;
using ::setTailText;
using ::tagMatches;
using ::tailOf;
using ::textOf;
using ::utf8;

static Element *deepcopyNodeToDocument(Document *doc, xmlNode *c_node) {
    return reinterpret_cast<Element *>(::deepcopyNodeToDocument(doc, c_node));
}

// A tree of the given _ElementTree subclass (None: _ElementTree itself).
static PyObject *newElementTree(Element *context_node, PyObject *subclass) {
    PyTypeObject *type = &ElementTreeType;
    if (subclass && subclass != Py_None) {
        if (!PyType_Check(subclass) ||
            !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(subclass), &ElementTreeType)) {
            PyErr_SetString(PyExc_TypeError, "subclass must be an _ElementTree class");
            return nullptr;
        }
        type = reinterpret_cast<PyTypeObject *>(subclass);
    }
    if (settleInOwnDocument(context_node) < 0) return nullptr;
    return ::newElementTree(context_node->doc, context_node, type);
}

static Element *elementFactory(Document *doc, xmlNode *c_node) {
    return reinterpret_cast<Element *>(::elementFactory(doc, c_node));
}

static Element *liveProxyOf(xmlNode *c_node) { return proxyOf(c_node); }

static Element *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text, PyObject *tail,
                            PyObject *attrib, PyObject *nsmap) {
    return reinterpret_cast<Element *>(::makeElement(tag, doc, parser, text, tail, attrib, nsmap, nullptr));
}

static Element *makeSubElement(Element *parent, PyObject *tag, PyObject *text, PyObject *tail,
                               PyObject *attrib, PyObject *nsmap) {
    return reinterpret_cast<Element *>(::makeSubElement(parent, tag, text, tail, attrib, nsmap, nullptr));
}

static Element *makeElementFromParts(PyObject *parser, const ArboElementParts *parts) {
    return reinterpret_cast<Element *>(::makeElementFromParts(parser, parts));
}

static void setElementClassLookupFunction(ArboLookupFunction function, PyObject *state) {
    setGlobalLookup(function, state);
}

static PyObject *lookupDefaultElementClass(PyObject *, Document *, xmlNode *c_node) {
    PyObject *cls = defaultElementClass(c_node);
    Py_INCREF(cls);
    return cls;
}

// No namespace has classes of its own registered here: the default classes.
static PyObject *lookupNamespaceElementClass(PyObject *state, Document *doc, xmlNode *c_node) {
    return lookupDefaultElementClass(state, doc, c_node);
}

static PyObject *callLookupFallback(ArboFallbackElementClassLookup *lookup, Document *doc, xmlNode *c_node) {
    return callFallbackLookup(lookup, doc, c_node);
}

static Document *documentOrRaise(PyObject *o) {
    Document *doc = ::documentOrRaise(o);
    Py_XINCREF(doc);
    return doc;
}

static int appendChildToElement(Element *parent, Element *child) { return ::appendChild(parent, child); }

static void iteratorStoreNext(ArboElementIterator *it, Element *e) {
    Py_XINCREF(e);
    Py_XSETREF(it->node, e);
}

static xmlNs *findOrBuildNodeNsPrefix(Document *doc, xmlNode *c_node, const xmlChar *href, const xmlChar *prefix) {
    if (!prefix) return findOrBuildDefaultNs(doc, c_node, href);
    return findOrBuildNodeNs(doc, c_node, href, prefix, true);
}

static PyObject *documentClassLookup(Document *doc) {
    XMLParser *parser = reinterpret_cast<XMLParser *>(documentParser(doc));
    return newRef(parser && parser->lookup ? parser->lookup : Py_None);
}

}  // namespace capi

static void freeCapsule(PyObject *) {}

int addCapi(PyObject *module) {
    Ref dict(PyDict_New());
    if (!dict) return -1;
    struct Entry {
        const char *name;
        const char *prototype;
        void *function;
    };
#define ARBO_EXPORT(name, ret, params, text) \
    {#name, text, reinterpret_cast<void *>(static_cast<ret(*) params>(&capi::name))},
    static const Entry entries[] = {ARBO_CAPI_FUNCTIONS(ARBO_EXPORT)};
#undef ARBO_EXPORT
    for (const Entry &e : entries) {
        Ref capsule(PyCapsule_New(e.function, e.prototype, freeCapsule));
        if (!capsule || PyDict_SetItemString(dict.get(), e.name, capsule.get()) < 0) return -1;
    }
    return addModuleObject(module, ARBO_CAPI_ATTRIBUTE, std::move(dict));
}
