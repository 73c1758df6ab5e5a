// StringElement: a leaf whose value is its text.  It joins, repeats and
// formats like a string and converts like one, but it is no sequence:
// len(), iteration and indexing stay those of elements.
#include "data/data.h"
#include "data/messages.h"

// The text, or u"" when there is none.
static PyObject *textOrEmpty(PyObject *self) {
    PyObject *text = elementText(self);
    if (text != Py_None) return text;
    Py_DECREF(text);
    return ArboUnicode_Empty();
}

static PyObject *string_get_pyval(PyObject *self, void *) { return textOrEmpty(self); }

static PyObject *string_repr(PyObject *self) {
    Ref text(textOrEmpty(self));
    return text ? PyObject_Repr(text.get()) : nullptr;
}

static long string_hash(PyObject *self) {
    Ref text(textOrEmpty(self));
    return text ? PyObject_Hash(text.get()) : -1;
}

static PyObject *string_strlen(PyObject *self, PyObject *) {
    Ref text(elementText(self));
    if (!text) return nullptr;
    if (text.get() == Py_None) return ArboInt_FromLong(0);
    Py_ssize_t size = PyObject_Size(text.get());
    return size < 0 ? nullptr : ArboInt_FromSsize_t(size);
}

static int string_nonzero(PyObject *self) {
    Ref text(elementText(self));
    if (!text) return -1;
    return text.get() == Py_None ? 0 : PyObject_IsTrue(text.get());
}

static PyObject *string_richcompare(PyObject *left, PyObject *right, int op) { return richcmpPyvals(left, right, op); }

// --------------------------------------------------------------- numbers
//
// Each slot gets both operands as written; the element may be either.

static PyObject *string_add(PyObject *left, PyObject *right) {
    Ref l(strValueOf(left));
    if (!l) return nullptr;
    Ref r(strValueOf(right));
    return r ? PyNumber_Add(l.get(), r.get()) : nullptr;
}

// The raw text repeats: an element without text cannot be multiplied.
static PyObject *string_multiply(PyObject *left, PyObject *right) {
    bool left_is_string = PyObject_TypeCheck(left, &StringElementType);
    if (!left_is_string && !PyObject_TypeCheck(right, &StringElementType)) {
        PyErr_SetString(PyExc_TypeError, msg::kInvalidMultiplyTypes);
        return nullptr;
    }
    Ref l(left_is_string ? elementText(left) : numericValueOf(left));
    if (!l) return nullptr;
    Ref r(left_is_string ? numericValueOf(right) : elementText(right));
    return r ? PyNumber_Multiply(l.get(), r.get()) : nullptr;
}

// The right operand goes to string formatting as it is.
static PyObject *string_remainder(PyObject *left, PyObject *right) {
    Ref l(strValueOf(left));
    return l ? PyNumber_Remainder(l.get(), right) : nullptr;
}

// The conversions work on the raw text: a missing one fails as int(None) does.
static PyObject *string_int(PyObject *self) {
    Ref text(elementText(self));
    return text ? ArboNumber_Int(text.get()) : nullptr;
}

#if !ARBO_PY3
static PyObject *string_long(PyObject *self) {
    Ref text(elementText(self));
    return text ? PyNumber_Long(text.get()) : nullptr;
}
#endif

static PyObject *string_float(PyObject *self) {
    Ref text(elementText(self));
    if (!text) return nullptr;
    if (PyBytes_Check(text.get()) || PyUnicode_Check(text.get())) return ArboFloat_FromString(text.get());
    return PyNumber_Float(text.get());
}

static PyObject *string_complex(PyObject *self, PyObject *) {
    Ref text(elementText(self));
    if (!text) return nullptr;
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyComplex_Type), text.get(), nullptr);
}

static PyNumberMethods string_as_number = {};

static PyMethodDef string_methods[] = {
    {"strlen", ARBO_METHOD(string_strlen), METH_NOARGS, "strlen(self)\n\nThe length of the text; 0 when there is none."},
    {"__complex__", ARBO_METHOD(string_complex), METH_NOARGS, "__complex__(self)\n\ncomplex() of the text."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef string_getset[] = {
    {KW("pyval"), ARBO_SLOT(string_get_pyval), nullptr, KW("The text of the element, or u'' when it has none."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

void setUpStringElementType(PyTypeObject *t) {
    PyNumberMethods *n = &string_as_number;
    n->nb_add = ARBO_SLOT(string_add);
    n->nb_multiply = ARBO_SLOT(string_multiply);
    n->nb_remainder = ARBO_SLOT(string_remainder);
    n->ARBO_NB_BOOL = ARBO_SLOT(string_nonzero);
    n->nb_int = ARBO_SLOT(string_int);
#if !ARBO_PY3
    n->nb_long = ARBO_SLOT(string_long);
#endif
    n->nb_float = ARBO_SLOT(string_float);
    t->tp_as_number = n;
    t->tp_repr = ARBO_SLOT(string_repr);
    t->tp_hash = ARBO_SLOT(string_hash);
    t->tp_richcompare = ARBO_SLOT(string_richcompare);
    t->tp_methods = string_methods;
    t->tp_getset = string_getset;
}
