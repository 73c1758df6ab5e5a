// What the object paths offer the module initialisation: the ObjectPath
// type and the module state its parser uses.
#ifndef ARBO_REIFY_OBJECTPATH_H
#define ARBO_REIFY_OBJECTPATH_H

#include <Python.h>

extern PyTypeObject ObjectPathType;

[[nodiscard]] int readyObjectPathType();
// _MISSING_DEFAULT, _segment_matcher (compiled with the given re module)
// and _ANY_ROOT_SEGMENT.
[[nodiscard]] int initObjectPathState(PyObject *re_module);

#endif
