// The tree module's messages that more than one file raises, spelled as
// users see them.
#ifndef ARBO_ETREE_MESSAGES_H
#define ARBO_ETREE_MESSAGES_H

#ifndef ARBO_BUILDING_ETREE
#error "the tree module's own header: other modules include etree_api.h"
#endif

#include <Python.h>

namespace etree_msg {
constexpr char kArgumentType[] = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)";
constexpr char kCommentText[] = "Comment may not contain '--' or end with '-'";
constexpr char kPIText[] = "PI text must not contain '?>'";
}  // namespace etree_msg

// TypeError for an argument of the wrong type; returns nullptr.
static inline std::nullptr_t raiseArgumentType(const char *argname, PyTypeObject *expected, PyObject *got) {
    PyErr_Format(PyExc_TypeError, etree_msg::kArgumentType, argname, expected->tp_name, Py_TYPE(got)->tp_name);
    return nullptr;
}

#endif
