// How elements and element trees pickle: as their XML text, to come back
// through this module's fromstring, so the lookup and the annotations in the
// text give the rebuilt elements their classes.  The element is written
// without its tail: text after the root would not parse again, and in
// UTF-8, which holds every name (ASCII output cannot hold a non-ASCII tag
// or attribute name).  The module's other objects travel as what they were
// made from.
#include "module/module.h"

static PyObject *serializeWithoutTail(PyObject *element_or_tree) {
    Ref args(PyTuple_Pack(1, element_or_tree));
    Ref kw(args ? Py_BuildValue("{sOss}", "with_tail", Py_False, "encoding", "UTF-8") : nullptr);
    if (!kw) return nullptr;
    return PyObject_Call(reify.tree_objects.tostring, args.get(), kw.get());
}

// (constructor, (xml,)) with the constructor looked up in the module now.
static PyObject *reduceTo(const char *constructor_name, PyObject *element_or_tree) {
    Ref constructor(moduleGlobal(constructor_name));
    Ref xml(constructor ? serializeWithoutTail(element_or_tree) : nullptr);
    if (!xml) return nullptr;
    return Py_BuildValue("(O(O))", constructor.get(), xml.get());
}

PyObject *reduceElement(PyObject *element) { return reduceTo("fromstring", element); }

PyObject *reduceElementTree(PyObject *tree) { return reduceTo("__unpickleElementTree", tree); }

// ---------------------------------------------------- the module's objects

PyObject *instanceAttributes(PyObject *self) {
    PyObject **dict = _PyObject_GetDictPtr(self);
    if (dict && *dict && PyDict_Size(*dict) > 0) return newRef(*dict);
    Py_RETURN_NONE;
}

PyObject *reduceByConstructor(PyObject *self, PyObject *args) {
    Ref attributes(instanceAttributes(self));
    PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(self));
    if (attributes.get() == Py_None) return PyTuple_Pack(2, type, args);
    return PyTuple_Pack(3, type, args, attributes.get());
}

PyObject *reduceBySetState(PyObject *self, PyObject *state) {
    Ref copy_reg(PyImport_ImportModuleLevel(KW(ARBO_COPYREG), nullptr, nullptr, nullptr, 0));
    Ref newobj(copy_reg ? PyObject_GetAttrString(copy_reg.get(), "__newobj__") : nullptr);
    if (!newobj) return nullptr;
    return Py_BuildValue("(O(O)O)", newobj.get(), reinterpret_cast<PyObject *>(Py_TYPE(self)), state);
}
