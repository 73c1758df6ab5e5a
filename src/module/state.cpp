// The module state and the module's namespace: the one ReifyState, the
// helpers that replace its entries, and the functions that bind, read and
// remove names of the module at call time.
#include "module/messages.h"
#include "module/module.h"

#include <cstring>

// Holds the one state object the module works from, and resolves the module's names at call time
// instead of binding them once. Lookups go through moduleDict, so a name rebound in the module
// takes effect at the next call. The PYTYPE_ATTRIBUTE functions build on this: they take the
// current value, find or start its cached forms, and fill in the UTF-8 or split form when it is
// first needed. The lookups rely on reify.module_name and reify.module_dict, so these have to be
// set first.
ReifyState reify;

// Takes over the caller's reference to value, which may be nullptr to empty the field. The old
// object is released last, because its destructor can run Python code that reads the field again.
void replaceRef(PyObject **field, PyObject *value) {
    PyObject *old = *field;
    *field = value;
    Py_XDECREF(old);
}

// Moves all three parts together, since c points into the utf8 bytes; value ends up empty. As in
// replaceRef, the old references go only once the field is complete.
void replaceName(XmlName *field, NewXmlName *value) {
    XmlName old = *field;
    field->c = value->c;
    field->text = value->text.release();
    field->utf8 = value->utf8.release();
    value->c = nullptr;
    Py_XDECREF(old.text);
    Py_XDECREF(old.utf8);
}

// The given object is kept as one form and the other is made from it. Whatever is not unicode is
// read as bytes without a check.
int makeXmlName(PyObject *text, NewXmlName *name) {
    if (PyUnicode_Check(text)) {
        name->utf8.reset(PyUnicode_AsUTF8String(text));
        if (!name->utf8) return -1;
        name->text = Ref::borrowed(text);
    } else {
        name->text.reset(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), "strict"));
        if (!name->text) return -1;
        name->utf8 = Ref::borrowed(text);
    }
    // Borrowed from the bytes object, so valid only while utf8 is held.
    name->c = reinterpret_cast<const xmlChar *>(PyBytes_AS_STRING(name->utf8.get()));
    return 0;
}

// ---------------------------------------------------------- module namespace

// The namespace of the module in use (borrowed).
static PyObject *moduleDict() {
    // The entry in sys.modules wins; the remembered dict serves when that entry is missing or is
    // no module.
    PyObject *module = PyDict_GetItem(PyImport_GetModuleDict(), reify.module_name);   // borrowed
    return module && PyModule_Check(module) ? PyModule_GetDict(module) : reify.module_dict;
}

PyObject *moduleGlobal(const char *name) {
    PyObject *value = PyDict_GetItemString(moduleDict(), name);   // borrowed
    if (!value) {
        PyObject *builtins = PyEval_GetBuiltins();
        value = builtins ? PyDict_GetItemString(builtins, name) : nullptr;
    }
    if (!value) {
        PyErr_Format(PyExc_NameError, msg::kNotDefined, name);
        return nullptr;
    }
    return newRef(value);
}

// Spares making a key string on each hit. A miss goes through the other overload, which adds the
// builtins and the NameError; name must be a bytes object for that.
PyObject *moduleGlobal(PyObject *name) {
    PyObject *value = PyDict_GetItem(moduleDict(), name);   // borrowed
    if (value) return newRef(value);
    return moduleGlobal(PyBytes_AS_STRING(name));
}

PyObject *pytypeAttributeName() {
    static PyObject *key;   // held: interned
    if (!key && !(key = ArboStr_InternFromString("PYTYPE_ATTRIBUTE"))) return nullptr;
    return moduleGlobal(key);
}

// The forms of the value PYTYPE_ATTRIBUTE had last, each made when first
// asked for: writers ask at every element, and the value changes seldom.
RecentCache<PytypeAttributeForms, pytypeAttributeFormsHeld, 1> pytype_attribute_forms;

// The forms of a value of PYTYPE_ATTRIBUTE (borrowed), made anew for a new value.
static PytypeAttributeForms *formsOf(PyObject *attribute) {
    // Compared by identity, which is sound because the entry holds its source: no other object can
    // get that address meanwhile. An equal but distinct object starts anew.
    if (PytypeAttributeForms *forms = pytype_attribute_forms.find(
            [attribute](const PytypeAttributeForms &f) { return f.source.get() == attribute; }))
        return forms;
    PytypeAttributeForms &forms = pytype_attribute_forms.replaceOldest();
    forms = PytypeAttributeForms{Ref::borrowed(attribute), Ref(), Ref(), Ref()};
    return &forms;
}

// The split form, made if need be: 0, or -1 with the exception set.
static int split(PytypeAttributeForms *forms) {
    if (forms->split) return 0;
    forms->split.reset(reify.tree.getNsTag(forms->source.get()));
    if (!forms->split) return -1;
    // The first item is None for a name without namespace, which leaves in_state empty.
    PyObject *href = PyTuple_GET_ITEM(forms->split.get(), 0), *state = reify.type_attr_ns.utf8;
    bool in_state = href != Py_None && xmlStrEqual(BAD_CAST PyBytes_AS_STRING(href), BAD_CAST PyBytes_AS_STRING(state));
    forms->in_state.reset(in_state ? newRef(state) : nullptr);
    return 0;
}

PyObject *pytypeAttributeUtf8() {
    Ref name(pytypeAttributeName());
    if (!name) return nullptr;
    PytypeAttributeForms *forms = formsOf(name.get());
    // A byte string is returned as it is, with no encoding step.
    if (!PyUnicode_Check(forms->source.get())) return newRef(forms->source.get());
    if (!forms->utf8) forms->utf8.reset(PyUnicode_AsUTF8String(forms->source.get()));
    return forms->utf8 ? newRef(forms->utf8.get()) : nullptr;
}

PyObject *pytypeAttributeSplit() {
    Ref name(pytypeAttributeName());
    if (!name) return nullptr;
    PytypeAttributeForms *forms = formsOf(name.get());
    return split(forms) < 0 ? nullptr : newRef(forms->split.get());
}

bool pytypeAttributePartsMade(PyObject *attribute, PytypeAttributeParts *parts) {
    PytypeAttributeForms *forms = formsOf(attribute);
    if (split(forms) < 0) {
        PyErr_Clear();   // written the general way, which raises again
        return false;
    }
    return partsOfSplit(*forms, parts);
}

int setModuleGlobal(const char *name, PyObject *value) {
    return PyDict_SetItemString(moduleDict(), name, value);
}

// Removes from the module only: a name found just in the builtins gives KeyError.
int delModuleGlobal(const char *name) { return PyDict_DelItemString(moduleDict(), name); }

// The table ends at an entry with a null ml_name. Function objects keep pointing at their entries,
// so defs must outlive them.
int addModuleFunctions(PyMethodDef *defs) {
    for (PyMethodDef *def = defs; def->ml_name; def++) {
        Ref function(PyCFunction_NewEx(def, nullptr, reify.module_name));
        if (!function || setModuleGlobal(def->ml_name, function.get()) < 0) return -1;
    }
    return 0;
}

PyObject *raiseNotImplementedYet(const char *name) {
    PyErr_Format(PyExc_NotImplementedError, msg::kNotImplemented, name);
    return nullptr;
}

PyObject *notImplementedYet(PyObject *self, PyObject *, PyObject *) {
    return raiseNotImplementedYet(PyBytes_AS_STRING(self));
}

// Binds each function's own name as its self, which is how notImplementedYet, sharing one C body
// among entries, knows what to report.
int addPlaceholderFunctions(PyMethodDef *defs) {
    for (PyMethodDef *def = defs; def->ml_name; def++) {
        Ref name(ArboStr_FromString(def->ml_name));
        Ref function(name ? PyCFunction_NewEx(def, name.get(), reify.module_name) : nullptr);
        if (!function || setModuleGlobal(def->ml_name, function.get()) < 0) return -1;
    }
    return 0;
}

int readyModuleType(PyTypeObject *type) {
    if (PyType_Ready(type) < 0) return -1;
    // The part after the last dot is the name bound: "arbo.reify.ObjectPath" becomes "ObjectPath",
    // and a name without a dot is used whole.
    const char *dot = strrchr(type->tp_name, '.');
    return setModuleGlobal(dot ? dot + 1 : type->tp_name, reinterpret_cast<PyObject *>(type));
}
