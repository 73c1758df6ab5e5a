// What the fuzz targets share: an interpreter embedded once per process,
// with this build's package first on the path, and a Python function
// (defined by the target's own code) called on each input as bytes.
#ifndef ARBO_FUZZ_EMBEDDED_PYTHON_H
#define ARBO_FUZZ_EMBEDDED_PYTHON_H

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Starts the interpreter and runs code, which defines check_one(data);
// returns that function (a new reference).  Aborts on failure: a target
// that cannot start finds nothing.
static PyObject *startChecker(const char *code) {
    Py_SetProgramName(const_cast<char *>(ARBO_FUZZ_PYTHON));
    Py_InitializeEx(0);
    PyObject *sys_path = PySys_GetObject(const_cast<char *>("path"));   // borrowed
    PyObject *dir = PyString_FromString(ARBO_FUZZ_PYTHONPATH);
    if (!sys_path || !dir || PyList_Insert(sys_path, 0, dir) < 0) abort();
    Py_DECREF(dir);
    PyObject *module = PyImport_AddModule("__fuzz__");   // borrowed
    PyObject *globals = module ? PyModule_GetDict(module) : nullptr;
    if (!globals || PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) abort();
    PyObject *done = PyRun_String(code, Py_file_input, globals, globals);
    if (!done) {
        PyErr_Print();
        abort();
    }
    Py_DECREF(done);
    PyObject *check = PyDict_GetItemString(globals, "check_one");   // borrowed
    if (!check) abort();
    Py_INCREF(check);
    return check;
}

// Calls check on one input.  The checks catch what bad input may raise:
// any exception that reaches here is a finding.
static void checkInput(PyObject *check, const uint8_t *data, size_t size) {
    PyObject *bytes = PyString_FromStringAndSize(reinterpret_cast<const char *>(data),
                                                 static_cast<Py_ssize_t>(size));
    if (!bytes) abort();
    PyObject *result = PyObject_CallFunctionObjArgs(check, bytes, nullptr);
    Py_DECREF(bytes);
    if (!result) {
        PyErr_Print();
        abort();
    }
    Py_DECREF(result);
}

#endif
