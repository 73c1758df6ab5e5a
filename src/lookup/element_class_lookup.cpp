// ReifyElementClassLookup: the class of every proxy that the tree module
// makes for documents of a parser carrying this lookup.  Structure, xsi:nil,
// the Python-type attribute and xsi:type decide in C, from the node and the
// registry tables; only the guess from the text calls Python-level checks.
#include "data/data.h"
#include "elements/elements.h"
#include "lookup/lookup.h"
#include "module/module.h"
#include "types/types.h"
#include "recent_cache.h"

#include <cstring>

namespace {
struct ReifyLookup {
    struct ArboElementClassLookup base;
    PyObject *empty_data_class;   // leaves about which nothing else is known
    PyObject *tree_class;         // structural elements
};
}  // namespace

PyTypeObject ReifyElementClassLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static ReifyLookup *asLookup(PyObject *o) { return reinterpret_cast<ReifyLookup *>(o); }

// --------------------------------------------------------------- helpers

static bool isEmptyText(PyObject *text) {
    return PyBytes_Check(text) ? PyBytes_GET_SIZE(text) == 0
                                : PyUnicode_Check(text) && ArboUnicode_GET_LENGTH(text) == 0;
}

// Names and URIs compared by the C library, which reads them a word at a
// time: a namespace URI is long.  Most names differ in their first byte,
// which is compared without the call.
static bool sameText(const xmlChar *a, const xmlChar *b) {
    return a == b ||
           (a && b && a[0] == b[0] && strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0);
}

// Whether the attribute is {href}name; href nullptr: no namespace.
static bool isAttribute(const xmlAttr *a, const xmlChar *href, const xmlChar *name) {
    if (!sameText(a->name, name)) return false;
    return href ? a->ns && sameText(a->ns->href, href) : !a->ns;
}

static xmlAttr *findAttribute(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    for (xmlAttr *a = c_node->properties; a; a = a->next)
        if (isAttribute(a, href, name)) return a;
    return nullptr;
}

// The attributes that annotate a node, each the first of its name, found
// in one walk; nullptr where absent.
namespace {
struct Annotations {
    xmlAttr *nil = nullptr;
    xmlAttr *pytype = nullptr;
    xmlAttr *xsi_type = nullptr;
};
}  // namespace

static Annotations findAnnotations(xmlNode *c_node) {
    const xmlChar *xsi = reify.xsi_ns.c, *type_ns = reify.type_attr_ns.c, *type_name = reify.type_attr_name.c;
    Annotations found;
    // Names that differ in their first byte are passed without a call.
    for (xmlAttr *a = c_node->properties; a; a = a->next) {
        xmlChar first = a->name[0];
        if (!found.nil && first == 'n' && isAttribute(a, xsi, BAD_CAST "nil")) found.nil = a;
        if (!found.pytype && first == type_name[0] && isAttribute(a, type_ns, type_name)) found.pytype = a;
        if (!found.xsi_type && first == 't' && isAttribute(a, xsi, BAD_CAST "type")) found.xsi_type = a;
    }
    return found;
}

// An attribute value as UTF-8 bytes, copied: looking a name up in a
// registry may run Python code (a key's __eq__) that changes the node.
// Annotations are short, and a short one is copied without allocating.
namespace {
struct AttributeValue {
    char short_bytes[64];
    Ref long_bytes;   // a str holding a longer value
    const char *bytes;
    Py_ssize_t length;
};
}  // namespace

[[nodiscard]] static bool setValue(AttributeValue *value, const char *s, size_t n) {
    if (n <= sizeof value->short_bytes) {
        memcpy(value->short_bytes, s, n);
        value->bytes = value->short_bytes;
    } else {
        value->long_bytes.reset(PyBytes_FromStringAndSize(s, static_cast<Py_ssize_t>(n)));
        if (!value->long_bytes) return false;
        value->bytes = PyBytes_AS_STRING(value->long_bytes.get());
    }
    value->length = static_cast<Py_ssize_t>(n);
    return true;
}

static bool valueIs(const AttributeValue &value, const char *ascii) {
    return static_cast<size_t>(value.length) == strlen(ascii) &&
           memcmp(value.bytes, ascii, static_cast<size_t>(value.length)) == 0;
}

enum AttributeRead { kReadError, kAbsent, kPresent };

// kPresent with the value of a, the attribute {href}name of the node, in
// *value; a nullptr is absent.  A value held as one text node is read in
// place, others (entity references) through the tree module.
static AttributeRead readAttribute(xmlNode *c_node, xmlAttr *a, const xmlChar *href, const xmlChar *name,
                                   AttributeValue *value) {
    if (!a) return kAbsent;
    xmlNode *t = a->children;
    if (!t || (!t->next && t->type == XML_TEXT_NODE)) {
        const char *s = t && t->content ? reinterpret_cast<const char *>(t->content) : "";
        return setValue(value, s, strlen(s)) ? kPresent : kReadError;
    }
    Ref text(reify.tree.attributeValueFromNsName(c_node, href, name));
    Ref utf8(text && PyUnicode_Check(text.get()) ? PyUnicode_AsUTF8String(text.get()) : text.release());
    if (!utf8) return kReadError;
    if (!PyBytes_Check(utf8.get())) return kAbsent;   // not text at all
    value->long_bytes.reset(utf8.release());
    value->bytes = PyBytes_AS_STRING(value->long_bytes.get());
    value->length = PyBytes_GET_SIZE(value->long_bytes.get());
    return kPresent;
}

// ------------------------------------------------------- registry lookups
//
// The rules look type names up by the bytes of an attribute value.  The
// answers last given are remembered with the registries' generation, which
// every register() and unregister() moves on: the few annotations of a
// document then cost a comparison of bytes, not a unicode key made and
// compared in a dictionary probe.
namespace {
enum { kRememberedLength = 32 };
struct RememberedName {
    PyObject *registry;   // which of the registries (held by the module state); nullptr while unused
    unsigned long generation;
    Py_ssize_t length;
    char name[kRememberedLength];
    Ref pytype;           // nullptr: none registered
};
}  // namespace

static bool registriesUnchanged(const RememberedName &entry) {
    return entry.generation == reify.registry_generation;
}

static RecentCache<RememberedName, registriesUnchanged> remembered_names;

static const RememberedName *rememberedName(PyObject *registry, const char *s, Py_ssize_t n) {
    return remembered_names.find([=](const RememberedName &entry) {
        return entry.registry == registry && entry.length == n && memcmp(entry.name, s, static_cast<size_t>(n)) == 0;
    });
}

static void rememberName(PyObject *registry, unsigned long generation, const char *s, Py_ssize_t n,
                         PyObject *pytype) {
    // A register() that ran meanwhile (a key's __eq__ may) made the answer
    // stale already.
    if (n > kRememberedLength || generation != reify.registry_generation) return;
    RememberedName &entry = remembered_names.replaceOldest();
    entry.registry = registry;
    entry.generation = generation;
    entry.length = n;
    memcpy(entry.name, s, static_cast<size_t>(n));
    entry.pytype.reset(pytype ? newRef(pytype) : nullptr);
}

// The PyType registered under the name (new reference), None when there
// is none, nullptr on error (a key's __eq__ may raise).  The registries are
// keyed by unicode names.
static PyObject *registeredPyType(PyObject *registry, const char *s, Py_ssize_t n) {
    if (const RememberedName *entry = rememberedName(registry, s, n))
        return newRef(entry->pytype ? entry->pytype.get() : Py_None);
    unsigned long generation = reify.registry_generation;
    Ref key(PyUnicode_DecodeUTF8(s, n, "strict"));
    if (!key) return nullptr;
    int contains = PyDict_Contains(registry, key.get());
    if (contains < 0) return nullptr;
    PyObject *found = contains ? PyDict_GetItem(registry, key.get()) : nullptr;   // borrowed
    Ref pytype(newRef(found ? found : Py_None));
    rememberName(registry, generation, s, n, found);
    return pytype.release();
}

// ----------------------------------------------------------------- rules
//
// Each rule either decides, with the class in *cls (new reference), or
// leaves the node to the next rule.
enum RuleResult { kRuleError, kPassedOn, kDecided };

// What a rule that needs an attribute does when it has none to read.
static RuleResult withoutAttribute(AttributeRead read) { return read == kReadError ? kRuleError : kPassedOn; }

// Decided with the element class of the PyType registered under the name in
// *cls; passed on when none is registered.
static RuleResult registeredClass(PyObject *registry, const char *s, Py_ssize_t n, PyObject **cls) {
    Ref pytype(registeredPyType(registry, s, n));
    if (!pytype) return kRuleError;
    if (pytype.get() == Py_None) return kPassedOn;
    *cls = newRef(pytypeElementClass(pytype.get()));
    return kDecided;
}


static RuleResult structuralRule(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    if (!reify.tree.hasChild(c_node)) return kPassedOn;
    *cls = newRef(lookup->tree_class);
    return kDecided;
}

static RuleResult nilRule(xmlNode *c_node, xmlAttr *nil_attr, PyObject **cls) {
    AttributeValue nil;
    AttributeRead found = readAttribute(c_node, nil_attr, reify.xsi_ns.c, BAD_CAST "nil", &nil);
    if (found != kPresent) return withoutAttribute(found);
    if (!valueIs(nil, "true")) return kPassedOn;
    *cls = newRef(reinterpret_cast<PyObject *>(&NoneElementType));
    return kDecided;
}

// The Python-type attribute, under the name in force now.  A name that no
// type is registered under leaves the node to xsi:type and the guess.
static RuleResult pytypeRule(ReifyLookup *lookup, xmlNode *c_node, xmlAttr *pytype_attr, PyObject **cls) {
    AttributeValue value;
    AttributeRead found =
        readAttribute(c_node, pytype_attr, reify.type_attr_ns.c, reify.type_attr_name.c, &value);
    if (found != kPresent) return withoutAttribute(found);
    if (valueIs(value, kTreeTypeName)) {
        *cls = newRef(lookup->tree_class);
        return kDecided;
    }
    return registeredClass(reify.pytype_registry, value.bytes, value.length, cls);
}

// xsi:type names a datatype as given, or behind a prefix that is not
// resolved: "xsd:int" and "foo:int" both find "int".
static RuleResult xsiTypeRule(xmlNode *c_node, xmlAttr *type_attr, PyObject **cls) {
    AttributeValue value;
    AttributeRead found = readAttribute(c_node, type_attr, reify.xsi_ns.c, BAD_CAST "type", &value);
    if (found != kPresent) return withoutAttribute(found);
    RuleResult result = registeredClass(reify.schema_type_registry, value.bytes, value.length, cls);
    if (result != kPassedOn) return result;
    const char *colon = static_cast<const char *>(memchr(value.bytes, ':', static_cast<size_t>(value.length)));
    if (!colon) return kPassedOn;
    return registeredClass(reify.schema_type_registry, colon + 1, value.bytes + value.length - colon - 1, cls);
}

// The rules that read annotations, in order, for a node with attributes.
// Looking a Python type up may run Python code (a registry key's __eq__)
// that changes the attributes: xsi:type is then looked for afresh.
static RuleResult annotationRules(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    Annotations found = findAnnotations(c_node);
    RuleResult result = nilRule(c_node, found.nil, cls);
    if (result != kPassedOn) return result;
    result = pytypeRule(lookup, c_node, found.pytype, cls);
    if (result != kPassedOn) return result;
    if (found.pytype) found.xsi_type = findAttribute(c_node, reify.xsi_ns.c, BAD_CAST "type");
    return xsiTypeRule(c_node, found.xsi_type, cls);
}

// The first registered check that accepts the text decides; an empty text
// is a string, whatever the checks say.
static RuleResult decideGuess(PyObject *pytype, PyObject **cls) {
    if (!pytype) return kRuleError;
    Ref held(pytype);
    if (pytype == Py_None) return kPassedOn;
    *cls = newRef(pytypeElementClass(pytype));
    return kDecided;
}

static RuleResult guessRule(ReifyLookup *, xmlNode *c_node, PyObject **cls) {
    Py_ssize_t length;
    if (const char *bytes = singleAsciiText(c_node, &length)) {
        if (length == 0) {
            *cls = newRef(reinterpret_cast<PyObject *>(&StringElementType));
            return kDecided;
        }
        return decideGuess(guessPyTypeOfBytes(bytes, length, Py_None), cls);
    }
    Ref text(reify.tree.textOf(c_node));
    if (!text) return kRuleError;
    if (text.get() == Py_None) return kPassedOn;
    if (isEmptyText(text.get())) {
        *cls = newRef(reinterpret_cast<PyObject *>(&StringElementType));
        return kDecided;
    }
    return decideGuess(guessPyType(text.get(), Py_None), cls);
}

// Nothing is known about the node: a root is structural, a leaf is data.
static RuleResult placeRule(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    xmlNode *parent = c_node->parent;
    bool under_element = parent && (parent->type == XML_ELEMENT_NODE || parent->type == XML_ENTITY_REF_NODE ||
                                    parent->type == XML_PI_NODE || parent->type == XML_COMMENT_NODE);
    *cls = newRef(under_element ? lookup->empty_data_class : lookup->tree_class);
    return kDecided;
}

// Comments, processing instructions and entity references keep the tree
// module's classes: the rules are about elements.  The rules that read
// annotations pass on a node without attributes, and are not asked then:
// most leaves have none.
static PyObject *lookupElementClass(PyObject *state, Document *doc, xmlNode *c_node) {
    if (c_node->type != XML_ELEMENT_NODE) return reify.tree.lookupDefaultElementClass(state, doc, c_node);
    ReifyLookup *lookup = asLookup(state);
    PyObject *cls = nullptr;
    RuleResult result = structuralRule(lookup, c_node, &cls);
    if (result == kPassedOn && c_node->properties) result = annotationRules(lookup, c_node, &cls);
    if (result == kPassedOn) result = guessRule(lookup, c_node, &cls);
    if (result == kPassedOn) result = placeRule(lookup, c_node, &cls);
    return result == kDecided ? cls : nullptr;   // placeRule always decides
}

bool newElementsRunNoPython(PyObject *state) {
    if (!PyObject_TypeCheck(state, &ReifyElementClassLookupType)) return false;
    ReifyLookup *lookup = asLookup(state);
    if (lookup->base.lookup != lookupElementClass || !PyType_Check(lookup->tree_class)) return false;
    return !(reinterpret_cast<PyTypeObject *>(lookup->tree_class)->tp_flags & Py_TPFLAGS_HEAPTYPE);
}

// ------------------------------------------------------------------- type

static PyObject *lookup_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    PyObject *self = reify.types.typeElementClassLookup->tp_new(type, args, kw);
    if (!self) return nullptr;
    asLookup(self)->empty_data_class = newRef(Py_None);
    asLookup(self)->tree_class = newRef(Py_None);
    return self;
}

static int lookup_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"tree_class", "empty_data_class", nullptr};
    static const Signature sig = {"__init__", names, 2, 0};
    PyObject *values[2];
    if (bindArguments(sig, args, kw, values) < 0) return -1;
    PyObject *tree_class = values[0] && values[0] != Py_None ? values[0]
                                                               : reinterpret_cast<PyObject *>(&ReifiedElementType);
    PyObject *empty_data_class = values[1] && values[1] != Py_None
                                     ? values[1]
                                     : reinterpret_cast<PyObject *>(&StringElementType);
    ReifyLookup *lookup = asLookup(self);
    lookup->base.lookup = lookupElementClass;
    replaceRef(&lookup->empty_data_class, newRef(empty_data_class));
    replaceRef(&lookup->tree_class, newRef(tree_class));
    return 0;
}

// A copy is a lookup made again with the same two classes.
static PyObject *lookup_reduce(PyObject *self, PyObject *) {
    ReifyLookup *lookup = asLookup(self);
    PyObject *tree_class = lookup->tree_class ? lookup->tree_class : Py_None;
    PyObject *empty_data_class = lookup->empty_data_class ? lookup->empty_data_class : Py_None;
    Ref args(PyTuple_Pack(2, tree_class, empty_data_class));
    return args ? reduceByConstructor(self, args.get()) : nullptr;
}

static PyMethodDef lookup_methods[] = {
    {"__reduce__", ARBO_METHOD(lookup_reduce), METH_NOARGS,
     "__reduce__(self)\n\nA lookup copies and pickles as its two classes."},
    {nullptr, nullptr, 0, nullptr}};

static int lookup_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(asLookup(self)->empty_data_class);
    Py_VISIT(asLookup(self)->tree_class);
    return 0;
}

static int lookup_clear(PyObject *self) {
    Py_CLEAR(asLookup(self)->empty_data_class);
    Py_CLEAR(asLookup(self)->tree_class);
    return 0;
}

static void lookup_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    lookup_clear(self);
    Py_TYPE(self)->tp_free(self);
}

int readyLookupType() {
    PyTypeObject *t = &ReifyElementClassLookupType;
    t->tp_name = "arbo.reify.ReifyElementClassLookup";
    t->tp_doc =
        "ReifyElementClassLookup(self, tree_class=None, empty_data_class=None)\n"
        "Default element class lookup of arbo.reify.\n\n"
        "Elements with children, or annotated as TREE, get tree_class.  A leaf gets the data class "
        "of its xsi:nil, Python-type or xsi:type annotation, else that of the first registered type "
        "check that accepts its text; any other leaf gets empty_data_class, any other root "
        "tree_class.\n\n"
        "Arguments:\n"
        "- tree_class: the class of tree elements (default: ReifiedElement)\n"
        "- empty_data_class: the class of empty data elements (default: StringElement)\n\n"
        "They should be subclasses of ReifiedElement and ReifiedDataElement.\n\n"
        "A lookup copies and pickles (every protocol) as a lookup of the same two classes; it pickles "
        "when they do (classes pickle by name).";
    t->tp_basicsize = sizeof(ReifyLookup);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_base = reify.types.typeElementClassLookup;
    t->tp_new = ARBO_SLOT(lookup_new);
    t->tp_init = ARBO_SLOT(lookup_init);
    t->tp_dealloc = lookup_dealloc;
    t->tp_traverse = lookup_traverse;
    t->tp_clear = lookup_clear;
    t->tp_methods = lookup_methods;
    reify.new_elements_run_no_python = newElementsRunNoPython;
    return readyModuleType(t);
}
