// Element() and DataElement(): the module functions that make single
// elements through the default parser, so that the lookup gives them their
// classes.
#include "factories/factories.h"
#include "module/module.h"

static PyMethodDef factory_functions[] = {
    ARBO_PLACEHOLDER("Element"),
    ARBO_PLACEHOLDER("DataElement"),
    {nullptr, nullptr, 0, nullptr}};

int addElementFactories() { return addPlaceholderFunctions(factory_functions); }
