// The conveniences of xml.etree built on the parse and serialise entry
// points: fromstringlist, tostringlist, dump, XMLID, and the names xml.etree
// users know for this module's parser and syntax error.
#include "module/etree_state.h"
#include "search/tag_matching.h"
#include "tree/attributes.h"

// A function of this module by name (new reference).
static PyObject *moduleFunction(const char *name) {
    // Creates an empty module if sys.modules has none of that name; the attribute lookup then
    // fails. Looking the function up on each call means that a replacement set on the module is
    // used.
    PyObject *module = PyImport_AddModule("arbo.etree");   // borrowed
    if (!module) return nullptr;
    return PyObject_GetAttrString(module, name);
}

// The pieces joined as one str or unicode (unicode as soon as one is).
static PyObject *joinPieces(PyObject *sequence) {
    // A list or tuple is used as it is, and other iterables are copied into a list. A single text
    // string also passes, as a sequence of characters, while bytes on Python 3 yield integers and
    // are refused below with "not 'int'".
    Ref pieces(PySequence_Fast(sequence, "fromstringlist() needs a sequence of strings"));
    if (!pieces) return nullptr;
    bool any_unicode = false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(pieces.get()); i++) {
        PyObject *piece = PySequence_Fast_GET_ITEM(pieces.get(), i);
        if (PyUnicode_Check(piece))
            any_unicode = true;
        else if (!PyBytes_Check(piece)) {
            PyErr_Format(PyExc_TypeError, "can only parse strings, not '%.200s'", Py_TYPE(piece)->tp_name);
            return nullptr;
        }
    }
    // The separator has to match the join used. With mixed pieces the unicode join decides: Python
    // 2 decodes the byte strings as ASCII, Python 3 raises TypeError. A sequence without pieces
    // gives a byte string.
    Ref empty(any_unicode ? PyUnicode_FromString("") : PyBytes_FromString(""));
    if (!empty) return nullptr;
    return any_unicode ? PyUnicode_Join(empty.get(), pieces.get()) : ArboBytes_Join(empty.get(), pieces.get());
}

static PyObject *module_fromstringlist(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("sequence"), KW("parser"), nullptr};
    PyObject *sequence, *parser = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:fromstringlist", kwlist, &sequence, &parser)) return nullptr;
    Ref text(joinPieces(sequence));
    // A failed join leaves this null too, so one test covers both failures and the first exception
    // stays pending.
    Ref fromstring(text ? moduleFunction("fromstring") : nullptr);
    if (!fromstring) return nullptr;
    return PyObject_CallFunctionObjArgs(fromstring.get(), text.get(), parser, nullptr);
}

static PyObject *module_tostringlist(PyObject *, PyObject *args, PyObject *kw) {
    Ref tostring(moduleFunction("tostring"));
    // Arguments go through untouched, so tostring does all the checking and its errors name
    // tostring. kw may be null here, which PyObject_Call accepts.
    Ref data(tostring ? PyObject_Call(tostring.get(), args, kw) : nullptr);
    if (!data) return nullptr;
    PyObject *list = PyList_New(1);
    if (!list) return nullptr;
    // SET_ITEM steals the reference, hence the release. Until this point the Ref still frees the
    // data if the list cannot be made.
    PyList_SET_ITEM(list, 0, data.release());
    return list;
}

// Writes the element (or tree) to sys.stdout, ending in a newline; for
// debugging, as in xml.etree.
static PyObject *module_dump(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("elem"), nullptr};
    PyObject *elem;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O:dump", kwlist, &elem)) return nullptr;
    if (!isElement(elem) && !PyObject_TypeCheck(elem, &ElementTreeType)) {
        PyErr_Format(PyExc_TypeError, "Type '%.200s' cannot be serialized.", Py_TYPE(elem)->tp_name);
        return nullptr;
    }
    Ref tostring(moduleFunction("tostring"));
#if ARBO_PY3
    // sys.stdout takes text on 3.x: written as xml.etree's dump() writes it.
    Ref call_args(tostring ? Py_BuildValue("(O)", elem) : nullptr);
    // Asks for text instead of encoded bytes; the unchecked PyUnicode macros below depend on
    // getting a str.
    Ref call_kw(call_args ? Py_BuildValue("{ss}", "encoding", "unicode") : nullptr);
    Ref data(call_kw ? PyObject_Call(tostring.get(), call_args.get(), call_kw.get()) : nullptr);
    if (!data) return nullptr;
    Py_ssize_t n = PyUnicode_GET_LENGTH(data.get());
    // The length test keeps an empty result from being read at index -1. For "<a/>" n is 4 and the
    // last character is '>', so a newline is added below.
    bool ends_line = n > 0 && PyUnicode_READ_CHAR(data.get(), n - 1) == '\n';
#else
    Ref data(tostring ? PyObject_CallFunctionObjArgs(tostring.get(), elem, nullptr) : nullptr);
    if (!data) return nullptr;
    Py_ssize_t n = PyBytes_GET_SIZE(data.get());
    bool ends_line = n > 0 && PyBytes_AS_STRING(data.get())[n - 1] == '\n';
#endif
    PyObject *out = PySys_GetObject(KW("stdout"));   // borrowed
    // sys.stdout can have been deleted, or be None in an interpreter without a console.
    if (!out || out == Py_None) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
        return nullptr;
    }
    // Py_PRINT_RAW writes the str() form; without it the repr(), quotes included, would be
    // written.
    if (PyFile_WriteObject(data.get(), out, Py_PRINT_RAW) < 0) return nullptr;
    if (!ends_line && PyFile_WriteString("\n", out) < 0) return nullptr;
    Py_RETURN_NONE;
}

// (root, {id: element}) for the elements with an "id" attribute, as in
// xml.etree (the attribute's name, not a DTD's ID type, decides).
static PyObject *module_XMLID(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("text"), KW("parser"), nullptr};
    PyObject *text, *parser = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:XMLID", kwlist, &text, &parser)) return nullptr;
    Ref fromstring(moduleFunction("fromstring"));
    Ref root(fromstring ? PyObject_CallFunctionObjArgs(fromstring.get(), text, parser, nullptr) : nullptr);
    if (!root) return nullptr;
    // The cast to Element below is unchecked, so a result of another type has to stop here.
    if (!isElement(root.get())) {
        PyErr_SetString(PyExc_TypeError, "fromstring() did not give an element");
        return nullptr;
    }
    Ref ids(PyDict_New());
    Ref it(ids ? newDepthFirstIterator(reinterpret_cast<Element *>(root.get()), nullptr, true) : nullptr);
    if (!it) return nullptr;
    for (;;) {
        // Null means either the end or an error; the PyErr_Occurred test after the loop tells them
        // apart.
        Ref e(PyIter_Next(it.get()));
        if (!e) break;
        Element *el = reinterpret_cast<Element *>(e.get());
        // In libxml2 only element nodes carry an attribute list, so comments, processing
        // instructions and entity references must be passed over before the lookup.
        if (el->c_node->type != XML_ELEMENT_NODE) continue;
        Ref id(attributeValueFromNsName(el->c_node, nullptr, BAD_CAST "id"));
        if (!id) return nullptr;
        if (id.get() == Py_None) continue;
        // An id that is empty is left out by the truth test. If two elements share an id, the dict
        // keeps the one visited last. The dict holds references to the elements, so they outlive
        // the iteration.
        int truth = PyObject_IsTrue(id.get());
        if (truth < 0 || (truth && PyDict_SetItem(ids.get(), id.get(), e.get()) < 0)) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    // The tuple takes its own references, and the Refs then drop theirs.
    return PyTuple_Pack(2, root.get(), ids.get());
}

static PyMethodDef shortcut_functions[] = {
    {"fromstringlist", ARBO_METHOD(module_fromstringlist), METH_VARARGS | METH_KEYWORDS,
     "fromstringlist(sequence, parser=None)\n\nParses a document given as a sequence of string pieces; "
     "returns its root."},
    {"tostringlist", ARBO_METHOD(module_tostringlist), METH_VARARGS | METH_KEYWORDS,
     "tostringlist(element_or_tree, *args, **kwargs)\n\nThe serialisation of tostring() as a list of "
     "strings."},
    {"dump", ARBO_METHOD(module_dump), METH_VARARGS | METH_KEYWORDS,
     "dump(elem)\n\nWrites an element or tree to sys.stdout, for debugging."},
    {"XMLID", ARBO_METHOD(module_XMLID), METH_VARARGS | METH_KEYWORDS,
     "XMLID(text, parser=None)\n\nParses a document; returns (root, dict of the elements by their id "
     "attribute)."},
    {nullptr, nullptr, 0, nullptr}};

// Call this only after etree_state.XMLSyntaxError is set: the alias table copies that pointer when
// it is built, and a null would reach Py_INCREF.
int addShortcutFunctions(PyObject *module) {
    if (addFunctions(module, shortcut_functions) < 0) return -1;
    struct {
        const char *alias;
        PyObject *object;
    } aliases[] = {
        {"ParseError", etree_state.XMLSyntaxError},
        {"XMLTreeBuilder", reinterpret_cast<PyObject *>(&XMLParserType)},
    };
    for (auto &a : aliases) {
        // PyModule_AddObject steals a reference when it succeeds, so the module needs one of its
        // own beside the one that the state or the type keeps.
        Py_INCREF(a.object);
        if (PyModule_AddObject(module, a.alias, a.object) < 0) return -1;
    }
    return 0;
}
