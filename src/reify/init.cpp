// initreify: builds the module, readies its types on the tree module's,
// binds the tree module and sets up the module state, in the order in which
// each step needs the ones before it.  The first failing step fails the
// import.
#include "annotate/annotate.h"
#include "data/data.h"
#include "elements/elements.h"
#include "factories/factories.h"
#include "lookup/lookup.h"
#include "module/frame.h"
#include "module/messages.h"
#include "module/module.h"
#include "objectpath/objectpath.h"
#include "reify/root.h"
#include "types/types.h"

#include <cstring>

static const char kModuleDoc[] = "A Python object API for XML, based on arbo.etree.";
// initNamespaces() turns this and the next string into reify.xsd_ns and reify.xsi_ns; the second
// is also the namespace part of the nil and type attribute names.
static const char kXsdNamespace[] = "http://www.w3.org/2001/XMLSchema";
static const char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// What a star import of the module takes. setAll() publishes the list before the later steps
// define most of these names, and nothing here compares the two: a name listed without being
// defined makes the star import raise AttributeError.
static const char *const kAll[] = {
    "BoolElement", "DataElement", "E", "Element", "ElementMaker", "FloatElement", "IntElement", "LongElement",
    "NoneElement", "NumberElement", "ObjectPath", "ReifiedDataElement", "ReifiedElement",
    "ReifyElementClassLookup", "PYTYPE_ATTRIBUTE", "PyType", "StringElement", "SubElement", "XML", "annotate",
    "deannotate", "dump", "enable_recursive_str", "fromstring", "getRegisteredTypes", "makeparser", "parse",
    "pyannotate", "pytypename", "set_default_parser", "set_pytype_attribute_tag", "xsiannotate"};

// ------------------------------------------------------------------- steps

// A warning only: it fails the import when warnings are errors.
static int warnOnVersionMismatch() {
    // Room for major and minor version with the closing NUL: "3.11" takes five bytes.
    char compiled[8];
    PyOS_snprintf(compiled, sizeof(compiled), "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    const char *running = Py_GetVersion();
    size_t n = strlen(compiled);
    // The prefix alone is not enough, as "3.1" also begins "3.11.4". The character after the
    // prefix decides: there it is the digit '1', a mismatch, while in "3.1.4" it is '.', a match.
    if (strncmp(running, compiled, n) == 0 && (running[n] < '0' || running[n] > '9')) return 0;
    char warning[256];
    PyOS_snprintf(warning, sizeof(warning), msg::kVersionMismatch, compiled, "arbo.reify", running);
    // Gives 0 when the warning is merely shown or ignored, and -1 with the exception set when the
    // warning filters turn it into an error.
    return PyErr_WarnEx(PyExc_RuntimeWarning, warning, 1);
}

// The || chains run from left to right and stop at the first failure, so the order of the calls is
// part of the code: ElementBase is imported before the element types are readied, and
// ElementClassLookup before the lookup type. Later steps call PyTypeType and ElementMakerType, so
// this step has to come before them.
static int readyTypes() {
    releaseTreeTypes();
    if (importTreeType("ElementBase") < 0 || readyReifiedElementType() < 0 || readyDataElementTypes() < 0 ||
        readyPyTypeType() < 0 || readyElementMakerTypes() < 0)
        return -1;
    if (importTreeType("ElementClassLookup") < 0 || readyLookupType() < 0 || readyObjectPathType() < 0)
        return -1;
    return importOtherTreeTypes();
}

static int setAll() {
    size_t count = sizeof(kAll) / sizeof(kAll[0]);
    Ref all(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!all) return -1;
    for (size_t i = 0; i < count; i++) {
        // PyList_SET_ITEM takes over this reference, so it is not released here. If a name cannot
        // be made, the remaining slots are still null, which the list's deallocation allows for.
        PyObject *name = PyUnicode_FromString(kAll[i]);
        if (!name) return -1;
        PyList_SET_ITEM(all.get(), static_cast<Py_ssize_t>(i), name);
    }
    return setModuleGlobal("__all__", all.get());
}

// `from arbo import etree`: the package's attribute, not any module of that
// name; held only while the module is set up, to bind its interface.
static int importEtree(Ref *etree) {
    // A non-empty fromlist makes the import system load the submodule etree when the package does
    // not have it as an attribute yet. Level 0 asks for an absolute import.
    Ref fromlist(Py_BuildValue("(s)", "etree"));
    Ref package(fromlist ? PyImport_ImportModuleLevel(KW("arbo"), nullptr, nullptr, fromlist.get(), 0) : nullptr);
    if (!package) return -1;
    etree->reset(PyObject_GetAttrString(package.get(), "etree"));
    if (*etree) return 0;
    // A missing attribute is reported as ImportError, as the `from` statement does it; any other
    // exception from the lookup passes through unchanged.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, msg::kCannotImportName, "etree");
    }
    return -1;
}

static int initMatchers(PyObject *re_module) {
    replaceRef(&reify.type_check_errors, PyTuple_Pack(2, PyExc_ValueError, PyExc_TypeError));
    if (!reify.type_check_errors) return -1;
    // match() anchors the pattern at the start and "$" at the end: "__init__" and "____" match,
    // "x__init__" and "__init" do not.
    Ref pattern(PyUnicode_FromString("__.*__$"));
    Ref compiled(pattern ? PyObject_CallMethod(re_module, KW("compile"), KW("O"), pattern.get()) : nullptr);
    if (!compiled) return -1;
    // The bound method is what is kept; it holds a reference to the compiled pattern, which
    // therefore outlives the local Ref.
    replaceRef(&reify.special_name_matcher, PyObject_GetAttrString(compiled.get(), "match"));
    return reify.special_name_matcher ? 0 : -1;
}

// The name is built in a temporary first, so the field keeps its former value unless both
// conversions succeed.
static int setXmlName(XmlName *field, const char *text) {
    Ref unicode(PyUnicode_FromString(text));
    NewXmlName name;
    if (!unicode || makeXmlName(unicode.get(), &name) < 0) return -1;
    replaceName(field, &name);
    return 0;
}

// u"{ns}local" for the XML Schema instance namespace.
static PyObject *xsiAttribute(const char *local) {
    // Reads reify.xsi_ns, so that has to be set before the first call.
    return PyUnicode_FromFormat("{%s}%s", PyBytes_AS_STRING(reify.xsi_ns.utf8), local);
}

// Both namespaces come first because xsiAttribute() reads the second of them. The attribute names
// are then stored before they are checked, so a failure can leave a null in the state; the step's
// -1 ends the set-up.
static int initNamespaces() {
    if (setXmlName(&reify.xsd_ns, kXsdNamespace) < 0 || setXmlName(&reify.xsi_ns, kXsiNamespace) < 0) return -1;
    replaceRef(&reify.xsi_nil_attr, xsiAttribute("nil"));
    replaceRef(&reify.xsi_type_attr, xsiAttribute("type"));
    return reify.xsi_nil_attr && reify.xsi_type_attr ? 0 : -1;
}

static int initRegistries() {
    reify.registry_generation++;   // answers remembered from registries of an earlier import are void
    // Each set-up starts with empty containers rather than adding to those of an earlier one. They
    // have to exist before the steps that add the registry functions and register the default
    // types.
    replaceRef(&reify.pytype_registry, PyDict_New());
    replaceRef(&reify.schema_type_registry, PyDict_New());
    replaceRef(&reify.type_check_list, PyList_New(0));
    return reify.pytype_registry && reify.schema_type_registry && reify.type_check_list ? 0 : -1;
}

static int initTreeType() {
    // The null at the end closes the argument list, and a null tree_type_name would close it too
    // early, leaving a call without arguments. The step that makes the name therefore comes before
    // this one.
    replaceRef(&reify.tree_type,
                 PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyTypeType), reify.tree_type_name,
                                              Py_None, reinterpret_cast<PyObject *>(&ReifiedElementType), nullptr));
    return reify.tree_type ? 0 : -1;
}

// Py_BuildValue takes its own references to the three namespace texts and fails on a null one, so
// the steps that set these names must have run; initNamespaces() sets the xsi and xsd ones.
static int initStandardNsmap() {
    replaceRef(&reify.standard_nsmap, Py_BuildValue("{sOsOsO}", "py", reify.type_attr_ns.text, "xsi",
                                                      reify.xsi_ns.text, "xsd", reify.xsd_ns.text));
    return reify.standard_nsmap ? 0 : -1;
}

// E is an ElementMaker called without arguments, so it has that type's defaults. Its step follows
// the one for the standard namespace map.
static int addDefaultElementMaker() {
    Ref maker(PyObject_CallObject(reinterpret_cast<PyObject *>(&ElementMakerType), nullptr));
    return maker ? setModuleGlobal("E", maker.get()) : -1;
}

// doctest looks in __test__ for additional tests; an empty dict gives it none.
static int addTestDict() {
    Ref tests(PyDict_New());
    return tests ? setModuleGlobal("__test__", tests.get()) : -1;
}

// What the steps share: the tree module and the re module, imported by one
// and used by others.
namespace {
// Lives for one run of setUpModule(), which drops both references on success and on failure. Both
// start out empty: a step that uses one has to stand after the step that fills it.
struct InitContext {
    Ref etree;
    Ref re_module;
};
// The name is used in the ImportError for a step that fails without an exception. run gives 0 for
// success, and any other value counts as failure. The lambdas in the table capture nothing, which
// is what lets them convert to this plain function pointer.
struct InitStep {
    const char *name;
    int (*run)(InitContext &);
};
}  // namespace

// The set-up after the module object exists, in order.  A step fails with
// -1, and with the exception that says why whenever it has one.
static const InitStep kInitSteps[] = {
    {"ready the types", [](InitContext &) { return readyTypes(); }},
    {"__all__", [](InitContext &) { return setAll(); }},
    {"import arbo.etree", [](InitContext &c) { return importEtree(&c.etree); }},
    {"bind the tree module's functions", [](InitContext &c) { return bindTreeFunctions(c.etree.get()); }},
    {"bind the tree module's objects", [](InitContext &c) { return bindTreeObjects(c.etree.get()); }},
    {"the allocation fault counter", [](InitContext &c) { return bindAllocationFaults(c.etree.get()); }},
    {"__version__", [](InitContext &) { return setModuleGlobal("__version__", reify.tree_objects.__version__); }},
    {"import re",
     [](InitContext &c) {
         // No fromlist is needed here: "re" has no dot, so the import returns that module itself.
         // The reference serves the name matchers and, much later, the object path state.
         c.re_module.reset(PyImport_ImportModuleLevel(KW("re"), nullptr, nullptr, nullptr, 0));
         return c.re_module ? 0 : -1;
     }},
    {"name matchers", [](InitContext &c) { return initMatchers(c.re_module.get()); }},
    {"PYTYPE_ATTRIBUTE", [](InitContext &) { return setModuleGlobal("PYTYPE_ATTRIBUTE", Py_None); }},
    {"the tree type name",
     [](InitContext &) {
         replaceRef(&reify.tree_type_name, PyUnicode_FromString(kTreeTypeName));
         return reify.tree_type_name ? 0 : -1;
     }},
    {"set_pytype_attribute_tag", [](InitContext &) { return addTypeAttributeTagFunction(); }},
    {"the namespaces", [](InitContext &) { return initNamespaces(); }},
    {"the bool functions", [](InitContext &) { return addBoolFunctions(); }},
    {"the registries", [](InitContext &) { return initRegistries(); }},
    {"the registry functions", [](InitContext &) { return addRegistryFunctions(); }},
    {"the tree type", [](InitContext &) { return initTreeType(); }},
    {"the default types", [](InitContext &) { return registerDefaultTypes(); }},
    {"the dump functions",
     [](InitContext &) {
         // The state outlasts a failed import, so the flag is switched off explicitly rather than
         // relying on static initialisation.
         reify.recursive_str_enabled = 0;
         return addDumpFunctions();
     }},
    {"pickling", [](InitContext &) { return setupPickle(); }},
    {"the annotation functions", [](InitContext &) { return addAnnotationFunctions(); }},
    {"the built-in parser", [](InitContext &) { return makeBuiltinParser(); }},
    {"the parser functions", [](InitContext &) { return addParserFunctions(); }},
    {"the standard namespace map", [](InitContext &) { return initStandardNsmap(); }},
    {"the element maker E", [](InitContext &) { return addDefaultElementMaker(); }},
    {"the element factories", [](InitContext &) { return addElementFactories(); }},
    {"the object path state", [](InitContext &c) { return initObjectPathState(c.re_module.get()); }},
    {"__test__", [](InitContext &) { return addTestDict(); }},
};

// Runs the steps until one fails.  Its exception stays as raised; a step
// that fails without one is named in an ImportError.
static int setUpModule() {
    InitContext context;
    for (const InitStep &step : kInitSteps) {
        // Steps that have already run are not undone when one fails; the state they stored stays
        // until a later import replaces it.
        if (step.run(context) == 0) continue;
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "%s: %s", msg::kInitFailed, step.name);
        return -1;
    }
    return 0;
}

#if ARBO_PY3
// The size of -1 tells Python that the module keeps its state in globals, here in reify, and so
// does not support sub-interpreters.
static PyModuleDef reify_module = {PyModuleDef_HEAD_INIT, "reify", kModuleDoc, -1, module_methods};

// The module goes to sys.modules only when it is returned complete.
ARBO_MODULE_INIT(reify) {
    // Comes before the module is made, so a warning raised as an error leaves nothing to take
    // back.
    if (warnOnVersionMismatch() < 0) return nullptr;
    Ref module(PyModule_Create(&reify_module));
    if (!module) return nullptr;
    replaceRef(&reify.module, newRef(module.get()));
    // PyModule_GetDict returns a borrowed reference, hence the newRef: the state keeps its own to
    // the module, its dict and its name, all stored before the steps run.
    replaceRef(&reify.module_dict, newRef(PyModule_GetDict(module.get())));
    replaceRef(&reify.module_name, ArboStr_FromString(PyModule_GetName(module.get())));
    if (reify.module_name && ARBO_INIT_STEP(setUpModule)() == 0) return module.release();
    // An init function that returns null without an exception would be a SystemError, so a general
    // ImportError fills in when none is set.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, msg::kInitFailed);
    return nullptr;
}
#else
// The module from Py_InitModule4 belongs to sys.modules; a failed import
// takes it out again, so that no half-built module can be imported later.
static void dropModule(PyObject *module) {
    PyObject *type, *value, *traceback;
    // The import's exception is put aside first, because the calls below may raise errors of their
    // own; those are cleared and the first one is restored at the end.
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *modules = PyImport_GetModuleDict();
    const char *name = PyModule_GetName(module);
    // The name is read from the module, since inside a package it is the dotted one and not plain
    // "reify". The entry goes only if it is this very object. The module survives the deletion, as
    // reify.module still holds a reference.
    if (name && PyDict_GetItemString(modules, name) == module) PyDict_DelItemString(modules, name);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

// A Python 2 init function returns nothing: the import system learns of a failure from the
// exception left set, which is why each failing path has to leave one.
ARBO_MODULE_INIT(reify) {
    if (warnOnVersionMismatch() < 0) return;
    PyObject *module = Py_InitModule4("reify", module_methods, kModuleDoc, nullptr, PYTHON_API_VERSION);   // borrowed
    if (!module) return;
    replaceRef(&reify.module, newRef(module));
    replaceRef(&reify.module_dict, newRef(PyModule_GetDict(module)));
    replaceRef(&reify.module_name, ArboStr_FromString(PyModule_GetName(module)));
    if (reify.module_name && ARBO_INIT_STEP(setUpModule)() == 0) return;
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, msg::kInitFailed);
    dropModule(module);
}
#endif
