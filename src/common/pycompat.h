// Python 2.7 and Python 3 from one source: the names both modules (and the
// tests' own extensions) use where the two interpreters' C APIs differ.
//
// Strings come in two families:
//   native string, ArboStr_*: the type str, the byte string on 2.7 and
//     unicode on 3.x; what a user reads (names and text given out, reprs,
//     messages) and the names the interpreter itself looks up.
//   bytes, PyBytes_*: CPython's own names, which 2.7 defines as its byte
//     string's; the UTF-8 buffers handed to libxml2, serialised documents,
//     and byte input.
// On 2.7 every name here expands to the call the code made before, so the
// 2.7 build compiles to the same code; only 3.x takes the other branch.
#ifndef ARBO_PYCOMPAT_H
#define ARBO_PYCOMPAT_H

#include <Python.h>

#if PY_MAJOR_VERSION >= 3
#define ARBO_PY3 1
#else
#define ARBO_PY3 0
#endif

// ---- native string -------------------------------------------------------
#if ARBO_PY3
#define ArboStr_Type PyUnicode_Type
#define ArboStr_Check PyUnicode_Check
#define ArboStr_CheckExact PyUnicode_CheckExact
#define ArboStr_FromString PyUnicode_FromString
// From UTF-8 (on 2.7 the bytes as they are).
#define ArboStr_FromStringAndSize PyUnicode_FromStringAndSize
#define ArboStr_FromFormat PyUnicode_FromFormat
#define ArboStr_InternFromString PyUnicode_InternFromString
// The UTF-8 form of a str, valid while the str lives; on 3.x null with an
// exception set when the str cannot be encoded (a lone surrogate).
#define ArboStr_AsUTF8 PyUnicode_AsUTF8
// The same, checking that the object is a str (null with TypeError if not).
#define ArboStr_AsString PyUnicode_AsUTF8
// The pieces joined by sep into one str (on 2.7 unicode as soon as one
// piece is): new reference or null.
#define ArboStr_Join PyUnicode_Join
#define ArboStr_Format PyUnicode_Format
// What isinstance(o, basestring) tests on 2.7: str and unicode; str on 3.x.
#define ArboBaseString_Type PyUnicode_Type
// str(o) as text: unicode(o) on 2.7.
#define ArboObject_Unicode PyObject_Str
#else
#define ArboStr_Type PyString_Type
#define ArboStr_Check PyString_Check
#define ArboStr_CheckExact PyString_CheckExact
#define ArboStr_FromString PyString_FromString
#define ArboStr_FromStringAndSize PyString_FromStringAndSize
#define ArboStr_FromFormat PyString_FromFormat
#define ArboStr_InternFromString PyString_InternFromString
#define ArboStr_AsUTF8 PyString_AS_STRING
#define ArboStr_AsString PyString_AsString
#define ArboStr_Join _PyString_Join
#define ArboStr_Format PyString_Format
#define ArboBaseString_Type PyBaseString_Type
#define ArboObject_Unicode PyObject_Unicode
#endif

// ---- bytes ----------------------------------------------------------------
// What 2.7's bytesobject.h does not alias.
#if ARBO_PY3
// The pieces of a sequence of bytes joined by sep: new reference or null.
static inline PyObject *ArboBytes_Join(PyObject *sep, PyObject *pieces) { return _PyBytes_Join(sep, pieces); }
#else
#define ArboBytes_Join _PyString_Join
#endif

// ---- unicode ----------------------------------------------------------------
// Length in code points and the code point at i (3.x's compact strings have
// no Py_UNICODE buffer; 2.7's unicode is nothing else).
#if ARBO_PY3
#define ArboUnicode_GET_LENGTH PyUnicode_GET_LENGTH
#define ArboUnicode_READ_CHAR PyUnicode_READ_CHAR
// The code points [start, end) of u as a new unicode: new reference or null.
#define ArboUnicode_Substring PyUnicode_Substring
// A new empty unicode.
#define ArboUnicode_Empty() PyUnicode_New(0, 0)
#else
#define ArboUnicode_GET_LENGTH PyUnicode_GET_SIZE
#define ArboUnicode_READ_CHAR(u, i) (PyUnicode_AS_UNICODE(u)[i])
#define ArboUnicode_Substring(u, start, end) PyUnicode_FromUnicode(PyUnicode_AS_UNICODE(u) + (start), (end) - (start))
#define ArboUnicode_Empty() PyUnicode_FromUnicode(nullptr, 0)
#endif

// ---- integers ---------------------------------------------------------------
// The type int: 2.7's machine int, 3.x's only integer type.
#if ARBO_PY3
#define ArboInt_Type PyLong_Type
#define ArboInt_Check PyLong_Check
#define ArboInt_CheckExact PyLong_CheckExact
#define ArboInt_FromLong PyLong_FromLong
#define ArboInt_FromSsize_t PyLong_FromSsize_t
#define ArboInt_AsLong PyLong_AsLong
// 2.7's unchecked read of an int; on 3.x it fails as PyLong_AsLong does
// (-1 with OverflowError set), which callers check.
#define ArboInt_AS_LONG PyLong_AsLong
// int(o): 2.7's int() may give a long as well.
#define ArboNumber_Int PyNumber_Long
#else
#define ArboInt_Type PyInt_Type
#define ArboInt_Check PyInt_Check
#define ArboInt_CheckExact PyInt_CheckExact
#define ArboInt_FromLong PyInt_FromLong
#define ArboInt_FromSsize_t PyInt_FromSsize_t
#define ArboInt_AsLong PyInt_AsLong
#define ArboInt_AS_LONG PyInt_AS_LONG
#define ArboNumber_Int PyNumber_Int
#endif

// ---- numbers ------------------------------------------------------------------
// float() of a str (or, on 2.7, a byte string).
#if ARBO_PY3
#define ArboFloat_FromString(o) PyFloat_FromString(o)
#else
#define ArboFloat_FromString(o) PyFloat_FromString((o), nullptr)
#endif

// ---- number slots ---------------------------------------------------------
// The truth slot: nb_nonzero on 2.7, nb_bool on 3.x.  3.x has no flag for
// binary slots that coerce themselves (they all do), nor for the class
// features of 2.7's newer types (all types have them).
#if ARBO_PY3
#define ARBO_NB_BOOL nb_bool
#define ARBO_TPFLAGS_CHECKTYPES 0
#define ArboType_HasClassFeatures(t) true
#else
#define ARBO_NB_BOOL nb_nonzero
#define ARBO_TPFLAGS_CHECKTYPES Py_TPFLAGS_CHECKTYPES
#define ArboType_HasClassFeatures(t) PyType_HasFeature((t), Py_TPFLAGS_HAVE_CLASS)
#endif

// ---- mappings ---------------------------------------------------------------
// A mapping that is no sequence: 3.x's PyMapping_Check is true of lists and
// tuples too (2.7's is not, as they slice).
#if ARBO_PY3
static inline int ArboMapping_Check(PyObject *o) { return PyMapping_Check(o) && !PySequence_Check(o); }
#else
#define ArboMapping_Check PyMapping_Check
#endif

// ---- arguments --------------------------------------------------------------
// 1 when kw holds no keyword argument, else 0 with TypeError set (2.7's
// private check, which 3.13 no longer exports).
#if ARBO_PY3
static inline int ArboArg_NoKeywords(const char *name, PyObject *kw) {
    if (!kw || (PyDict_Check(kw) && PyDict_GET_SIZE(kw) == 0)) return 1;
    PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", name);
    return 0;
}
#else
#define ArboArg_NoKeywords _PyArg_NoKeywords
#endif

// ---- slices -----------------------------------------------------------------
// What PySlice_GetIndicesEx takes: 2.7 declares it on PySliceObject.
#if ARBO_PY3
#define ARBO_SLICE_ARG(o) (o)
#else
#define ARBO_SLICE_ARG(o) reinterpret_cast<PySliceObject *>(o)
#endif

// ---- descriptors ------------------------------------------------------------
// The type a method descriptor belongs to.
#if ARBO_PY3
#define ARBO_DESCR_TYPE(d) ((d)->d_common.d_type)
#else
#define ARBO_DESCR_TYPE(d) ((d)->d_type)
#endif

// ---- the interpreter -----------------------------------------------------
// The names of the modules of the built-in functions and of pickling's
// registry.
#if ARBO_PY3
#define ARBO_BUILTINS "builtins"
#define ARBO_COPYREG "copyreg"
#else
#define ARBO_BUILTINS "__builtin__"
#define ARBO_COPYREG "copy_reg"
#endif

// ---- modules ----------------------------------------------------------------
// The exported init function of the extension module `name`: initname() on
// 2.7; on 3.x PyInit_name(), which returns the module (new reference, or
// null with an exception set); 3.x's PyMODINIT_FUNC exports it itself.
#if ARBO_PY3
#define ARBO_MODULE_INIT(name) PyMODINIT_FUNC PyInit_##name(void)
#else
#define ARBO_MODULE_INIT(name) PyMODINIT_FUNC __attribute__((visibility("default"))) init##name(void)
#endif

#endif
