// Pickling: elements and element trees travel as their XML text and come
// back through this module's fromstring, so the lookup and the annotations
// in the text give the rebuilt elements their classes.  The element is
// written without its tail: text after the root would not parse again, and
// in UTF-8, which holds every name (ASCII output cannot hold a non-ASCII
// tag or attribute name).  The module's other objects travel as what they
// were made from.
#include "module/frame.h"
#include "module/module.h"

static PyObject *serializeWithoutTail(PyObject *element_or_tree) {
    Ref tostring(PyObject_GetAttrString(reify.etree, "tostring"));
    Ref args(tostring ? PyTuple_Pack(1, element_or_tree) : nullptr);
    Ref kw(args ? Py_BuildValue("{sOss}", "with_tail", Py_False, "encoding", "UTF-8") : nullptr);
    if (!kw) return nullptr;
    return PyObject_Call(tostring.get(), args.get(), kw.get());
}

// (constructor, (xml,)) with the constructor looked up in the module now.
static PyObject *reduceTo(const char *constructor_name, PyObject *element_or_tree) {
    Ref constructor(moduleGlobal(constructor_name));
    Ref xml(constructor ? serializeWithoutTail(element_or_tree) : nullptr);
    if (!xml) return nullptr;
    return Py_BuildValue("(O(O))", constructor.get(), xml.get());
}

PyObject *reduceElement(PyObject *element) { return reduceTo("fromstring", element); }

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
    Ref copy_reg(PyImport_ImportModuleLevel(KW("copy_reg"), nullptr, nullptr, nullptr, 0));
    Ref newobj(copy_reg ? PyObject_GetAttrString(copy_reg.get(), "__newobj__") : nullptr);
    if (!newobj) return nullptr;
    return Py_BuildValue("(O(O)O)", newobj.get(), reinterpret_cast<PyObject *>(Py_TYPE(self)), state);
}

static PyObject *pickleReduceElementTree(PyObject *, PyObject *tree) {
    return reduceTo("__unpickleElementTree", tree);
}

static PyObject *unpickleElementTree(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"data", nullptr};
    static const Signature sig = {"__unpickleElementTree", names, 1, 1};
    PyObject *data;
    if (bindArguments(sig, args, kw, &data) < 0) return nullptr;
    Ref element_tree(PyObject_GetAttrString(reify.etree, "ElementTree"));
    Ref fromstring(element_tree ? moduleGlobal("fromstring") : nullptr);
    Ref root(fromstring ? PyObject_CallFunctionObjArgs(fromstring.get(), data, nullptr) : nullptr);
    if (!root) return nullptr;
    return PyObject_CallFunctionObjArgs(element_tree.get(), root.get(), nullptr);
}

static PyMethodDef pickle_functions[] = {
    {"__unpickleElementTree", ARBO_METHOD(unpickleElementTree), METH_VARARGS | METH_KEYWORDS,
     "__unpickleElementTree(data)\n\nAn element tree parsed from pickled XML with the default parser."},
    {"pickleReduceElementTree", ARBO_METHOD(pickleReduceElementTree), METH_O,
     "pickleReduceElementTree(obj)\n\nPickles an element tree as its XML text."},
    {nullptr, nullptr, 0, nullptr}};

// copy_reg.pickle(etree._ElementTree, reduce, __unpickleElementTree).
static int registerTreeReduction(PyObject *reduce) {
    Ref copy_reg(PyImport_ImportModuleLevel(KW("copy_reg"), nullptr, nullptr, nullptr, 0));
    Ref unpickle(copy_reg ? moduleGlobal("__unpickleElementTree") : nullptr);
    if (!unpickle) return -1;
    Ref registered(PyObject_CallMethod(copy_reg.get(), KW("pickle"), KW("OOO"), reify.types.type_ElementTree,
                                       reduce, unpickle.get()));
    return registered ? 0 : -1;
}

// The registration keeps the reduction alive; the module does not name it.
int setupPickle() {
    if (addModuleFunctions(pickle_functions) < 0) return -1;
    Ref reduce(moduleGlobal("pickleReduceElementTree"));
    if (!reduce || registerTreeReduction(reduce.get()) < 0) return -1;
    return delModuleGlobal("pickleReduceElementTree");
}
