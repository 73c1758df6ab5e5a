// ReifyElementClassLookup: the class of every proxy that the tree module
// makes for documents of a parser carrying this lookup.  Structure, xsi:nil,
// the Python-type attribute and xsi:type decide in C, from the node and the
// registry tables; only the guess from the text calls Python-level checks.
#include "data/data.h"
#include "elements/elements.h"
#include "lookup/lookup.h"
#include "module/module.h"
#include "types/types.h"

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

// The tree module gives ASCII text as str and anything else as unicode;
// both compare here without making a Python object.
static bool textIs(PyObject *text, const char *ascii) {
    size_t n = strlen(ascii);
    if (PyString_Check(text))
        return static_cast<size_t>(PyString_GET_SIZE(text)) == n && memcmp(PyString_AS_STRING(text), ascii, n) == 0;
    if (!PyUnicode_Check(text) || static_cast<size_t>(PyUnicode_GET_SIZE(text)) != n) return false;
    const Py_UNICODE *u = PyUnicode_AS_UNICODE(text);
    for (size_t i = 0; i < n; i++)
        if (u[i] != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

static bool isEmptyText(PyObject *text) {
    return PyString_Check(text) ? PyString_GET_SIZE(text) == 0
                                : PyUnicode_Check(text) && PyUnicode_GET_SIZE(text) == 0;
}

// The text after the first ':' of text in *rest (new reference): 1; no
// colon: 0; -1 on error.
static int textAfterColon(PyObject *text, PyObject **rest) {
    if (PyString_Check(text)) {
        const char *s = PyString_AS_STRING(text);
        Py_ssize_t n = PyString_GET_SIZE(text);
        const char *colon = static_cast<const char *>(memchr(s, ':', static_cast<size_t>(n)));
        if (!colon) return 0;
        *rest = PyString_FromStringAndSize(colon + 1, s + n - colon - 1);
        return *rest ? 1 : -1;
    }
    if (!PyUnicode_Check(text)) return 0;
    const Py_UNICODE *u = PyUnicode_AS_UNICODE(text);
    Py_ssize_t n = PyUnicode_GET_SIZE(text);
    for (Py_ssize_t i = 0; i < n; i++) {
        if (u[i] != ':') continue;
        *rest = PyUnicode_FromUnicode(u + i + 1, n - i - 1);
        return *rest ? 1 : -1;
    }
    return 0;
}

// The element class of the PyType registered under key in *cls (new
// reference): 1; none registered: 0; -1 on error.
static int registeredClass(PyObject *registry, PyObject *key, PyObject **cls) {
    int contains = PyDict_Contains(registry, key);
    if (contains <= 0) return contains;
    PyObject *pytype = PyDict_GetItem(registry, key);   // borrowed
    if (!pytype) return 0;
    *cls = newRef(pytypeElementClass(pytype));
    return 1;
}

static PyObject *attributeValue(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    return reify.tree.attributeValueFromNsName(c_node, href, name);
}

// ----------------------------------------------------------------- rules
//
// Each rule either decides, with the class in *cls (new reference): 1, or
// leaves the node to the next rule: 0; -1 on error.

static int structuralRule(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    if (!reify.tree.hasChild(c_node)) return 0;
    *cls = newRef(lookup->tree_class);
    return 1;
}

static int nilRule(ReifyLookup *, xmlNode *c_node, PyObject **cls) {
    Ref nil(attributeValue(c_node, reify.xsi_ns.c, BAD_CAST "nil"));
    if (!nil) return -1;
    if (!textIs(nil.get(), "true")) return 0;
    *cls = newRef(reinterpret_cast<PyObject *>(&NoneElementType));
    return 1;
}

// The Python-type attribute, under the name in force now.  A name that no
// type is registered under leaves the node to xsi:type and the guess.
static int pytypeRule(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    Ref value(attributeValue(c_node, reify.type_attr_ns.c, reify.type_attr_name.c));
    if (!value) return -1;
    if (value.get() == Py_None) return 0;
    if (textIs(value.get(), kTreeTypeName)) {
        *cls = newRef(lookup->tree_class);
        return 1;
    }
    return registeredClass(reify.pytype_registry, value.get(), cls);
}

// xsi:type names a datatype as given, or behind a prefix that is not
// resolved: "xsd:int" and "foo:int" both find "int".
static int xsiTypeRule(ReifyLookup *, xmlNode *c_node, PyObject **cls) {
    Ref value(attributeValue(c_node, reify.xsi_ns.c, BAD_CAST "type"));
    if (!value) return -1;
    if (value.get() == Py_None) return 0;
    int found = registeredClass(reify.schema_type_registry, value.get(), cls);
    if (found) return found;
    PyObject *local = nullptr;
    int has_prefix = textAfterColon(value.get(), &local);
    if (has_prefix <= 0) return has_prefix;
    Ref keep(local);
    return registeredClass(reify.schema_type_registry, local, cls);
}

// The first registered check that accepts the text decides; an empty text
// is a string, whatever the checks say.
//
// Most leaves hold one text node of ASCII characters, which the tree module
// would give as a str of the same bytes: those are judged from the node's
// content, and a text object is made only for a check that is called.
static const char *singleAsciiText(const xmlNode *c_node, Py_ssize_t *length) {
    const xmlNode *text = c_node->children;
    if (!text || (text->type != XML_TEXT_NODE && text->type != XML_CDATA_SECTION_NODE) || !text->content)
        return nullptr;
    if (text->next && (text->next->type == XML_TEXT_NODE || text->next->type == XML_CDATA_SECTION_NODE))
        return nullptr;
    const xmlChar *s = text->content;
    size_t n = 0;
    for (; s[n]; n++)
        if (s[n] & 0x80) return nullptr;
    *length = static_cast<Py_ssize_t>(n);
    return reinterpret_cast<const char *>(s);
}

static int decideGuess(PyObject *pytype, PyObject **cls) {
    if (!pytype) return -1;
    Ref held(pytype);
    if (pytype == Py_None) return 0;
    *cls = newRef(pytypeElementClass(pytype));
    return 1;
}

static int guessRule(ReifyLookup *, xmlNode *c_node, PyObject **cls) {
    Py_ssize_t length;
    if (const char *bytes = singleAsciiText(c_node, &length)) {
        if (length == 0) {
            *cls = newRef(reinterpret_cast<PyObject *>(&StringElementType));
            return 1;
        }
        return decideGuess(guessPyTypeOfBytes(bytes, length, Py_None), cls);
    }
    Ref text(reify.tree.textOf(c_node));
    if (!text) return -1;
    if (text.get() == Py_None) return 0;
    if (isEmptyText(text.get())) {
        *cls = newRef(reinterpret_cast<PyObject *>(&StringElementType));
        return 1;
    }
    return decideGuess(guessPyType(text.get(), Py_None), cls);
}

// Nothing is known about the node: a root is structural, a leaf is data.
static int placeRule(ReifyLookup *lookup, xmlNode *c_node, PyObject **cls) {
    xmlNode *parent = c_node->parent;
    bool under_element = parent && (parent->type == XML_ELEMENT_NODE || parent->type == XML_ENTITY_REF_NODE ||
                                    parent->type == XML_PI_NODE || parent->type == XML_COMMENT_NODE);
    *cls = newRef(under_element ? lookup->empty_data_class : lookup->tree_class);
    return 1;
}

typedef int (*LookupRule)(ReifyLookup *, xmlNode *, PyObject **);
static const LookupRule kRules[] = {structuralRule, nilRule, pytypeRule, xsiTypeRule, guessRule, placeRule};

// Comments, processing instructions and entity references keep the tree
// module's classes: the rules are about elements.
static PyObject *lookupElementClass(PyObject *state, Document *doc, xmlNode *c_node) {
    if (c_node->type != XML_ELEMENT_NODE) return reify.tree.lookupDefaultElementClass(state, doc, c_node);
    ReifyLookup *lookup = asLookup(state);
    PyObject *cls = nullptr;
    for (LookupRule rule : kRules) {
        int decided = rule(lookup, c_node, &cls);
        if (decided < 0) return nullptr;
        if (decided) return cls;
    }
    return nullptr;   // placeRule always decides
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
        "They should be subclasses of ReifiedElement and ReifiedDataElement.";
    t->tp_basicsize = sizeof(ReifyLookup);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_base = reify.types.typeElementClassLookup;
    t->tp_new = lookup_new;
    t->tp_init = lookup_init;
    t->tp_dealloc = lookup_dealloc;
    t->tp_traverse = lookup_traverse;
    t->tp_clear = lookup_clear;
    return readyModuleType(t);
}
