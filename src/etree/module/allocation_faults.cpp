// The out-of-memory tests' hook: makes the Nth allocation fail, and counts
// the libxml2 blocks alive, so that a test can run an operation with every
// one of its allocations failing in turn and see that nothing leaks.
//
// The libxml2 part is in every build and costs nothing until a test starts
// it: libxml2 calls through its allocator pointers either way, and ours are
// installed only then.  Counting the modules' C++ allocations replaces
// operator new, which every container and every proxy record goes through:
// only the builds with ARBO_FAULT_HOOK (debug and sanitizer) have it.
#include "module/etree_state.h"
#include "allocation_faults.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

static ArboAllocationFaults faults;

#ifdef ARBO_FAULT_HOOK
ARBO_REPLACE_OPERATOR_NEW(&faults)
#endif

namespace {

// The live-block table allocates from malloc itself, so that keeping it
// never counts as an allocation of ours nor fails one.
template <typename T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <typename U> MallocAllocator(const MallocAllocator<U> &) {}
    T *allocate(std::size_t n) {
        if (void *p = std::malloc(n * sizeof(T))) return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, std::size_t) { std::free(p); }
    template <typename U> bool operator==(const MallocAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const MallocAllocator<U> &) const { return false; }
};

using LiveBlocks = std::unordered_map<void *, std::size_t, std::hash<void *>, std::equal_to<void *>,
                                      MallocAllocator<std::pair<void *const, std::size_t>>>;

struct LibxmlHook {
    bool installed = false;
    xmlFreeFunc free_fn = nullptr;
    xmlMallocFunc malloc_fn = nullptr;
    xmlMallocFunc atomic_fn = nullptr;
    xmlReallocFunc realloc_fn = nullptr;
    xmlStrdupFunc strdup_fn = nullptr;
    xmlGenericErrorFunc error_fn = nullptr;   // libxml2's messages, silenced meanwhile
    void *error_context = nullptr;
    std::mutex lock;              // parses may run without the interpreter lock
    LiveBlocks *live = nullptr;   // the blocks made through the hook and not freed yet
    std::size_t live_bytes = 0;
};

}  // namespace

static LibxmlHook hook;

// Records a new block.  Only when malloc itself fails does a block go
// unrecorded, and a test that meets that is void anyway.
static void *recorded(void *p, std::size_t size) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> held(hook.lock);
    try {
        hook.live->emplace(p, size);
        hook.live_bytes += size;
    } catch (...) {
    }
    return p;
}

static void forget(void *p) {
    std::lock_guard<std::mutex> held(hook.lock);
    auto found = hook.live->find(p);
    if (found == hook.live->end()) return;   // made before the hook was installed
    hook.live_bytes -= found->second;
    hook.live->erase(found);
}

static void *hookMalloc(size_t size) {
    if (arbo_faults::allocationFails(&faults)) return nullptr;
    return recorded(hook.malloc_fn(size), size);
}

static void *hookMallocAtomic(size_t size) {
    if (arbo_faults::allocationFails(&faults)) return nullptr;
    return recorded(hook.atomic_fn(size), size);
}

static void *hookRealloc(void *p, size_t size) {
    if (arbo_faults::allocationFails(&faults)) return nullptr;
    void *q = hook.realloc_fn(p, size);
    if (!q) return nullptr;
    if (p) forget(p);
    return recorded(q, size);
}

static char *hookStrdup(const char *s) {
    if (arbo_faults::allocationFails(&faults)) return nullptr;
    std::size_t size = std::strlen(s) + 1;
    return static_cast<char *>(recorded(hook.strdup_fn(s), size));
}

static void hookFree(void *p) {
    if (p) forget(p);
    hook.free_fn(p);
}

// ----------------------------------------------------------- test entry

// Every failed allocation would print libxml2's complaint to stderr.
static void silent(void *, const char *, ...) {}

static PyObject *faults_start(PyObject *, PyObject *) {
    if (!hook.installed) {
        if (!hook.live) {
            void *room = std::malloc(sizeof(LiveBlocks));
            if (!room) return PyErr_NoMemory();
            hook.live = new (room) LiveBlocks();
        }
        hook.live->clear();
        hook.live_bytes = 0;
        if (xmlGcMemGet(&hook.free_fn, &hook.malloc_fn, &hook.atomic_fn, &hook.realloc_fn, &hook.strdup_fn) != 0 ||
            xmlGcMemSetup(hookFree, hookMalloc, hookMallocAtomic, hookRealloc, hookStrdup) != 0) {
            PyErr_SetString(PyExc_RuntimeError, "libxml2 refused the allocation hook");
            return nullptr;
        }
        hook.error_fn = xmlGenericError;
        hook.error_context = xmlGenericErrorContext;
        xmlSetGenericErrorFunc(nullptr, silent);
        hook.installed = true;
    }
    Py_RETURN_NONE;
}

static PyObject *faults_stop(PyObject *, PyObject *) {
    faults.fail_at.store(0);
    if (hook.installed) {
        // The blocks made meanwhile came from the same allocator: the
        // restored one frees them.
        (void)xmlGcMemSetup(hook.free_fn, hook.malloc_fn, hook.atomic_fn, hook.realloc_fn, hook.strdup_fn);
        xmlSetGenericErrorFunc(hook.error_context, hook.error_fn);
        hook.installed = false;
    }
    Py_RETURN_NONE;
}

static PyObject *faults_fail(PyObject *, PyObject *arg) {
    long n = ArboInt_AsLong(arg);
    if (n == -1 && PyErr_Occurred()) return nullptr;
    if (n < 0) {
        PyErr_SetString(PyExc_ValueError, "the allocation to fail counts from 1 (0: none)");
        return nullptr;
    }
    faults.fail_at.store(0);
    faults.counted.store(0);
    faults.failed.store(false);
    faults.fail_at.store(n);
    Py_RETURN_NONE;
}

static PyObject *faults_state(PyObject *, PyObject *) {
    // libxml2 keeps a copy of the last error until the next one: not a leak.
    xmlResetLastError();
    std::lock_guard<std::mutex> held(hook.lock);
    return Py_BuildValue("{s:l,s:O,s:n,s:n,s:O}", "counted", faults.counted.load(), "failed",
                         faults.failed.load() ? Py_True : Py_False, "live_blocks",
                         static_cast<Py_ssize_t>(hook.live ? hook.live->size() : 0), "live_bytes",
                         static_cast<Py_ssize_t>(hook.live_bytes), "cxx",
#ifdef ARBO_FAULT_HOOK
                         Py_True
#else
                         Py_False
#endif
    );
}

static PyMethodDef fault_functions[] = {
    {"_allocation_faults_start", ARBO_METHOD(faults_start), METH_NOARGS,
     "Installs the counting allocator in libxml2 (test only)."},
    {"_allocation_faults_stop", ARBO_METHOD(faults_stop), METH_NOARGS,
     "Disarms and restores libxml2's allocator (test only)."},
    {"_fail_allocation", ARBO_METHOD(faults_fail), METH_O,
     "_fail_allocation(n): the nth allocation from now fails; 0 disarms (test only)."},
    {"_allocation_faults_state", ARBO_METHOD(faults_state), METH_NOARGS,
     "A dict: allocations counted since armed, whether the armed one failed, the libxml2 blocks and "
     "bytes alive that the hook made, and whether C++ allocations are counted (test only)."},
    {nullptr, nullptr, 0, nullptr}};

int addAllocationFaultFunctions(PyObject *module) {
    if (addFunctions(module, fault_functions) < 0) return -1;
    return addModuleObject(module, "_allocation_faults",
                           Ref(PyCapsule_New(&faults, ARBO_ALLOCATION_FAULTS_CAPSULE, nullptr)));
}
