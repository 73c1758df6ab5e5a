// How the interpreter enters our C++: every function in a method table, a
// get/set table or a type slot is installed through ARBO_METHOD, ARBO_SLOT or
// ARBO_ITERNEXT.  A C++ exception must never unwind through the interpreter's
// C frames, so the entry turns a container's failed allocation into
// MemoryError and anything else into SystemError, and returns the slot's
// error value.  With ARBO_CHECK_RESULTS (debug and sanitizer builds) the entry
// also checks the C API's convention on the way out: an error value always
// comes with an exception set, and a value never does.
#ifndef ARBO_ENTRY_H
#define ARBO_ENTRY_H

#include <Python.h>

#include "pycompat.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace arbo_entry {

// The value a slot returns to say "an exception is set".
template <typename R> static inline R errorValue() {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

static inline void setExceptionFromCxx() {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::length_error &) {
        // A container asked for more than it can ever hold.
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

#ifdef ARBO_CHECK_RESULTS
// endMayBeSilent: an iterator's next slot ends the iteration with null and
// no exception set; a module's set-up leaves naming a silent failure to its
// caller.
template <typename R> static inline void checkConvention(R result, bool endMayBeSilent, const char *where) {
    bool failed = result == errorValue<R>();
    bool raised = PyErr_Occurred() != nullptr;
    if (failed && !raised && !endMayBeSilent)
        Py_FatalError(where);  // an error result without an exception
    if (!failed && raised)
        Py_FatalError(where);  // a value with an exception still set
}
#endif

template <bool EndMayBeSilent, auto F> struct Entry;

template <bool EndMayBeSilent, typename R, typename... A, R (*F)(A...)> struct Entry<EndMayBeSilent, F> {
    static R call(A... args) {
#ifdef ARBO_CHECK_RESULTS
        // Entered with an exception already pending (a slot run while one
        // propagates), the convention cannot be judged on the way out.
        bool pending = PyErr_Occurred() != nullptr;
#endif
        R result;
        try {
            result = F(args...);
        } catch (...) {
            setExceptionFromCxx();
            return errorValue<R>();
        }
#ifdef ARBO_CHECK_RESULTS
        if (!pending) checkConvention(result, EndMayBeSilent, __PRETTY_FUNCTION__);
#endif
        return result;
    }
};

}  // namespace arbo_entry

// A slot or get/set function, with the type it was written with.
#define ARBO_SLOT(fn) (&::arbo_entry::Entry<false, &fn>::call)
// An iterator's next slot: null without an exception means the end.
#define ARBO_ITERNEXT(fn) (&::arbo_entry::Entry<true, &fn>::call)
// A module's set-up, run from its init function, which names a failure that
// set no exception itself.
#define ARBO_INIT_STEP(fn) (&::arbo_entry::Entry<true, &fn>::call)
// A method table's function, whatever its METH_ flags.
#define ARBO_METHOD(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(ARBO_SLOT(fn)))

#endif
