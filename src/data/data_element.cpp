// ReifiedDataElement, the base of the leaf classes, and the operand rules
// that all of them share.  A data element holds no value of its own: each
// operation reads the node's text through the tree module and converts it
// again, so a text changed by any means is seen at once.
#include "data/data.h"

// --------------------------------------------------------------- operands

PyObject *elementText(PyObject *element) {
    return reify.tree.textOf(reinterpret_cast<Element *>(element)->c_node);
}

static PyObject *emptyUnicode() { return ArboUnicode_Empty(); }

PyObject *strValueOf(PyObject *obj) {
    if (PyObject_TypeCheck(obj, &ArboBaseString_Type)) return newRef(obj);
    if (PyObject_TypeCheck(obj, reify.types.type_Element)) {
        Ref text(elementText(obj));
        if (!text) return nullptr;
        int non_empty = PyObject_IsTrue(text.get());
        if (non_empty < 0) return nullptr;
        return non_empty ? text.release() : emptyUnicode();
    }
    if (obj == Py_None) return emptyUnicode();
    return ArboObject_Unicode(obj);
}

// The interpreter's own value types cannot carry a pyval attribute: looking
// it up would only raise and discard an AttributeError.
static bool isPlainValue(PyObject *obj) {
    PyTypeObject *t = Py_TYPE(obj);
    return t == &ArboInt_Type || t == &PyLong_Type || t == &PyFloat_Type || t == &PyBool_Type ||
           t == &PyComplex_Type || t == &PyBytes_Type || t == &PyUnicode_Type || obj == Py_None;
}

PyObject *pyvalOf(PyObject *obj) {
    if (isPlainValue(obj)) return newRef(obj);
    static PyObject *pyval_name = nullptr;
    if (!pyval_name && !(pyval_name = ArboStr_InternFromString("pyval"))) return nullptr;
    PyObject *value = PyObject_GetAttr(obj, pyval_name);
    if (value || !PyErr_ExceptionMatches(PyExc_AttributeError)) return value;
    PyErr_Clear();
    return newRef(obj);
}

PyObject *richcmpPyvals(PyObject *left, PyObject *right, int op) {
    Ref l(pyvalOf(left));
    if (!l) return nullptr;
    Ref r(pyvalOf(right));
    if (!r) return nullptr;
    return PyObject_RichCompare(l.get(), r.get(), op);
}

PyObject *strrepr(PyObject *s) { return PyObject_CallMethod(s, KW("encode"), KW("s"), "unicode-escape"); }

// ------------------------------------------------------------------- type

// The text, or "" when there is none; the form both str() and repr() start from.
static PyObject *textOrEmptyStr(PyObject *self) {
    Ref text(elementText(self));
    if (!text) return nullptr;
    if (text.get() != Py_None) {
        Py_ssize_t size = PyObject_Size(text.get());
        if (size < 0) return nullptr;
        if (size) return text.release();
    }
    return ArboStr_FromStringAndSize(nullptr, 0);
}

static PyObject *data_str(PyObject *self) { return textOrEmptyStr(self); }

static PyObject *data_repr(PyObject *self) {
    Ref text(textOrEmptyStr(self));
    return text ? strrepr(text.get()) : nullptr;
}

static PyObject *data_get_pyval(PyObject *self, void *) { return elementText(self); }

static PyObject *data_set_text(PyObject *self, PyObject *s) {
    if (reify.tree.setNodeText(reinterpret_cast<Element *>(self)->c_node, s) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyMethodDef data_methods[] = {
    {"_setText", ARBO_METHOD(data_set_text), METH_O,
     "_setText(self, s)\n\nSets the text of the element.  For use in subclasses only."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef data_getset[] = {
    {KW("pyval"), ARBO_SLOT(data_get_pyval), nullptr, KW("The text of the element, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

void setUpReifiedDataElementType(PyTypeObject *t) {
    t->tp_str = ARBO_SLOT(data_str);
    t->tp_repr = ARBO_SLOT(data_repr);
    t->tp_methods = data_methods;
    t->tp_getset = data_getset;
}
