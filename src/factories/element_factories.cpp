// Element() and DataElement(): the module functions that make single
// elements.  Both make them through the default parser with their
// annotations already written, so that the parser's lookup gives the new
// element its class at once: structural for Element(), the data class of
// the value's type for DataElement().
#include "data/data.h"
#include "elements/elements.h"
#include "factories/factories.h"
#include "factories/messages.h"
#include "types/types.h"
#include "recent_cache.h"

#include <algorithm>
#include <vector>

// The standard namespace map with its URIs as UTF-8 bytes, which the tree
// module takes without encoding them for every element, and the same as
// the declarations of an element made in parts, in the order the tree
// module declares a map's (the default namespace first, then by prefix).
// Made again only when the module state holds another standard map.
namespace {
struct StandardNamespaces {
    Ref source;      // the map these were made from; nullptr while unused
    Ref bytes_map;   // owns the bytes the declarations point into
    Ref prefixes;    // a list of the prefixes as bytes
    std::vector<ArboNamespaceDeclaration> declarations;
};
}  // namespace

// What an entry holds it keeps alive: it holds as long as it is remembered.
static bool namespacesHeld(const StandardNamespaces &) { return true; }

static RecentCache<StandardNamespaces, namespacesHeld, 1> standard_namespaces;

static PyObject *utf8Bytes(PyObject *text) {
    return PyUnicode_Check(text) ? PyUnicode_AsUTF8String(text) : newRef(text);
}

static int makeStandardNamespaces(StandardNamespaces *made) {
    made->bytes_map.reset(PyDict_New());
    made->prefixes.reset(PyList_New(0));
    if (!made->bytes_map || !made->prefixes) return -1;
    Py_ssize_t pos = 0;
    PyObject *prefix, *uri;
    while (PyDict_Next(reify.standard_nsmap, &pos, &prefix, &uri)) {
        Ref value(utf8Bytes(uri));
        if (!value || PyDict_SetItem(made->bytes_map.get(), prefix, value.get()) < 0) return -1;
        Ref prefix_bytes(prefix == Py_None ? newRef(Py_None) : utf8Bytes(prefix));
        if (!prefix_bytes || PyList_Append(made->prefixes.get(), prefix_bytes.get()) < 0) return -1;
        if (!PyBytes_Check(value.get()) || (prefix != Py_None && !PyBytes_Check(prefix_bytes.get()))) continue;
        const xmlChar *c_prefix = prefix == Py_None ? nullptr : BAD_CAST PyBytes_AS_STRING(prefix_bytes.get());
        made->declarations.push_back({c_prefix, BAD_CAST PyBytes_AS_STRING(value.get())});
    }
    std::sort(made->declarations.begin(), made->declarations.end(),
              [](const ArboNamespaceDeclaration &a, const ArboNamespaceDeclaration &b) {
                  if (!a.prefix || !b.prefix) return !a.prefix && b.prefix;
                  return xmlStrcmp(a.prefix, b.prefix) < 0;
              });
    return 0;
}

// The standard namespaces as they stand now (borrowed), or nullptr with the
// exception set.
static const StandardNamespaces *standardNamespaces() {
    PyObject *source = reify.standard_nsmap;
    if (const StandardNamespaces *found = standard_namespaces.find(
            [source](const StandardNamespaces &n) { return n.source.get() == source; }))
        return found;
    StandardNamespaces made;
    if (makeStandardNamespaces(&made) < 0) return nullptr;
    made.source = Ref::borrowed(source);
    StandardNamespaces &entry = standard_namespaces.replaceOldest();
    entry = std::move(made);
    return &entry;
}

static PyObject *standardNsmapBytes() {
    const StandardNamespaces *n = standardNamespaces();
    return n ? n->bytes_map.get() : nullptr;
}

// Whether every one of the standard map's entries is a declaration the
// parts can carry: str or unicode prefixes and URIs.
static bool standardNamespacesInParts(const StandardNamespaces *n) {
    return static_cast<Py_ssize_t>(n->declarations.size()) == PyDict_Size(n->bytes_map.get());
}

PyObject *newElementOfDefaultParser(PyObject *tag, PyObject *text, PyObject *attrib, PyObject *nsmap) {
    if (nsmap == reify.standard_nsmap && !(nsmap = standardNsmapBytes())) return nullptr;
    // Held across the call: a lookup running Python code may replace the default parser.
    Ref parser = Ref::borrowed(reify.current_parser);
    Element *element =
        reify.tree.makeElement(tag, nullptr, parser.get(), text ? text : Py_None, Py_None, attrib, nsmap);
    return reinterpret_cast<PyObject *>(element);
}

PyObject *makeStandardElement(const XmlNameParts &tag, PyObject *text, PyObject *type_attribute,
                              PyObject *type_name) {
    const StandardNamespaces *namespaces = standardNamespaces();
    if (!namespaces) return nullptr;
    ArboNewAttribute type{nullptr, nullptr, type_name};
    if (type_name) {
        PyObject *href = PyTuple_GET_ITEM(type_attribute, 0);
        type.href = href == Py_None ? nullptr : BAD_CAST PyBytes_AS_STRING(href);
        type.name = BAD_CAST PyBytes_AS_STRING(PyTuple_GET_ITEM(type_attribute, 1));
    }
    ArboElementParts parts{tag.href,
                           tag.name,
                           text,
                           namespaces->declarations.data(),
                           static_cast<Py_ssize_t>(namespaces->declarations.size()),
                           &type,
                           type_name ? 1 : 0};
    // Held across the call: a lookup running Python code may replace the default parser.
    Ref parser = Ref::borrowed(reify.current_parser);
    return reinterpret_cast<PyObject *>(reify.tree.makeElementFromParts(parser.get(), &parts));
}

int standardElementInParts() {
    const StandardNamespaces *namespaces = standardNamespaces();
    if (!namespaces) return -1;
    return standardNamespacesInParts(namespaces) ? 1 : 0;
}

// ----------------------------------------------------------------- helpers

static bool isNone(PyObject *o) { return !o || o == Py_None; }

// dict(mapping) updated with extras (new reference): on equal keys the extras win.
static PyObject *mergedDict(PyObject *mapping, PyObject *extras) {
    Ref merged(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyDict_Type), mapping, nullptr));
    Ref done(merged ? PyObject_CallMethod(merged.get(), KW("update"), KW("O"), extras) : nullptr);
    return done ? merged.release() : nullptr;
}

// The attributes of a new element: the caller's mapping itself when there
// are no keyword attributes (it then receives the annotations written
// into it), else a dict of it updated with them.  New reference.
static PyObject *attributesWith(PyObject *attrib, PyObject *keywords) {
    return PyDict_Size(keywords) ? mergedDict(attrib, keywords) : newRef(attrib);
}

// Whether o (nullptr: the failure of getting it) is neither None nor false: 1, 0, or -1.
static int isGivenAndTrue(PyObject *o) {
    if (!o) return -1;
    return o == Py_None ? 0 : PyObject_IsTrue(o);
}

// mapping.get(key) (new reference): None when absent.
static PyObject *mappingGet(PyObject *mapping, PyObject *key) {
    if (PyDict_CheckExact(mapping)) {
        PyObject *value = PyDict_GetItem(mapping, key);   // borrowed; the keys here are strings
        return newRef(value ? value : Py_None);
    }
    return PyObject_CallMethod(mapping, KW("get"), KW("O"), key);
}

// The PyType registered under key in a registry dict (borrowed, or nullptr
// when there is none): 0, or -1 when key cannot be a key at all.
static int registered(PyObject *registry, PyObject *key, PyObject **pytype) {
    if (PyObject_Hash(key) == -1) return -1;
    *pytype = PyDict_GetItem(registry, key);
    return 0;
}

static int equalsText(PyObject *o, const char *text) {
    Ref s(ArboStr_FromString(text));
    return s ? PyObject_RichCompareBool(o, s.get(), Py_EQ) : -1;
}

static int setPytypeAttribute(PyObject *attributes, PyObject *value) {
    Ref name(pytypeAttributeName());
    return name ? PyObject_SetItem(attributes, name.get(), value) : -1;
}

// ----------------------------------------------------------------- Element

static PyObject *reify_Element(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"_tag", "attrib", "nsmap", "_pytype", nullptr};
    static const Signature sig = {"Element", names, 3, 1};
    PyObject *values[4], *extra;
    if (bindArguments(sig, args, kw, values, &extra) < 0) return nullptr;
    Ref attributes(extra);
    PyObject *attrib = values[1];
    if (!isNone(attrib)) {
        attributes.reset(attributesWith(attrib, attributes.get()));
        if (!attributes) return nullptr;
    }
    PyObject *pytype = isNone(values[3]) ? reify.tree_type_name : values[3];
    PyObject *nsmap = isNone(values[2]) ? reify.standard_nsmap : values[2];
    if (setPytypeAttribute(attributes.get(), pytype) < 0) return nullptr;
    return newElementOfDefaultParser(values[0], nullptr, attributes.get(), nsmap);
}

// ------------------------------------------------------------- DataElement

namespace {
// The working values of one DataElement() call; every field but value
// (the argument) is owned.
struct DataElementCall {
    PyObject *value;
    Ref attributes;
    Ref nsmap;
    Ref pytype;   // a type name, or None
    Ref xsi;      // the xsi:type text, or None
    Ref local;    // the xsi:type name without its prefix
    Ref text;     // the new element's text, or None
};
}  // namespace

// An element of this module given as it is, with nothing to change: its copy.
static int copyShortcut(DataElementCall *call, PyObject **copy) {
    if (!PyObject_TypeCheck(call->value, &ReifiedElementType) || call->pytype.get() != Py_None ||
        call->xsi.get() != Py_None || call->nsmap.get() != reify.standard_nsmap)
        return 0;
    int has_attributes = PyObject_IsTrue(call->attributes.get());
    if (has_attributes) return has_attributes < 0 ? -1 : 0;
    *copy = PyObject_CallMethod(call->value, KW("__copy__"), nullptr);
    return *copy ? 1 : -1;
}

// The value's mapping attribute name (nsmap, attrib) merged under *given,
// whose entries win.
static int takeOverMapping(PyObject *value, const char *name, Ref *given) {
    Ref lent(PyObject_GetAttrString(value, name));
    int has_entries = isGivenAndTrue(lent.get());
    if (has_entries <= 0) return has_entries;
    given->reset(mergedDict(lent.get(), given->get()));
    return *given ? 0 : -1;
}

// A data element lends its namespace map, attributes and annotations to
// the new element; what the call gives wins.
static int takeOverDataElement(DataElementCall *call) {
    if (!PyObject_TypeCheck(call->value, &ReifiedDataElementType)) return 0;
    if (takeOverMapping(call->value, "nsmap", &call->nsmap) < 0 ||
        takeOverMapping(call->value, "attrib", &call->attributes) < 0)
        return -1;
    if (call->xsi.get() != Py_None || call->pytype.get() != Py_None) return 0;
    Ref type_attr(pytypeAttributeName());
    if (!type_attr) return -1;
    call->xsi.reset(mappingGet(call->attributes.get(), reify.xsi_type_attr));
    if (!call->xsi) return -1;
    call->pytype.reset(mappingGet(call->attributes.get(), type_attr.get()));
    return call->pytype ? 0 : -1;
}

static int raiseNoXsdNamespace() {
    PyErr_SetString(PyExc_ValueError, msg::kXsdTypesNeedXsdNamespace);
    return -1;
}

// "prefix:name": the prefix must be bound to the XML Schema namespace.
static int checkXsiPrefix(DataElementCall *call, PyObject *colon) {
    Ref parts(PyObject_CallMethod(call->xsi.get(), KW("split"), KW("Oi"), colon, 1));
    Ref prefix(parts ? PySequence_GetItem(parts.get(), 0) : nullptr);
    call->local.reset(prefix ? PySequence_GetItem(parts.get(), 1) : nullptr);
    Ref bound(call->local ? mappingGet(call->nsmap.get(), prefix.get()) : nullptr);
    int is_xsd = bound ? PyObject_RichCompareBool(bound.get(), reify.xsd_ns.text, Py_EQ) : -1;
    if (is_xsd < 0) return -1;
    return is_xsd ? 0 : raiseNoXsdNamespace();
}

// An unprefixed name takes the prefix under which the namespace map binds
// the XML Schema namespace: the first such prefix, none for the default.
static int prefixXsiName(DataElementCall *call, PyObject *colon) {
    call->local.reset(newRef(call->xsi.get()));
    if (call->nsmap.get() == reify.standard_nsmap) {
        Ref xsd(ArboStr_FromString("xsd:"));
        call->xsi.reset(xsd ? PyNumber_Add(xsd.get(), call->xsi.get()) : nullptr);
        return call->xsi ? 0 : -1;
    }
    Ref items(PyObject_CallMethod(call->nsmap.get(), KW("items"), nullptr));
    Ref iterator(items ? PyObject_GetIter(items.get()) : nullptr);
    if (!iterator) return -1;
    while (Ref pair{PyIter_Next(iterator.get())}) {
        Ref prefix(PySequence_GetItem(pair.get(), 0));
        Ref uri(prefix ? PySequence_GetItem(pair.get(), 1) : nullptr);
        int is_xsd = uri ? PyObject_RichCompareBool(uri.get(), reify.xsd_ns.text, Py_EQ) : -1;
        if (is_xsd < 0) return -1;
        if (!is_xsd) continue;
        int has_prefix = prefix.get() == Py_None ? 0 : PyObject_IsTrue(prefix.get());
        if (has_prefix <= 0) return has_prefix;
        Ref prefixed(PyNumber_Add(prefix.get(), colon));
        call->xsi.reset(prefixed ? PyNumber_Add(prefixed.get(), call->xsi.get()) : nullptr);
        return call->xsi ? 0 : -1;
    }
    return PyErr_Occurred() ? -1 : raiseNoXsdNamespace();
}

// Writes xsi:type and, unless a type name was given, takes the Python
// type that the schema type is registered for.  An unregistered schema
// type is written and decides nothing else.
static int applyXsiType(DataElementCall *call) {
    if (call->xsi.get() == Py_None) return 0;
    Ref colon(ArboStr_FromString(":"));
    int has_prefix = colon ? PySequence_Contains(call->xsi.get(), colon.get()) : -1;
    if (has_prefix < 0) return -1;
    if ((has_prefix ? checkXsiPrefix(call, colon.get()) : prefixXsiName(call, colon.get())) < 0) return -1;
    if (PyObject_SetItem(call->attributes.get(), reify.xsi_type_attr, call->xsi.get()) < 0) return -1;
    if (call->pytype.get() != Py_None) return 0;
    PyObject *pytype;   // borrowed
    if (registered(reify.schema_type_registry, call->xsi.get(), &pytype) < 0) return -1;
    if (!pytype && registered(reify.schema_type_registry, call->local.get(), &pytype) < 0) return -1;
    if (pytype) call->pytype.reset(newRef(reinterpret_cast<ReifyPyType *>(pytype)->name));
    return 0;
}

// The text of the new element: strings as they are, booleans in XML's
// words, other values as their registered type writes them.
static int decideText(DataElementCall *call) {
    PyObject *value = call->value;
    if (call->pytype.get() == Py_None) {
        call->pytype.reset(pytypeName(value));
        if (!call->pytype) return -1;
    }
    if (value == Py_None) {
        int is_str = equalsText(call->pytype.get(), "str");
        if (is_str < 0) return -1;
        if (!is_str) {
            int named = PyObject_IsTrue(call->pytype.get());
            if (named < 0) return -1;
            if (!named) call->pytype.reset(PyUnicode_FromString("NoneType"));
            call->text.reset(newRef(Py_None));
            return call->pytype ? 0 : -1;
        }
    }
    if (isStringValue(value)) {
        call->text.reset(newRef(value));
    } else if (PyBool_Check(value)) {
        call->text.reset(PyUnicode_FromString(value == Py_True ? "true" : "false"));
    } else {
        PyObject *pytype;   // borrowed
        if (registered(reify.pytype_registry, call->pytype.get(), &pytype) < 0) return -1;
        Ref held = Ref::borrowed(pytype);   // a stringify may unregister it
        PyObject *unicode = reinterpret_cast<PyObject *>(&PyUnicode_Type);
        call->text.reset(stringifyValue(pytype ? reinterpret_cast<ReifyPyType *>(pytype)->stringify : unicode, value));
    }
    return call->text ? 0 : -1;
}

// None types are written as xsi:nil; a registered type must accept the
// text before it is written as the Python-type attribute.
static int writeAnnotation(DataElementCall *call) {
    int is_none = equalsText(call->pytype.get(), "NoneType");
    if (is_none == 0) is_none = equalsText(call->pytype.get(), "none");
    if (is_none < 0) return -1;
    if (is_none) {
        call->text.reset(newRef(Py_None));
        Ref nil(PyUnicode_FromString("true"));
        return nil ? PyObject_SetItem(call->attributes.get(), reify.xsi_nil_attr, nil.get()) : -1;
    }
    PyObject *pytype;   // borrowed, kept by the registry while the check runs
    if (registered(reify.pytype_registry, call->pytype.get(), &pytype) < 0) return -1;
    if (!pytype) return 0;
    Ref held = Ref::borrowed(pytype);
    PyObject *check = reinterpret_cast<ReifyPyType *>(pytype)->type_check;
    if (check != Py_None) {
        Ref checked(PyObject_CallFunctionObjArgs(check, call->text.get(), nullptr));
        if (!checked) return -1;
    }
    return setPytypeAttribute(call->attributes.get(), call->pytype.get());
}

static PyObject *reify_DataElement(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"_value", "attrib", "nsmap", "_pytype", "_xsi", nullptr};
    static const Signature sig = {"DataElement", names, 3, 1};
    PyObject *values[5], *extra;
    if (bindArguments(sig, args, kw, values, &extra) < 0) return nullptr;
    DataElementCall call{values[0], Ref(extra), Ref(newRef(isNone(values[2]) ? reify.standard_nsmap : values[2])),
                         Ref(newRef(isNone(values[3]) ? Py_None : values[3])),
                         Ref(newRef(isNone(values[4]) ? Py_None : values[4])), Ref(), Ref()};
    int has_attrib = values[1] ? isGivenAndTrue(values[1]) : 0;
    if (has_attrib < 0) return nullptr;
    if (has_attrib) {
        call.attributes.reset(attributesWith(values[1], call.attributes.get()));
        if (!call.attributes) return nullptr;
    }
    PyObject *copy;
    int copied = copyShortcut(&call, &copy);
    if (copied) return copied < 0 ? nullptr : copy;
    if (takeOverDataElement(&call) < 0 || applyXsiType(&call) < 0 || decideText(&call) < 0 ||
        writeAnnotation(&call) < 0)
        return nullptr;
    Ref tag(ArboStr_FromString("value"));
    return tag ? newElementOfDefaultParser(tag.get(), call.text.get(), call.attributes.get(), call.nsmap.get())
               : nullptr;
}

// ------------------------------------------------------------------- table

static PyMethodDef factory_functions[] = {
    {"Element", ARBO_METHOD(reify_Element), METH_VARARGS | METH_KEYWORDS,
     "Element(_tag, attrib=None, nsmap=None, _pytype=None, **_attributes)\n\n"
     "The arbo.reify version of arbo.etree's Element() factory: it always makes a structural element.\n\n"
     "It needs parser-based element class lookup in arbo.etree: the element is made by the default "
     "parser, whose lookup gives it the structural class."},
    {"DataElement", ARBO_METHOD(reify_DataElement), METH_VARARGS | METH_KEYWORDS,
     "DataElement(_value, attrib=None, nsmap=None, _pytype=None, _xsi=None, **_attributes)\n\n"
     "Create a new element from a Python value and XML attributes taken from keyword arguments or a "
     "dictionary passed as second argument.\n\n"
     "Automatically adds a Python-type attribute for the type of the value, if the type can be "
     "identified.  If '_pytype' or '_xsi' are among the keyword arguments, they are used instead.\n\n"
     "If the value is a ReifiedDataElement, its Python-type and xsi:type attributes, its other "
     "attributes and its namespace map are reused unless they are redefined in attrib or the keyword "
     "arguments."},
    {nullptr, nullptr, 0, nullptr}};

int addElementFactories() { return addModuleFunctions(factory_functions); }
