// PyType: a named kind of leaf value, with the element class that stands for
// it in a tree, the check that recognises its texts and the function that
// writes its values as text.  register() and unregister() keep the three
// registry tables: names, XML Schema datatypes, and the guessing order.
#include "data/data.h"
#include "module/module.h"
#include "types/messages.h"
#include "types/types.h"

PyTypeObject PyTypeType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static ReifyPyType *asPyType(PyObject *o) { return reinterpret_cast<ReifyPyType *>(o); }

// A field as Python sees it: a collected PyType's fields are gone.
static PyObject *field(PyObject *value) { return value ? value : Py_None; }

// 1 when name is "TREE" as Python compares, 0 when not, -1 on error.
static int isTreeName(PyObject *name) { return PyObject_RichCompareBool(name, reify.tree_type_name, Py_EQ); }

// ------------------------------------------------------------- the record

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

// A float whose unicode() would be float's own text: unicode() and str()
// keep 12 significant digits, so such a float is written as its repr, the
// shortest text that reads back as the same float.  A subclass that writes
// its own text (__str__, __unicode__) keeps it.  1 or 0, -1 with an
// exception set.
static int writesFloatText(PyObject *value) {
    if (PyFloat_CheckExact(value)) return 1;
    if (!PyFloat_Check(value) || Py_TYPE(value)->tp_str != PyFloat_Type.tp_str) return 0;
    static PyObject *unicode_name;   // kept for the process
    if (!unicode_name && !(unicode_name = ArboStr_InternFromString("__unicode__"))) return -1;
    return _PyType_Lookup(Py_TYPE(value), unicode_name) ? 0 : 1;
}

PyObject *stringifyValue(PyObject *stringify, PyObject *value) {
    if (stringify == reinterpret_cast<PyObject *>(&PyUnicode_Type)) {
        if (ArboInt_CheckExact(value) || PyLong_CheckExact(value)) return PyObject_Str(value);
        int as_float = writesFloatText(value);
        if (as_float) return as_float < 0 ? nullptr : PyFloat_Type.tp_repr(value);
        return ArboObject_Unicode(value);
    }
    return PyObject_CallFunctionObjArgs(stringify, value, nullptr);
}

// A byte-string name must be ASCII; it is kept as unicode.
static PyObject *typeNameFrom(PyObject *name) {
    if (PyBytes_Check(name)) return PyUnicode_DecodeASCII(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name), "strict");
    if (PyUnicode_Check(name)) return newRef(name);
    PyErr_SetString(PyExc_TypeError, msg::kTypeNameNotString);
    return nullptr;
}

static int pytype_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"name", "type_check", "type_class", "stringify", nullptr};
    static const Signature sig = {"__init__", names, 4, 3};
    PyObject *values[4];
    if (bindArguments(sig, args, kw, values) < 0) return -1;
    Ref name(typeNameFrom(values[0]));
    if (!name) return -1;
    PyObject *type_check = values[1], *type_class = values[2];
    if (type_check != Py_None && !PyCallable_Check(type_check)) {
        PyErr_SetString(PyExc_TypeError, msg::kTypeCheckNotCallable);
        return -1;
    }
    // Only the tree type may name a class that is not a data class; it is never registered.
    int is_tree = isTreeName(name.get());
    if (is_tree < 0) return -1;
    if (!is_tree) {
        int is_data_class = PyObject_IsSubclass(type_class, reinterpret_cast<PyObject *>(&ReifiedDataElementType));
        if (is_data_class < 0) return -1;
        if (!is_data_class) {
            PyErr_SetString(PyExc_TypeError, msg::kNotADataClass);
            return -1;
        }
    }
    PyObject *stringify = values[3] && values[3] != Py_None ? values[3]
                                                             : reinterpret_cast<PyObject *>(&PyUnicode_Type);
    Ref schema_types(PyList_New(0));
    if (!schema_types) return -1;
    ReifyPyType *t = asPyType(self);
    replaceRef(&t->name, name.release());
    replaceRef(&t->type_class, newRef(type_class));
    replaceRef(&t->type_check, newRef(type_check));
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
    Ref class_name(PyObject_GetAttrString(field(asPyType(self)->type_class), "__name__"));
    if (!class_name) return nullptr;
    Ref format(ArboStr_FromString("PyType(%s, %s)"));
    Ref values(format ? PyTuple_Pack(2, field(asPyType(self)->name), class_name.get()) : nullptr);
    if (!values) return nullptr;
    return ArboStr_Format(format.get(), values.get());
}

// ------------------------------------------------------------ the tables

// The index of the first pair of list whose check is check itself, or -1.
static Py_ssize_t indexOfCheck(PyObject *list, PyObject *check) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); i++)
        if (PyTuple_GET_ITEM(PyList_GET_ITEM(list, i), 0) == check) return i;
    return -1;
}

// Where (check, self) goes in the guessing order: in front of the first
// type named in before, and behind every type named in after.  The place
// is found on the order as it is without the pair of the same check, and
// judged, before anything changes: a registration that fails leaves the
// order as it was.  The pair of any type that had the same check goes.
static int placeTypeCheck(PyObject *self, PyObject *before, PyObject *after) {
    // Held: a containment test may run code that initialises self again.
    Ref held_check(newRef(asPyType(self)->type_check));
    PyObject *check = held_check.get();
    Ref others(PyList_GetSlice(reify.type_check_list, 0, PY_SSIZE_T_MAX));
    if (!others) return -1;
    Py_ssize_t old = indexOfCheck(others.get(), check);
    if (old >= 0 && PySequence_DelItem(others.get(), old) < 0) return -1;

    Py_ssize_t insert_at = -1, lowest = 0;
    int constrained = PyObject_IsTrue(before);
    if (constrained == 0) constrained = PyObject_IsTrue(after);
    if (constrained < 0) return -1;
    if (constrained) {
        Ref empty(PyTuple_New(0));
        if (!empty) return -1;
        if (before == Py_None)
            before = empty.get();
        else if (after == Py_None)
            after = empty.get();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(others.get()); i++) {
            PyObject *name = field(asPyType(PyTuple_GET_ITEM(PyList_GET_ITEM(others.get(), i), 1))->name);
            Ref keep(newRef(name));
            if (insert_at < 0) {
                int found = PySequence_Contains(before, name);
                if (found < 0) return -1;
                if (found) insert_at = i;
            }
            int found = PySequence_Contains(after, name);
            if (found < 0) return -1;
            if (found) lowest = i + 1;
        }
    }
    if (insert_at >= 0 && lowest > insert_at) {
        PyErr_SetString(PyExc_ValueError, msg::kInconsistentDependencies);
        return -1;
    }

    Ref pair(PyTuple_Pack(2, check, self));
    if (!pair) return -1;
    PyObject *list = reify.type_check_list;
    old = indexOfCheck(list, check);   // the tests above may have run code that changed the list
    if (old >= 0 && PySequence_DelItem(list, old) < 0) return -1;
    return insert_at < 0 ? PyList_Append(list, pair.get()) : PyList_Insert(list, insert_at, pair.get());
}

// The class lookup remembers what it found in the registries by their
// generation: each change moves it on, before (a key's __eq__ may look
// things up meanwhile) and after.
static int setRegistryItem(PyObject *registry, PyObject *key, PyObject *pytype) {
    reify.registry_generation++;
    int rc = PyDict_SetItem(registry, key, pytype);
    reify.registry_generation++;
    return rc;
}

static int deleteRegistryItem(PyObject *registry, PyObject *key) {
    reify.registry_generation++;
    int rc = PyDict_DelItem(registry, key);
    reify.registry_generation++;
    return rc;
}

static PyObject *pytype_register(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"before", "after", nullptr};
    static const Signature sig = {"register", names, 2, 0};
    PyObject *values[2];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    ReifyPyType *t = asPyType(self);
    PyObject *name = field(t->name);
    int is_tree = isTreeName(name);
    if (is_tree < 0) return nullptr;
    if (is_tree) {
        PyErr_SetString(PyExc_ValueError, msg::kCannotRegisterTree);
        return nullptr;
    }
    if (field(t->type_check) != Py_None &&
        placeTypeCheck(self, values[0] ? values[0] : Py_None, values[1] ? values[1] : Py_None) < 0)
        return nullptr;
    if (setRegistryItem(reify.pytype_registry, name, self) < 0) return nullptr;
    Ref schema_types(PyObject_GetIter(field(t->schema_types)));
    if (!schema_types) return nullptr;
    while (PyObject *xs = PyIter_Next(schema_types.get())) {
        Ref keep(xs);
        if (setRegistryItem(reify.schema_type_registry, xs, self) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Only the entries that name this PyType go: a name or datatype that
// another type registered since keeps that type.
static PyObject *pytype_unregister(PyObject *self, PyObject *) {
    ReifyPyType *t = asPyType(self);
    PyObject *name = field(t->name);
    if (PyDict_GetItem(reify.pytype_registry, name) == self && deleteRegistryItem(reify.pytype_registry, name) < 0)
        return nullptr;
    Ref items(PyDict_Items(reify.schema_type_registry));
    if (!items) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
        PyObject *item = PyList_GET_ITEM(items.get(), i);
        if (PyTuple_GET_ITEM(item, 1) == self &&
            deleteRegistryItem(reify.schema_type_registry, PyTuple_GET_ITEM(item, 0)) < 0)
            return nullptr;
    }
    if (field(t->type_check) == Py_None) Py_RETURN_NONE;
    Ref pair(PyTuple_Pack(2, t->type_check, self));
    Ref remove(pair ? ArboStr_FromString("remove") : nullptr);
    Ref removed(remove ? PyObject_CallMethodObjArgs(reify.type_check_list, remove.get(), pair.get(), nullptr)
                       : nullptr);
    if (!removed) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
        PyErr_Clear();
    }
    Py_RETURN_NONE;
}

// ------------------------------------------------------------ attributes

static PyObject *pytype_get_name(PyObject *self, void *) { return newRef(field(asPyType(self)->name)); }
static PyObject *pytype_get_type_check(PyObject *self, void *) { return newRef(field(asPyType(self)->type_check)); }
static PyObject *pytype_get_stringify(PyObject *self, void *) { return newRef(field(asPyType(self)->stringify)); }
static PyObject *pytype_get_schema_types(PyObject *self, void *) {
    return newRef(field(asPyType(self)->schema_types));
}

// The new list holds the names as unicode; the tables see it at the next register().
static int pytype_set_schema_types(PyObject *self, PyObject *types, void *) {
    if (!types) {
        PyErr_SetString(PyExc_NotImplementedError, msg::kCannotDelete);
        return -1;
    }
    Ref iterator(PyObject_GetIter(types));
    Ref names(iterator ? PyList_New(0) : nullptr);
    if (!names) return -1;
    while (PyObject *item = PyIter_Next(iterator.get())) {
        Ref keep(item);
        Ref name(ArboObject_Unicode(item));
        if (!name || PyList_Append(names.get(), name.get()) < 0) return -1;
    }
    if (PyErr_Occurred()) return -1;
    replaceRef(&asPyType(self)->schema_types, names.release());
    return 0;
}

// A PyType is a registration: a copy would be a second type of the same
// name with the original's check and class, registered or not, and a
// pickle would hold a check function that only a module can give again.
static PyObject *pytype_reduce(PyObject *, PyObject *) {
    PyErr_SetString(PyExc_TypeError, msg::kNoCopies);
    return nullptr;
}

static PyMethodDef pytype_methods[] = {
    {"register", ARBO_METHOD(pytype_register), METH_VARARGS | METH_KEYWORDS,
     "register(self, before=None, after=None)\n\n"
     "Registers the type.\n\n"
     "The optional keyword arguments 'before' and 'after' name registered types that this type must be "
     "tried before or after in type guessing.  A type with a check and neither goes last."},
    {"unregister", ARBO_METHOD(pytype_unregister), METH_NOARGS, "unregister(self)\n\nRemoves the type from the registry."},
    {"__reduce__", ARBO_METHOD(pytype_reduce), METH_NOARGS,
     "__reduce__(self)\n\nRefuses: a PyType cannot be copied or pickled."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef pytype_getset[] = {
    {KW("name"), ARBO_SLOT(pytype_get_name), nullptr, nullptr, nullptr},
    {KW("type_check"), ARBO_SLOT(pytype_get_type_check), nullptr, nullptr, nullptr},
    {KW("stringify"), ARBO_SLOT(pytype_get_stringify), nullptr, nullptr, nullptr},
    {KW("xmlSchemaTypes"), ARBO_SLOT(pytype_get_schema_types), ARBO_SLOT(pytype_set_schema_types),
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
        "Note that the order in which types are registered matters: the first matching type is used.\n\n"
        "A PyType is a registration: copy.copy, copy.deepcopy and pickling (every protocol) raise "
        "TypeError.  Look a registered type up by its name, or make a new PyType.";
    t->tp_basicsize = sizeof(ReifyPyType);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = ARBO_SLOT(pytype_new);
    t->tp_init = ARBO_SLOT(pytype_init);
    t->tp_dealloc = pytype_dealloc;
    t->tp_traverse = pytype_traverse;
    t->tp_clear = pytype_clear;
    t->tp_repr = ARBO_SLOT(pytype_repr);
    t->tp_methods = pytype_methods;
    t->tp_getset = pytype_getset;
    return readyModuleType(t);
}
