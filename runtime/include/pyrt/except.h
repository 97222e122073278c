// `except` clauses around code that throws pyrt::Error.
//
//   try {
//       ...
//   }
//   catch (const pyrt::Error&) {
//       pyrt::Caught e = pyrt::Caught::fetch_ordinary();   // except Exception as e:
//       pyrt::Handling handling(e.value());                # e is being handled
//       ...
//   }
#pragma once

#include "pyrt/ref.h"

#include <exception>

namespace pyrt {

// An exception taken out of the thread state, for `except` clauses:
//
//   catch (pyrt::Error&) {
//       auto e = pyrt::Caught::fetch();
//       if (!e.matches(PyExc_Exception)) e.rethrow();
//       ...
//   }
//
// In a catch block of an exception raised by type from C++ (exceptions.h),
// fetch() takes that one, and rethrow() throws it on as its own C++ type.
class Caught {
public:
    static Caught fetch();
    // `except Exception:` -- the error when it is an ordinary exception;
    // anything else (KeyboardInterrupt, SystemExit, ...) is put back and
    // goes on unwinding.
    static Caught fetch_ordinary()
    {
        Caught e = fetch();
        if (!e.matches(PyExc_Exception))
            e.rethrow();
        return e;
    }
    bool matches(Handle type) const
    {
        return PyErr_GivenExceptionMatches(value_.get(), type.get());
    }
    // The exception object; empty when there was none to take.
    Handle value() const { return value_; }
    // Puts the exception back and unwinds.
    [[noreturn]] void rethrow();
    // traceback.print_exception(value) on standard error.
    void print_traceback() const;

private:
    Ref value_;
    // The C++ exception it was raised as, when that carried it (exceptions.h).
    std::exception_ptr thrown_;
};

// The body of an `except` clause: while one lives, `exc` is the exception
// being handled, so sys.exc_info() and traceback.print_exc() see it and an
// error raised meanwhile takes it as its __context__. Leaving the scope puts
// back what was being handled before, as leaving the clause does.
class Handling {
public:
    explicit Handling(Handle exc) noexcept : saved_(PyErr_GetHandledException())
    {
        PyErr_SetHandledException(exc.get());
    }
    ~Handling()
    {
        PyErr_SetHandledException(saved_);
        Py_XDECREF(saved_);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_;  // owned; may be NULL
};

}  // namespace pyrt
