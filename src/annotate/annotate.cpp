// Annotating whole trees: every element of a subtree is given the type that
// a later parse should give it again, written as the Python-type attribute,
// as xsi:type, or both.  The walk follows libxml2's links without recursion
// and makes no proxies unless checks of the user's could change the tree;
// each element is decided from its own attributes, its text and the
// registry.
#include "annotate/annotate.h"
#include "annotate/annotation.h"
#include "annotate/messages.h"
#include "module/module.h"
#include "types/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The namespaces whose declarations annotation needs.
enum AnnotationNamespace { kXsdNs, kXsiNs, kPyNs, kAnnotationNamespaces };

// The declarations found for one element: for each namespace, the one that
// an attribute of a descendant would find by looking at its ancestors, or
// nullptr while that is not known.
struct Scope {
    xmlNs *ns[kAnnotationNamespaces];
};

// A type name and its UTF-8 bytes, kept for the walk: few names are
// written many times.
struct NameBytes {
    Ref name;
    Ref bytes;
};
enum { kRememberedNameBytes = 8 };

// What one walk fixes before its first element.
struct Walk {
    Document *doc;                   // of the element being decided
    bool annotate_xsi, annotate_pytype, ignore_xsi, ignore_pytype;
    Ref empty_type;                  // a PyType, or None
    PyObject *empty_type_name;       // the caller's, borrowed; None when not given
    Ref string_type, none_type;      // PyTypes, or None when not registered
    const xmlChar *href[kAnnotationNamespaces];
    const xmlChar *prefix[kAnnotationNamespaces];
    // No Python code runs during the walk, so nothing else changes the
    // tree: declarations found for an element serve its descendants too
    // (one entry per level below the start node), and elements need no
    // proxy to keep them alive.
    bool quiet;
    std::vector<Scope> scopes;
    NameBytes name_bytes[kRememberedNameBytes];
    unsigned next_name_bytes = 0;
};

// What is decided for one element.
struct Choice {
    Ref type;          // the chosen PyType; empty: none
    Ref type_name;     // an XML Schema datatype name; empty: none
    bool tree = false; // a structural element, whatever was chosen
};

}  // namespace

static ReifyPyType *asPyType(PyObject *o) { return reinterpret_cast<ReifyPyType *>(o); }

// --------------------------------------------------------- registry reads

// The PyType registered under key (new reference), None when there is
// none, nullptr on error (an unhashable key, a key's failing comparison).
static PyObject *registeredType(PyObject *registry, PyObject *key) {
    int contains = PyDict_Contains(registry, key);
    if (contains < 0) return nullptr;
    PyObject *found = contains ? PyDict_GetItem(registry, key) : nullptr;   // borrowed
    return newRef(found ? found : Py_None);
}

static PyObject *registeredTypeNamed(PyObject *registry, const char *name) {
    Ref key(PyUnicode_FromString(name));
    return key ? registeredType(registry, key.get()) : nullptr;
}

// The XML Schema names of a type: its list, read as it is now.
static PyObject *schemaNames(PyObject *pytype) {
    PyObject *names = asPyType(pytype)->schema_types;
    return names && PyList_Check(names) ? names : nullptr;
}

static bool isExactText(PyObject *o) { return PyUnicode_CheckExact(o) || PyBytes_CheckExact(o); }

// A type whose check and names are the module's own: judging a text or
// comparing a name with them runs no Python code.
static bool runsNoPythonCode(PyObject *pytype) {
    if (!PyObject_TypeCheck(pytype, &PyTypeType)) return false;
    PyObject *check = asPyType(pytype)->type_check;
    if (check && check != Py_None && !isBuiltinCheck(check)) return false;
    PyObject *names = schemaNames(pytype);
    for (Py_ssize_t i = 0; names && i < PyList_GET_SIZE(names); i++)
        if (!isExactText(PyList_GET_ITEM(names, i))) return false;
    return true;
}

static bool registryRunsNoPythonCode(PyObject *registry) {
    Py_ssize_t pos = 0;
    PyObject *key, *pytype;
    while (PyDict_Next(registry, &pos, &key, &pytype))
        if (!isExactText(key) || !runsNoPythonCode(pytype)) return false;
    return true;
}

// Whether deciding elements can run Python code: a registered check of
// the user's, or a name whose comparison is the user's.
static bool registriesRunPythonCode() {
    if (!registryRunsNoPythonCode(reify.pytype_registry) || !registryRunsNoPythonCode(reify.schema_type_registry))
        return true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(reify.type_check_list); i++)
        if (!runsNoPythonCode(PyTuple_GET_ITEM(PyList_GET_ITEM(reify.type_check_list, i), 1))) return true;
    return false;
}

// ------------------------------------------------------------- the walk set-up

// The type for empty elements: the caller's XML Schema name, else the
// caller's Python-type name; a byte string names it in ASCII.  A name
// that is not registered gives none.
static PyObject *emptyType(PyObject *empty_type_name, PyObject *empty_pytype_name) {
    PyObject *registry = reify.schema_type_registry, *name = empty_type_name;
    if (name == Py_None) {
        registry = reify.pytype_registry;
        name = empty_pytype_name;
    }
    if (name == Py_None) return newRef(Py_None);
    if (!PyBytes_Check(name)) return registeredType(registry, name);
    Ref key(PyUnicode_DecodeASCII(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name), "strict"));
    return key ? registeredType(registry, key.get()) : nullptr;
}

static int startWalk(Walk *walk, PyObject *empty_type_name, PyObject *empty_pytype_name) {
    walk->empty_type.reset(emptyType(empty_type_name, empty_pytype_name));
    if (!walk->empty_type) return -1;
    walk->empty_type_name = empty_type_name;
    walk->string_type.reset(registeredTypeNamed(reify.pytype_registry, "str"));
    if (!walk->string_type) return -1;
    walk->none_type.reset(registeredTypeNamed(reify.pytype_registry, "NoneType"));
    if (!walk->none_type) return -1;
    walk->href[kXsdNs] = reify.xsd_ns.c;
    walk->href[kXsiNs] = reify.xsi_ns.c;
    walk->href[kPyNs] = reify.type_attr_ns.c;
    walk->prefix[kXsdNs] = BAD_CAST "xsd";
    walk->prefix[kXsiNs] = BAD_CAST "xsi";
    walk->prefix[kPyNs] = BAD_CAST "py";
    // The xml namespace is always in scope, found otherwise.
    walk->quiet = !registriesRunPythonCode() &&
                  (empty_type_name == Py_None || isExactText(empty_type_name)) &&
                  !xmlStrEqual(reify.type_attr_ns.c, XML_XML_NAMESPACE);
    return 0;
}

// ------------------------------------------------------------- namespaces

// An element sees its parent's declarations unless it declares the
// namespace itself or hides the prefix.
static xmlNs *inheritedDeclaration(xmlNode *c_node, xmlNs *parent_ns, const xmlChar *href) {
    if (!parent_ns) return nullptr;
    for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next)
        if (xmlStrEqual(ns->href, href) || xmlStrEqual(ns->prefix, parent_ns->prefix)) return nullptr;
    return parent_ns;
}

static void enterLevel(Walk *walk, xmlNode *c_node, size_t depth) {
    if (!walk->quiet) return;
    if (walk->scopes.size() <= depth) walk->scopes.resize(depth + 1);
    Scope &scope = walk->scopes[depth];
    for (int i = 0; i < kAnnotationNamespaces; i++)
        scope.ns[i] = depth ? inheritedDeclaration(c_node, walk->scopes[depth - 1].ns[i], walk->href[i]) : nullptr;
}

// The tree module answers with the namespace of the parent element when
// that is the one asked for: then the answer is its, not the ancestors'.
static bool parentUsesNamespace(xmlNode *c_node, const xmlChar *href) {
    xmlNode *parent = c_node->parent;
    xmlNs *ns = parent && parent->type == XML_ELEMENT_NODE ? parent->ns : nullptr;
    return ns && ns->prefix && xmlStrEqual(ns->href, href);
}

// The declaration of the namespace in scope at c_node, declared there with
// the preferred prefix if there is none; nullptr on error.
static xmlNs *declarationFor(Walk *walk, xmlNode *c_node, size_t depth, AnnotationNamespace which) {
    const xmlChar *href = walk->href[which];
    bool reusable = walk->quiet && !parentUsesNamespace(c_node, href);
    if (reusable && walk->scopes[depth].ns[which]) return walk->scopes[depth].ns[which];
    xmlNs *ns = reify.tree.findOrBuildNodeNsPrefix(walk->doc, c_node, href, walk->prefix[which]);
    if (ns && reusable) walk->scopes[depth].ns[which] = ns;
    return ns;
}

// ------------------------------------------------------------ attribute values

// The UTF-8 bytes of a name to write (borrowed from the walk's store), or
// nullptr with the tree module's error for a name that cannot be an XML value.
static PyObject *nameBytes(Walk *walk, PyObject *name) {
    for (NameBytes &entry : walk->name_bytes)
        if (entry.name.get() == name) return entry.bytes.get();
    Ref bytes(reify.tree.utf8(name));
    if (!bytes) return nullptr;
    NameBytes &entry = walk->name_bytes[walk->next_name_bytes];
    walk->next_name_bytes = (walk->next_name_bytes + 1) % kRememberedNameBytes;
    entry.name.reset(newRef(name));
    entry.bytes.reset(bytes.release());
    return entry.bytes.get();
}

// The text after the first ":" of a str or unicode name (new reference);
// nullptr without an exception when it has none.
static PyObject *localPart(PyObject *name) {
    if (PyBytes_Check(name)) {
        const char *s = PyBytes_AS_STRING(name);
        const char *colon = static_cast<const char *>(memchr(s, ':', static_cast<size_t>(PyBytes_GET_SIZE(name))));
        return colon ? PyBytes_FromStringAndSize(colon + 1, PyBytes_GET_SIZE(name) - (colon + 1 - s)) : nullptr;
    }
    if (PyUnicode_Check(name)) {
#if ARBO_PY3
        Py_ssize_t n = PyUnicode_GET_LENGTH(name);
        for (Py_ssize_t i = 0; i < n; i++)
            if (PyUnicode_READ_CHAR(name, i) == ':') return PyUnicode_Substring(name, i + 1, n);
#else
        const Py_UNICODE *u = PyUnicode_AS_UNICODE(name);
        Py_ssize_t n = PyUnicode_GET_SIZE(name);
        for (Py_ssize_t i = 0; i < n; i++)
            if (u[i] == ':') return PyUnicode_FromUnicode(u + i + 1, n - i - 1);
#endif
    }
    return nullptr;
}

// xsi:type names its datatype under the prefix by which the XML Schema
// namespace is declared in scope, or without one where it is the default.
static std::string prefixedTypeName(const char *value, const xmlNs *xsd) {
    const char *colon = strchr(value, ':');
    const char *local = colon ? colon + 1 : value;
    const char *prefix = reinterpret_cast<const char *>(xsd->prefix);
    if (!prefix || !*prefix) return local;
    if (colon && static_cast<size_t>(colon - value) == strlen(prefix) &&
        strncmp(value, prefix, static_cast<size_t>(colon - value)) == 0)
        return value;
    return std::string(prefix) + ":" + local;
}

// ------------------------------------------------------------ deciding

// 1 when the node's xsi:nil is "true", 0 when not, -1 on error.
static int isNil(xmlNode *c_node) {
    Ref nil(reify.tree.attributeValueFromNsName(c_node, reify.xsi_ns.c, BAD_CAST "nil"));
    if (!nil) return -1;
    return PyBytes_Check(nil.get()) && strcmp(PyBytes_AS_STRING(nil.get()), "true") == 0;
}

// A registered type that the node's text must fit: the string type fits
// every text, the others are confirmed by their check.  None when the
// check rejects the text.
static PyObject *confirmedType(Walk *walk, xmlNode *c_node, PyObject *pytype) {
    if (pytype == Py_None || pytype == walk->string_type.get()) return newRef(pytype);
    return checkType(c_node, pytype);
}

static void choose(Choice *choice, PyObject *pytype) {
    choice->type.reset(pytype == Py_None ? nullptr : newRef(pytype));
}

// The hint of xsi:type: a registered datatype name, with or without its
// prefix.  An unregistered name is kept as the type name, without the
// prefix that was taken off it.
static int xsiTypeHint(Walk *walk, xmlNode *c_node, Choice *choice) {
    Ref name(reify.tree.attributeValueFromNsName(c_node, reify.xsi_ns.c, BAD_CAST "type"));
    if (!name) return -1;
    if (name.get() == Py_None) return 0;
    Ref pytype(registeredType(reify.schema_type_registry, name.get()));
    if (!pytype) return -1;
    if (pytype.get() == Py_None) {
        Ref local(localPart(name.get()));
        if (local) {
            name.reset(local.release());
            pytype.reset(registeredType(reify.schema_type_registry, name.get()));
            if (!pytype) return -1;
        } else if (PyErr_Occurred()) {
            return -1;
        }
    }
    if (pytype.get() == Py_None) {
        choice->type_name.reset(name.release());
        return 0;
    }
    Ref confirmed(confirmedType(walk, c_node, pytype.get()));
    if (!confirmed) return -1;
    choose(choice, confirmed.get());
    if (choice->type) choice->type_name.reset(name.release());
    return 0;
}

// The hint of the Python-type attribute: "TREE" for an element without
// children, or a registered type name ("none" standing for "NoneType").
static int pytypeHint(Walk *walk, xmlNode *c_node, Choice *choice) {
    Ref name(reify.tree.attributeValueFromNsName(c_node, reify.type_attr_ns.c, reify.type_attr_name.c));
    if (!name) return -1;
    if (name.get() == Py_None) return 0;
    int is_tree = PyObject_RichCompareBool(name.get(), reify.tree_type_name, Py_EQ);
    if (is_tree < 0) return -1;
    if (is_tree) {
        if (!reify.tree.hasChild(c_node)) choose(choice, reify.tree_type);
        return 0;
    }
    if (PyBytes_Check(name.get()) && strcmp(PyBytes_AS_STRING(name.get()), "none") == 0) {
        name.reset(PyUnicode_FromString("NoneType"));
        if (!name) return -1;
    }
    Ref pytype(registeredType(reify.pytype_registry, name.get()));
    Ref confirmed(pytype ? confirmedType(walk, c_node, pytype.get()) : nullptr);
    if (!confirmed) return -1;
    choose(choice, confirmed.get());
    return 0;
}

// The XML Schema name of the chosen type: the first of its list unless
// the name found is in it.  A type without names has none to give.
static int typeNameOfChoice(Choice *choice) {
    PyObject *list = schemaNames(choice->type.get());
    Ref names(Ref::borrowed(list));
    if (!choice->type_name) {
        if (!choice->tree && names && PyList_GET_SIZE(names.get()))
            choice->type_name.reset(newRef(PyList_GET_ITEM(names.get(), 0)));
        return 0;
    }
    if (!names) {
        choice->type_name.reset();
        return 0;
    }
    int listed = PySequence_Contains(names.get(), choice->type_name.get());
    if (listed < 0) return -1;
    if (!listed)
        choice->type_name.reset(PyList_GET_SIZE(names.get()) ? newRef(PyList_GET_ITEM(names.get(), 0)) : nullptr);
    return 0;
}

static int decide(Walk *walk, xmlNode *c_node, Choice *choice) {
    if (c_node->properties && walk->none_type.get() != Py_None) {
        int nil = isNil(c_node);
        if (nil < 0) return -1;
        if (nil) choose(choice, walk->none_type.get());
    }
    if (!choice->type) {
        if (!walk->ignore_xsi && c_node->properties && xsiTypeHint(walk, c_node, choice) < 0) return -1;
        if (!choice->type && !walk->ignore_pytype && c_node->properties && pytypeHint(walk, c_node, choice) < 0)
            return -1;
        if (!choice->type) {
            if (reify.tree.hasChild(c_node)) {
                choice->tree = true;
            } else {
                Ref guessed(guessPyTypeOfNode(c_node, walk->string_type.get()));
                if (!guessed) return -1;
                choose(choice, guessed.get());
            }
        }
        if (!choice->type) {
            if (reify.tree.hasText(c_node)) {
                choose(choice, walk->string_type.get());
            } else {
                choose(choice, walk->empty_type.get());
                if (!choice->type_name && walk->empty_type_name != Py_None)
                    choice->type_name.reset(newRef(walk->empty_type_name));
            }
        }
    }
    return choice->type ? typeNameOfChoice(choice) : 0;
}

// ------------------------------------------------------------ writing

// Written on the tree directly, after the tree module looked the declaration
// up (which waits for any thread writing the document out without the
// interpreter lock) with no Python code run since; a quiet walk reuses
// declarations, but holds the lock from its first lookup to its end.
static int setAttribute(xmlNode *c_node, xmlNs *ns, const char *name, const char *value) {
    return reify.tree.setAttributeFromNs(c_node, ns, BAD_CAST name, BAD_CAST value);
}

static int removeAttribute(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    return reify.tree.delAttributeFromNsName(c_node, href, name) < 0 ? -1 : 0;
}

// Everything that can fail is done before the first attribute changes,
// so a failing element keeps the annotation it had.
static int writeChoice(Walk *walk, xmlNode *c_node, size_t depth, const Choice &choice) {
    bool write_xsi_type = walk->annotate_xsi && choice.type_name && !choice.tree;
    bool write_pytype = walk->annotate_pytype && choice.type;
    bool write_nil = write_pytype && choice.type.get() == walk->none_type.get();
    PyObject *type_name = write_xsi_type ? nameBytes(walk, choice.type_name.get()) : nullptr;
    if (write_xsi_type && !type_name) return -1;
    Ref held_type_name(Ref::borrowed(type_name));   // the store may let it go for the next
    PyObject *pytype_name = write_pytype ? nameBytes(walk, asPyType(choice.type.get())->name) : nullptr;
    if (write_pytype && !pytype_name) return -1;

    std::string xsi_type;
    xmlNs *xsi = nullptr, *py = nullptr;
    if (write_xsi_type) {
        xmlNs *xsd = declarationFor(walk, c_node, depth, kXsdNs);
        if (!xsd) return -1;
        xsi_type = prefixedTypeName(PyBytes_AS_STRING(type_name), xsd);
        if (!(xsi = declarationFor(walk, c_node, depth, kXsiNs))) return -1;
    }
    if (write_pytype && !(py = declarationFor(walk, c_node, depth, kPyNs))) return -1;
    if (write_nil && !xsi && !(xsi = declarationFor(walk, c_node, depth, kXsiNs))) return -1;

    if (walk->annotate_xsi) {
        int done = write_xsi_type ? setAttribute(c_node, xsi, "type", xsi_type.c_str())
                                  : removeAttribute(c_node, reify.xsi_ns.c, BAD_CAST "type");
        if (done < 0) return -1;
    }
    if (walk->annotate_pytype) {
        int done = write_pytype ? setAttribute(c_node, py, reinterpret_cast<const char *>(reify.type_attr_name.c),
                                               PyBytes_AS_STRING(pytype_name))
                                : removeAttribute(c_node, reify.type_attr_ns.c, reify.type_attr_name.c);
        if (done < 0 || (write_nil && setAttribute(c_node, xsi, "nil", "true") < 0)) return -1;
    }
    return 0;
}

// ------------------------------------------------------------ the walk

// A check of the user's may take the element it judges out of the tree,
// which frees a subtree that no proxy refers to: while such code may run,
// the element being decided is held by a proxy.  *pin holds the element
// before (the start at first), whose document is that of the element after.
static int pinElement(Walk *walk, xmlNode *c_node, Ref *pin) {
    PyObject *proxy = reinterpret_cast<PyObject *>(reify.tree.liveProxyOf(c_node));   // borrowed
    if (proxy)
        proxy = newRef(proxy);
    else
        proxy = reinterpret_cast<PyObject *>(
            reify.tree.elementFactory(reinterpret_cast<Element *>(pin->get())->doc, c_node));
    if (!proxy) return -1;
    pin->reset(proxy);
    walk->doc = reinterpret_cast<Element *>(proxy)->doc;   // it may have moved to another
    return 0;
}

// Deciding one element, with the Python code that may run meanwhile (its
// proxy's class lookup and _init(), the checks).  The walk goes on from the
// element through the links it finds afterwards: once that code has changed
// the children of any element of the document, the element or the part not
// yet walked may be elsewhere, or out of the subtree, and the walk would
// leave elements out, or annotate others, in silence.  It raises instead.
static int decideElement(Walk *walk, xmlNode *c_node, Ref *pin, Choice *choice) {
    if (walk->quiet) return decide(walk, c_node, choice);
    Ref doc(Ref::borrowed(reinterpret_cast<PyObject *>(walk->doc)));
    unsigned long changes = walk->doc->changes;
    if (pinElement(walk, c_node, pin) < 0 || decide(walk, c_node, choice) < 0) return -1;
    if (walk->doc == reinterpret_cast<Document *>(doc.get()) && walk->doc->changes == changes) return 0;
    PyErr_SetString(PyExc_RuntimeError, msg::kTreeChangedDuringAnnotation);
    return -1;
}

static int annotateSubtree(Walk *walk, Element *start) {
    Ref pin(Ref::borrowed(reinterpret_cast<PyObject *>(start)));
    Py_ssize_t depth = 0;   // the level below start, which the tree module's walk keeps
    xmlNode *top = start->c_node;
    for (xmlNode *c_node = top; c_node; c_node = reify.tree.nextChildLikeInSubtree(top, c_node, &depth)) {
        if (c_node->type != XML_ELEMENT_NODE) continue;
        size_t level = static_cast<size_t>(depth);
        enterLevel(walk, c_node, level);
        Choice choice;
        if (decideElement(walk, c_node, &pin, &choice) < 0 || writeChoice(walk, c_node, level, choice) < 0)
            return -1;
    }
    return 0;
}

// _annotate: the element's flags are read by their truth value; the two
// empty names are None when not given.
static PyObject *annotateTree(PyObject *element_or_tree, bool annotate_xsi, bool annotate_pytype, bool ignore_xsi,
                              bool ignore_pytype, PyObject *empty_type_name, PyObject *empty_pytype_name) {
    Ref element(reinterpret_cast<PyObject *>(reify.tree.rootNodeOrRaise(element_or_tree)));
    if (!element) return nullptr;
    if (!annotate_xsi && !annotate_pytype) Py_RETURN_NONE;
    Element *e = reinterpret_cast<Element *>(element.get());
    Walk walk;
    walk.annotate_xsi = annotate_xsi;
    walk.annotate_pytype = annotate_pytype;
    walk.ignore_xsi = ignore_xsi;
    walk.ignore_pytype = ignore_pytype;
    if (startWalk(&walk, empty_type_name, empty_pytype_name) < 0) return nullptr;
    // A tree that waits in a nursery shares its document with the elements
    // that Python code run by the walk may make: it settles in its own
    // first, so that only changes to its document count.
    if (!walk.quiet && reify.tree.settleInOwnDocument(e) < 0) return nullptr;
    Ref doc(Ref::borrowed(reinterpret_cast<PyObject *>(e->doc)));
    walk.doc = e->doc;
    if (annotateSubtree(&walk, e) < 0) return nullptr;
    Py_RETURN_NONE;
}

// ------------------------------------------------------------ functions

static PyObject *orNone(PyObject *value) { return value ? value : Py_None; }

static PyObject *annotate(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"element_or_tree", "ignore_old",   "ignore_xsi",      "empty_pytype",
                                        "empty_type",      "annotate_xsi", "annotate_pytype", nullptr};
    static const Signature sig = {"annotate", names, 1, 1};
    PyObject *values[7];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    int ignore_old = flagArgument(values[1], true), ignore_xsi = flagArgument(values[2], false);
    int annotate_xsi = flagArgument(values[5], false), annotate_pytype = flagArgument(values[6], true);
    if (ignore_old < 0 || ignore_xsi < 0 || annotate_xsi < 0 || annotate_pytype < 0) return nullptr;
    return annotateTree(values[0], annotate_xsi, annotate_pytype, ignore_xsi, ignore_old, orNone(values[4]),
                        orNone(values[3]));
}

static PyObject *pyannotate(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"element_or_tree", "ignore_old", "ignore_xsi", "empty_pytype", nullptr};
    static const Signature sig = {"pyannotate", names, 1, 1};
    PyObject *values[4];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    int ignore_old = flagArgument(values[1], false), ignore_xsi = flagArgument(values[2], false);
    if (ignore_old < 0 || ignore_xsi < 0) return nullptr;
    return annotateTree(values[0], false, true, ignore_xsi, ignore_old, Py_None, orNone(values[3]));
}

static PyObject *xsiannotate(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"element_or_tree", "ignore_old", "ignore_pytype", "empty_type", nullptr};
    static const Signature sig = {"xsiannotate", names, 1, 1};
    PyObject *values[4];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    int ignore_old = flagArgument(values[1], false), ignore_pytype = flagArgument(values[2], false);
    if (ignore_old < 0 || ignore_pytype < 0) return nullptr;
    return annotateTree(values[0], true, false, ignore_old, ignore_pytype, orNone(values[3]), Py_None);
}

// What every annotation function's docstring ends with.
#define ARBO_ANNOTATION_CHANGES                                                                          \
    "\n\nA type check or _init() that adds, moves, removes or renames elements of the document while " \
    "annotation runs makes it raise RuntimeError; the elements annotated before keep their annotations."

PyMethodDef type_annotation_functions[] = {
    {"pyannotate", ARBO_METHOD(pyannotate), METH_VARARGS | METH_KEYWORDS,
     "pyannotate(element_or_tree, ignore_old=False, ignore_xsi=False, empty_pytype=None)\n"
     "Annotate an element, or the root of a tree, and all its descendants with the Python-type "
     "attribute, so that parsing the document again gives every leaf its type.\n\n"
     "ignore_old: do not rely on the Python-type attributes already present (by default one is kept "
     "when the element's text fits its type)\n"
     "ignore_xsi: do not take existing xsi:type attributes as a hint (by default one is used when the "
     "element's text fits the type it names)\n"
     "empty_pytype: the type name given to empty elements, for example \"str\" (by default they get "
     "none)" ARBO_ANNOTATION_CHANGES},
    {"xsiannotate", ARBO_METHOD(xsiannotate), METH_VARARGS | METH_KEYWORDS,
     "xsiannotate(element_or_tree, ignore_old=False, ignore_pytype=False, empty_type=None)\n"
     "Annotate an element, or the root of a tree, and all its descendants with xsi:type attributes "
     "naming XML Schema datatypes.\n\n"
     "ignore_old: do not rely on the xsi:type attributes already present (by default one is kept when "
     "the element's text fits the type it names)\n"
     "ignore_pytype: do not take existing Python-type attributes as a hint (by default one is used "
     "when the element's text fits its type)\n"
     "empty_type: the XML Schema name given to empty elements, for example \"string\" (by default "
     "they get none)\n\n"
     "A Python type may stand for several XML Schema datatypes; the first name in its "
     "xmlSchemaTypes is written, so list the widest first." ARBO_ANNOTATION_CHANGES},
    {"annotate", ARBO_METHOD(annotate), METH_VARARGS | METH_KEYWORDS,
     "annotate(element_or_tree, ignore_old=True, ignore_xsi=False, empty_pytype=None, empty_type=None, "
     "annotate_xsi=0, annotate_pytype=1)\n"
     "Annotate an element, or the root of a tree, and all its descendants with the Python-type "
     "attribute, xsi:type attributes, or both.\n\n"
     "ignore_old: do not rely on the Python-type attributes already present (default: yes; when "
     "false, one is kept when the element's text fits its type)\n"
     "ignore_xsi: do not take existing xsi:type attributes as a hint (default: no, one is used when "
     "the element's text fits the type it names)\n"
     "empty_pytype: the type name given to empty elements, for example \"str\"\n"
     "empty_type: the XML Schema name given to empty elements, for example \"string\"; it is used "
     "before empty_pytype (by default empty elements get none)\n"
     "annotate_xsi: write xsi:type attributes (default: no)\n"
     "annotate_pytype: write Python-type attributes (default: yes)\n\n"
     "A Python type may stand for several XML Schema datatypes; the first name in its "
     "xmlSchemaTypes is written, so list the widest first." ARBO_ANNOTATION_CHANGES},
    {nullptr, nullptr, 0, nullptr}};
