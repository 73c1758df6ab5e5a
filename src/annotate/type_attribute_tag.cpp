// The name of the Python-type attribute: the attribute in which the module
// records the registered type of a leaf.  It is one setting for the whole
// module, read by the lookup and by everything that writes annotations.
#include "annotate/annotate.h"
#include "module/module.h"

// The module's own namespace for the Python-type attribute; .invalid never
// resolves, so the URI names nothing but this attribute.
#define ARBO_PYTYPE_NAMESPACE "http://arbo.invalid/ns/pytype"

static const char kDefaultLocalName[] = "pytype";
static const char kNoneHasNoAttribute[] = "'NoneType' object has no attribute '%s'";

static int defaultTag(NewXmlName *ns, NewXmlName *name) {
    Ref ns_text(PyUnicode_FromString(ARBO_PYTYPE_NAMESPACE));
    Ref name_text(PyUnicode_FromString(kDefaultLocalName));
    if (!ns_text || !name_text || makeXmlName(ns_text.get(), ns) < 0) return -1;
    return makeXmlName(name_text.get(), name);
}

// A Clark name split by the tree module; a tag without namespace fails as
// decoding its missing namespace would.
static int tagFromClarkName(PyObject *tag, NewXmlName *ns, NewXmlName *name) {
    Ref parts(reify.tree.getNsTag(tag));
    if (!parts) return -1;
    PyObject *href = PyTuple_GET_ITEM(parts.get(), 0);
    if (href == Py_None) {
        PyErr_Format(PyExc_AttributeError, kNoneHasNoAttribute, "decode");
        return -1;
    }
    if (makeXmlName(href, ns) < 0) return -1;
    return makeXmlName(PyTuple_GET_ITEM(parts.get(), 1), name);
}

// The five values change together, and only once the new ones all exist.
static PyObject *set_pytype_attribute_tag(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"attribute_tag", nullptr};
    static const Signature sig = {"set_pytype_attribute_tag", names, 1, 0};
    PyObject *tag;
    if (bindArguments(sig, args, kw, &tag) < 0) return nullptr;
    NewXmlName ns, name;
    int made = !tag || tag == Py_None ? defaultTag(&ns, &name) : tagFromClarkName(tag, &ns, &name);
    if (made < 0) return nullptr;
    Ref clark_name(reify.tree.namespacedNameFromNsName(ns.c, name.c));
    if (!clark_name || setModuleGlobal("PYTYPE_ATTRIBUTE", clark_name.get()) < 0) return nullptr;
    replaceName(&reify.type_attr_ns, &ns);
    replaceName(&reify.type_attr_name, &name);
    Py_RETURN_NONE;
}

static PyMethodDef tag_functions[] = {
    {"set_pytype_attribute_tag", ARBO_METHOD(set_pytype_attribute_tag), METH_VARARGS | METH_KEYWORDS,
     "set_pytype_attribute_tag(attribute_tag=None)\n"
     "Change name and namespace of the XML attribute that holds Python type information.\n\n"
     "Use with care: documents annotated under the old name are no longer recognised.\n\n"
     "Call it without argument to reset the default, the attribute {" ARBO_PYTYPE_NAMESPACE "}pytype."},
    {nullptr, nullptr, 0, nullptr}};

int addTypeAttributeTagFunction() {
    if (addModuleFunctions(tag_functions) < 0) return -1;
    Ref no_arguments(PyTuple_New(0));
    Ref reset(no_arguments ? set_pytype_attribute_tag(nullptr, no_arguments.get(), nullptr) : nullptr);
    return reset ? 0 : -1;
}
