// ObjectPath: a dotted path through an element tree, compiled once into an
// array of C records so that applying it to many trees touches no Python
// objects per step.
#include "module/module.h"
#include "objectpath/objectpath.h"

PyTypeObject ObjectPathType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// One step of a compiled path; the strings point into the parsed segments.
struct PathSegment {
    const xmlChar *href;   // nullptr: the step gives no namespace
    const xmlChar *name;   // nullptr: the relative start, any element
    Py_ssize_t index;
};

namespace {
struct ObjectPath {
    PyObject_HEAD
    PyObject *find;        // the bound __call__ of the path itself
    PyObject *segments;    // list of (namespace, name, index), which the array points into
    PyObject *path;        // what str() gives
    PathSegment *c_path;   // PyMem_Malloc'ed, nullptr until compiled
    Py_ssize_t c_path_len;
};
}  // namespace

static const char kSegmentPattern[] =
    "(\\.?)\\s*(?:\\{([^}]*)\\})?\\s*([^.{}\\[\\]\\s]+)\\s*(?:\\[\\s*([-0-9]+)\\s*\\])?";

static ObjectPath *asPath(PyObject *o) { return reinterpret_cast<ObjectPath *>(o); }

static PyObject *path_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    asPath(self)->find = newRef(Py_None);
    asPath(self)->segments = newRef(Py_None);
    asPath(self)->path = newRef(Py_None);
    return self;
}

static int path_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(asPath(self)->find);
    Py_VISIT(asPath(self)->segments);
    Py_VISIT(asPath(self)->path);
    return 0;
}

static int path_clear(PyObject *self) {
    Py_CLEAR(asPath(self)->find);
    Py_CLEAR(asPath(self)->path);
    return 0;
}

// The segments go last: the array points into them.
static void path_dealloc(PyObject *self) {
    ObjectPath *p = asPath(self);
    PyObject_GC_UnTrack(self);
    if (p->c_path) PyMem_Free(p->c_path);
    p->c_path = nullptr;
    path_clear(self);
    Py_CLEAR(p->segments);
    Py_TYPE(self)->tp_free(self);
}

int readyObjectPathType() {
    PyTypeObject *t = &ObjectPathType;
    t->tp_name = "arbo.reify.ObjectPath";
    t->tp_doc =
        "ObjectPath(path)\n"
        "A compiled object path through an element tree.\n\n"
        "Steps are separated by dots and may carry a namespace and an index, as in "
        "root.child[1].{other}child[25]; a leading dot starts at whatever element the path is "
        "applied to.";
    t->tp_basicsize = sizeof(ObjectPath);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = ARBO_SLOT(path_new);
    t->tp_dealloc = path_dealloc;
    t->tp_traverse = path_traverse;
    t->tp_clear = path_clear;
    return readyModuleType(t);
}

int initObjectPathState(PyObject *re_module) {
    replaceRef(&reify.missing_default, PyObject_CallObject(reinterpret_cast<PyObject *>(&PyBaseObject_Type),
                                                            nullptr));
    if (!reify.missing_default) return -1;
    Ref pattern(PyUnicode_FromString(kSegmentPattern));
    Ref unicode_flag(pattern ? PyObject_GetAttrString(re_module, "U") : nullptr);
    Ref compiled(unicode_flag ? PyObject_CallMethod(re_module, KW("compile"), KW("OO"), pattern.get(),
                                                    unicode_flag.get())
                              : nullptr);
    if (!compiled) return -1;
    replaceRef(&reify.segment_matcher, PyObject_GetAttrString(compiled.get(), "match"));
    if (!reify.segment_matcher) return -1;
    replaceRef(&reify.any_root_segment, Py_BuildValue("(OOi)", Py_None, Py_None, 0));
    return reify.any_root_segment ? 0 : -1;
}
