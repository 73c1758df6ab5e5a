// ObjectPath: a dotted path through an element tree, compiled once into an
// array of C records so that applying it to many trees touches no Python
// objects per step.  Here the type: construction, the string form, and the
// methods that apply the path (path_parsing.cpp and path_evaluation.cpp do
// the work).
#include "module/messages.h"
#include "objectpath/messages.h"
#include "objectpath/objectpath.h"
#include "objectpath/path.h"

#include <cstring>

PyTypeObject ObjectPathType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static const char kSegmentPattern[] =
    "(\\.?)\\s*(?:\\{([^}]*)\\})?\\s*([^.{}\\[\\]\\s]+)\\s*(?:\\[\\s*([-0-9]+)\\s*\\])?";

static ObjectPath *asPath(PyObject *o) { return reinterpret_cast<ObjectPath *>(o); }

// ----------------------------------------------------------- construction

// The steps of a path given as a sequence, taken once (new list or tuple):
// parsing strips each step, which may run Python code, and the text and
// the segments are to come from the same steps.  An iterator is read once
// only, so without this a generator would leave no text to join.
static PyObject *stepsOf(PyObject *path) {
    if (PyTuple_Check(path)) return newRef(path);
    if (PyList_Check(path)) return PyList_GetSlice(path, 0, PyList_GET_SIZE(path));
    return PySequence_List(path);
}

static PyObject *joinSteps(PyObject *steps) {
    Ref dot(PyUnicode_FromString("."));
    return dot ? PyUnicode_Join(dot.get(), steps) : nullptr;
}

// The parts of a compiled path, all new.
namespace {
struct CompiledPath {
    PyObject *segments, *text, *source;
    PathSegment *records;
    InternedNames interned;
};
}  // namespace

// Parses and compiles path into *compiled.
static int compilePath(PyObject *path, CompiledPath *compiled) {
    Ref parsed, shown, source;
    if (PyObject_TypeCheck(path, &ArboBaseString_Type)) {
        parsed.reset(parse_object_path_string(path));
        shown.reset(parsed ? newRef(path) : nullptr);
        source.reset(shown ? newRef(path) : nullptr);
    } else {
        Ref steps(stepsOf(path));
        parsed.reset(steps ? parse_object_path_list(steps.get()) : nullptr);
        shown.reset(parsed ? joinSteps(steps.get()) : nullptr);
        source.reset(shown ? PySequence_Tuple(steps.get()) : nullptr);
    }
    if (!source) return -1;
    compiled->records = build_object_path_segments(parsed.get());
    if (!compiled->records) return -1;
    if (allocInternedNames(&compiled->interned, PyList_GET_SIZE(parsed.get())) < 0) {
        PyMem_Free(compiled->records);
        return -1;
    }
    compiled->segments = parsed.release();
    compiled->text = shown.release();
    compiled->source = source.release();
    return 0;
}

// A path initialised again takes the new one whole, or keeps the old one
// when the new one fails.  Writing through a path holds its own copy of
// the records, so the old ones can go at once.
static int path_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"path", nullptr};
    static const Signature sig = {"__init__", names, 1, 1};
    PyObject *values[1];
    if (bindArguments(sig, args, kw, values) < 0) return -1;
    CompiledPath compiled;
    if (compilePath(values[0], &compiled) < 0) return -1;
    ObjectPath *p = asPath(self);
    PathSegment *old_records = p->c_path;
    InternedNames old_interned = p->interned;
    PyObject *old_segments = p->segments;
    p->c_path = compiled.records;
    p->c_path_len = PyList_GET_SIZE(compiled.segments);
    p->interned = compiled.interned;
    p->segments = compiled.segments;
    replaceRef(&p->path, compiled.text);
    replaceRef(&p->source, compiled.source);
    PyMem_Free(old_records);
    freeInternedNames(&old_interned);
    Py_XDECREF(old_segments);
    replaceRef(&p->find, PyObject_GetAttrString(self, "__call__"));
    return p->find ? 0 : -1;
}

static PyObject *path_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    asPath(self)->find = newRef(Py_None);
    asPath(self)->segments = newRef(Py_None);
    asPath(self)->path = newRef(Py_None);
    asPath(self)->source = newRef(Py_None);
    return self;
}

// ------------------------------------------------------- lifetime and GC

static int path_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(asPath(self)->find);
    Py_VISIT(asPath(self)->segments);
    Py_VISIT(asPath(self)->path);
    Py_VISIT(asPath(self)->source);
    return 0;
}

// The segments stay: the array points into them, and they hold only
// strings and numbers, which make no cycle.
static int path_clear(PyObject *self) {
    Py_CLEAR(asPath(self)->find);
    Py_CLEAR(asPath(self)->path);
    Py_CLEAR(asPath(self)->source);
    return 0;
}

// The segments go last: the array points into them.
static void path_dealloc(PyObject *self) {
    ObjectPath *p = asPath(self);
    PyObject_GC_UnTrack(self);
    PyMem_Free(p->c_path);
    p->c_path = nullptr;
    freeInternedNames(&p->interned);
    path_clear(self);
    Py_CLEAR(p->segments);
    Py_TYPE(self)->tp_free(self);
}

// ------------------------------------------------------------ attributes

// The text given, or "" for a path never initialised (or cleared by the
// garbage collector).
static PyObject *path_str(PyObject *self) {
    PyObject *text = asPath(self)->path;
    if (text && text != Py_None) return newRef(text);
    return ArboUnicode_Empty();
}

static PyObject *path_get_find(PyObject *self, void *) {
    PyObject *find = asPath(self)->find;
    return newRef(find ? find : Py_None);
}

// ------------------------------------------------------- applying a path

// The element a path is applied to, or the interpreter's argument error.
static Element *rootArgument(PyObject *root) {
    if (PyObject_TypeCheck(root, reify.types.type_Element)) return reinterpret_cast<Element *>(root);
    PyErr_Format(PyExc_TypeError, msg::kArgumentType, "root", reify.types.type_Element->tp_name,
                 Py_TYPE(root)->tp_name);
    return nullptr;
}

// A path made without __init__ has nothing to walk.
static bool isCompiled(ObjectPath *p) {
    if (p->c_path) return true;
    PyErr_SetString(PyExc_ValueError, msg::kInvalidPath);
    return false;
}

// root given by keyword (path(root=e)), with the interpreter's checks:
// every keyword is root or an error, so a binding that succeeds has it.
static PyObject *rootByKeyword(PyObject *args, PyObject *kw) {
    static const char *const names[] = {"root", nullptr};
    static const Signature sig = {"__call__", names, 1, 0};
    Ref first(PyTuple_GetSlice(args, 0, 1));
    PyObject *values[1];
    if (!first || bindArguments(sig, first.get(), kw, values) < 0) return nullptr;
    return values[0];
}

// path(root, *default).  A call without keywords is the common one and
// binds without help.
static PyObject *path_call(PyObject *self, PyObject *args, PyObject *kw) {
    Py_ssize_t given = PyTuple_GET_SIZE(args), defaults;
    PyObject *root;   // borrowed
    if (!kw || PyDict_Size(kw) == 0) {
        if (given == 0) {
            PyErr_Format(PyExc_TypeError, msg::kArgCount, "__call__", "at least", static_cast<Py_ssize_t>(1), "",
                         given);
            return nullptr;
        }
        root = PyTuple_GET_ITEM(args, 0);
        defaults = given - 1;
    } else {
        root = rootByKeyword(args, kw);   // only alone: with a positional one, root has two values
        if (!root) return nullptr;
        defaults = 0;
    }
    if (defaults > 1) {
        PyErr_SetString(PyExc_TypeError, msg::kDefaultCount);
        return nullptr;
    }
    PyObject *default_ = defaults ? PyTuple_GET_ITEM(args, 1) : reify.missing_default;
    Element *element = rootArgument(root);
    ObjectPath *p = asPath(self);
    if (!element || !isCompiled(p)) return nullptr;
    return find_object_path(element, p->c_path, p->c_path_len, default_, &p->interned);
}

static PyObject *path_hasattr(PyObject *self, PyObject *root) {
    Element *element = rootArgument(root);
    ObjectPath *p = asPath(self);
    if (!element || !isCompiled(p)) return nullptr;
    Ref found(find_object_path(element, p->c_path, p->c_path_len, reify.missing_default, &p->interned));
    if (found) Py_RETURN_TRUE;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    Py_RETURN_FALSE;
}

// Writing runs Python code (class lookups, stringifiers), which could
// initialise this path anew: the walk uses its own copy of the records,
// and the strings they point into are held.
static PyObject *updatePath(PyObject *self, PyObject *args, PyObject *kw, const char *function, int replace) {
    static const char *const names[] = {"root", "value", nullptr};
    const Signature sig = {function, names, 2, 2};
    PyObject *values[2];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    Element *element = rootArgument(values[0]);
    ObjectPath *p = asPath(self);
    if (!element || !isCompiled(p)) return nullptr;
    Ref held = Ref::borrowed(p->segments);
    Py_ssize_t count = p->c_path_len;
    PathSegment *records = static_cast<PathSegment *>(PyMem_Malloc(count * sizeof(PathSegment)));
    if (!records) return PyErr_NoMemory();
    memcpy(records, p->c_path, count * sizeof(PathSegment));
    int status = create_object_path(element, records, count, replace, values[1]);
    PyMem_Free(records);
    if (status < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *path_setattr(PyObject *self, PyObject *args, PyObject *kw) {
    return updatePath(self, args, kw, "setattr", 1);
}

static PyObject *path_addattr(PyObject *self, PyObject *args, PyObject *kw) {
    return updatePath(self, args, kw, "addattr", 0);
}

// ------------------------------------------------------ copies and pickles

// A copy is the path made again from what it was made from (which the
// garbage collector may have cleared).
static PyObject *path_reduce(PyObject *self, PyObject *) {
    ObjectPath *p = asPath(self);
    if (!isCompiled(p)) return nullptr;
    if (!p->source) {
        PyErr_SetString(PyExc_ValueError, msg::kInvalidPath);
        return nullptr;
    }
    Ref args(PyTuple_Pack(1, p->source));
    return args ? reduceByConstructor(self, args.get()) : nullptr;
}

// ------------------------------------------------------------------ type

static PyMethodDef path_methods[] = {
    {"__call__", ARBO_METHOD(path_call), METH_VARARGS | METH_KEYWORDS | METH_COEXIST,
     "__call__(self, root, *default)\n\n"
     "Follows the attribute path in the object structure from root and returns the target element.  "
     "When the target is missing, returns the default value passed as second argument, or else raises "
     "AttributeError."},
    {"hasattr", ARBO_METHOD(path_hasattr), METH_O,
     "hasattr(self, root)\n\nWhether the target element of the path exists below root."},
    {"setattr", ARBO_METHOD(path_setattr), METH_VARARGS | METH_KEYWORDS,
     "setattr(self, root, value)\n\n"
     "Sets the value of the target element in a subtree, creating any child on the path that does not "
     "exist."},
    {"addattr", ARBO_METHOD(path_addattr), METH_VARARGS | METH_KEYWORDS,
     "addattr(self, root, value)\n\n"
     "Appends a value to the target element in a subtree, creating any child on the path that does not "
     "exist."},
    {"__reduce__", ARBO_METHOD(path_reduce), METH_NOARGS,
     "__reduce__(self)\n\nCopies and pickles of a path are made from the text or the steps it was made from."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef path_getset[] = {
    {KW("find"), ARBO_SLOT(path_get_find), nullptr, KW("The path's own __call__: path.find(root) is path(root)."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int readyObjectPathType() {
    PyTypeObject *t = &ObjectPathType;
    t->tp_name = "arbo.reify.ObjectPath";
    t->tp_doc =
        "ObjectPath(path)\n"
        "A compiled object path through an element tree.\n\n"
        "Steps are separated by dots and may carry a namespace and an index, as in "
        "root.child[1].{other}child[25]; a leading dot starts at whatever element the path is "
        "applied to.  A path may also be given as a sequence of steps.\n\n"
        "A path copies and pickles (every protocol) as the path made again from the text or the steps it "
        "was given.";
    t->tp_basicsize = sizeof(ObjectPath);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = ARBO_SLOT(path_new);
    t->tp_init = ARBO_SLOT(path_init);
    t->tp_dealloc = path_dealloc;
    t->tp_traverse = path_traverse;
    t->tp_clear = path_clear;
    t->tp_call = ARBO_SLOT(path_call);
    t->tp_str = ARBO_SLOT(path_str);
    t->tp_methods = path_methods;
    t->tp_getset = path_getset;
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
