// Removing type annotations from whole trees: the Python-type attribute,
// xsi:type and optionally xsi:nil go from an element and all its
// descendants through the tree module.
#include "annotate/annotate.h"
#include "annotate/annotation.h"
#include "module/module.h"

// The Clark names of the attributes to strip, in the order the flags name them.
static PyObject *strippedNames(PyObject *element_or_tree, bool pytype, bool xsi, bool xsi_nil) {
    // The element goes first because the finished tuple is the entire positional argument list for
    // strip_attributes. With the default flags it holds three items: the element, the Python-type
    // name and the xsi:type name. With every flag off only the element remains.
    Ref names(PyList_New(0));
    if (!names || PyList_Append(names.get(), element_or_tree) < 0) return nullptr;
    if (pytype) {
        // Asked for on each call, since set_pytype_attribute_tag can change the name between
        // calls.
        Ref pytype_attribute(pytypeAttributeName());
        if (!pytype_attribute || PyList_Append(names.get(), pytype_attribute.get()) < 0) return nullptr;
    }
    if (xsi && PyList_Append(names.get(), reify.xsi_type_attr) < 0) return nullptr;
    if (xsi_nil && PyList_Append(names.get(), reify.xsi_nil_attr) < 0) return nullptr;
    return PyList_AsTuple(names.get());
}

static PyObject *deannotate(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"element_or_tree", "pytype", "xsi", "xsi_nil", "cleanup_namespaces",
                                        nullptr};
    static const Signature sig = {"deannotate", names, 1, 1};
    PyObject *values[5];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    // Kept as int so that -1 survives until the check below; converted to bool for strippedNames,
    // an error would read as true.
    int pytype = flagArgument(values[1], true), xsi = flagArgument(values[2], true);
    int xsi_nil = flagArgument(values[3], false), cleanup = flagArgument(values[4], false);
    if (pytype < 0 || xsi < 0 || xsi_nil < 0 || cleanup < 0) return nullptr;

    Ref strip_args(strippedNames(values[0], pytype, xsi, xsi_nil));
    // A null tuple skips the call, so one check covers both failures.
    Ref stripped(strip_args ? PyObject_Call(reify.tree_objects.strip_attributes, strip_args.get(), nullptr) : nullptr);
    if (!stripped) return nullptr;
    // Must follow the stripping: a declaration used only by a removed attribute becomes unused
    // only then. If this step fails, the attributes are already gone although the caller gets an
    // exception.
    if (cleanup) {
        Ref cleaned(PyObject_CallFunctionObjArgs(reify.tree_objects.cleanup_namespaces, values[0], nullptr));
        if (!cleaned) return nullptr;
    }
    Py_RETURN_NONE;
}

static PyMethodDef annotation_functions[] = {
    {"deannotate", ARBO_METHOD(deannotate), METH_VARARGS | METH_KEYWORDS,
     "deannotate(element_or_tree, pytype=True, xsi=True, xsi_nil=False, cleanup_namespaces=False)\n"
     "Recursively remove type annotations from an element, or the root of a tree, and its descendants.\n\n"
     "pytype: remove the Python-type attribute (default: yes)\n"
     "xsi: remove xsi:type attributes (default: yes)\n"
     "xsi_nil: remove xsi:nil attributes (default: no)\n"
     "cleanup_namespaces: then remove namespace declarations that no element uses any more "
     "(default: no, declarations are left alone)"},
    {nullptr, nullptr, 0, nullptr}};

// The writing functions are registered first; if that fails, deannotate is not added and -1 is
// returned.
int addAnnotationFunctions() {
    return addModuleFunctions(type_annotation_functions) < 0 ? -1 : addModuleFunctions(annotation_functions);
}
