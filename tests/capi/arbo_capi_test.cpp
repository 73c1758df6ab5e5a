// _capi_test: a test-only extension that binds arbo.etree's C-level interface
// exactly as an importing extension module does (types checked by size,
// functions taken from the capsule dict and checked by prototype text), and
// wraps the functions so that Python tests can drive them on real nodes.
// It also provides C-level element class lookups and a C-level ElementBase
// subclass with a field of its own.
#include <Python.h>
#include <structmember.h>

#include "etree_import.h"

#include <cstring>
#include <vector>

namespace {

// Wraps a table of element-tree functions for Python: a wrapper parses its arguments, casts
// proxies to their nodes, calls an api entry and turns the node, status or object it gets into a
// Python result. The globals api and types carry the binding, so initModule fills them before it
// readies the lookup and element types, whose bases come from types. The lookup types offer a C
// function with the lookup object itself as its state, and the tree module calls back with that
// state to choose a class. FieldElement puts its own counting, traversal and release around those
// of its base type.
typedef struct ArboElement Element;
typedef struct ArboDocument Document;

const char kEtreeModule[] = "arbo.etree";

// ------------------------------------------------------------------ binding

typedef ArboEtreeFunctions Api;
typedef ArboEtreeTypes Types;

// Function pointers, filled by initModule through bind; the wrappers below call through them
// without a check, so nothing here may run before the binding has succeeded.
Api api;
// Owned references to the type objects. They stay held after start-up because the static types
// below use some of them as tp_base, and their dealloc and traverse functions read the base slots
// through this table on every call.
Types types;

// Expands to one Py_CLEAR per entry of ARBO_CAPI_TYPES. Py_CLEAR skips a null pointer and leaves
// null behind, so a partly filled table can be released, and releasing it twice does no harm.
void releaseTypes(Types *t) {
#define ARBO_RELEASE(name, layout) Py_CLEAR(t->type##name);
    ARBO_CAPI_TYPES(ARBO_RELEASE)
#undef ARBO_RELEASE
}

// A new reference to the type module.name, checked by size; a missing one is
// an ImportError here, as for an importing module's own names.
PyTypeObject *importType(PyObject *module, const char *module_name, const char *name, size_t size) {
    PyTypeObject *type = etree_import::importType(module, module_name, name, size);
    // Just the AttributeError of a missing name is replaced; whatever else the import raised, such
    // as a failed size check, stays as it is.
    if (!type && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name %.230s", name);
    }
    return type;
}

// Fills *a and *t from module; on failure nothing of t stays owned.
int bind(PyObject *module, const char *module_name, Api *a, Types *t) {
    // The table must be all null before the first import: when the third type fails, releaseTypes
    // runs over the whole table and has to find two references and nulls, not leftover stack
    // contents.
    memset(t, 0, sizeof(*t));
// The layout argument is the C struct that this module believes the type has; its sizeof is the
// size the import is checked against. A failure at one type gives back those already taken and
// leaves bind at once.
#define ARBO_BIND_TYPE(name, layout)                                                  \
    if (!(t->type##name = importType(module, module_name, #name, sizeof(layout)))) { \
        releaseTypes(t);                                                              \
        return -1;                                                                    \
    }
    ARBO_CAPI_TYPES(ARBO_BIND_TYPE)
#undef ARBO_BIND_TYPE
    if (etree_import::bindFunctions(module, module_name, a) < 0) {
        // All the types are owned by now, so a failure among the functions has to drop them too.
        // The function table holds plain pointers and needs no release.
        releaseTypes(t);
        return -1;
    }
    return 0;
}

// bind_from(module, name="arbo.etree"): runs the binding against any module
// and discards the result, so that tests can see its failures.
PyObject *capi_bind_from(PyObject *, PyObject *args) {
    PyObject *module;
    const char *name = kEtreeModule;
    if (!PyArg_ParseTuple(args, "O|s:bind_from", &module, &name)) return nullptr;
    // Scratch tables keep the globals api and types out of it: a binding that fails halfway here
    // leaves the wrappers working on the real one.
    Api scratch_api;
    Types scratch_types;
    if (bind(module, name, &scratch_api, &scratch_types) < 0) return nullptr;
    releaseTypes(&scratch_types);
    Py_RETURN_NONE;
}

// {function name: capsule name} for every entry of arbo.etree's capsule dict.
PyObject *capi_capsule_names(PyObject *, PyObject *) {
    Ref module(PyImport_ImportModule(kEtreeModule));
    if (!module) return nullptr;
    Ref capi(PyObject_GetAttrString(module.get(), ARBO_CAPI_ATTRIBUTE));
    if (!capi) return nullptr;
    // The attribute is fetched by name and could be anything, and PyDict_Next does not raise for a
    // non-dict but just ends the loop, which would pass for an empty table.
    if (!PyDict_Check(capi.get())) {
        PyErr_SetString(PyExc_TypeError, "the capsule table is not a dict");
        return nullptr;
    }
    Ref result(PyDict_New());
    if (!result) return nullptr;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // PyDict_Next lends key and value without references. That holds as long as the capsule dict
    // is not changed during the walk; the names go into a separate dict for that reason too.
    while (PyDict_Next(capi.get(), &pos, &key, &value)) {
        // PyCapsule_GetName sets an exception when given something that is not a capsule, hence
        // the exact check first. A value of another kind and a capsule without a name both show up
        // as None in the result.
        const char *capsule_name = PyCapsule_CheckExact(value) ? PyCapsule_GetName(value) : nullptr;
        Ref name(capsule_name ? ArboStr_FromString(capsule_name) : newRef(Py_None));
        if (!name || PyDict_SetItem(result.get(), key, name.get()) < 0) return nullptr;
    }
    return result.release();
}

// ----------------------------------------------------------------- helpers

Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }
// An unchecked cast followed by a read of c_node: the caller must have established that o is an
// element, which the wrappers do with "O!" and ELEMENT_ARG.
xmlNode *nodeOf(PyObject *o) { return asElement(o)->c_node; }

// The proxy of c_node (a new reference), or None for no node.
PyObject *proxyOrNone(Document *doc, xmlNode *c_node) {
    // A null node means that a search found nothing, which is an answer and not an error, so it is
    // settled before the factory is asked. A null from the factory itself is passed on as a
    // failure.
    if (!c_node) Py_RETURN_NONE;
    return reinterpret_cast<PyObject *>(api.elementFactory(doc, c_node));
}

// Turns a C status into a Python result: zero and positive values give None, negative ones
// nullptr. A negative status that comes without an exception gets a SystemError, since returning
// nullptr with none set would break the interpreter's calling rule.
PyObject *statusResult(int rc) {
    if (rc < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "failed without an exception set");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Parses "O!" (an element) followed by more format units.
#define ELEMENT_ARG types.type_Element

// --------------------------------------------------------- text and tail

PyObject *capi_text_of(PyObject *, PyObject *args) {
    PyObject *e;
    // "O!" raises TypeError for anything but an element or an instance of a subclass, so nodeOf
    // gets a real proxy. The reference in e is borrowed from args, which outlives the call.
    if (!PyArg_ParseTuple(args, "O!:text_of", ELEMENT_ARG, &e)) return nullptr;
    return api.textOf(nodeOf(e));
}

// Like text_of, this returns the callee's object or null unchanged, so an exception raised below
// reaches the test as it is.
PyObject *capi_tail_of(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:tail_of", ELEMENT_ARG, &e)) return nullptr;
    return api.tailOf(nodeOf(e));
}

PyObject *capi_set_node_text(PyObject *, PyObject *args) {
    PyObject *e, *value;
    if (!PyArg_ParseTuple(args, "O!O:set_node_text", ELEMENT_ARG, &e, &value)) return nullptr;
    // The value goes through unparsed, as "O", so that its conversion and any rejection are the
    // work of the function under test and not of this wrapper.
    return statusResult(api.setNodeText(nodeOf(e), value));
}

PyObject *capi_set_tail_text(PyObject *, PyObject *args) {
    PyObject *e, *value;
    if (!PyArg_ParseTuple(args, "O!O:set_tail_text", ELEMENT_ARG, &e, &value)) return nullptr;
    // The tail is set through the element's own node, with the value as unfiltered as in
    // set_node_text.
    return statusResult(api.setTailText(nodeOf(e), value));
}

PyObject *capi_has_text(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:has_text", ELEMENT_ARG, &e)) return nullptr;
    // The result is a plain C truth value with no error state, so it is converted directly instead
    // of going through statusResult.
    return PyBool_FromLong(api.hasText(nodeOf(e)));
}

// ---------------------------------------------------------------- structure

PyObject *capi_has_child(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:has_child", ELEMENT_ARG, &e)) return nullptr;
    // As with has_text, any nonzero answer becomes True.
    return PyBool_FromLong(api.hasChild(nodeOf(e)));
}

PyObject *capi_find_child_backwards(PyObject *, PyObject *args) {
    PyObject *e;
    Py_ssize_t n;
    if (!PyArg_ParseTuple(args, "O!n:find_child_backwards", ELEMENT_ARG, &e, &n)) return nullptr;
    // The "n" format takes a Py_ssize_t and raises OverflowError for a larger number. The child
    // found belongs to the same tree as e, so its proxy is made with e's document.
    return proxyOrNone(asElement(e)->doc, api.findChildBackwards(nodeOf(e), n));
}

PyObject *capi_next_element(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:next_element", ELEMENT_ARG, &e)) return nullptr;
    // At the end of the siblings the function gives a null node, which the test sees as None.
    return proxyOrNone(asElement(e)->doc, api.nextElement(nodeOf(e)));
}

PyObject *capi_previous_element(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:previous_element", ELEMENT_ARG, &e)) return nullptr;
    // The mirror of next_element: None comes back when no element precedes e.
    return proxyOrNone(asElement(e)->doc, api.previousElement(nodeOf(e)));
}

PyObject *capi_append_child_to_element(PyObject *, PyObject *args) {
    PyObject *parent, *child;
    if (!PyArg_ParseTuple(args, "O!O!:append_child_to_element", ELEMENT_ARG, &parent, ELEMENT_ARG, &child))
        return nullptr;
    // This call takes the two proxies rather than their nodes, so both arguments are checked as
    // elements; a status below zero becomes the exception.
    return statusResult(api.appendChild(asElement(parent), asElement(child)));
}

// --------------------------------------------------------- names and tags

PyObject *capi_tag_matches(PyObject *, PyObject *args) {
    PyObject *e;
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "O!zz:tag_matches", ELEMENT_ARG, &e, &href, &name)) return nullptr;
    // "z" maps None to nullptr and a string to a pointer into the argument, so tests can reach the
    // null cases of href and name. The two pointers are good for the length of the call, as args
    // keeps the strings alive.
    return PyBool_FromLong(api.tagMatches(nodeOf(e), BAD_CAST href, BAD_CAST name));
}

// The sibling walk from start for the name of named (an element of the same
// document, whose name is interned there).
PyObject *capi_find_matching_sibling(PyObject *, PyObject *args) {
    PyObject *start, *named;
    const char *href;
    Py_ssize_t index;
    if (!PyArg_ParseTuple(args, "O!zO!n:find_matching_sibling", ELEMENT_ARG, &start, &href, ELEMENT_ARG, &named,
                          &index))
        return nullptr;
    // The name pointer is read from named's node instead of being parsed from a string: a parsed
    // "a" would have the right characters but sit at another address than the document's own copy.
    xmlNode *found = api.findMatchingSibling(nodeOf(start), BAD_CAST href, nodeOf(named)->name, index);
    return proxyOrNone(asElement(start)->doc, found);
}

PyObject *capi_namespaced_name(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:namespaced_name", ELEMENT_ARG, &e)) return nullptr;
    return api.namespacedName(nodeOf(e));
}

PyObject *capi_namespaced_name_from_ns_name(PyObject *, PyObject *args) {
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "zs:namespaced_name_from_ns_name", &href, &name)) return nullptr;
    // href may be None and arrives as nullptr, while "s" refuses None for the name, so the callee
    // gets a real string there.
    return api.namespacedNameFromNsName(BAD_CAST href, BAD_CAST name);
}

// Registered as METH_O, so tag is the bare argument and not a tuple. It is passed on unchecked,
// which leaves the judging of bad tags to the function under test.
PyObject *capi_get_ns_tag(PyObject *, PyObject *tag) { return api.getNsTag(tag); }
PyObject *capi_get_ns_tag_with_empty_ns(PyObject *, PyObject *tag) { return api.getNsTagWithEmptyNs(tag); }
PyObject *capi_utf8(PyObject *, PyObject *o) { return api.utf8(o); }

PyObject *capi_pyunicode(PyObject *, PyObject *args) {
    const char *s;
    if (!PyArg_ParseTuple(args, "z:pyunicode", &s)) return nullptr;
    // None reaches the function as nullptr. A string with an embedded NUL is refused by the "z"
    // format before the call.
    return api.pyunicode(BAD_CAST s);
}

// find_or_build_ns_prefix(e, href, prefix_or_None) -> (prefix, href) of the
// declaration the element gets to use.
PyObject *capi_find_or_build_ns_prefix(PyObject *, PyObject *args) {
    PyObject *e;
    const char *href, *prefix;
    if (!PyArg_ParseTuple(args, "O!sz:find_or_build_ns_prefix", ELEMENT_ARG, &e, &href, &prefix)) return nullptr;
    xmlNs *ns = api.findOrBuildNodeNsPrefix(asElement(e)->doc, nodeOf(e), BAD_CAST href, BAD_CAST prefix);
    // A null namespace is a failure; going through statusResult guarantees an exception even when
    // the callee set none.
    if (!ns) return statusResult(-1);
    // "z" turns a null pointer into None, which is how a default namespace declaration, having no
    // prefix, is reported: (None, href). The strings are copied into the tuple and ns itself is
    // not freed here.
    return Py_BuildValue("(zz)", reinterpret_cast<const char *>(ns->prefix),
                         reinterpret_cast<const char *>(ns->href));
}

// --------------------------------------------------------------- attributes

PyObject *capi_attribute_value_from_ns_name(PyObject *, PyObject *args) {
    PyObject *e;
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "O!zs:attribute_value_from_ns_name", ELEMENT_ARG, &e, &href, &name))
        return nullptr;
    // A null href from None asks for the attribute without a namespace argument; the result,
    // whether a value or null with an exception, is returned as it comes.
    return api.attributeValueFromNsName(nodeOf(e), BAD_CAST href, BAD_CAST name);
}

// Gives the status: 1 removed, 0 absent.
PyObject *capi_del_attribute_from_ns_name(PyObject *, PyObject *args) {
    PyObject *e;
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "O!zs:del_attribute_from_ns_name", ELEMENT_ARG, &e, &href, &name))
        return nullptr;
    int rc = api.delAttributeFromNsName(nodeOf(e), BAD_CAST href, BAD_CAST name);
    // Zero and one are both results here, so statusResult, which would turn them into None, is not
    // used; a negative status leaves the exception of the callee in place.
    if (rc < 0) return nullptr;
    return ArboInt_FromLong(rc);
}

PyObject *capi_set_attribute_value(PyObject *, PyObject *args) {
    PyObject *e, *name, *value;
    if (!PyArg_ParseTuple(args, "O!OO:set_attribute_value", ELEMENT_ARG, &e, &name, &value)) return nullptr;
    // Name and value go through as Python objects, so the wrapper neither splits the name nor
    // converts the value.
    return statusResult(api.setAttributeValue(asElement(e), name, value));
}

PyObject *capi_iterattributes(PyObject *, PyObject *args) {
    PyObject *e;
    int kind;
    if (!PyArg_ParseTuple(args, "O!i:iterattributes", ELEMENT_ARG, &e, &kind)) return nullptr;
    // kind is handed over as any C int, with no range check on this side.
    return api.iterattributes(asElement(e), kind);
}

// ---------------------------------------------------- documents and proxies

// The document of an element or tree (documentOrRaise gives a new reference).
PyObject *capi_document_of(PyObject *, PyObject *o) { return reinterpret_cast<PyObject *>(api.documentOrRaise(o)); }

// document_changes(element_or_tree): the changes count of its document.
PyObject *capi_document_changes(PyObject *, PyObject *o) {
    Document *doc = api.documentOrRaise(o);
    if (!doc) return nullptr;
    // The count has to be read before the reference is dropped: documentOrRaise gave a new one,
    // and if it is the last, doc is gone after the Py_DECREF.
    unsigned long changes = doc->changes;
    Py_DECREF(doc);
    return PyLong_FromUnsignedLong(changes);
}

PyObject *capi_root_node_or_raise(PyObject *, PyObject *o) {
    // Accepts any object, since refusing the wrong ones is part of what rootNodeOrRaise does; its
    // null is passed on with the exception.
    return reinterpret_cast<PyObject *>(api.rootNodeOrRaise(o));
}

// element_factory(e, index=None): the proxy of e's node, or of its child at
// index (found with findChild) when given.
PyObject *capi_element_factory(PyObject *, PyObject *args) {
    PyObject *e, *index = Py_None;
    if (!PyArg_ParseTuple(args, "O!|O:element_factory", ELEMENT_ARG, &e, &index)) return nullptr;
    xmlNode *c_node = nodeOf(e);
    if (index != Py_None) {
        Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_IndexError);
        // -1 is both a legal index and the error value of PyNumber_AsSsize_t, so only a pending
        // exception tells them apart. A number too large for Py_ssize_t raises IndexError, as
        // requested by the second argument.
        if (i == -1 && PyErr_Occurred()) return nullptr;
        // An index with no child gives a null node, and proxyOrNone then answers None;
        // live_proxy_of and rewrite_child raise IndexError in the same case.
        c_node = api.findChild(c_node, i);
    }
    return proxyOrNone(asElement(e)->doc, c_node);
}

// live_proxy_of(e, index=None): the live proxy of e (or of its index-th
// child), None when it has none; never makes one.
PyObject *capi_live_proxy_of(PyObject *, PyObject *args) {
    PyObject *e;
    Py_ssize_t index = -1;
    if (!PyArg_ParseTuple(args, "O!|n:live_proxy_of", ELEMENT_ARG, &e, &index)) return nullptr;
    // Any negative index, the default -1 among them, stands for e itself, so this wrapper cannot
    // count children from the end.
    xmlNode *c_node = index < 0 ? nodeOf(e) : api.findChild(nodeOf(e), index);
    if (!c_node) return PyErr_Format(PyExc_IndexError, "no child %zd", index);
    PyObject *proxy = reinterpret_cast<PyObject *>(api.liveProxyOf(c_node));
    // The proxy is treated as borrowed: newRef adds the reference that the caller will own, and
    // does the same for None.
    return newRef(proxy ? proxy : Py_None);
}

// rewrite_child(parent, index, text, href_or_None, name_or_None) -> 1 or 0:
// rewrites the index-th child through a proxy made here, whose one
// reference is the caller's.
PyObject *capi_rewrite_child(PyObject *, PyObject *args) {
    PyObject *parent, *text;
    Py_ssize_t index;
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "O!nOzz:rewrite_child", ELEMENT_ARG, &parent, &index, &text, &href, &name))
        return nullptr;
    xmlNode *c_node = api.findChild(nodeOf(parent), index);
    if (!c_node) return PyErr_Format(PyExc_IndexError, "no child %zd", index);
    // The Ref holds the proxy until the wrapper returns, so it is still alive while rewriteElement
    // works on it and is released on every path out.
    Ref child(reinterpret_cast<PyObject *>(api.elementFactory(asElement(parent)->doc, c_node)));
    if (!child) return nullptr;
    int rc = api.rewriteElement(asElement(child.get()), text, BAD_CAST href, BAD_CAST name);
    // A positive or zero status is a result of its own and is returned as a number; statusResult
    // is used just for the negative case, where it makes sure an exception is set.
    return rc < 0 ? statusResult(rc) : ArboInt_FromLong(rc);
}

PyObject *capi_document_class_lookup(PyObject *, PyObject *e) {
    // METH_O does no type check, so the one that "O!" makes elsewhere is written out here before
    // the cast reads doc.
    if (!PyObject_TypeCheck(e, ELEMENT_ARG)) return PyErr_Format(PyExc_TypeError, "an element is needed");
    return api.documentClassLookup(asElement(e)->doc);
}

// make_element(tag, doc_of, parser, text, tail, attrib, nsmap): doc_of is an
// element whose document gets the new node, or None for a new document.
PyObject *capi_make_element(PyObject *, PyObject *args) {
    PyObject *tag, *doc_of, *parser, *text, *tail, *attrib, *nsmap;
    if (!PyArg_ParseTuple(args, "OOOOOOO:make_element", &tag, &doc_of, &parser, &text, &tail, &attrib, &nsmap))
        return nullptr;
    // None goes through as such: that is how an importer says "no document".
    Ref doc(doc_of == Py_None ? newRef(Py_None)
                              : reinterpret_cast<PyObject *>(api.documentOrRaise(doc_of)));
    // The Ref is null only when documentOrRaise failed; "no document" is a counted reference to
    // None and gets past this test. Either way the reference is held until makeElement has
    // returned.
    if (!doc) return nullptr;
    return reinterpret_cast<PyObject *>(api.makeElement(tag, reinterpret_cast<Document *>(doc.get()), parser,
                                                        text, tail, attrib, nsmap));
}

// make_element_from_parts(parser, href, name, text, [(prefix, href)], [(href, name, value)]):
// None stands for nullptr among the names, and text None for no text.
PyObject *capi_make_element_from_parts(PyObject *, PyObject *args) {
    PyObject *parser, *text, *declarations, *attributes;
    const char *href, *name;
    if (!PyArg_ParseTuple(args, "OzsOO!O!:make_element_from_parts", &parser, &href, &name, &text, &PyList_Type,
                          &declarations, &PyList_Type, &attributes))
        return nullptr;
    // The vectors hold pointers into the strings of the argument lists and own nothing. Those
    // lists are kept alive by args, and the vectors must live until the call at the end, because
    // parts points into their storage.
    std::vector<ArboNamespaceDeclaration> d;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(declarations); i++) {
        const char *prefix, *uri;
        // PyArg_ParseTuple demands a real tuple, so an entry given as a list is an error. A None
        // prefix becomes nullptr, while the uri has to be a string.
        if (!PyArg_ParseTuple(PyList_GET_ITEM(declarations, i), "zs:declaration", &prefix, &uri)) return nullptr;
        d.push_back({BAD_CAST prefix, BAD_CAST uri});
    }
    std::vector<ArboNewAttribute> a;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(attributes); i++) {
        const char *uri, *local;
        PyObject *value;
        if (!PyArg_ParseTuple(PyList_GET_ITEM(attributes, i), "zsO:attribute", &uri, &local, &value)) return nullptr;
        // The value is a borrowed reference, kept alive by its tuple in the attributes list.
        a.push_back({BAD_CAST uri, BAD_CAST local, value});
    }
    // data() and size() are taken after both loops are done: a push_back may move the storage and
    // would leave an earlier pointer dangling. With empty lists the counts are 0 and the pointers
    // are not to be read.
    ArboElementParts parts{BAD_CAST href, BAD_CAST name, text == Py_None ? nullptr : text,
                           d.data(), static_cast<Py_ssize_t>(d.size()), a.data(), static_cast<Py_ssize_t>(a.size())};
    return reinterpret_cast<PyObject *>(api.makeElementFromParts(parser, &parts));
}

PyObject *capi_make_sub_element(PyObject *, PyObject *args) {
    PyObject *parent, *tag, *text, *tail, *attrib, *nsmap;
    if (!PyArg_ParseTuple(args, "O!OOOOO:make_sub_element", ELEMENT_ARG, &parent, &tag, &text, &tail, &attrib,
                          &nsmap))
        return nullptr;
    // Text, tail, attrib and nsmap have to be given, and None is passed as the None object, not as
    // nullptr. This differs from make_element_from_parts, which translates a None text.
    return reinterpret_cast<PyObject *>(api.makeSubElement(asElement(parent), tag, text, tail, attrib, nsmap));
}

PyObject *capi_deepcopy_node_to_document(PyObject *, PyObject *args) {
    PyObject *owner, *e;
    if (!PyArg_ParseTuple(args, "O!O!:deepcopy_node_to_document", ELEMENT_ARG, &owner, ELEMENT_ARG, &e))
        return nullptr;
    // owner merely names the target document; the new reference keeps that document alive while
    // e's node is copied into it.
    Ref doc(reinterpret_cast<PyObject *>(api.documentOrRaise(owner)));
    if (!doc) return nullptr;
    return reinterpret_cast<PyObject *>(api.deepcopyNodeToDocument(reinterpret_cast<Document *>(doc.get()),
                                                                    nodeOf(e)));
}

// ------------------------------------------------------------ class lookups

struct CountingLookup {
    // Must stay the first field: the same pointer is used as PyObject, as ArboElementClassLookup
    // and as CountingLookup, which works only while the base part starts at offset 0. Both the
    // counting and the raising type use this layout.
    struct ArboElementClassLookup base;
    PyObject *answer;    // the class for elements, or the exception to raise
    Py_ssize_t calls;
    PyObject *seen;      // list of (tag, text, attributes) of the elements asked about, or nullptr
};

// Just the object header is set here. The base type is known only after the binding has run, so
// readyLookupType fills in the rest at import time.
PyTypeObject TrivialLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject CountingLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject RaisingLookupType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// The lookup function of TrivialLookup; it has no state of its own and passes its arguments on as
// they are.
PyObject *trivialLookup(PyObject *state, Document *doc, xmlNode *c_node) {
    return api.lookupDefaultElementClass(state, doc, c_node);
}

// What the node looks like when its class is decided.
int recordNode(PyObject *seen, xmlNode *c_node) {
    // The three steps are chained: once one fails, the later Refs are null without running, so the
    // single test of attributes covers all of them. A node without text still passes, provided
    // textOf gives an object such as None for it.
    Ref tag(api.namespacedName(c_node));
    Ref text(tag ? api.textOf(c_node) : nullptr);
    Ref attributes(text ? api.collectAttributes(c_node, 3) : nullptr);
    if (!attributes) return -1;
    Ref entry(PyTuple_Pack(3, tag.get(), text.get(), attributes.get()));
    // Neither PyTuple_Pack nor PyList_Append takes over a reference, so the Refs release theirs on
    // return and the list keeps the entry alive.
    return entry ? PyList_Append(seen, entry.get()) : -1;
}

// Elements get the answer unchecked (checking it is the tree module's job);
// other nodes get their default classes.
PyObject *countingLookup(PyObject *state, Document *doc, xmlNode *c_node) {
    CountingLookup *self = reinterpret_cast<CountingLookup *>(state);
    // Counted before the kind of node is looked at: asked about one element and one comment, the
    // lookup ends with calls at 2 but a single entry in seen.
    self->calls++;
    if (c_node->type != XML_ELEMENT_NODE) return api.lookupDefaultElementClass(state, doc, c_node);
    if (self->seen && recordNode(self->seen, c_node) < 0) return nullptr;
    // The caller receives a reference of its own; without this the object's answer would lose one
    // at each lookup.
    Py_INCREF(self->answer);
    return self->answer;
}

PyObject *raisingLookup(PyObject *state, Document *, xmlNode *) {
    CountingLookup *self = reinterpret_cast<CountingLookup *>(state);
    self->calls++;
    // answer is an exception instance, as raising_new has checked, so its type and itself make a
    // complete exception. The same object is raised each time, which lets a test compare by
    // identity.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(self->answer)), self->answer);
    return nullptr;
}

PyObject *newLookup(PyTypeObject *type, ArboLookupFunction function) {
    // The base's tp_new is called with the derived type, so the object is made for that type. It
    // gets no arguments, since the callers have parsed theirs. The lookup function is stored
    // afterwards, so it is the one that stands.
    PyObject *self = types.typeElementClassLookup->tp_new(type, nullptr, nullptr);
    if (self) reinterpret_cast<struct ArboElementClassLookup *>(self)->lookup = function;
    return self;
}

PyObject *trivial_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    if (!ArboArg_NoKeywords("TrivialLookup", kw) || !PyArg_ParseTuple(args, ":TrivialLookup")) return nullptr;
    return newLookup(type, trivialLookup);
}

// Shared by CountingLookup and RaisingLookup, which differ in the function and in what answer
// means to it.
PyObject *newCountingLookup(PyTypeObject *type, PyObject *answer, ArboLookupFunction function, bool record) {
    Ref self(newLookup(type, function));
    if (!self) return nullptr;
    CountingLookup *lookup = reinterpret_cast<CountingLookup *>(self.get());
    Py_INCREF(answer);
    lookup->answer = answer;
    lookup->calls = 0;
    lookup->seen = nullptr;
    // If the list cannot be made, the Ref releases self and counting_dealloc runs, so answer and
    // seen had to be given valid values, a counted reference and null, before this point.
    if (record && !(lookup->seen = PyList_New(0))) return nullptr;
    return self.release();
}

PyObject *counting_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {const_cast<char *>("cls"), const_cast<char *>("record"), nullptr};
    PyObject *answer, *record = Py_False;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:CountingLookup", kwlist, &answer, &record)) return nullptr;
    // PyObject_IsTrue gives -1 when the truth test itself raises, so record may be any object but
    // its failure must be told from true.
    int on = PyObject_IsTrue(record);
    if (on < 0) return nullptr;
    return newCountingLookup(type, answer, countingLookup, on);
}

PyObject *raising_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    PyObject *error;
    if (!ArboArg_NoKeywords("RaisingLookup", kw) ||
        !PyArg_ParseTuple(args, "O!:RaisingLookup", reinterpret_cast<PyTypeObject *>(PyExc_BaseException), &error))
        return nullptr;
    return newCountingLookup(type, error, raisingLookup, false);
}

// Drops the fields added to the base layout first, since the base's tp_dealloc ends the object's
// life. seen may be null when nothing was recorded, which Py_CLEAR allows.
void counting_dealloc(PyObject *o) {
    Py_CLEAR(reinterpret_cast<CountingLookup *>(o)->answer);
    Py_CLEAR(reinterpret_cast<CountingLookup *>(o)->seen);
    types.typeElementClassLookup->tp_dealloc(o);
}

// calls has no READONLY flag, so a test can set it back to 0 between steps. T_OBJECT reads a null
// pointer as None, which is what seen gives when record was off.
PyMemberDef counting_members[] = {
    {const_cast<char *>("calls"), T_PYSSIZET, offsetof(CountingLookup, calls), 0,
     const_cast<char *>("How often the lookup ran.")},
    {const_cast<char *>("answer"), T_OBJECT, offsetof(CountingLookup, answer), READONLY,
     const_cast<char *>("The class given to elements (or the exception raised).")},
    {const_cast<char *>("seen"), T_OBJECT, offsetof(CountingLookup, seen), READONLY,
     const_cast<char *>("(tag, text, attributes) of each element asked about, with record=True.")},
    {nullptr, 0, 0, 0, nullptr}};

// set_global_lookup(lookup_or_None): the lookup for documents whose parser has none.
PyObject *capi_set_global_lookup(PyObject *, PyObject *lookup) {
    if (lookup == Py_None) {
        api.setElementClassLookupFunction(nullptr, nullptr);
        Py_RETURN_NONE;
    }
    // The cast below reads a function pointer out of the object, so anything that is not an
    // ElementClassLookup has to be stopped here.
    if (!PyObject_TypeCheck(lookup, types.typeElementClassLookup)) {
        PyErr_SetString(PyExc_TypeError, "expected an ElementClassLookup or None");
        return nullptr;
    }
    // Function and state belong together: the lookup object is passed as the state that
    // countingLookup and raisingLookup cast back to their own struct.
    api.setElementClassLookupFunction(reinterpret_cast<struct ArboElementClassLookup *>(lookup)->lookup, lookup);
    Py_RETURN_NONE;
}

// call_lookup_fallback(fallback_lookup, e): the class its fallback gives e's node.
PyObject *capi_call_lookup_fallback(PyObject *, PyObject *args) {
    PyObject *lookup, *e;
    if (!PyArg_ParseTuple(args, "O!O!:call_lookup_fallback", types.typeFallbackElementClassLookup, &lookup,
                          ELEMENT_ARG, &e))
        return nullptr;
    // Only the fallback of the given lookup is asked, not the lookup's own function, and the class
    // or null it yields is returned directly.
    return api.callLookupFallback(reinterpret_cast<struct ArboFallbackElementClassLookup *>(lookup),
                                  asElement(e)->doc, nodeOf(e));
}

// ------------------------------------------------------------- FieldElement

// An ElementBase subclass with a field of its own, set by a C-level _init.
struct FieldElement {
    // The base part must come first, so that a FieldElement pointer can be handed to code that
    // expects an ArboElement.
    struct ArboElement base;
    PyObject *value;    // the tag at _init time, or nullptr before it
};

PyTypeObject FieldElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
// Goes up in field_alloc and down in field_dealloc, so it shows whether proxies of this class have
// really been freed.
Py_ssize_t field_elements_alive = 0;
// Counts successful _init calls and never goes down, so a test compares it before and after a
// step.
Py_ssize_t field_element_inits = 0;

FieldElement *asField(PyObject *o) { return reinterpret_cast<FieldElement *>(o); }

PyObject *field_alloc(PyTypeObject *type, Py_ssize_t n) {
    // PyType_GenericAlloc fills the new object with zeros, so value is null until _init sets it; a
    // failed allocation is not counted.
    PyObject *o = PyType_GenericAlloc(type, n);
    if (o) field_elements_alive++;
    return o;
}

void field_dealloc(PyObject *o) {
    // The object leaves the garbage collector before its fields are taken apart, because a
    // collection started by a Py_CLEAR could otherwise traverse it half cleared.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(asField(o)->value);
    field_elements_alive--;
    types.typeElementBase->tp_dealloc(o);   // unhooks the node, drops the document
}

int field_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(asField(o)->value);
    // Own field first, then the base's references; without the second call the collector would not
    // learn of what the element part holds.
    return types.typeElementBase->tp_traverse(o, visit, arg);
}

PyObject *field_init(PyObject *o, PyObject *) {
    // The tag is fetched before anything is changed, so on failure both the old value and the
    // count stay as they were.
    PyObject *value = api.namespacedName(nodeOf(o));
    if (!value) return nullptr;
    field_element_inits++;
    // Takes over the new reference and releases the old value, if there is one, after the field
    // has been replaced; a second _init therefore does not leak the first tag.
    Py_XSETREF(asField(o)->value, value);
    Py_RETURN_NONE;
}

PyObject *field_get_value(PyObject *o, void *) {
    // Before _init has run the field is null, which Python code sees as None.
    PyObject *value = asField(o)->value ? asField(o)->value : Py_None;
    Py_INCREF(value);
    return value;
}

PyMethodDef field_methods[] = {
    {"_init", field_init, METH_NOARGS, "_init(self)\n\nRecords the tag in the value field."},
    {nullptr, nullptr, 0, nullptr}};

// With no setter in the entry, value can be read from Python but assigning to it raises
// AttributeError.
PyGetSetDef field_getset[] = {
    {const_cast<char *>("value"), field_get_value, nullptr, const_cast<char *>("What _init recorded."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// field_element_stats() -> (instances alive, _init calls so far)
PyObject *capi_field_element_stats(PyObject *, PyObject *) {
    // "n" matches the Py_ssize_t counters, whose width differs from int on 64-bit platforms.
    return Py_BuildValue("(nn)", field_elements_alive, field_element_inits);
}

// ------------------------------------------------------------------- module

// ------------------------------------------------ how the interpreter enters

// Gathers an element's children into a container, then asks that container
// for more room than any allocator can give: the C++ exception must reach
// the caller as MemoryError, with the tree untouched.
PyObject *capi_gather_children_past_any_allocator(PyObject *, PyObject *args) {
    PyObject *e;
    if (!PyArg_ParseTuple(args, "O!:gather_children_past_any_allocator", ELEMENT_ARG, &e)) return nullptr;
    std::vector<xmlNode *> children;
    // Walks the raw nodes without making proxies, and leaves the tree as it is: the vector just
    // holds copies of the pointers.
    for (xmlNode *c = api.findChild(nodeOf(e), 0); c; c = api.nextElement(c)) children.push_back(c);
    // vector::reserve throws std::length_error for a request above max_size() before it tries to
    // allocate, so the outcome does not depend on the memory of the machine. Unwinding frees the
    // vector; the function's entry in the table goes through ARBO_METHOD.
    children.reserve(children.max_size() + 1);
    Py_RETURN_NONE;
}

// Fails without setting an exception: the checked builds stop the process.
PyObject *capi_fail_without_exception(PyObject *, PyObject *) { return nullptr; }

// The flag decides what a function receives: METH_VARARGS a tuple to parse, METH_O the bare
// argument, METH_NOARGS nothing of use. It has to match the body, as the compiler cannot check
// that, and the null entry must stay last to end the table.
PyMethodDef capi_functions[] = {
    {"bind_from", capi_bind_from, METH_VARARGS, "bind_from(module, name='arbo.etree')"},
    {"gather_children_past_any_allocator", ARBO_METHOD(capi_gather_children_past_any_allocator), METH_VARARGS,
     "gather_children_past_any_allocator(e)"},
    {"fail_without_exception", ARBO_METHOD(capi_fail_without_exception), METH_NOARGS, "fail_without_exception()"},
    {"capsule_names", capi_capsule_names, METH_NOARGS, "capsule_names() -> {function: capsule name}"},
    {"text_of", capi_text_of, METH_VARARGS, "text_of(e)"},
    {"tail_of", capi_tail_of, METH_VARARGS, "tail_of(e)"},
    {"set_node_text", capi_set_node_text, METH_VARARGS, "set_node_text(e, value)"},
    {"set_tail_text", capi_set_tail_text, METH_VARARGS, "set_tail_text(e, value)"},
    {"has_text", capi_has_text, METH_VARARGS, "has_text(e)"},
    {"has_child", capi_has_child, METH_VARARGS, "has_child(e)"},
    {"find_child_backwards", capi_find_child_backwards, METH_VARARGS, "find_child_backwards(e, n)"},
    {"next_element", capi_next_element, METH_VARARGS, "next_element(e)"},
    {"previous_element", capi_previous_element, METH_VARARGS, "previous_element(e)"},
    {"append_child_to_element", capi_append_child_to_element, METH_VARARGS, "append_child_to_element(parent, child)"},
    {"tag_matches", capi_tag_matches, METH_VARARGS, "tag_matches(e, href_or_None, name_or_None)"},
    {"find_matching_sibling", capi_find_matching_sibling, METH_VARARGS,
     "find_matching_sibling(start, href_or_None, element_of_the_name, index)"},
    {"namespaced_name", capi_namespaced_name, METH_VARARGS, "namespaced_name(e)"},
    {"namespaced_name_from_ns_name", capi_namespaced_name_from_ns_name, METH_VARARGS,
     "namespaced_name_from_ns_name(href_or_None, name)"},
    {"get_ns_tag", capi_get_ns_tag, METH_O, "get_ns_tag(tag)"},
    {"get_ns_tag_with_empty_ns", capi_get_ns_tag_with_empty_ns, METH_O, "get_ns_tag_with_empty_ns(tag)"},
    {"utf8", capi_utf8, METH_O, "utf8(obj)"},
    {"pyunicode", capi_pyunicode, METH_VARARGS, "pyunicode(bytes_or_None)"},
    {"find_or_build_ns_prefix", capi_find_or_build_ns_prefix, METH_VARARGS,
     "find_or_build_ns_prefix(e, href, prefix_or_None) -> (prefix, href)"},
    {"attribute_value_from_ns_name", capi_attribute_value_from_ns_name, METH_VARARGS,
     "attribute_value_from_ns_name(e, href_or_None, name)"},
    {"del_attribute_from_ns_name", capi_del_attribute_from_ns_name, METH_VARARGS,
     "del_attribute_from_ns_name(e, href_or_None, name) -> status"},
    {"set_attribute_value", capi_set_attribute_value, METH_VARARGS, "set_attribute_value(e, name, value)"},
    {"iterattributes", capi_iterattributes, METH_VARARGS, "iterattributes(e, kind)"},
    {"document_of", capi_document_of, METH_O, "document_of(element_or_tree)"},
    {"document_changes", capi_document_changes, METH_O, "document_changes(element_or_tree)"},
    {"root_node_or_raise", capi_root_node_or_raise, METH_O, "root_node_or_raise(obj)"},
    {"element_factory", capi_element_factory, METH_VARARGS, "element_factory(e, index=None)"},
    {"live_proxy_of", capi_live_proxy_of, METH_VARARGS, "live_proxy_of(e, index=-1)"},
    {"rewrite_child", capi_rewrite_child, METH_VARARGS, "rewrite_child(parent, index, text, href, name)"},
    {"document_class_lookup", capi_document_class_lookup, METH_O, "document_class_lookup(e)"},
    {"make_element", capi_make_element, METH_VARARGS,
     "make_element(tag, doc_of_element_or_None, parser, text, tail, attrib, nsmap)"},
    {"make_element_from_parts", capi_make_element_from_parts, METH_VARARGS,
     "make_element_from_parts(parser, href, name, text, declarations, attributes)"},
    {"make_sub_element", capi_make_sub_element, METH_VARARGS,
     "make_sub_element(parent, tag, text, tail, attrib, nsmap)"},
    {"deepcopy_node_to_document", capi_deepcopy_node_to_document, METH_VARARGS,
     "deepcopy_node_to_document(doc_owner_element, element)"},
    {"set_global_lookup", capi_set_global_lookup, METH_O, "set_global_lookup(lookup_or_None)"},
    {"call_lookup_fallback", capi_call_lookup_fallback, METH_VARARGS, "call_lookup_fallback(lookup, e)"},
    {"field_element_stats", capi_field_element_stats, METH_NOARGS, "field_element_stats() -> (alive, inits)"},
    {nullptr, nullptr, 0, nullptr}};

int readyLookupType(PyTypeObject *t, const char *name, const char *doc, newfunc new_fn, Py_ssize_t size) {
    t->tp_name = name;
    t->tp_doc = doc;
    t->tp_basicsize = size;
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_base = types.typeElementClassLookup;
    t->tp_new = new_fn;
    // The size tells the layouts apart. Only the larger one has answer and seen, so only it gets
    // the dealloc and members that touch them; on a plain ArboElementClassLookup they would reach
    // past the object. TrivialLookup inherits its dealloc from the base in PyType_Ready.
    if (size != static_cast<Py_ssize_t>(sizeof(struct ArboElementClassLookup))) {
        t->tp_dealloc = counting_dealloc;
        t->tp_members = counting_members;
    }
    return PyType_Ready(t);
}

// Needs the types table filled, because the base types are taken from it; the chain stops at the
// first type that fails.
int readyTypes() {
    if (readyLookupType(&TrivialLookupType, "_capi_test.TrivialLookup",
                        "TrivialLookup()\n\nGives every node its default class.", trivial_new,
                        sizeof(struct ArboElementClassLookup)) < 0 ||
        readyLookupType(&CountingLookupType, "_capi_test.CountingLookup",
                        "CountingLookup(cls, record=False)\n\nGives elements cls and counts its calls.", counting_new,
                        sizeof(CountingLookup)) < 0 ||
        readyLookupType(&RaisingLookupType, "_capi_test.RaisingLookup",
                        "RaisingLookup(exception)\n\nRaises the exception for every node.", raising_new,
                        sizeof(CountingLookup)) < 0)
        return -1;
    PyTypeObject *f = &FieldElementType;
    f->tp_name = "_capi_test.FieldElement";
    f->tp_doc = "An element class with a C field set by _init.";
    f->tp_basicsize = sizeof(FieldElement);
    // Without Py_TPFLAGS_BASETYPE Python code cannot subclass this type, so the instances that
    // field_alloc counts are the same ones that field_dealloc counts off. HAVE_GC goes with the
    // traverse function set below.
    f->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    f->tp_base = types.typeElementBase;
    f->tp_alloc = field_alloc;
    f->tp_dealloc = field_dealloc;
    f->tp_traverse = field_traverse;
    f->tp_methods = field_methods;
    f->tp_getset = field_getset;
    return PyType_Ready(f);
}

int addType(PyObject *module, const char *name, PyTypeObject *type) {
    // PyModule_AddObject takes over a reference when it succeeds. The type is a static object, so
    // the module is given one of its own and the count of the static one stays balanced.
    Py_INCREF(type);
    return PyModule_AddObject(module, name, reinterpret_cast<PyObject *>(type));
}

int initModule(PyObject *module) {
    Ref etree(PyImport_ImportModule(kEtreeModule));
    // The order matters: bind fills api and types, and readyTypes reads its base types from there.
    // The || chain makes sure that a step runs only after the one before it succeeded.
    if (!etree || bind(etree.get(), kEtreeModule, &api, &types) < 0 || readyTypes() < 0) return -1;
    if (addType(module, "TrivialLookup", &TrivialLookupType) < 0 ||
        addType(module, "CountingLookup", &CountingLookupType) < 0 ||
        addType(module, "RaisingLookup", &RaisingLookupType) < 0 ||
        addType(module, "FieldElement", &FieldElementType) < 0)
        return -1;
#ifdef ARBO_CHECK_RESULTS
    // Lets a test ask which build it runs in, for instance before it calls fail_without_exception,
    // which ends the process in a checked build.
    if (PyModule_AddIntConstant(module, "CHECKS_RESULTS", 1) < 0) return -1;
#else
    if (PyModule_AddIntConstant(module, "CHECKS_RESULTS", 0) < 0) return -1;
#endif
    return 0;
}

}  // namespace

static const char kDoc[] = "Test-only bindings of arbo.etree's C-level interface.";

#if ARBO_PY3
// The -1 says that the module keeps its state in globals, here api, types and the counters, and so
// has no per-module state to set up anew.
static PyModuleDef capi_module = {PyModuleDef_HEAD_INIT, "_capi_test", kDoc, -1, capi_functions};

ARBO_MODULE_INIT(_capi_test) {
    Ref module(PyModule_Create(&capi_module));
    if (!module) return nullptr;
    if (initModule(module.get()) < 0) {
        // A failed import has to leave an exception behind; this supplies one where a step failed
        // without setting its own. The Ref then drops the half-built module.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init _capi_test");
        return nullptr;
    }
    return module.release();
}
#else
ARBO_MODULE_INIT(_capi_test) {
    // In Python 2 the module is borrowed from the interpreter, so it is held in a plain pointer
    // and not released. The init function returns nothing, and a pending exception is the sole
    // sign of failure.
    PyObject *module = Py_InitModule3("_capi_test", capi_functions, kDoc);
    if (!module) return;
    if (initModule(module) < 0 && !PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init _capi_test");
}
#endif
