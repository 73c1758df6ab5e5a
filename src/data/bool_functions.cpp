// The text grammar of boolean leaves, shared by the value parser
// (__parseBool), the type check (__checkBool) and the stringify
// (__lower_bool) of the type "bool".
#include "data/data.h"

static PyObject *parseBool(PyObject *, PyObject *) { return raiseNotImplementedYet("__parseBool"); }

PyMethodDef module_methods[] = {
    {"__parseBool", parseBool, METH_O, "__parseBool(s)\n\nThe value of a boolean text."},
    {nullptr, nullptr, 0, nullptr}};

static PyMethodDef bool_functions[] = {
    ARBO_PLACEHOLDER("__checkBool"),
    ARBO_PLACEHOLDER("__lower_bool"),
    {nullptr, nullptr, 0, nullptr}};

int addBoolFunctions() { return addPlaceholderFunctions(bool_functions); }
