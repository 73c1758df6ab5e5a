// The registry as the module sets it up and lists it: the default types,
// getRegisteredTypes, and the names under which Python values are
// registered (pytypename).
#include "data/data.h"
#include "module/module.h"
#include "types/types.h"

#include <cstring>

// ------------------------------------------------------------------ names

// Unicode for every class: the tree module's pyunicode would give str for
// the ASCII names that nearly all classes have.
PyObject *typeName(PyObject *obj) {
    // A static type's tp_name can carry its module path, so only the part after the last dot is
    // kept: "arbo.reify.PyType" gives "PyType", while "int" has no dot and stays whole.
    const char *name = Py_TYPE(obj)->tp_name;
    const char *dot = strrchr(name, '.');
    if (dot) name = dot + 1;
    return PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(strlen(name)), "strict");
}

// The type check also accepts subclasses, so a string subclass still gives "str", the name of the
// default string type. Other objects go by their exact class: True gives "bool" and None gives
// "NoneType". The registry is not consulted, so the name may belong to no registered type.
PyObject *pytypeName(PyObject *obj) {
    if (PyObject_TypeCheck(obj, &ArboBaseString_Type)) return PyUnicode_FromString("str");
    return typeName(obj);
}

static PyObject *pytypename(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"obj", nullptr};
    static const Signature sig = {"pytypename", names, 1, 1};
    PyObject *obj;
    if (bindArguments(sig, args, kw, &obj) < 0) return nullptr;
    return pytypeName(obj);
}

// ----------------------------------------------------------- the listing

// The types in guessing order, then those without a check; each name once.
static PyObject *getRegisteredTypes(PyObject *, PyObject *) {
    Ref types(PyList_New(0));
    Ref seen(types ? PySet_New(nullptr) : nullptr);
    if (!seen) return nullptr;
    // Returns 1 for a name already listed, 0 when the type was added and -1 on error. The loops
    // below stop only on a negative result, so a duplicate is skipped silently.
    auto take = [&](PyObject *pytype) {
        PyObject *name = reinterpret_cast<ReifyPyType *>(pytype)->name;
        int known = PySet_Contains(seen.get(), name);
        if (known) return known;
        return PySet_Add(seen.get(), name) < 0 || PyList_Append(types.get(), pytype) < 0 ? -1 : 0;
    };
    // The loop runs over a copy, so its indexes stay valid even if a name's own hash or comparison
    // code changes the registry.
    Ref checks(PyList_GetSlice(reify.type_check_list, 0, PY_SSIZE_T_MAX));
    if (!checks) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(checks.get()); i++)
        if (take(PyTuple_GET_ITEM(PyList_GET_ITEM(checks.get(), i), 1)) < 0) return nullptr;
    // Types with a check are in this table as well, but their names have been seen by now. With
    // the defaults, "int" comes from the loop above and "str" from this one.
    Ref registered(PyDict_Values(reify.pytype_registry));
    if (!registered) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(registered.get()); i++)
        if (take(PyList_GET_ITEM(registered.get(), i)) < 0) return nullptr;
    return types.release();
}

static PyMethodDef registry_functions[] = {
    {"getRegisteredTypes", ARBO_METHOD(getRegisteredTypes), METH_NOARGS,
     "getRegisteredTypes()\n\n"
     "Returns a list of the currently registered PyType objects.\n\n"
     "To add a new type that must be tried before others, retrieve this list, unregister() every type in "
     "it and register() them again with the new type at the wanted position.  A type whose texts no "
     "registered type check accepts can simply be registered: it is tried last."},
    {"pytypename", ARBO_METHOD(pytypename), METH_VARARGS | METH_KEYWORDS,
     "pytypename(obj)\n\nFind the name of the corresponding PyType for a Python object."},
    {nullptr, nullptr, 0, nullptr}};

int addRegistryFunctions() { return addModuleFunctions(registry_functions); }

// ------------------------------------------------------- default types

namespace {
// One row of the default table. A check function's name wins over check_type; with neither, the
// check is None and the type takes no part in guessing. Functions are named rather than pointed
// to, so they must be in the module before registration.
struct DefaultType {
    const char *name;
    const char *check;         // a module function, or nullptr
    PyTypeObject *check_type;  // a built-in type as the check, or nullptr
    PyTypeObject *element_class;
    const char *stringify;     // a module function; nullptr: unicode
    const char *const *schema_types;
};
}  // namespace

// The closing nullptr is what ends the count in registerDefaultType. A datatype leads to one type
// only: if two rows listed the same name, the later registration would replace the earlier.
static const char *const kIntSchemaTypes[] = {
    "integer", "int", "short", "byte", "unsignedShort", "unsignedByte", "nonPositiveInteger", "negativeInteger",
    "long", "nonNegativeInteger", "unsignedLong", "unsignedInt", "positiveInteger", nullptr};
static const char *const kFloatSchemaTypes[] = {"double", "float", nullptr};
static const char *const kBoolSchemaTypes[] = {"boolean", nullptr};
static const char *const kStrSchemaTypes[] = {"string", "normalizedString", "token", "language", "Name",
                                              "NCName", "ID", "IDREF", "ENTITY", "NMTOKEN", nullptr};
// Holds just the end marker, so the count is 0 and the type gets an empty datatype list.
static const char *const kNoSchemaTypes[] = {nullptr};

// Goes through the PyType constructor, the xmlSchemaTypes setter and register(), so a default type
// meets the same checks as a user's.
static int registerDefaultType(const DefaultType &d) {
    Ref name(PyUnicode_FromString(d.name));
    if (!name) return -1;
    Ref check(d.check ? moduleGlobal(d.check)
                      : newRef(d.check_type ? reinterpret_cast<PyObject *>(d.check_type) : Py_None));
    // None makes the constructor fall back to unicode.
    Ref stringify(d.stringify ? moduleGlobal(d.stringify) : newRef(Py_None));
    if (!check || !stringify) return -1;
    Ref pytype(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyTypeType), name.get(), check.get(),
                                            reinterpret_cast<PyObject *>(d.element_class), stringify.get(), nullptr));
    if (!pytype) return -1;
    Py_ssize_t count = 0;
    while (d.schema_types[count]) count++;
    Ref schema_types(PyTuple_New(count));
    if (!schema_types) return -1;
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *xs = PyUnicode_FromString(d.schema_types[i]);
        if (!xs) return -1;
        // The tuple takes over the reference to xs, which is why xs has no Ref of its own.
        PyTuple_SET_ITEM(schema_types.get(), i, xs);
    }
    // Must come before register(), which copies these names into the datatype table; set later,
    // they would have no effect until another register().
    if (PyObject_SetAttrString(pytype.get(), "xmlSchemaTypes", schema_types.get()) < 0) return -1;
    Ref registered(PyObject_CallMethod(pytype.get(), KW("register"), nullptr));
    return registered ? 0 : -1;
}

// "long" maps to IntElement like "int": LongElement is for types of the user's.
int registerDefaultTypes() {
    // Row order decides guessing order, since register() without before or after appends each type
    // that has a check: int, float, then bool. "12" therefore becomes int although float would
    // accept it too, and "1.5", which int rejects, goes to float.
    const DefaultType defaults[] = {
        {"int", nullptr, &ArboInt_Type, &IntElementType, nullptr, kIntSchemaTypes},
        {"long", nullptr, nullptr, &IntElementType, nullptr, kNoSchemaTypes},
        {"float", nullptr, &PyFloat_Type, &FloatElementType, nullptr, kFloatSchemaTypes},
        {"bool", "__checkBool", nullptr, &BoolElementType, "__lower_bool", kBoolSchemaTypes},
        {"str", nullptr, nullptr, &StringElementType, nullptr, kStrSchemaTypes},
        {"NoneType", nullptr, nullptr, &NoneElementType, nullptr, kNoSchemaTypes},
        {"none", nullptr, nullptr, &NoneElementType, nullptr, kNoSchemaTypes},
    };
    // Stops at the first failure; the rows before it stay registered.
    for (const DefaultType &d : defaults)
        if (registerDefaultType(d) < 0) return -1;
    return 0;
}
