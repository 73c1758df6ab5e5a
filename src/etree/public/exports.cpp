// The C-level interface: the functions other extension modules (arbo.reify)
// call on the tree module, published as a dict of capsules named with their
// prototype texts.  The table in etree_api.h is the one list of them; the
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
using ::attributeValueFromNsName;
using ::collectAttributes;
using ::countSameNamedSiblings;
using ::delAttributeFromNsName;
using ::documentOrRaise;
using ::elementTag;
using ::findChild;
using ::findChildBackwards;
using ::findChildByName;
using ::findChildForwards;
using ::findMatchingSibling;
using ::findSameNamedSibling;
using ::getNsTag;
using ::getNsTagWithEmptyNs;
using ::hasChild;
using ::hasTail;
using ::hasText;
using ::internedStepName;
using ::iterattributes;
using ::namespacedName;
using ::namespacedNameFromNsName;
using ::nextChildLikeInSubtree;
using ::nextElement;
using ::previousElement;
using ::pyunicode;
using ::releaseNameTable;
using ::rewriteElement;
using ::rootNodeOrRaise;
using ::setAttributeFromNs;
using ::setAttributeValue;
using ::setNodeText;
using ::setTailText;
using ::settleInOwnDocument;
using ::tagMatches;
using ::tailOf;
using ::textOf;
using ::utf8;

// The leading :: picks the global function over this wrapper, which has the same name and
// parameters. The wrapper is here for the return type alone: the published prototype says Element
// *, and a null result stays null through the cast.
static Element *deepcopyNodeToDocument(Document *doc, xmlNode *c_node) {
    return reinterpret_cast<Element *>(::deepcopyNodeToDocument(doc, c_node));
}

static Element *elementFactory(Document *doc, xmlNode *c_node) {
    return reinterpret_cast<Element *>(::elementFactory(doc, c_node));
}

// Passes on proxyOf's pointer as it is; no newRef is taken here, unlike in the class lookups
// below.
static Element *liveProxyOf(xmlNode *c_node) { return proxyOf(c_node); }

static Element *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text, PyObject *tail,
                            PyObject *attrib, PyObject *nsmap) {
    // The last argument is fixed at nullptr, so a caller coming through the capsule has no way to
    // supply it.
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

// The class depends on the node alone; the first two arguments are ignored. newRef gives the
// caller a reference of its own to drop.
static PyObject *lookupDefaultElementClass(PyObject *, Document *, xmlNode *c_node) {
    PyObject *cls = defaultElementClass(c_node);
    return newRef(cls);
}

static PyObject *callLookupFallback(ArboFallbackElementClassLookup *lookup, Document *doc, xmlNode *c_node) {
    return callFallbackLookup(lookup, doc, c_node);
}

static xmlNs *findOrBuildNodeNsPrefix(Document *doc, xmlNode *c_node, const xmlChar *href, const xmlChar *prefix) {
    // Only a null prefix asks for a default namespace. An empty string is not null and goes on to
    // findOrBuildNodeNs.
    if (!prefix) return findOrBuildDefaultNs(doc, c_node, href);
    return findOrBuildNodeNs(doc, c_node, href, prefix, true);
}

static PyObject *documentClassLookup(Document *doc) {
    // Both the parser and its lookup may be missing. Either way the caller gets a new reference to
    // None, so it can drop the result without checking which case it was.
    XMLParser *parser = reinterpret_cast<XMLParser *>(documentParser(doc));
    return newRef(parser && parser->lookup ? parser->lookup : Py_None);
}

}  // namespace capi

// The capsules hold addresses of functions, so there is nothing to release when one dies.
static void freeCapsule(PyObject *) {}

int addCapi(PyObject *module) {
    Ref dict(PyDict_New());
    if (!dict) return -1;
    struct Entry {
        const char *name;
        // Doubles as the capsule's name. PyCapsule_New keeps the pointer without copying it, so
        // the text must outlive the capsule, and an importer must present the same text to get the
        // function back.
        const char *prototype;
        void *function;
    };
// A row in the table needs a matching name in capi, either a using-declaration or a wrapper above.
// The inner cast also selects one overload by its exact signature; the outer one drops the type,
// which is why the prototype text travels along.
#define ARBO_EXPORT(name, ret, params, text) \
    {#name, text, reinterpret_cast<void *>(static_cast<ret(*) params>(&capi::name))},
    static const Entry entries[] = {ARBO_CAPI_FUNCTIONS(ARBO_EXPORT)};
#undef ARBO_EXPORT
    for (const Entry &e : entries) {
        Ref capsule(PyCapsule_New(e.function, e.prototype, freeCapsule));
        // The dict takes its own reference, so the capsule outlives this Ref. On failure the
        // half-filled dict is dropped and the module is left without the attribute.
        if (!capsule || PyDict_SetItemString(dict.get(), e.name, capsule.get()) < 0) return -1;
    }
    return addModuleObject(module, ARBO_CAPI_ATTRIBUTE, std::move(dict));
}
