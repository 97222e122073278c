// The "a Python error is set" exception.
//
//   pyrt::Error    thrown when the interpreter's error indicator is set
//
// Every operation of the runtime either succeeds or throws pyrt::Error with
// the interpreter's own exception left in place, so a function body reads
// like the Python it replaces and never tests for NULL. The exception is
// caught where the interpreter called in (the function type, the module's
// exec slot), which returns NULL and lets the interpreter take over; an
// `except` clause in between is written with pyrt::Caught (except.h).
// Module code raises its own errors by type (pyrt::ValueError, ...,
// exceptions.h): those derive from pyrt::Error and carry their Python error
// until it is set at the boundary or taken by Caught.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace pyrt {

// A Python exception is set (or, for the types of exceptions.h, carried);
// the C++ stack unwinds to the module boundary, where the function returns
// NULL and the interpreter takes over.
struct Error {};

// Throws for the error the interpreter has set.
[[noreturn]] void raise();
// raise type(format % ...), with PyErr_Format's format.
[[noreturn]] void raise(PyObject* type, const char* format, ...);

// The result of a C API call that returns NULL or -1 on error.
inline PyObject* check(PyObject* p)
{
    if (!p)
        raise();
    return p;
}

inline int check(int rc)
{
    if (rc < 0)
        raise();
    return rc;
}

}  // namespace pyrt
