// What the files of this folder share: the ObjectPath instance, its
// compiled steps, and the parsing and walking that construction and the
// methods of the type put together.
#ifndef ARBO_REIFY_OBJECTPATH_PATH_H
#define ARBO_REIFY_OBJECTPATH_PATH_H

#include "module/module.h"

// One step of a compiled path; the strings point into the parsed segments.
struct PathSegment {
    const xmlChar *href;   // nullptr: the step gives no namespace
    const xmlChar *name;   // nullptr: the relative start, any element
    Py_ssize_t index;
};

// The steps' names as interned in one document dictionary, remembered
// from the last walk by the tree module: applying a path to the same tree
// again (or to trees sharing its dictionary) compares pointers without
// looking names up.  Only names found are remembered; a name absent now
// may come later.
typedef struct ArboNameTable InternedNames;

struct ObjectPath {
    PyObject_HEAD
    PyObject *find;        // the bound __call__ of the path itself
    PyObject *segments;    // list of (namespace, name, index), which the array points into
    PyObject *path;        // what str() gives
    PyObject *source;      // what it was made from: the text, or the tuple of the steps; copies are made from it
    PathSegment *c_path;   // PyMem_Malloc'ed, nullptr until compiled
    Py_ssize_t c_path_len;
    InternedNames interned;   // names: PyMem_Malloc'ed with the array
};

// ------------------------------------------------------------ path_parsing

// The segments of a path text (new list): (namespace or None, name, index)
// with UTF-8 bytes, the relative start first for a path that opens with a dot.
[[nodiscard]] PyObject *parse_object_path_string(PyObject *path);
// The segments of a sequence of steps (a list or tuple; new list).
[[nodiscard]] PyObject *parse_object_path_list(PyObject *steps);
// The C records of a segment list (PyMem_Malloc'ed, owned by the caller),
// pointing into its byte strings; nullptr with the exception set.
PathSegment *build_object_path_segments(PyObject *segments);

// --------------------------------------------------------- path_evaluation

// The element the path names below root (new reference), or default_ when
// it has none and default_ is not reify.missing_default.  interned may be
// nullptr; the walk runs no Python code before its result is made.
[[nodiscard]] PyObject *find_object_path(Element *root, const PathSegment *segments, Py_ssize_t count, PyObject *default_,
                           InternedNames *interned);
// Room for the interned names of count steps (0 with MemoryError set),
// and their release.
[[nodiscard]] int allocInternedNames(InternedNames *interned, Py_ssize_t count);
void freeInternedNames(InternedNames *interned);
// Writes value at the end of the path, making the missing steps on the
// way: in place of the target (replace) or after it.  0, or -1 with the
// exception set.
[[nodiscard]] int create_object_path(Element *root, const PathSegment *segments, Py_ssize_t count, int replace,
                       PyObject *value);

#endif
