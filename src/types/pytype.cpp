// PyType: a named kind of leaf value, with the element class that stands for
// it in a tree, the check that recognises its texts and the function that
// writes its values as text.
#include "module/module.h"
#include "types/types.h"

PyTypeObject PyTypeType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static ReifyPyType *asPyType(PyObject *o) { return reinterpret_cast<ReifyPyType *>(o); }

static PyObject *pytype_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ReifyPyType *t = asPyType(self);
    t->name = newRef(Py_None);
    t->type_check = newRef(Py_None);
    t->stringify = newRef(Py_None);
    t->type_class = newRef(Py_None);
    t->schema_types = newRef(Py_None);
    return self;
}

static int pytype_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"name", "type_check", "type_class", "stringify", nullptr};
    static const Signature sig = {"__init__", names, 4, 3};
    PyObject *values[4];
    if (bindArguments(sig, args, kw, values) < 0) return -1;
    PyObject *stringify = values[3] && values[3] != Py_None ? values[3]
                                                             : reinterpret_cast<PyObject *>(&PyUnicode_Type);
    Ref schema_types(PyList_New(0));
    if (!schema_types) return -1;
    ReifyPyType *t = asPyType(self);
    replaceRef(&t->name, newRef(values[0]));
    replaceRef(&t->type_class, newRef(values[2]));
    replaceRef(&t->type_check, newRef(values[1]));
    replaceRef(&t->stringify, newRef(stringify));
    replaceRef(&t->schema_types, schema_types.release());
    return 0;
}

static int pytype_traverse(PyObject *self, visitproc visit, void *arg) {
    ReifyPyType *t = asPyType(self);
    Py_VISIT(t->name);
    Py_VISIT(t->type_check);
    Py_VISIT(t->stringify);
    Py_VISIT(t->type_class);
    Py_VISIT(t->schema_types);
    return 0;
}

static int pytype_clear(PyObject *self) {
    ReifyPyType *t = asPyType(self);
    Py_CLEAR(t->name);
    Py_CLEAR(t->type_check);
    Py_CLEAR(t->stringify);
    Py_CLEAR(t->type_class);
    Py_CLEAR(t->schema_types);
    return 0;
}

static void pytype_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    pytype_clear(self);
    Py_TYPE(self)->tp_free(self);
}

static PyObject *pytype_repr(PyObject *self) {
    Ref class_name(PyObject_GetAttrString(asPyType(self)->type_class, "__name__"));
    if (!class_name) return nullptr;
    Ref format(PyString_FromString("PyType(%s, %s)"));
    Ref values(format ? PyTuple_Pack(2, asPyType(self)->name, class_name.get()) : nullptr);
    if (!values) return nullptr;
    return PyString_Format(format.get(), values.get());
}

static PyObject *getField(PyObject *field) { return newRef(field ? field : Py_None); }
static PyObject *pytype_get_name(PyObject *self, void *) { return getField(asPyType(self)->name); }
static PyObject *pytype_get_type_check(PyObject *self, void *) { return getField(asPyType(self)->type_check); }
static PyObject *pytype_get_stringify(PyObject *self, void *) { return getField(asPyType(self)->stringify); }
static PyObject *pytype_get_schema_types(PyObject *self, void *) { return getField(asPyType(self)->schema_types); }

static PyGetSetDef pytype_getset[] = {
    {KW("name"), pytype_get_name, nullptr, nullptr, nullptr},
    {KW("type_check"), pytype_get_type_check, nullptr, nullptr, nullptr},
    {KW("stringify"), pytype_get_stringify, nullptr, nullptr, nullptr},
    {KW("xmlSchemaTypes"), pytype_get_schema_types, nullptr,
     KW("The list of XML Schema datatypes this Python type maps to.\n\n"
        "Note that this must be set before registering the type!"),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int readyPyTypeType() {
    PyTypeObject *t = &PyTypeType;
    t->tp_name = "arbo.reify.PyType";
    t->tp_doc =
        "PyType(self, name, type_check, type_class, stringify=None)\n"
        "User defined type.\n\n"
        "A named type with a type check function and a type class that inherits from ReifiedDataElement.  "
        "The type check must take a string as argument and raise ValueError or TypeError if it cannot "
        "handle the string value.  It may be None, in which case the type is not considered for type "
        "guessing.\n\n"
        "Example: PyType('int', int, MyIntClass).register()\n\n"
        "Note that the order in which types are registered matters: the first matching type is used.";
    t->tp_basicsize = sizeof(ReifyPyType);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = pytype_new;
    t->tp_init = pytype_init;
    t->tp_dealloc = pytype_dealloc;
    t->tp_traverse = pytype_traverse;
    t->tp_clear = pytype_clear;
    t->tp_repr = pytype_repr;
    t->tp_getset = pytype_getset;
    return readyModuleType(t);
}

// The default types come with the registry's register().
int registerDefaultTypes() { return 0; }

static PyMethodDef registry_functions[] = {
    ARBO_PLACEHOLDER("getRegisteredTypes"),
    ARBO_PLACEHOLDER("pytypename"),
    {nullptr, nullptr, 0, nullptr}};

int addRegistryFunctions() { return addPlaceholderFunctions(registry_functions); }
