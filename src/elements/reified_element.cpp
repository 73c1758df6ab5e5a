// ReifiedElement: the structural element class.  Its instances are the tree
// module's element proxies, made by its element factory only; this class
// adds behaviour, no fields.
#include "elements/elements.h"
#include "module/module.h"

PyTypeObject ReifiedElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static PyObject *element_reduce(PyObject *self, PyObject *) { return reduceElement(self); }

static PyMethodDef element_methods[] = {
    {"__reduce__", element_reduce, METH_NOARGS,
     "__reduce__(self)\n\nPickles the element as its XML text, which unpickling parses with the default "
     "parser."},
    {nullptr, nullptr, 0, nullptr}};

int readyReifiedElementType() {
    PyTypeObject *t = &ReifiedElementType;
    t->tp_name = "arbo.reify.ReifiedElement";
    t->tp_doc =
        "Main XML Element class.\n\n"
        "Children are reached as attributes: root.book is the first child element named 'book', and "
        "root.book[1] its next sibling of that name.\n"
        "Instances come from the element factory of arbo.etree: do not instantiate this class directly.";
    t->tp_basicsize = sizeof(Element);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_base = reify.types.typeElementBase;
    t->tp_traverse = t->tp_base->tp_traverse;   // a type that declares GC itself inherits no traverse
    t->tp_methods = element_methods;
    return readyModuleType(t);
}

static PyMethodDef dump_functions[] = {
    ARBO_PLACEHOLDER("enable_recursive_str"),
    ARBO_PLACEHOLDER("dump"),
    {nullptr, nullptr, 0, nullptr}};

int addDumpFunctions() { return addPlaceholderFunctions(dump_functions); }
