// NoneElement: a leaf that stands for None (xsi:nil="true"), whatever text
// it may hold.  It is false, hashes, prints and compares as None does.
#include "data/data.h"

static PyObject *none_get_pyval(PyObject *, void *) { Py_RETURN_NONE; }

static PyObject *none_str(PyObject *) { return PyUnicode_FromString("None"); }

static PyObject *none_repr(PyObject *) { return ArboStr_FromString("None"); }

static long none_hash(PyObject *) { return PyObject_Hash(Py_None); }

static int none_nonzero(PyObject *) { return 0; }

// Either operand may be the element: it compares as None would.
static PyObject *none_richcompare(PyObject *self, PyObject *other, int op) {
    if (other == Py_None || self == Py_None) return PyObject_RichCompare(Py_None, Py_None, op);
    if (PyObject_TypeCheck(self, &NoneElementType)) return PyObject_RichCompare(Py_None, other, op);
    return PyObject_RichCompare(self, Py_None, op);
}

static PyNumberMethods none_as_number = {};

static PyGetSetDef none_getset[] = {
    {KW("pyval"), ARBO_SLOT(none_get_pyval), nullptr, KW("Always None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

void setUpNoneElementType(PyTypeObject *t) {
    none_as_number.ARBO_NB_BOOL = ARBO_SLOT(none_nonzero);
    t->tp_as_number = &none_as_number;
    t->tp_str = ARBO_SLOT(none_str);
    t->tp_repr = ARBO_SLOT(none_repr);
    t->tp_hash = ARBO_SLOT(none_hash);
    t->tp_richcompare = ARBO_SLOT(none_richcompare);
    t->tp_getset = none_getset;
}
