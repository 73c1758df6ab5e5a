// NumberElement and its integer, long and float classes: leaves that take
// part in arithmetic, comparison, hashing and conversion like the number
// their text denotes.  Every operation parses the current text with the
// element's value parser, which _init installs on each new proxy.
#include "data/data.h"
#include "data/messages.h"
#include "types/types.h"

// An unchecked cast: o must be an instance of NumberElement or of a class derived from it, or
// value_parser would be read from foreign memory.
static NumberElement *asNumber(PyObject *o) { return reinterpret_cast<NumberElement *>(o); }

// ----------------------------------------------------------------- values

PyObject *parseNumber(PyObject *element) {
    Ref text(elementText(element));
    if (!text) return nullptr;
    // Held: the parser may replace itself while it runs.
    Ref parser(newRef(asNumber(element)->value_parser ? asNumber(element)->value_parser : Py_None));
    // With no parser installed the callee gets None in its place, so a null field, as number_clear
    // leaves it, is never dereferenced.
    return applyToText(parser.get(), text.get());
}

// Number elements go straight to their parser without a lookup of pyval, so a subclass that
// overrides pyval changes comparisons, which do look it up, but not arithmetic.
PyObject *numericValueOf(PyObject *obj) {
    if (PyObject_TypeCheck(obj, &NumberElementType)) return parseNumber(obj);
    return pyvalOf(obj);
}

// ------------------------------------------------------------ operations

template <binaryfunc operation>
static PyObject *numberBinary(PyObject *left, PyObject *right) {
    // Either side may be the element, as the slot also serves reflected calls. For 3 - leaf with
    // the text "4", the left operand 3 passes through as a plain value, the right is parsed to 4,
    // and the operation gives -1. The left is converted first, so its error is the one reported.
    Ref l(numericValueOf(left));
    if (!l) return nullptr;
    Ref r(numericValueOf(right));
    return r ? operation(l.get(), r.get()) : nullptr;
}

// The operation gets the parsed value, not the element; given the element it would land in the
// same slot again.
template <unaryfunc operation>
static PyObject *numberUnary(PyObject *self) {
    Ref value(numericValueOf(self));
    return value ? operation(value.get()) : nullptr;
}

// PyNumber_Power calls an element modulus's own slot with the operands it
// was given; passed on unchanged, that element would bring the call back
// here without end.  Its value is taken instead.
static PyObject *number_power(PyObject *base, PyObject *exponent, PyObject *modulus) {
    Ref b(numericValueOf(base));
    if (!b) return nullptr;
    Ref e(numericValueOf(exponent));
    if (!e) return nullptr;
    // A modulus that is no number element, such as the None of a plain power, goes on as it is.
    // pow() of leaves "2", 5 and "7" becomes pow(2, 5, 7), which is 4.
    Ref m(PyObject_TypeCheck(modulus, &NumberElementType) ? parseNumber(modulus) : newRef(modulus));
    return m ? PyNumber_Power(b.get(), e.get(), m.get()) : nullptr;
}

static int number_nonzero(PyObject *self) {
    Ref value(numericValueOf(self));
    return value ? PyObject_IsTrue(value.get()) : -1;
}

#if !ARBO_PY3
// hex() and oct() of the value, as the built-in functions compute them
// (3.x's take __index__ instead).
static PyObject *toBase(PyObject *self, bool hex) {
    Ref value(numericValueOf(self));
    if (!value) return nullptr;
    // The slot is taken from the value's type, not the element's, whose own nb_hex leads back
    // here. A float has neither slot, so a leaf reading "1.5" raises the TypeError.
    PyNumberMethods *n = Py_TYPE(value.get())->tp_as_number;
    unaryfunc convert = n ? (hex ? n->nb_hex : n->nb_oct) : nullptr;
    if (!convert) {
        PyErr_SetString(PyExc_TypeError, hex ? msg::kHexUnconvertible : msg::kOctUnconvertible);
        return nullptr;
    }
    PyObject *result = convert(value.get());
    if (result && !PyBytes_Check(result)) {
        PyErr_Format(PyExc_TypeError, hex ? msg::kHexNotString : msg::kOctNotString, Py_TYPE(result)->tp_name);
        // The message needs the type name of the result, so the result is dropped only after
        // formatting; the cleared pointer then reports the error to the caller.
        Py_CLEAR(result);
    }
    return result;
}

static PyObject *number_hex(PyObject *self) { return toBase(self, true); }
static PyObject *number_oct(PyObject *self) { return toBase(self, false); }
#endif

static PyObject *number_str(PyObject *self) { return numberUnary<ArboObject_Unicode>(self); }
static PyObject *number_repr(PyObject *self) { return numberUnary<PyObject_Repr>(self); }

// Follows the current text: a leaf used as a dictionary key is no longer found under its old hash
// once its text denotes another number.
static long number_hash(PyObject *self) {
    Ref value(parseNumber(self));
    return value ? PyObject_Hash(value.get()) : -1;
}

// Both sides are read through their pyval attribute, so two leaves reading "5" and "5.0", parsed
// as int and float, compare equal, and their hashes agree as those of 5 and 5.0 do.
static PyObject *number_richcompare(PyObject *left, PyObject *right, int op) { return richcmpPyvals(left, right, op); }

static PyObject *number_get_pyval(PyObject *self, void *) { return parseNumber(self); }

static PyObject *number_set_value_parser(PyObject *self, PyObject *function) {
    // The argument is borrowed from the caller, so the field needs a reference of its own. Only
    // this proxy changes; other elements of the class keep their parsers.
    replaceRef(&asNumber(self)->value_parser, newRef(function));
    Py_RETURN_NONE;
}

static PyObject *number_complex(PyObject *self, PyObject *) {
    Ref value(numericValueOf(self));
    if (!value) return nullptr;
    // Calling the type with the parsed value keeps this method from being asked again, as it would
    // be if the element itself were passed. A value of 3 gives (3+0j).
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyComplex_Type), value.get(), nullptr);
}

// ----------------------------------------------------------------- layout

static int number_traverse(PyObject *o, visitproc visit, void *arg) {
    // A parser may be a Python function that refers back to this element. Unless it is visited,
    // the collector cannot see such a cycle and it is never freed.
    Py_VISIT(asNumber(o)->value_parser);
    return ReifiedDataElementType.tp_traverse(o, visit, arg);
}

static int number_clear(PyObject *o) {
    Py_CLEAR(asNumber(o)->value_parser);
    return 0;
}

static void number_dealloc(PyObject *o) {
    // Untracking comes first because releasing the parser can run Python code and start a
    // collection, which must not visit a half-dismantled object. The base's dealloc comes last, as
    // the instance must not be touched after it.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(asNumber(o)->value_parser);
    ReifiedDataElementType.tp_dealloc(o);
}

// ------------------------------------------------------------------ types

// No floor division, divmod or in-place slots: in-place operators fall
// back to the binary ones and rebind the name.
static PyNumberMethods number_as_number = {};

static PyMethodDef number_methods[] = {
    {"_setValueParser", ARBO_METHOD(number_set_value_parser), METH_O,
     "_setValueParser(self, function)\n\nSets the function that parses the Python value from a string.\n\n"
     "Not for general use."},
    {"__complex__", ARBO_METHOD(number_complex), METH_NOARGS, "__complex__(self)\n\ncomplex() of the value."},
    {nullptr, nullptr, 0, nullptr}};

static PyGetSetDef number_getset[] = {
    {KW("pyval"), ARBO_SLOT(number_get_pyval), nullptr, KW("The value that the text denotes, parsed afresh."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

void setUpNumberElementType(PyTypeObject *t) {
    PyNumberMethods *n = &number_as_number;
    n->nb_add = ARBO_SLOT(numberBinary<PyNumber_Add>);
    n->nb_subtract = ARBO_SLOT(numberBinary<PyNumber_Subtract>);
    n->nb_multiply = ARBO_SLOT(numberBinary<PyNumber_Multiply>);
#if ARBO_PY3
    // Only Python 3 gets floor division and divmod; under Python 2 these slots stay empty.
    n->nb_floor_divide = ARBO_SLOT(numberBinary<PyNumber_FloorDivide>);
    n->nb_divmod = ARBO_SLOT(numberBinary<PyNumber_Divmod>);
#else
    // The / of Python 2 without true division: integer leaves "7" and "2" give 3 here and 3.5
    // through nb_true_divide.
    n->nb_divide = ARBO_SLOT(numberBinary<PyNumber_Divide>);
#endif
    n->nb_true_divide = ARBO_SLOT(numberBinary<PyNumber_TrueDivide>);
    n->nb_remainder = ARBO_SLOT(numberBinary<PyNumber_Remainder>);
    n->nb_power = ARBO_SLOT(number_power);
    n->nb_negative = ARBO_SLOT(numberUnary<PyNumber_Negative>);
    n->nb_positive = ARBO_SLOT(numberUnary<PyNumber_Positive>);
    n->nb_absolute = ARBO_SLOT(numberUnary<PyNumber_Absolute>);
    n->nb_invert = ARBO_SLOT(numberUnary<PyNumber_Invert>);
    n->ARBO_NB_BOOL = ARBO_SLOT(number_nonzero);
    n->nb_lshift = ARBO_SLOT(numberBinary<PyNumber_Lshift>);
    n->nb_rshift = ARBO_SLOT(numberBinary<PyNumber_Rshift>);
    n->nb_and = ARBO_SLOT(numberBinary<PyNumber_And>);
    n->nb_xor = ARBO_SLOT(numberBinary<PyNumber_Xor>);
    n->nb_or = ARBO_SLOT(numberBinary<PyNumber_Or>);
    n->nb_int = ARBO_SLOT(numberUnary<ArboNumber_Int>);
#if !ARBO_PY3
    n->nb_long = ARBO_SLOT(numberUnary<PyNumber_Long>);
#endif
    n->nb_float = ARBO_SLOT(numberUnary<PyNumber_Float>);
#if !ARBO_PY3
    n->nb_oct = ARBO_SLOT(number_oct);
    n->nb_hex = ARBO_SLOT(number_hex);
#endif
    t->tp_as_number = n;
    // The size must be set here: readyDataType copies the base's size into a type that has none,
    // and instances would then lack room for value_parser. The integer, long and float classes add
    // no field and take this size over.
    t->tp_basicsize = sizeof(NumberElement);
    t->tp_traverse = number_traverse;
    t->tp_clear = number_clear;
    t->tp_dealloc = number_dealloc;
    t->tp_str = ARBO_SLOT(number_str);
    t->tp_repr = ARBO_SLOT(number_repr);
    // Set along with tp_richcompare, since a type that defines one of the two inherits neither.
    t->tp_hash = ARBO_SLOT(number_hash);
    t->tp_richcompare = ARBO_SLOT(number_richcompare);
    t->tp_methods = number_methods;
    t->tp_getset = number_getset;
}

// -------------------------------------------------- the concrete classes

static PyObject *installParser(PyObject *self, PyTypeObject *parser) {
    // A type is callable, so int itself serves as the parser and turns the text "12" into 12. The
    // field owns a reference even to a built-in type, because clear and dealloc release it like
    // any other.
    replaceRef(&asNumber(self)->value_parser, newRef(reinterpret_cast<PyObject *>(parser)));
    Py_RETURN_NONE;
}

static PyObject *int_init(PyObject *self, PyObject *) { return installParser(self, &ArboInt_Type); }
static PyObject *long_init(PyObject *self, PyObject *) { return installParser(self, &PyLong_Type); }
static PyObject *float_init(PyObject *self, PyObject *) { return installParser(self, &PyFloat_Type); }

// Each concrete class has a table for its own _init alone; _setValueParser and __complex__ are
// inherited from NumberElement.
static PyMethodDef int_methods[] = {
    {"_init", ARBO_METHOD(int_init), METH_NOARGS, "_init(self)\n\nInstalls int as the value parser."},
    {nullptr, nullptr, 0, nullptr}};
static PyMethodDef long_methods[] = {
    {"_init", ARBO_METHOD(long_init), METH_NOARGS, "_init(self)\n\nInstalls long as the value parser."},
    {nullptr, nullptr, 0, nullptr}};
static PyMethodDef float_methods[] = {
    {"_init", ARBO_METHOD(float_init), METH_NOARGS, "_init(self)\n\nInstalls float as the value parser."},
    {nullptr, nullptr, 0, nullptr}};

#if ARBO_PY3
// An integer leaf (and so a boolean one) is an index, as an int is: hex(),
// oct(), "abc"[leaf] and range(leaf) take it; a float leaf is none.  The
// other slots come from NumberElement when the type is readied.
static PyObject *int_index(PyObject *self) {
    Ref value(numericValueOf(self));
    // The value decides, not the class: if another parser makes an integer leaf yield a float,
    // PyNumber_Index raises a TypeError.
    return value ? PyNumber_Index(value.get()) : nullptr;
}

// Each class needs a table of its own: readying a type writes the inherited slots into it, and
// nb_index put into number_as_number would make float leaves indices too.
static PyNumberMethods int_as_number;
static PyNumberMethods long_as_number;

void setUpIntElementType(PyTypeObject *t) {
    t->tp_methods = int_methods;
    int_as_number.nb_index = ARBO_SLOT(int_index);
    t->tp_as_number = &int_as_number;
}
void setUpLongElementType(PyTypeObject *t) {
    t->tp_methods = long_methods;
    long_as_number.nb_index = ARBO_SLOT(int_index);
    t->tp_as_number = &long_as_number;
}
#else
// Python 2 needs no nb_index here for hex() and oct(), which use the nb_hex and nb_oct slots
// inherited from NumberElement.
void setUpIntElementType(PyTypeObject *t) { t->tp_methods = int_methods; }
void setUpLongElementType(PyTypeObject *t) { t->tp_methods = long_methods; }
#endif
// With no number table of its own, a float leaf inherits all its number slots, among which there
// is no nb_index.
void setUpFloatElementType(PyTypeObject *t) { t->tp_methods = float_methods; }
