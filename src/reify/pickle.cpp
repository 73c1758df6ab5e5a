// The pickle registration: element trees reduce through the module frame's
// reduction, registered with copy_reg, and come back through
// __unpickleElementTree (elements reduce through their own __reduce__).
#include "module/module.h"
#include "reify/root.h"

// Passes element trees through pickle as XML text, with a reducer for the way out, a rebuilding
// function for the way back, and a set-up step that ties both to the tree type in copy_reg. The
// set-up adds both functions to the module, reads them back as Python objects, registers them, and
// then removes the reducer's name. The rebuilding function keeps its name, because pickle finds
// functions by name when it loads.
static PyObject *pickleReduceElementTree(PyObject *, PyObject *tree) { return reduceElementTree(tree); }

static PyObject *unpickleElementTree(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"data", nullptr};
    static const Signature sig = {"__unpickleElementTree", names, 1, 1};
    PyObject *data;
    if (bindArguments(sig, args, kw, &data) < 0) return nullptr;
    // A failed lookup leaves root empty too, so the one test below covers both the lookup and the
    // parse.
    Ref fromstring(moduleGlobal("fromstring"));
    Ref root(fromstring ? PyObject_CallFunctionObjArgs(fromstring.get(), data, nullptr) : nullptr);
    if (!root) return nullptr;
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(reify.types.type_ElementTree), root.get(),
                                        nullptr);
}

static PyMethodDef pickle_functions[] = {
    {"__unpickleElementTree", ARBO_METHOD(unpickleElementTree), METH_VARARGS | METH_KEYWORDS,
     "__unpickleElementTree(data)\n\nAn element tree parsed from pickled XML with the default parser."},
    {"pickleReduceElementTree", ARBO_METHOD(pickleReduceElementTree), METH_O,
     "pickleReduceElementTree(obj)\n\nPickles an element tree as its XML text."},
    {nullptr, nullptr, 0, nullptr}};

// copy_reg.pickle(etree._ElementTree, reduce, __unpickleElementTree).
static int registerTreeReduction(PyObject *reduce) {
    // Level 0 makes the import absolute.
    Ref copy_reg(PyImport_ImportModuleLevel(KW(ARBO_COPYREG), nullptr, nullptr, nullptr, 0));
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
    // Comes last because the lookup above needs the name; after an earlier failure the name stays
    // in the module.
    return delModuleGlobal("pickleReduceElementTree");
}
