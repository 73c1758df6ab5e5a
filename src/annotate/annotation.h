// What the files of the annotation folder share: the functions that write
// type annotations, and reading a flag argument.
#ifndef ARBO_REIFY_ANNOTATION_H
#define ARBO_REIFY_ANNOTATION_H

#include <Python.h>

// pyannotate, xsiannotate and annotate, up to the table's null entry.
extern PyMethodDef type_annotation_functions[];

// The truth of an optional flag argument, absent when it was not given;
// -1 on error.
static inline int flagArgument(PyObject *value, bool absent) { return value ? PyObject_IsTrue(value) : absent; }

#endif
