// Element class lookup: which Python class a new proxy gets.  A parser may
// carry an ElementClassLookup; its C function decides for every proxy of the
// parser's documents.  Without one, nodes get the default classes.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "module/messages.h"
#include "recent_cache.h"

typedef struct ArboElementClassLookup ClassLookup;
typedef struct ArboFallbackElementClassLookup FallbackLookup;

PyTypeObject ElementClassLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject FallbackElementClassLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static PyObject *lookupDefault(PyObject *, Document *, xmlNode *c_node) {
    PyObject *cls = defaultElementClass(c_node);
    return newRef(cls);
}

PyObject *callFallbackLookup(FallbackLookup *self, Document *doc, xmlNode *c_node) {
    if (!self->fallback_lookup) return lookupDefault(nullptr, doc, c_node);
    // Held: the fallback may run Python code that replaces it (set_fallback()).
    Ref fallback = Ref::borrowed(self->fallback);
    return self->fallback_lookup(fallback.get(), doc, c_node);
}

static PyObject *callFallback(PyObject *state, Document *doc, xmlNode *c_node) {
    return callFallbackLookup(reinterpret_cast<FallbackLookup *>(state), doc, c_node);
}

// The tag of an unchanged class; 0 (no tag) when the interpreter has none
// for it, and then nothing is remembered.
static unsigned int versionOf(PyObject *cls) {
    PyTypeObject *type = reinterpret_cast<PyTypeObject *>(cls);
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
}

// The classes last accepted for each kind of node need no checks: a lookup
// mostly gives a few classes (a structural one and some data ones, in
// turns).  The cache holds references, so that a pointer cannot come back as
// another class, and each class's version tag, which the interpreter renews
// whenever the class changes (its __bases__ assigned, say).
namespace {
struct AcceptedClass {
    Ref cls;   // nullptr while unused
    unsigned int version;
};
}  // namespace

static bool classUnchanged(const AcceptedClass &entry) {
    return entry.version && entry.version == versionOf(entry.cls.get());
}

typedef RecentCache<AcceptedClass, classUnchanged> AcceptedClasses;

static bool wasAccepted(AcceptedClasses &cache, PyObject *cls) {
    return cache.find([cls](const AcceptedClass &entry) { return entry.cls.get() == cls; }) != nullptr;
}

// Out of line: a class is remembered once, and found at every proxy made.
__attribute__((noinline)) static void remember(AcceptedClasses &cache, PyObject *cls) {
    unsigned int version = versionOf(cls);
    if (!version) return;
    cache.replaceOldest() = AcceptedClass{Ref::borrowed(cls), version};
}

// A class picked by a lookup must be able to hold a proxy of this kind of
// node: a comment class for comments, an element class (not a comment, PI or
// entity class) for elements.
// One cache per kind: elements, comments, PIs, entity references.  At file
// scope, made when the module loads: a function's own static would be
// checked for being made at every call.
static AcceptedClasses accepted[4];

static int checkElementClass(PyObject *cls, xmlNode *c_node) {
    PyTypeObject *kind = reinterpret_cast<PyTypeObject *>(defaultElementClass(c_node));
    AcceptedClasses &cache = accepted[kind == &ElementType ? 0 : kind == &CommentType ? 1 : kind == &PIType ? 2 : 3];
    if (wasAccepted(cache, cls)) return 0;
    PyTypeObject *type = PyType_Check(cls) ? reinterpret_cast<PyTypeObject *>(cls) : nullptr;
    bool fits = type && PyType_IsSubtype(type, kind);
    if (fits && kind == &ElementType)
        fits = !PyType_IsSubtype(type, &CommentType) && !PyType_IsSubtype(type, &PIType) &&
               !PyType_IsSubtype(type, &EntityType);
    if (!fits) {
        PyErr_Format(PyExc_TypeError, "element class lookup returned %.200s, not a class for %.200s nodes",
                     type ? type->tp_name : Py_TYPE(cls)->tp_name, kind->tp_name);
        return -1;
    }
    remember(cache, cls);
    return 0;
}

void setGlobalLookup(ArboLookupFunction function, PyObject *state) {
    Py_XINCREF(state);
    Py_XSETREF(etree_state.global_lookup_state, state);
    etree_state.global_lookup = function;
}

static PyObject *callGlobalLookup(Document *doc, xmlNode *c_node) {
    if (!etree_state.global_lookup) return lookupDefault(nullptr, doc, c_node);
    Ref keep = Ref::borrowed(etree_state.global_lookup_state);
    return etree_state.global_lookup(keep.get(), doc, c_node);
}

PyObject *lookupProxyClass(Document *doc, xmlNode *c_node) {
    XMLParser *parser = reinterpret_cast<XMLParser *>(doc->parser);
    if (!parser || !parser->lookup) {
        if (!etree_state.global_lookup) return lookupDefault(nullptr, doc, c_node);
        PyObject *cls = callGlobalLookup(doc, c_node);
        if (cls && checkElementClass(cls, c_node) < 0) Py_CLEAR(cls);
        return cls;
    }
    ClassLookup *lookup = reinterpret_cast<ClassLookup *>(parser->lookup);
    if (!lookup->lookup) return lookupDefault(nullptr, doc, c_node);
    Ref keep = Ref::borrowed(parser->lookup);   // the lookup may run Python code that replaces it
    PyObject *cls = lookup->lookup(parser->lookup, doc, c_node);
    if (!cls) return nullptr;
    if (checkElementClass(cls, c_node) < 0) {
        Py_DECREF(cls);
        return nullptr;
    }
    return cls;
}

// ---------------------------------------------------------------------- types

static PyObject *class_lookup_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (self) reinterpret_cast<ClassLookup *>(self)->lookup = lookupDefault;
    return self;
}

static void class_lookup_dealloc(PyObject *o) { Py_TYPE(o)->tp_free(o); }

static PyObject *fallback_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    FallbackLookup *f = reinterpret_cast<FallbackLookup *>(self);
    f->base.lookup = callFallback;
    f->fallback = nullptr;
    f->fallback_lookup = nullptr;
    return self;
}

static int setFallback(FallbackLookup *self, PyObject *fallback) {
    if (fallback != Py_None && !PyObject_TypeCheck(fallback, &ElementClassLookupType)) {
        raiseArgumentType("fallback", &ElementClassLookupType, fallback);
        return -1;
    }
    // A chain that leads back here would ask itself for ever.
    for (PyObject *f = fallback; f && f != Py_None && PyObject_TypeCheck(f, &FallbackElementClassLookupType);
         f = reinterpret_cast<FallbackLookup *>(f)->fallback) {
        if (f == reinterpret_cast<PyObject *>(self)) {
            PyErr_SetString(PyExc_ValueError, "the fallback chain of a lookup cannot lead back to it");
            return -1;
        }
    }
    PyObject *old = self->fallback;
    if (fallback == Py_None) {
        self->fallback = nullptr;
        self->fallback_lookup = nullptr;
    } else {
        self->fallback = newRef(fallback);
        self->fallback_lookup = reinterpret_cast<ClassLookup *>(fallback)->lookup;
    }
    Py_XDECREF(old);
    return 0;
}

static int fallback_init(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("fallback"), nullptr};
    PyObject *fallback = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:FallbackElementClassLookup", kwlist, &fallback)) return -1;
    return setFallback(reinterpret_cast<FallbackLookup *>(o), fallback);
}

static void fallback_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    Py_CLEAR(reinterpret_cast<FallbackLookup *>(o)->fallback);
    Py_TYPE(o)->tp_free(o);
}

static int fallback_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(reinterpret_cast<FallbackLookup *>(o)->fallback);
    return 0;
}

static int fallback_clear(PyObject *o) {
    FallbackLookup *f = reinterpret_cast<FallbackLookup *>(o);
    f->fallback_lookup = nullptr;
    Py_CLEAR(f->fallback);
    return 0;
}

static PyObject *fallback_get_fallback(PyObject *o, void *) {
    PyObject *f = reinterpret_cast<FallbackLookup *>(o)->fallback;
    if (!f) Py_RETURN_NONE;
    return newRef(f);
}

static PyObject *fallback_set_fallback(PyObject *o, PyObject *arg) {
    if (setFallback(reinterpret_cast<FallbackLookup *>(o), arg) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyGetSetDef fallback_getset[] = {
    {KW("fallback"), ARBO_SLOT(fallback_get_fallback), nullptr, KW("The lookup asked when this one has no answer."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

static PyMethodDef fallback_methods[] = {
    {"set_fallback", ARBO_METHOD(fallback_set_fallback), METH_O, "set_fallback(self, lookup)\n\nSets the fallback lookup."},
    {nullptr, nullptr, 0, nullptr}};

int initLookupTypes() {
    PyTypeObject *t = &ElementClassLookupType;
    t->tp_name = "arbo.etree.ElementClassLookup";
    t->tp_doc = "ElementClassLookup()\n\nThe base of element class lookups; this one gives the default classes.";
    t->tp_basicsize = sizeof(ClassLookup);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_new = ARBO_SLOT(class_lookup_new);
    t->tp_dealloc = class_lookup_dealloc;
    if (PyType_Ready(t) < 0) return -1;

    PyTypeObject *f = &FallbackElementClassLookupType;
    f->tp_name = "arbo.etree.FallbackElementClassLookup";
    f->tp_doc = "FallbackElementClassLookup(fallback=None)\n\nA lookup that defers to a fallback lookup.";
    f->tp_basicsize = sizeof(FallbackLookup);
    f->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    f->tp_base = t;
    f->tp_new = ARBO_SLOT(fallback_new);
    f->tp_init = ARBO_SLOT(fallback_init);
    f->tp_dealloc = fallback_dealloc;
    f->tp_traverse = fallback_traverse;
    f->tp_clear = fallback_clear;
    f->tp_getset = fallback_getset;
    f->tp_methods = fallback_methods;
    return PyType_Ready(f);
}
