// dump(): a tree as an indented listing, one line per element (tag, value,
// class) and one per attribute, for reading at a terminal; with the
// recursive string form on, str() of a structural element gives it too.
#include "data/data.h"
#include "elements/elements.h"
#include "elements/messages.h"
#include "module/messages.h"
#include "elements/slots.h"
#include "types/types.h"

namespace {

// What every line of one listing needs; the lines gather in `lines`.
struct Listing {
    Ref lines;
    Ref element_format;     // indentation, tag, value, class
    Ref attribute_format;   // indentation, name, value
    Ref indent_unit;
    Ref brace;
    Ref pytype_prefix, pytype_short;   // "{<type attribute namespace>}" becomes "py:"
    Ref xsi_prefix, xsi_short;         // "{<XML Schema instance namespace>}" becomes "xsi:"
};

}  // namespace

static int prepareListing(Listing &l) {
    l.lines.reset(PyList_New(0));
    l.element_format.reset(PyUnicode_FromString("%s%s = %s [%s]\n"));
    l.attribute_format.reset(PyUnicode_FromString("%s  * %s = %r\n"));
    l.indent_unit.reset(PyUnicode_FromString("    "));
    l.brace.reset(PyUnicode_FromString("{"));
    l.pytype_prefix.reset(PyUnicode_FromFormat("{%U}", reify.type_attr_ns.text));
    l.pytype_short.reset(PyUnicode_FromString("py:"));
    l.xsi_prefix.reset(PyUnicode_FromFormat("{%U}", reify.xsi_ns.text));
    l.xsi_short.reset(PyUnicode_FromString("xsi:"));
    return l.lines && l.element_format && l.attribute_format && l.indent_unit && l.brace && l.pytype_prefix &&
                   l.pytype_short && l.xsi_prefix && l.xsi_short
               ? 0
               : -1;
}

// A data element shows its repr; a structural one the repr of its text,
// None when it has only whitespace or no text.
static PyObject *valueText(PyObject *element) {
    if (PyObject_TypeCheck(element, &ReifiedDataElementType)) return PyObject_Repr(element);
    Ref text(reify.tree.textOf(asElement(element)->c_node));
    if (!text || text.get() == Py_None) return text.release();
    Ref stripped(PyObject_CallMethod(text.get(), KW("strip"), nullptr));
    int visible = stripped ? PyObject_IsTrue(stripped.get()) : -1;
    if (visible < 0) return nullptr;
    if (!visible) Py_RETURN_NONE;
    return PyObject_Repr(text.get());
}

static PyObject *replaced(PyObject *text, PyObject *old, PyObject *by) {
    return PyObject_CallMethod(text, KW("replace"), KW("OO"), old, by);
}

// The attribute name as listed, with the namespaces of this module's
// annotations abbreviated; nullptr without an exception for the type
// attribute that only marks a structural element.
static PyObject *shownAttributeName(Listing &l, PyObject *name, PyObject *value) {
    int braced = PySequence_Contains(name, l.brace.get());
    if (braced <= 0) return braced < 0 ? nullptr : newRef(name);
    Ref pytype_attribute(pytypeAttributeName());
    int is_pytype = pytype_attribute ? PyObject_RichCompareBool(name, pytype_attribute.get(), Py_EQ) : -1;
    if (is_pytype < 0) return nullptr;
    Ref shown(newRef(name));
    if (is_pytype) {
        int tree = PyObject_RichCompareBool(value, reify.tree_type_name, Py_EQ);
        if (tree) return nullptr;   // with the exception set when the comparison failed
        shown.reset(replaced(name, l.pytype_prefix.get(), l.pytype_short.get()));
        if (!shown) return nullptr;
    }
    return replaced(shown.get(), l.xsi_prefix.get(), l.xsi_short.get());
}

static int appendLine(Listing &l, PyObject *format, PyObject *values) {
    Ref line(values ? PyUnicode_Format(format, values) : nullptr);
    return line ? PyList_Append(l.lines.get(), line.get()) : -1;
}

// The element's own lines: its tag, value and class, then its attributes.
static int listElement(Listing &l, PyObject *element, Py_ssize_t depth) {
    Ref indent(PySequence_Repeat(l.indent_unit.get(), depth));
    Ref tag(indent ? tagOf(element) : nullptr);
    Ref value(tag ? valueText(element) : nullptr);
    Ref class_name(value ? typeName(element) : nullptr);
    if (!class_name) return -1;
    Ref values(PyTuple_Pack(4, indent.get(), tag.get(), value.get(), class_name.get()));
    if (appendLine(l, l.element_format.get(), values.get()) < 0) return -1;

    Ref attributes(reify.tree.iterattributes(asElement(element), ARBO_ATTRIBUTE_ITEMS));
    if (!attributes) return -1;
    while (Ref item{PyIter_Next(attributes.get())}) {
        PyObject *name = PyTuple_GET_ITEM(item.get(), 0), *attribute_value = PyTuple_GET_ITEM(item.get(), 1);
        Ref shown(shownAttributeName(l, name, attribute_value));
        if (!shown) {
            if (PyErr_Occurred()) return -1;
            continue;
        }
        Ref line_values(PyTuple_Pack(3, indent.get(), shown.get(), attribute_value));
        if (appendLine(l, l.attribute_format.get(), line_values.get()) < 0) return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

static bool isElementProxy(PyObject *o) { return PyObject_TypeCheck(o, reify.types.type_Element); }

static PyObject *raiseNotAnElement(PyObject *o) {
    return PyErr_Format(PyExc_TypeError, msg::kArgumentType, "element", reify.types.type_Element->tp_name,
                        Py_TYPE(o)->tp_name);
}

static int pushChildren(PyObject *open, PyObject *element) {
    Ref children(PyObject_CallMethod(element, KW("iterchildren"), nullptr));
    Ref iterator(children ? PyObject_GetIter(children.get()) : nullptr);
    return iterator ? PyList_Append(open, iterator.get()) : -1;
}

// The listing of top and everything below it, without its final newline.
// Depth first with one child iterator per open element, each element's
// lines before those of its children.
static PyObject *dumpTree(PyObject *top) {
    Listing l;
    if (prepareListing(l) < 0 || listElement(l, top, 0) < 0) return nullptr;
    Ref open(PyList_New(0));
    if (!open || pushChildren(open.get(), top) < 0) return nullptr;
    while (Py_ssize_t depth = PyList_GET_SIZE(open.get())) {
        Ref iterator(newRef(PyList_GET_ITEM(open.get(), depth - 1)));
        Ref child(PyIter_Next(iterator.get()));
        if (!child) {
            if (PyErr_Occurred() || PySequence_DelItem(open.get(), depth - 1) < 0) return nullptr;
            continue;
        }
        if (!isElementProxy(child.get())) return raiseNotAnElement(child.get());
        if (listElement(l, child.get(), depth) < 0 || pushChildren(open.get(), child.get()) < 0) return nullptr;
    }
    Ref empty(PyUnicode_FromString(""));
    Ref text(empty ? PyUnicode_Join(empty.get(), l.lines.get()) : nullptr);
    if (!text) return nullptr;
    return PySequence_GetSlice(text.get(), 0, ArboUnicode_GET_LENGTH(text.get()) - 1);
}

PyObject *element_str(PyObject *self) {
    if (reify.recursive_str_enabled) return dumpTree(self);
    Ref text(reify.tree.textOf(asElement(self)->c_node));
    int given = text ? PyObject_IsTrue(text.get()) : -1;
    if (given < 0) return nullptr;
    return given ? text.release() : PyUnicode_FromString("");
}

// ------------------------------------------------------------ module level

static PyObject *dump(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"element", nullptr};
    static const Signature sig = {"dump", names, 1, 1};
    PyObject *values[1];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    if (!isElementProxy(values[0])) return raiseNotAnElement(values[0]);
    return dumpTree(values[0]);
}

static PyObject *enable_recursive_str(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"on", nullptr};
    static const Signature sig = {"enable_recursive_str", names, 1, 0};
    PyObject *values[1];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    int on = values[0] ? PyObject_IsTrue(values[0]) : 1;
    if (on < 0) return nullptr;
    reify.recursive_str_enabled = on;
    Py_RETURN_NONE;
}

static PyMethodDef dump_functions[] = {
    {"enable_recursive_str", ARBO_METHOD(enable_recursive_str), METH_VARARGS | METH_KEYWORDS,
     "enable_recursive_str(on=True)\n"
     "Enable a recursively generated tree representation for str(element), based on dump(element)."},
    {"dump", ARBO_METHOD(dump), METH_VARARGS | METH_KEYWORDS,
     "dump(_Element element not None)\n"
     "Return a recursively generated string representation of an element: one line per element with "
     "its tag, value and class, one per attribute, children indented below their parent."},
    {nullptr, nullptr, 0, nullptr}};

int addDumpFunctions() { return addModuleFunctions(dump_functions); }
