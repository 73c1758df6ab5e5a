// What the module frame offers the other folders of arbo.reify: the module
// state (the bound tree module, namespaces, registries, parsers), access to
// the module's namespace, argument binding in the interpreter's own terms,
// and the element reduction used for pickling.
#ifndef ARBO_REIFY_MODULE_H
#define ARBO_REIFY_MODULE_H

#include "module/includes/etreepublic.h"
#include "module/includes/pyref.h"
#include "recent_cache.h"

typedef struct ArboDocument Document;
typedef struct ArboElement Element;

// ------------------------------------------------------------- module state

// The tree module's C functions, one pointer per entry of its table, and its
// exported types (typeElementBase, type_Document, ...).
typedef ArboEtreeFunctions TreeFunctions;
typedef ArboEtreeTypes TreeTypes;
typedef ArboEtreeObjects TreeObjects;

// A namespace URI or local name in the forms that Python code and libxml2
// each need.  `c` points into `utf8`, so the three are replaced together.
struct XmlName {
    PyObject *text;      // unicode
    PyObject *utf8;      // bytes
    const xmlChar *c;
};

// Everything the module keeps between calls.  Made once by initreify and
// kept for the process; every reference in it is owned by it.
struct ReifyState {
    // Held so that its namespace stays intact: Python 2 empties the
    // namespace of a module that dies, as one removed from sys.modules may.
    PyObject *module;
    PyObject *module_dict;
    PyObject *module_name;    // __module__ of the module's functions ("arbo.reify")
    TreeFunctions tree;       // the tree module's interface: all this module uses of it
    TreeTypes types;
    TreeObjects tree_objects;

    PyObject *type_check_errors;       // (ValueError, TypeError): what a rejecting type check raises
    PyObject *special_name_matcher;    // match of re.compile(u"__.*__$")
    PyObject *tree_type_name;          // u"TREE"

    XmlName type_attr_ns;     // the Python-type attribute, changed by set_pytype_attribute_tag
    XmlName type_attr_name;
    XmlName xsd_ns;
    XmlName xsi_ns;
    PyObject *xsi_nil_attr;   // Clark names of xsi:nil and xsi:type
    PyObject *xsi_type_attr;

    PyObject *pytype_registry;        // type name -> PyType
    PyObject *schema_type_registry;   // XML Schema datatype name -> PyType
    PyObject *type_check_list;        // [(type check, PyType)], in guessing order
    unsigned long registry_generation;   // moved on by every change of the registries
    PyObject *tree_type;              // PyType of structural elements, never registered

    int recursive_str_enabled;
    // Whether an element made without parent, text or attributes for a
    // document whose parser has this lookup gets its proxy without running
    // Python code; set by the element class lookup (src/lookup/), which
    // knows its own classes, for value writing below it.
    bool (*new_elements_run_no_python)(PyObject *lookup);

    PyObject *builtin_parser;   // the parser made at import, never replaced
    PyObject *current_parser;   // the default parser in force
    PyObject *standard_nsmap;   // {"py": ..., "xsi": ..., "xsd": ...} as at import

    PyObject *missing_default;  // "no default given" for object paths
    PyObject *segment_matcher;
    PyObject *any_root_segment;
};

extern ReifyState reify;

// An XmlName being made: its references are owned until replaceName hands
// them on to the state.
struct NewXmlName {
    Ref text;   // unicode
    Ref utf8;   // bytes
    const xmlChar *c = nullptr;
};

// Stores value (a new reference, or nullptr) in *field and releases the old one.
void replaceRef(PyObject **field, PyObject *value);
void replaceName(XmlName *field, NewXmlName *value);
// Fills *name from a unicode or byte string (bytes are taken as UTF-8).
[[nodiscard]] int makeXmlName(PyObject *text, NewXmlName *name);

// ------------------------------------------------------- the module's names

// The module's names are those of arbo.reify as sys.modules has it now: a
// module imported again after its removal from sys.modules is a copy of
// the first, and the names its users see are the copy's.  Without an entry
// there, the module made by initreify.

// The value bound to name in the module's namespace (new reference), or
// NameError when it has been removed.
[[nodiscard]] PyObject *moduleGlobal(const char *name);
// The same for an interned str name, without making the name each time.
[[nodiscard]] PyObject *moduleGlobal(PyObject *name);
// PYTYPE_ATTRIBUTE, the Clark name of the Python-type attribute, read at
// each call so that a new tag is seen at once.
[[nodiscard]] PyObject *pytypeAttributeName();
// The same as the UTF-8 bytes that the tree module takes without encoding
// them (a str as it is), and as (href or None, name) UTF-8 bytes: new
// references, or nullptr with the exception set.  The one cache of the
// attribute's forms: each is made once per value PYTYPE_ATTRIBUTE takes.
[[nodiscard]] PyObject *pytypeAttributeUtf8();
[[nodiscard]] PyObject *pytypeAttributeSplit();
// The namespace and name of a value of PYTYPE_ATTRIBUTE (as
// pytypeAttributeName() gave it), as UTF-8 bytes borrowed from the cache
// (valid until the next call with another value), and whether the namespace
// is the one the module state names for the attribute now.  false, without
// an exception, when the value has no namespace or is no valid name: such an
// attribute is written the general way.
struct PytypeAttributeParts {
    PyObject *href;
    PyObject *name;
    bool in_state;
};

// The cache behind them, read inline by pytypeAttributeParts: value
// writing asks at every element.
struct PytypeAttributeForms {
    Ref source;     // the value they are of
    Ref utf8;       // nullptr: not made yet
    Ref split;      // nullptr: not made yet, or the value cannot be split
    Ref in_state;   // the module state's namespace bytes at the split, when the value is in that namespace
};
// An entry holds its value: it holds as long as it is remembered.
inline bool pytypeAttributeFormsHeld(const PytypeAttributeForms &) { return true; }
extern RecentCache<PytypeAttributeForms, pytypeAttributeFormsHeld, 1> pytype_attribute_forms;
// pytypeAttributeParts where the split is not made yet.
[[nodiscard]] bool pytypeAttributePartsMade(PyObject *attribute, PytypeAttributeParts *parts);

static inline bool partsOfSplit(const PytypeAttributeForms &forms, PytypeAttributeParts *parts) {
    PyObject *href = PyTuple_GET_ITEM(forms.split.get(), 0);
    if (href == Py_None) return false;
    parts->href = href;
    parts->name = PyTuple_GET_ITEM(forms.split.get(), 1);
    parts->in_state = forms.in_state && forms.in_state.get() == reify.type_attr_ns.utf8;
    return true;
}

[[nodiscard]] static inline bool pytypeAttributeParts(PyObject *attribute, PytypeAttributeParts *parts) {
    const PytypeAttributeForms *forms = pytype_attribute_forms.find(
        [attribute](const PytypeAttributeForms &f) { return f.source.get() == attribute && f.split; });
    return forms ? partsOfSplit(*forms, parts) : pytypeAttributePartsMade(attribute, parts);
}

// Binds name in the module's namespace (value is not stolen).
[[nodiscard]] int setModuleGlobal(const char *name, PyObject *value);
[[nodiscard]] int delModuleGlobal(const char *name);
// Makes module functions of the table (up to its null entry) and binds them.
[[nodiscard]] int addModuleFunctions(PyMethodDef *defs);
// Functions whose behaviour is still to come: their names exist (star
// imports need them) and calling them raises NotImplementedError.  Their
// tables use notImplementedYet, which addPlaceholderFunctions gives each
// function's own name as self.
[[nodiscard]] PyObject *notImplementedYet(PyObject *self, PyObject *args, PyObject *kw);
[[nodiscard]] PyObject *raiseNotImplementedYet(const char *name);
[[nodiscard]] int addPlaceholderFunctions(PyMethodDef *defs);
#define ARBO_PLACEHOLDER(name) {name, ARBO_METHOD(notImplementedYet), METH_VARARGS | METH_KEYWORDS, nullptr}
// Readies a type of the module and binds it under its short name.
[[nodiscard]] int readyModuleType(PyTypeObject *type);

// ------------------------------------------------------- argument binding

// A Python-level signature: the first `positional` parameters may be given
// by position, the first `required` must be given, the rest are keyword-only.
struct Signature {
    const char *function;
    const char *const *names;   // nullptr-terminated
    Py_ssize_t positional;
    Py_ssize_t required;
};

// Binds args and kw to the parameters as the interpreter does, with its
// messages.  values[i] is a borrowed reference, or nullptr when an optional
// parameter was not given.  With extra, unknown keywords go into a new dict
// *extra (a **kw parameter); without, they are an error.
[[nodiscard]] int bindArguments(const Signature &sig, PyObject *args, PyObject *kw, PyObject **values,
                  PyObject **extra = nullptr);

// ------------------------------------------------------------------ pickle

// (fromstring, (xml,)): how an element of this module pickles; an element
// tree the same with __unpickleElementTree.  New references.
[[nodiscard]] PyObject *reduceElement(PyObject *element);
[[nodiscard]] PyObject *reduceElementTree(PyObject *tree);
// The instance's own attributes (an instance of a Python subclass): its
// __dict__ when that holds any, else None.  New reference.
[[nodiscard]] PyObject *instanceAttributes(PyObject *self);
// (type(self), args), and the instance's own attributes when it has any:
// how an object that its constructor rebuilds copies and pickles.  New
// reference.
[[nodiscard]] PyObject *reduceByConstructor(PyObject *self, PyObject *args);
// (copy_reg.__newobj__, (type(self),), state): how an object made empty and
// filled by its __setstate__(state) copies and pickles.  New reference.
[[nodiscard]] PyObject *reduceBySetState(PyObject *self, PyObject *state);

#endif
