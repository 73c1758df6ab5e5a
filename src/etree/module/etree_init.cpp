// The module arbo.etree: readies the types, sets up libxml2 and the module
// state, and publishes the Python-level names.
#include "module/etree_state.h"
#include "search/xpath.h"
#include "validation/error_log.h"
#include "validation/validation.h"

#include <libxml/xmlversion.h>

// Brings the extension module up in a single pass. The init entry point prepares libxml2, creates
// the module object and passes it to initModule, which publishes the types, the syntax error class
// and the functions, then builds the default parser. The steps share etree_state, defined here:
// later ones read what earlier ones stored in it, so their order matters. A failing step returns
// -1 or null, which ends the pass at once.
EtreeState etree_state;

static const char kVersion[] = "0.1.0";

// A null value means that the caller's attempt to create it failed, so a fresh result can be
// passed in unchecked. The dict takes its own reference, and the one held by value is dropped on
// return whether or not the insertion worked.
int addModuleObject(PyObject *module, const char *name, Ref value) {
    if (!value) return -1;
    return PyDict_SetItemString(PyModule_GetDict(module), name, value.get());
}

int addFunctions(PyObject *module, PyMethodDef *defs) {
    // The table ends at the entry whose ml_name is null. Each function object keeps a pointer to
    // its def, so the table must outlive the module.
    for (PyMethodDef *def = defs; def->ml_name; def++)
        if (addModuleObject(module, def->ml_name, Ref(PyCFunction_NewEx(def, nullptr, nullptr))) < 0) return -1;
    return 0;
}

// str() of an XMLSyntaxError is libxml2's message with its position, without
// SyntaxError's own "(line N)" suffix.
static PyObject *syntax_error_str(PyObject *self, PyObject *) {
    Ref msg(PyObject_GetAttrString(self, "msg"));
    if (!msg) return nullptr;
    return PyObject_Str(msg.get());
}

// Static because the method descriptor keeps a pointer to it.
static PyMethodDef syntax_error_str_def = {"__str__", ARBO_METHOD(syntax_error_str), METH_NOARGS, nullptr};

static PyObject *newSyntaxErrorClass() {
    Ref dict(Py_BuildValue("{ss}", "__doc__",
                           "Raised when libxml2 rejects a document: msg, lineno, offset and position "
                           "(line, column) tell where."));
    if (!dict) return nullptr;
    // The part before the last dot becomes the class's __module__. Deriving from SyntaxError lets
    // "except SyntaxError" catch it and supplies the lineno and offset attributes.
    Ref cls(PyErr_NewException(const_cast<char *>("arbo.etree.XMLSyntaxError"), PyExc_SyntaxError, dict.get()));
    if (!cls) return nullptr;
    // A method descriptor binds to the exception instance, which a plain built-in function stored
    // on a class would not do. Setting it as an attribute of the class, not in its dict, also
    // updates the slot that str() uses.
    Ref str(PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(cls.get()), &syntax_error_str_def));
    if (!str || PyObject_SetAttrString(cls.get(), "__str__", str.get()) < 0) return nullptr;
    return cls.release();
}

static int addType(PyObject *module, const char *name, PyTypeObject *type) {
    return addModuleObject(module, name, Ref::borrowed(reinterpret_cast<PyObject *>(type)));
}

static int readyEtreeTypes() {
    return initDocumentTypes() < 0 || initElementTypes() < 0 || initLookupTypes() < 0 || initTreeTypes() < 0 ||
                   initAttribTypes() < 0 || initParserTypes() < 0 || initIteratorTypes() < 0 ||
                   initQNameType() < 0 || initDocInfoType() < 0 || initRelativesIteratorType() < 0 ||
                   initTreeBuilderType() < 0 || initXPathTypes() < 0 || initErrorLogTypes() < 0 ||
                   initValidationTypes() < 0
               ? -1
               : 0;
}

static int initModule(PyObject *m) {
    // Types come first: the table below publishes them, and the default parser is made by calling
    // one of them.
    if (readyEtreeTypes() < 0) return -1;
    struct {
        const char *name;
        PyTypeObject *type;
    } types[] = {
        {"_Document", &DocumentType},
        {"_Element", &ElementType},
        {"_Comment", &CommentType},
        {"_ProcessingInstruction", &PIType},
        {"_Entity", &EntityType},
        {"ElementBase", &ElementBaseType},
        {"_ElementTree", &ElementTreeType},
        {"ElementTree", &ElementTreeType},   // a type, as in xml.etree: isinstance() works with it
        {"_Attrib", &AttribType},
        {"XMLParser", &XMLParserType},
        {"XMLTreeBuilder", &XMLParserType},   // its old name in xml.etree
        {"ElementClassLookup", &ElementClassLookupType},
        {"FallbackElementClassLookup", &FallbackElementClassLookupType},
        {"_ElementTagMatcher", &ElementTagMatcherType},
        {"_ElementIterator", &ElementIteratorType},
        {"ElementChildIterator", &ElementChildIteratorType},
        {"ElementDepthFirstIterator", &ElementDepthFirstIteratorType},
        {"ElementTextIterator", &ElementTextIteratorType},
        {"QName", &QNameType},
        {"DocInfo", &DocInfoType},
        {"TreeBuilder", &TreeBuilderType},
    };
    for (auto &t : types)
        if (addType(m, t.name, t.type) < 0) return -1;

    // Must be stored before addShortcutFunctions runs, which reads it for the ParseError alias.
    // The state keeps this reference and the module dict takes another.
    etree_state.XMLSyntaxError = newSyntaxErrorClass();
    if (!etree_state.XMLSyntaxError) return -1;
    if (addModuleObject(m, "XMLSyntaxError", Ref::borrowed(etree_state.XMLSyntaxError)) < 0) return -1;

    // Some of these do more than publish names: addNamespaceRegistryFunctions also fills the
    // prefix registry in etree_state.
    if (addFactoryFunctions(m) < 0 || addParseFunctions(m) < 0 || addSerializeFunctions(m) < 0 ||
        addCleanupFunctions(m) < 0 || addCapi(m) < 0 ||
        addShortcutFunctions(m) < 0 || addStripFunctions(m) < 0 || addNamespaceRegistryFunctions(m) < 0 ||
        addAllocationFaultFunctions(m) < 0 || addXPath(m) < 0 || addValidation(m) < 0)
        return -1;

    etree_state.default_parser = PyObject_CallObject(reinterpret_cast<PyObject *>(&XMLParserType), nullptr);
    if (!etree_state.default_parser) return -1;

    if (PyModule_AddStringConstant(m, "__version__", kVersion) < 0) return -1;
    // Taken from the headers at compile time, not from the library loaded: 20914 gives (2, 9, 14).
    return addModuleObject(m, "LIBXML_VERSION", Ref(Py_BuildValue("(iii)", LIBXML_VERSION / 10000,
                                                                  LIBXML_VERSION / 100 % 100, LIBXML_VERSION % 100)));
}

static const char kModuleDoc[] = "The tree module of arbo: XML documents as element trees, on libxml2.";

#if ARBO_PY3
// The -1 says that the module keeps its state in globals. There is no method table because
// initModule adds the functions itself.
static PyModuleDef etree_module = {PyModuleDef_HEAD_INIT, "etree", kModuleDoc, -1, nullptr};
#endif

ARBO_MODULE_INIT(etree) {
    LIBXML_TEST_VERSION
    // Once, before any thread parses or writes without the interpreter lock:
    // this readies libxml2's thread support and its per-thread globals.
    xmlInitParser();
    installParserGuards();
#if ARBO_PY3
    // The module goes to sys.modules only when it is returned complete.
    Ref m(PyModule_Create(&etree_module));
    if (!m) return nullptr;
    if (ARBO_INIT_STEP(initModule)(m.get()) < 0) {
        // Returning null with no exception set would surface as a SystemError, so one is supplied,
        // but a pending exception is kept.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init arbo.etree");
        return nullptr;
    }
    return m.release();
#else
    // The reference is borrowed, so it is not wrapped in a Ref. This init function returns
    // nothing; the importer learns of a failure from the pending exception.
    PyObject *m = Py_InitModule3("etree", nullptr, kModuleDoc);
    if (!m) return;
    if (ARBO_INIT_STEP(initModule)(m) < 0 && !PyErr_Occurred())
        PyErr_SetString(PyExc_ImportError, "init arbo.etree");
#endif
}
