// TreeBuilder: builds a tree from start/data/end calls, as xml.etree's does
// (for a parser target, or for code that makes trees from events of its
// own).  With the default factory the elements are made in the document of
// the first one; with element_factory(tag, attrib) each comes from the
// factory and is appended to its parent.
#include "elements/trees.h"
#include "module/etree_state.h"

namespace {

struct TreeBuilder {
    PyObject_HEAD
    PyObject *factory;   // nullptr: this module's elements
    PyObject *stack;     // list: the open elements, innermost last
    PyObject *data;      // list: text pieces not yet given to an element
    PyObject *last;      // the element opened or closed last, or nullptr
    int tail;            // the pending text is last's tail (else its text)
};

}  // namespace

PyTypeObject TreeBuilderType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static TreeBuilder *asBuilder(PyObject *o) { return reinterpret_cast<TreeBuilder *>(o); }

static int builder_init(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("element_factory"), nullptr};
    PyObject *factory = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:TreeBuilder", kwlist, &factory)) return -1;
    TreeBuilder *b = asBuilder(o);
    Py_XSETREF(b->factory, factory == Py_None ? nullptr : newRef(factory));
    Py_XSETREF(b->stack, PyList_New(0));
    Py_XSETREF(b->data, PyList_New(0));
    Py_CLEAR(b->last);
    b->tail = 0;
    return b->stack && b->data ? 0 : -1;
}

static int checkReady(TreeBuilder *b) {
    if (b->stack && b->data) return 0;
    PyErr_SetString(PyExc_RuntimeError, "TreeBuilder.__init__() was not called");
    return -1;
}

// Gives the pending text to the last element, as its text or its tail.
// Text before the first element has no element to go to and is dropped.
static int flush(TreeBuilder *b) {
    if (PyList_GET_SIZE(b->data) == 0) return 0;
    Ref pieces(b->data);
    b->data = PyList_New(0);
    if (!b->data) return -1;
    if (!b->last) return 0;
    Ref empty(ArboStr_FromString(""));
    Ref text(empty ? ArboStr_Join(empty.get(), pieces.get()) : nullptr);
    if (!text) return -1;
    const char *which = b->tail ? "tail" : "text";
    Ref current(PyObject_GetAttrString(b->last, which));
    if (!current) return -1;
    if (current.get() != Py_None) {
        PyErr_Format(PyExc_AssertionError, "internal error (%s)", which);
        return -1;
    }
    return PyObject_SetAttrString(b->last, which, text.get());
}

static PyObject *newElementFor(TreeBuilder *b, PyObject *tag, PyObject *attrib) {
    Py_ssize_t depth = PyList_GET_SIZE(b->stack);
    // Held: the factory is Python code that may end the parent (and drop it).
    Ref parent(depth ? newRef(PyList_GET_ITEM(b->stack, depth - 1)) : nullptr);
    Ref e;
    if (b->factory)
        e.reset(PyObject_CallFunctionObjArgs(b->factory, tag, attrib, nullptr));
    else if (parent && isElement(parent.get()))
        return makeSubElement(reinterpret_cast<Element *>(parent.get()), tag, nullptr, nullptr, attrib, nullptr,
                              nullptr);
    else
        e.reset(makeElement(tag, nullptr, nullptr, nullptr, nullptr, attrib, nullptr, nullptr));
    if (!e || !parent) return e.release();
    Ref appended(PyObject_CallMethod(parent.get(), KW("append"), KW("(O)"), e.get()));
    return appended ? e.release() : nullptr;
}

static PyObject *builder_start(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("tag"), KW("attrs"), nullptr};
    PyObject *tag, *attrs = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:start", kwlist, &tag, &attrs)) return nullptr;
    TreeBuilder *b = asBuilder(o);
    if (checkReady(b) < 0 || flush(b) < 0) return nullptr;
    Ref empty_attrs(attrs == Py_None ? PyDict_New() : newRef(attrs));
    if (!empty_attrs) return nullptr;
    Ref e(newElementFor(b, tag, empty_attrs.get()));
    if (!e || PyList_Append(b->stack, e.get()) < 0) return nullptr;
    Py_XSETREF(b->last, newRef(e.get()));
    b->tail = 0;
    return e.release();
}

static PyObject *builder_data(PyObject *o, PyObject *data) {
    TreeBuilder *b = asBuilder(o);
    if (checkReady(b) < 0) return nullptr;
    if (!PyBytes_Check(data) && !PyUnicode_Check(data)) {
        PyErr_Format(PyExc_TypeError, "data must be a string, not '%.200s'", Py_TYPE(data)->tp_name);
        return nullptr;
    }
    if (PyList_Append(b->data, data) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *builder_end(PyObject *o, PyObject *tag) {
    TreeBuilder *b = asBuilder(o);
    if (checkReady(b) < 0 || flush(b) < 0) return nullptr;
    Py_ssize_t depth = PyList_GET_SIZE(b->stack);
    if (depth == 0) {
        PyErr_SetString(PyExc_IndexError, "end() without an open element");
        return nullptr;
    }
    Ref e(newRef(PyList_GET_ITEM(b->stack, depth - 1)));
    if (PyList_SetSlice(b->stack, depth - 1, depth, nullptr) < 0) return nullptr;
    Py_XSETREF(b->last, newRef(e.get()));
    b->tail = 1;
    Ref own_tag(PyObject_GetAttrString(e.get(), "tag"));
    if (!own_tag) return nullptr;
    int same = PyObject_RichCompareBool(own_tag.get(), tag, Py_EQ);
    if (same < 0) return nullptr;
    if (!same) {
        Ref expected(PyObject_Str(own_tag.get()));
        Ref got(expected ? PyObject_Str(tag) : nullptr);
        // On 3.x a str with a lone surrogate has no UTF-8: that error stands.
        const char *c_expected = got ? ArboStr_AsUTF8(expected.get()) : nullptr;
        const char *c_got = c_expected ? ArboStr_AsUTF8(got.get()) : nullptr;
        if (c_got)
            PyErr_Format(PyExc_AssertionError, "end tag mismatch (expected %.200s, got %.200s)", c_expected, c_got);
        return nullptr;
    }
    return e.release();
}

static PyObject *builder_close(PyObject *o, PyObject *) {
    TreeBuilder *b = asBuilder(o);
    if (checkReady(b) < 0) return nullptr;
    if (PyList_GET_SIZE(b->stack) != 0) {
        PyErr_SetString(PyExc_AssertionError, "missing end tags");
        return nullptr;
    }
    if (!b->last) {
        PyErr_SetString(PyExc_AssertionError, "missing toplevel element");
        return nullptr;
    }
    if (flush(b) < 0) return nullptr;
    return newRef(b->last);
}

static int builder_traverse(PyObject *o, visitproc visit, void *arg) {
    TreeBuilder *b = asBuilder(o);
    Py_VISIT(b->factory);
    Py_VISIT(b->stack);
    Py_VISIT(b->data);
    Py_VISIT(b->last);
    return 0;
}

static int builder_clear(PyObject *o) {
    TreeBuilder *b = asBuilder(o);
    Py_CLEAR(b->factory);
    Py_CLEAR(b->stack);
    Py_CLEAR(b->data);
    Py_CLEAR(b->last);
    return 0;
}

static void builder_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    builder_clear(o);
    Py_TYPE(o)->tp_free(o);
}

static PyMethodDef builder_methods[] = {
    {"start", ARBO_METHOD(builder_start), METH_VARARGS | METH_KEYWORDS,
     "start(self, tag, attrs)\n\nOpens a new element; returns it."},
    {"data", ARBO_METHOD(builder_data), METH_O, "data(self, data)\n\nAdds text to the element opened or closed last."},
    {"end", ARBO_METHOD(builder_end), METH_O, "end(self, tag)\n\nCloses the innermost open element; returns it."},
    {"close", ARBO_METHOD(builder_close), METH_NOARGS, "close(self)\n\nThe root element, once every element is closed."},
    {nullptr, nullptr, 0, nullptr}};

int initTreeBuilderType() {
    PyTypeObject *t = &TreeBuilderType;
    t->tp_name = "arbo.etree.TreeBuilder";
    t->tp_doc = "TreeBuilder(element_factory=None)\n\nBuilds a tree from start(), data() and end() calls.";
    t->tp_basicsize = sizeof(TreeBuilder);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = PyType_GenericNew;
    t->tp_init = ARBO_SLOT(builder_init);
    t->tp_dealloc = builder_dealloc;
    t->tp_traverse = builder_traverse;
    t->tp_clear = builder_clear;
    t->tp_methods = builder_methods;
    return PyType_Ready(t);
}
