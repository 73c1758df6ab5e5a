// How elements and element trees pickle: as their XML text, to come back
// through this module's fromstring, so the lookup and the annotations in the
// text give the rebuilt elements their classes.  The element is written
// without its tail: text after the root would not parse again, and in
// UTF-8, which holds every name (ASCII output cannot hold a non-ASCII tag
// or attribute name).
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
