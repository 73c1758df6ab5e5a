// _ElementTree: a document seen from its root (or from a context element),
// with parsing into it, path searches and writing to files.
#include "elements/element_type.h"
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "names/names.h"
#include "output/output.h"
#include "parsing/parse.h"
#include "search/elementpath.h"
#include "search/xpath.h"
#include "tree/move.h"

// An _ElementTree owns up to two references, a Document and a context element, and either may be
// null. The constructor, _setroot and parse set them; searches, iteration and copying then get
// their starting element from treeRoot, which prefers the context element over the document's
// root. Writing looks at the same two fields to choose between serializing one element and the
// whole document. A tree with neither is valid but empty, and each operation decides whether that
// means None or an exception. The type object starts blank and is filled by initTreeTypes, which
// must run before trees are created.
PyTypeObject ElementTreeType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// The cast checks nothing: o must be a tree already, as self in the type's own slots and methods
// is, or have passed PyObject_TypeCheck as in rootNodeOrRaise.
static ElementTree *asTree(PyObject *o) { return reinterpret_cast<ElementTree *>(o); }

// Builds a tree without running __init__. It takes its own references, so callers keep theirs, and
// both pointers may be null: without a context element the root comes from the document, and
// without either the tree is empty. The type is a parameter so that copies keep a subclass.
PyObject *newElementTree(Document *doc, Element *context_node, PyTypeObject *type) {
    ElementTree *t = reinterpret_cast<ElementTree *>(type->tp_alloc(type, 0));
    if (!t) return nullptr;
    Py_XINCREF(doc);
    t->doc = doc;
    Py_XINCREF(context_node);
    t->context_node = context_node;
    return reinterpret_cast<PyObject *>(t);
}

// Unlike getroottree on an element, this keeps the element as context, so the tree's root is that
// element and not the document's. The doc field is read after settling.
PyObject *elementTreeFactory(Element *context_node) {
    if (settleInOwnDocument(context_node) < 0) return nullptr;
    return newElementTree(context_node->doc, context_node, &ElementTreeType);
}

// Untracking comes first so that the garbage collector cannot visit the object while its fields
// are being dropped. The memory is freed last.
static void tree_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    Py_CLEAR(asTree(o)->context_node);
    Py_CLEAR(asTree(o)->doc);
    Py_TYPE(o)->tp_free(o);
}

// Both owned references must be reported here and dropped in tree_clear; a cycle through an
// unreported one could not be collected.
static int tree_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(asTree(o)->context_node);
    Py_VISIT(asTree(o)->doc);
    return 0;
}

// Leaves an empty tree with null fields, for which treeRoot answers None, so a later access or the
// deallocation still works.
static int tree_clear(PyObject *o) {
    Py_CLEAR(asTree(o)->context_node);
    Py_CLEAR(asTree(o)->doc);
    return 0;
}

// The root: the context element if one was given, else the document's root
// element; a new reference, or None.
static PyObject *treeRoot(ElementTree *t) {
    if (t->context_node) {
        Py_INCREF(t->context_node);
        return reinterpret_cast<PyObject *>(t->context_node);
    }
    if (!t->doc) Py_RETURN_NONE;
    // Comments and processing instructions before the root element are passed over; the result is
    // null if the document has no element.
    xmlNode *root = xmlDocGetRootElement(t->doc->c_doc);
    if (!root) Py_RETURN_NONE;
    return elementFactory(t->doc, root);
}

// Accepts an element or a tree and returns a new reference that the caller must release. A tree
// without a root falls through to the same TypeError as an unrelated object.
Element *rootNodeOrRaise(PyObject *o) {
    if (isElement(o)) {
        Element *e = reinterpret_cast<Element *>(o);
        if (checkElement(e) < 0) return nullptr;
        return newRef(e);
    }
    if (PyObject_TypeCheck(o, &ElementTreeType)) {
        Ref root(treeRoot(asTree(o)));
        if (!root) return nullptr;
        // The reference that treeRoot created passes on to the caller, so the count does not
        // change here.
        if (root.get() != Py_None) return reinterpret_cast<Element *>(root.release());
    }
    PyErr_Format(PyExc_TypeError, "Invalid input object: %.200s", Py_TYPE(o)->tp_name);
    return nullptr;
}

static int tree_init(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("element"), KW("file"), KW("parser"), nullptr};
    PyObject *element = Py_None, *file = Py_None, *parser = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|OOO:ElementTree", kwlist, &element, &file, &parser)) return -1;
    ElementTree *t = asTree(o);
    // Python code may call __init__ again on a used tree, so the old references go first. If a
    // later step fails, the tree stays empty.
    Py_CLEAR(t->context_node);
    Py_CLEAR(t->doc);
    // An element takes precedence: when both are given, the file is not parsed.
    if (element != Py_None) {
        Element *e = elementOrRaise(element, "element");
        if (!e || settleInOwnDocument(e) < 0) return -1;
        t->context_node = newRef(e);
        t->doc = newRef(e->doc);
        return 0;
    }
    if (file != Py_None) {
        PyObject *doc = parseToDocument(file, parser, Py_None);
        if (!doc) return -1;
        // The tree takes over the new reference from parseToDocument. The context element stays
        // null, so the root is looked up in the document. With neither element nor file the tree
        // remains empty until parse or _setroot fills it.
        t->doc = reinterpret_cast<Document *>(doc);
    }
    return 0;
}

static PyObject *tree_getroot(PyObject *o, PyObject *) { return treeRoot(asTree(o)); }

static PyObject *tree_setroot(PyObject *o, PyObject *arg) {
    Element *e = elementOrRaise(arg, "root");
    // Both checks come before any field changes, so a failed call leaves the tree with its old
    // root.
    if (!e || settleInOwnDocument(e) < 0) return nullptr;
    ElementTree *t = asTree(o);
    // The new pointer is stored before the old reference is dropped, because dropping it can run
    // other code that must not find a dangling field.
    Py_XSETREF(t->context_node, newRef(e));
    Py_XSETREF(t->doc, newRef(e->doc));
    Py_RETURN_NONE;
}

static PyObject *tree_parse(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("source"), KW("parser"), nullptr};
    PyObject *source, *parser = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:parse", kwlist, &source, &parser)) return nullptr;
    // Parsing finishes before the fields are touched, so a failure keeps the previous content.
    PyObject *doc = parseToDocument(source, parser, Py_None);
    if (!doc) return nullptr;
    ElementTree *t = asTree(o);
    // A context element left in place would hide the new document, since treeRoot looks at it
    // first.
    Py_CLEAR(t->context_node);
    Py_XSETREF(t->doc, reinterpret_cast<Document *>(doc));
    return treeRoot(t);
}

// Path searches run from the root, as in xml.etree: "/a" is read as "./a".
static PyObject *rootAndPath(PyObject *o, PyObject *path, PyObject **fixed_path) {
    // On success the caller owns two references, the returned root and *fixed_path. On failure
    // *fixed_path is not written, so callers must set it to nullptr beforehand.
    Ref root(treeRoot(asTree(o)));
    if (!root) return nullptr;
    if (root.get() == Py_None) {
        PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
        return nullptr;
    }
    // The length is tested before the first character is read, so an empty path passes unchanged,
    // as does an object that is neither bytes nor str. "//a" becomes ".//a".
    if ((PyBytes_Check(path) && PyBytes_GET_SIZE(path) > 0 && PyBytes_AS_STRING(path)[0] == '/') ||
        (PyUnicode_Check(path) && ArboUnicode_GET_LENGTH(path) > 0 && ArboUnicode_READ_CHAR(path, 0) == '/')) {
        // "." of the same kind as the path: 3.x adds no bytes to a str.
        Ref dot(PyBytes_Check(path) ? PyBytes_FromString(".") : ArboStr_FromString("."));
        if (!dot) return nullptr;
        Ref fixed(PyNumber_Add(dot.get(), path));
        // A failed concatenation leaves shown null too, so one test covers both steps. The repr
        // puts the quoted replacement, such as './a', into the warning.
        Ref shown(fixed ? PyObject_Repr(fixed.get()) : nullptr);
        if (!shown) return nullptr;
        // xml.etree warns alike: an absolute path may mean the document root one day.
        Ref message(ArboStr_FromFormat("This search is broken in 1.3 and earlier, and will be fixed in a future "
                                        "version.  If you rely on the current behaviour, change it to %s",
                                        ArboStr_AsUTF8(shown.get())));
        // If the warning filter raises, the search is abandoned with that exception.
        if (!message || PyErr_WarnEx(PyExc_FutureWarning, ArboStr_AsUTF8(message.get()), 1) < 0) return nullptr;
        *fixed_path = fixed.release();
    } else {
        // The path gets its own reference, so callers can release *fixed_path the same way in both
        // branches.
        Py_INCREF(path);
        *fixed_path = path;
    }
    return root.release();
}

// Defines tree_<pyname>, with pyname also used in argument error messages. The raw path pointer is
// wrapped in a Ref before root is tested, so it is released on each way out.
#define TREE_PATH_METHOD(pyname, call)                                                               \
    static PyObject *tree_##pyname(PyObject *o, PyObject *args, PyObject *kw) {                      \
        static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};                            \
        PyObject *path, *ns = Py_None;                                                               \
        if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:" #pyname, kwlist, &path, &ns)) return nullptr; \
        PyObject *fixed_raw = nullptr;                                                               \
        Ref root(rootAndPath(o, path, &fixed_raw));                                                 \
        Ref fixed(fixed_raw);                                                                        \
        if (!root) return nullptr;                                                                   \
        return call(reinterpret_cast<Element *>(root.get()), fixed.get(), ns);                       \
    }

// These three share one signature and differ only in the function called; findtext is written out
// because of its extra default argument.
TREE_PATH_METHOD(find, elementpathFind)
TREE_PATH_METHOD(findall, elementpathFindall)
TREE_PATH_METHOD(iterfind, elementpathIterfind)

static PyObject *tree_findtext(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("default"), KW("namespaces"), nullptr};
    PyObject *path, *deflt = Py_None, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:findtext", kwlist, &path, &deflt, &ns)) return nullptr;
    // Must start as null, since rootAndPath leaves it alone on failure and the Ref below still
    // wraps it.
    PyObject *fixed_raw = nullptr;
    Ref root(rootAndPath(o, path, &fixed_raw));
    Ref fixed(fixed_raw);
    if (!root) return nullptr;
    return elementpathFindtext(reinterpret_cast<Element *>(root.get()), fixed.get(), deflt, ns);
}

static PyObject *tree_iter(PyObject *o, PyObject *args, PyObject *kw) {
    Ref root(treeRoot(asTree(o)));
    if (!root) return nullptr;
    if (root.get() == Py_None) {   // as xml.etree: an empty tree has no root to iterate
        PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'iter'");
        return nullptr;
    }
    // The method is looked up on the root object, so an iter overridden in an element subclass is
    // used, and it checks the arguments itself.
    Ref method(PyObject_GetAttrString(root.get(), "iter"));
    if (!method) return nullptr;
    return PyObject_Call(method.get(), args, kw);
}

static PyObject *tree_write(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("file"), KW("encoding"), KW("xml_declaration"), KW("pretty_print"),
                             KW("method"), KW("default_namespace"), nullptr};
    PyObject *file, *encoding = Py_None, *decl = Py_None, *pretty = Py_False, *method = Py_None,
                    *default_namespace = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OOOOO:write", kwlist, &file, &encoding, &decl, &pretty, &method,
                                     &default_namespace))
        return nullptr;
    ElementTree *t = asTree(o);
    // Here -1 means that the caller gave no choice and is passed on to the serializer.
    // PyObject_IsTrue also returns -1 on an error, so the test below counts it as a failure only
    // when decl is not None.
    int xml_declaration = decl == Py_None ? -1 : PyObject_IsTrue(decl);
    int pretty_print = PyObject_IsTrue(pretty);
    if ((decl != Py_None && xml_declaration < 0) || pretty_print < 0) return nullptr;
    Ref data;
    // The order of the cases matters: a default namespace is handled first and works from whatever
    // root the tree has, then a context element limits the output to itself and its tail, and only
    // a tree without one writes the whole document.
    if (default_namespace != Py_None) {
        Ref root(treeRoot(t));
        if (!root) return nullptr;
        if (root.get() == Py_None) {
            PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
            return nullptr;
        }
        data.reset(serializeWithDefaultNamespace(reinterpret_cast<Element *>(root.get())->c_node, default_namespace,
                                                 encoding, method, xml_declaration, pretty_print != 0));
    } else if (t->context_node) {   // the element and its tail, as xml.etree writes a tree made from one
        data.reset(serializeNode(t->context_node->c_node, false, encoding, method, xml_declaration,
                                 pretty_print != 0, true));
    } else if (t->doc) {
        // The cast works because xmlDoc and xmlNode begin with the same fields, including the type
        // that tells them apart.
        data.reset(serializeNode(reinterpret_cast<xmlNode *>(t->doc->c_doc), true, encoding, method,
                                 xml_declaration, pretty_print != 0, false));
    } else {
        PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
        return nullptr;
    }
    // The file argument is first used here, after the output is complete, so a serialization error
    // does not touch the target.
    if (!data || writeSerialized(data.get(), file) < 0) return nullptr;
    Py_RETURN_NONE;
}

// Copies the root into a new document, so the result shares no nodes with this tree. An empty tree
// gives an empty copy, and both keep the type of the original without calling its __init__.
static PyObject *tree_copy(PyObject *o, PyObject *) {
    ElementTree *t = asTree(o);
    Ref root(treeRoot(t));
    if (!root) return nullptr;
    if (root.get() == Py_None) return newElementTree(nullptr, nullptr, Py_TYPE(o));
    Ref copy(copyToNewDocument(reinterpret_cast<Element *>(root.get())));
    if (!copy) return nullptr;
    Element *e = reinterpret_cast<Element *>(copy.get());
    // The copy is already the root of its document, so no context element is needed. The tree
    // takes its own reference to the document before the local one to the element is dropped.
    return newElementTree(e->doc, nullptr, Py_TYPE(o));
}

// The memo is ignored, and copy.copy and copy.deepcopy do the same work, because a plain copy is
// already deep.
static PyObject *tree_deepcopy(PyObject *o, PyObject *) { return tree_copy(o, nullptr); }

static PyObject *tree_get_docinfo_url(PyObject *o, void *) {
    ElementTree *t = asTree(o);
    // An empty tree gives None here, while docinfo raises an AssertionError for it.
    if (!t->doc || !t->doc->c_doc->URL) Py_RETURN_NONE;
    return pyunicode(t->doc->c_doc->URL);
}

static PyObject *tree_get_docinfo(PyObject *o, void *) {
    ElementTree *t = asTree(o);
    if (!t->doc) {
        PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
        return nullptr;
    }
    return newDocInfo(t->doc);
}

static PyObject *tree_write_c14n(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("file"), KW("exclusive"), KW("with_comments"), KW("inclusive_ns_prefixes"),
                             nullptr};
    PyObject *file, *exclusive = Py_False, *with_comments = Py_True, *prefixes = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OOO:write_c14n", kwlist, &file, &exclusive, &with_comments,
                                     &prefixes))
        return nullptr;
    // The tree object and the options go on unconverted, so reading their truth values is left to
    // treeC14N. As in tree_write, the output is complete before the file is used.
    Ref data(treeC14N(o, exclusive, with_comments, prefixes));
    if (!data || writeSerialized(data.get(), file) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The setters are null, so Python code can read these attributes but not assign them.
static PyGetSetDef tree_getset[] = {
    {KW("docinfo"), ARBO_SLOT(tree_get_docinfo), nullptr, KW("What the document says about itself (a DocInfo)."), nullptr},
    {KW("url"), ARBO_SLOT(tree_get_docinfo_url), nullptr, KW("The URL or file name the document came from, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The flags must match each function's parameters: METH_KEYWORDS passes a third argument, METH_O a
// single object, and METH_NOARGS a null one. getiterator and iter share one function, and the null
// entry ends the table.
static PyMethodDef tree_methods[] = {
    {"getroot", ARBO_METHOD(tree_getroot), METH_NOARGS, "getroot(self)\n\nThe root element, or None."},
    {"_setroot", ARBO_METHOD(tree_setroot), METH_O, "_setroot(self, root)\n\nMakes root the root of this tree."},
    {"parse", ARBO_METHOD(tree_parse), METH_VARARGS | METH_KEYWORDS,
     "parse(self, source, parser=None)\n\nLoads a document into this tree; returns its root."},
    {"find", ARBO_METHOD(tree_find), METH_VARARGS | METH_KEYWORDS, "find(self, path, namespaces=None)"},
    {"findall", ARBO_METHOD(tree_findall), METH_VARARGS | METH_KEYWORDS, "findall(self, path, namespaces=None)"},
    {"iterfind", ARBO_METHOD(tree_iterfind), METH_VARARGS | METH_KEYWORDS, "iterfind(self, path, namespaces=None)"},
    {"findtext", ARBO_METHOD(tree_findtext), METH_VARARGS | METH_KEYWORDS,
     "findtext(self, path, default=None, namespaces=None)"},
    {"xpath", ARBO_METHOD(nodeXPath), METH_VARARGS | METH_KEYWORDS,
     "xpath(self, _path, namespaces=None, **variables)\n\nEvaluates an XPath 1.0 expression on the document, "
     "relative paths from its root element."},
    {"iter", ARBO_METHOD(tree_iter), METH_VARARGS | METH_KEYWORDS, "iter(self, tag=None, *tags)"},
    {"getiterator", ARBO_METHOD(tree_iter), METH_VARARGS | METH_KEYWORDS, "getiterator(self, tag=None, *tags)"},
    {"write", ARBO_METHOD(tree_write), METH_VARARGS | METH_KEYWORDS,
     "write(self, file, encoding=None, xml_declaration=None, pretty_print=False, method=\"xml\", "
     "default_namespace=None)\n\nWrites the document to a file name or an object with write(); with "
     "default_namespace, the root element and the elements in that namespace are written without prefix."},
    {"write_c14n", ARBO_METHOD(tree_write_c14n), METH_VARARGS | METH_KEYWORDS,
     "write_c14n(self, file, exclusive=False, with_comments=True, inclusive_ns_prefixes=None)\n\n"
     "Writes the document as canonical XML to a file name or an object with write()."},
    {"__copy__", ARBO_METHOD(tree_copy), METH_NOARGS, "__copy__(self)"},
    {"__deepcopy__", ARBO_METHOD(tree_deepcopy), METH_O, "__deepcopy__(self, memo)"},
    {nullptr, nullptr, 0, nullptr}};

// The slots must be filled before PyType_Ready, which builds the type's dictionary from the tables
// and inherits what is unset. The GC flag requires the traverse function, and PyType_GenericNew
// gives zeroed fields, which lets tree_init clear them on a fresh object. The result is negative
// on failure.
int initTreeTypes() {
    PyTypeObject *t = &ElementTreeType;
    t->tp_name = "arbo.etree._ElementTree";
    t->tp_doc = "_ElementTree(element=None, file=None, parser=None)\n\nA document, seen from its root.";
    t->tp_basicsize = sizeof(ElementTree);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_dealloc = tree_dealloc;
    t->tp_traverse = tree_traverse;
    t->tp_clear = tree_clear;
    t->tp_init = ARBO_SLOT(tree_init);
    t->tp_new = PyType_GenericNew;
    t->tp_methods = tree_methods;
    t->tp_getset = tree_getset;
    return PyType_Ready(t);
}
