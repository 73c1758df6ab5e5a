// The out-of-memory tests count this module's C++ allocations with the tree
// module's: one counter, which the tree module owns and publishes.  Only
// debug and sanitizer builds replace operator new for it.
#include "module/frame.h"
#include "module/module.h"

#include "allocation_faults.h"

#ifdef ARBO_FAULT_HOOK
static ArboAllocationFaults *faults = nullptr;   // the tree module's, alive while it is

ARBO_REPLACE_OPERATOR_NEW(faults)

int bindAllocationFaults(PyObject *tree_module) {
    Ref capsule(PyObject_GetAttrString(tree_module, "_allocation_faults"));
    if (!capsule) return -1;
    void *counter = PyCapsule_GetPointer(capsule.get(), ARBO_ALLOCATION_FAULTS_CAPSULE);
    if (!counter) return -1;
    faults = static_cast<ArboAllocationFaults *>(counter);
    return 0;
}
#else
int bindAllocationFaults(PyObject *) { return 0; }
#endif
