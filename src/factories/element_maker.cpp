// ElementMaker: builds trees from nested calls, M.root(M.child("text")).
// Attribute access on a maker gives a _ReifyElementMakerCaller for that
// tag, which makes one element per call.
#include "factories/factories.h"
#include "module/module.h"

PyTypeObject ElementMakerType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ReifyElementMakerCallerType = {PyVarObject_HEAD_INIT(nullptr, 0)};

namespace {
struct ElementMaker {
    PyObject_HEAD
    PyObject *makeelement;   // the element factory, or None
    PyObject *namespace_;    // None, or u"{namespace}"
    PyObject *nsmap;
    int annotate;
    PyObject *cache;         // requested tag -> its caller
};

struct ElementMakerCaller {
    PyObject_HEAD
    PyObject *tag;           // with the maker's namespace applied
    PyObject *nsmap;
    PyObject *makeelement;
    int annotate;
};
}  // namespace

// ------------------------------------------------------------ ElementMaker

static ElementMaker *asMaker(PyObject *o) { return reinterpret_cast<ElementMaker *>(o); }

static PyObject *maker_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ElementMaker *m = asMaker(self);
    m->makeelement = newRef(Py_None);
    m->namespace_ = newRef(Py_None);
    m->nsmap = newRef(Py_None);
    m->cache = newRef(Py_None);
    return self;
}

static int maker_traverse(PyObject *self, visitproc visit, void *arg) {
    ElementMaker *m = asMaker(self);
    Py_VISIT(m->makeelement);
    Py_VISIT(m->namespace_);
    Py_VISIT(m->nsmap);
    Py_VISIT(m->cache);
    return 0;
}

static int maker_clear(PyObject *self) {
    ElementMaker *m = asMaker(self);
    Py_CLEAR(m->makeelement);
    Py_CLEAR(m->namespace_);
    Py_CLEAR(m->nsmap);
    Py_CLEAR(m->cache);
    return 0;
}

static void maker_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    maker_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// ------------------------------------------------------------------ caller

static ElementMakerCaller *asCaller(PyObject *o) { return reinterpret_cast<ElementMakerCaller *>(o); }

static PyObject *caller_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ElementMakerCaller *c = asCaller(self);
    c->tag = newRef(Py_None);
    c->nsmap = newRef(Py_None);
    c->makeelement = newRef(Py_None);
    return self;
}

static int caller_traverse(PyObject *self, visitproc visit, void *arg) {
    ElementMakerCaller *c = asCaller(self);
    Py_VISIT(c->tag);
    Py_VISIT(c->nsmap);
    Py_VISIT(c->makeelement);
    return 0;
}

static int caller_clear(PyObject *self) {
    ElementMakerCaller *c = asCaller(self);
    Py_CLEAR(c->tag);
    Py_CLEAR(c->nsmap);
    Py_CLEAR(c->makeelement);
    return 0;
}

static void caller_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    caller_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// ------------------------------------------------------------------- types

int readyElementMakerTypes() {
    PyTypeObject *c = &ReifyElementMakerCallerType;
    c->tp_name = "arbo.reify._ReifyElementMakerCaller";
    c->tp_doc = "The builder of one tag of an ElementMaker: each call makes one element.";
    c->tp_basicsize = sizeof(ElementMakerCaller);
    c->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    c->tp_new = ARBO_SLOT(caller_new);
    c->tp_dealloc = caller_dealloc;
    c->tp_traverse = caller_traverse;
    c->tp_clear = caller_clear;
    if (PyType_Ready(c) < 0) return -1;

    PyTypeObject *m = &ElementMakerType;
    m->tp_name = "arbo.reify.ElementMaker";
    m->tp_doc =
        "ElementMaker(self, namespace=None, nsmap=None, annotate=True, makeelement=None)\n"
        "An ElementMaker builds trees from nested calls:\n\n"
        "    M = ElementMaker(annotate=False)\n"
        "    html = M.html(M.body(M.p('hello', M.br, {'class': 'par'})))\n\n"
        "Tags that are not Python identifiers are made by calling the maker with the tag as first "
        "argument: M('tag-name', ...).  The module has a predefined instance E.";
    m->tp_basicsize = sizeof(ElementMaker);
    m->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    m->tp_new = ARBO_SLOT(maker_new);
    m->tp_dealloc = maker_dealloc;
    m->tp_traverse = maker_traverse;
    m->tp_clear = maker_clear;
    return readyModuleType(m);
}
