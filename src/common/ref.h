// The owned-reference holder and the small casts that Python 2.7's C tables
// need; the tree module, its importers and the tests' own modules use them.
#ifndef ARBO_REF_H
#define ARBO_REF_H

#include <Python.h>

#include <utility>

#include "entry.h"

// Owns one reference; releases it unless handed on with release().  Made
// from a new reference (Ref(o)) or, taking one of its own, from a borrowed
// one (Ref::borrowed(o)); moves hand the reference on.
class Ref {
  public:
    explicit Ref(PyObject *o = nullptr) : o_(o) {}
    ~Ref() { Py_XDECREF(o_); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : o_(other.release()) {}
    Ref &operator=(Ref &&other) noexcept {
        reset(other.release());
        return *this;
    }
    // A new reference to o, which may be null.
    [[nodiscard]] static Ref borrowed(PyObject *o) {
        Py_XINCREF(o);
        return Ref(o);
    }
    PyObject *get() const { return o_; }
    [[nodiscard]] PyObject *release() {
        PyObject *o = o_;
        o_ = nullptr;
        return o;
    }
    void reset(PyObject *o = nullptr) {
        PyObject *old = o_;
        o_ = o;
        Py_XDECREF(old);
    }
    explicit operator bool() const { return o_ != nullptr; }
    // For the few C API calls that replace the object in place (_PyBytes_Resize).
    PyObject *&get_ref() { return o_; }

  private:
    PyObject *o_;
};

// The one way to take a new reference to o (which must not be null): o
// itself, a PyObject or an instance struct that begins with one, counted
// once more.  A holder of it is Ref(newRef(o)), or Ref::borrowed(o).
template <class T> [[nodiscard]] static inline T *newRef(T *o) {
    Py_INCREF(o);
    return o;
}

// Python 2.7's tables take char* where the strings are never written.
#define KW(s) const_cast<char *>(s)

#endif
