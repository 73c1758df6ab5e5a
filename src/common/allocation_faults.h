// Failing one allocation on purpose, for the out-of-memory tests: the tree
// module counts the allocations of libxml2 (through wrappers it installs
// only while a test asks for them) and, in builds with ARBO_FAULT_HOOK
// (debug and sanitizer builds), the C++ allocations of both modules, and
// makes the Nth of them fail.  The count is one for all of them, so that a
// test can walk N = 1, 2, ... over every allocation an operation makes.
//
// The tree module owns the counter and publishes it as a capsule named
// ARBO_ALLOCATION_FAULTS_CAPSULE; arbo.reify binds it at import.  Python's
// own allocations are not counted: 2.7 offers no hook for them.
#ifndef ARBO_ALLOCATION_FAULTS_H
#define ARBO_ALLOCATION_FAULTS_H

#include <atomic>
#include <cstddef>
#include <new>

#define ARBO_ALLOCATION_FAULTS_CAPSULE "arbo.etree._allocation_faults"

struct ArboAllocationFaults {
    std::atomic<long> fail_at{0};   // the allocation to fail, counted from 1; 0: none
    std::atomic<long> counted{0};   // allocations since fail_at was set
    std::atomic<bool> failed{false};
};

namespace arbo_faults {

// True when this allocation is the one to fail.  Cheap while nothing is
// armed: one relaxed load.
inline bool allocationFails(ArboAllocationFaults *faults) {
    if (!faults || faults->fail_at.load(std::memory_order_relaxed) == 0) return false;
    long n = faults->counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != faults->fail_at.load(std::memory_order_relaxed)) return false;
    faults->failed.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace arbo_faults

#ifdef ARBO_FAULT_HOOK
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace arbo_faults {
// The process's own allocation function of the given symbol: the one every
// other library uses (the sanitizer's, where it runs), so that whatever
// deletes our blocks matches what made them.
inline void *nextAllocator(const char *symbol) {
    void *f = dlsym(RTLD_DEFAULT, symbol);
    if (!f) f = dlsym(RTLD_NEXT, symbol);
    if (!f) {
        std::fprintf(stderr, "arbo: no %s to forward allocations to\n", symbol);
        std::abort();
    }
    return f;
}
}  // namespace arbo_faults

// Replaces operator new for the one module that expands it.  <new> gives
// the symbols default visibility; the build's version script keeps them
// local, so that only that module's own calls come here.  The deletes are
// the process's: each block comes from its allocator.
#define ARBO_REPLACE_OPERATOR_NEW(faults)                                                  \
    using ArboNew = void *(*)(std::size_t);                                                \
    using ArboNewNothrow = void *(*)(std::size_t, const std::nothrow_t &);                 \
    template <typename F> static F arboAllocator(const char *symbol) {                     \
        return reinterpret_cast<F>(::arbo_faults::nextAllocator(symbol));                   \
    }                                                                                      \
    void *operator new(std::size_t n) {                                                    \
        static ArboNew next = arboAllocator<ArboNew>("_Znwm");                             \
        if (::arbo_faults::allocationFails(faults)) throw std::bad_alloc();                \
        return next(n);                                                                    \
    }                                                                                      \
    void *operator new[](std::size_t n) {                                                  \
        static ArboNew next = arboAllocator<ArboNew>("_Znam");                             \
        if (::arbo_faults::allocationFails(faults)) throw std::bad_alloc();                \
        return next(n);                                                                    \
    }                                                                                      \
    void *operator new(std::size_t n, const std::nothrow_t &t) noexcept {                  \
        static ArboNewNothrow next = arboAllocator<ArboNewNothrow>("_ZnwmRKSt9nothrow_t"); \
        if (::arbo_faults::allocationFails(faults)) return nullptr;                        \
        return next(n, t);                                                                 \
    }                                                                                      \
    void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept {                \
        static ArboNewNothrow next = arboAllocator<ArboNewNothrow>("_ZnamRKSt9nothrow_t"); \
        if (::arbo_faults::allocationFails(faults)) return nullptr;                        \
        return next(n, t);                                                                 \
    }
#endif

#endif
