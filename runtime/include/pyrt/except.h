// `except` clauses around code that throws pyrt::Error, and error handling
// that must leave the pending error as it found it.
//
//   try {
//       ...
//   }
//   catch (const pyrt::Error&) {
//       pyrt::Caught e = pyrt::Caught::fetch_ordinary();   // except Exception as e:
//       pyrt::Handling handling(e.value());                # e is being handled
//       ...
//   }
//
//   pyrt::SavedError saved;                                 the pending error set aside
//   try { obj.method("close"); }                            for a clean-up, and put back
//   catch (...) { pyrt::write_unraisable(obj); }            an error of the clean-up reported
#pragma once

#include "pyrt/ref.h"

#include <exception>

namespace pyrt {

// An exception taken out of the thread state, for `except` clauses:
//
//   catch (pyrt::Error&) {
//       auto e = pyrt::Caught::fetch();
//       if (!e.matches<pyrt::OSError>()) e.rethrow();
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
        if (!e.ordinary())
            e.rethrow();
        return e;
    }
    // What `except Exception:` takes; false for an interrupt of the thread
    // (KeyboardInterrupt, SystemExit) and other BaseExceptions.
    bool ordinary() const { return matches(PyExc_Exception); }
    bool matches(Handle type) const
    {
        return PyErr_GivenExceptionMatches(value_.get(), type.get());
    }
    // `except OSError:` by the runtime's name of the type (exceptions.h):
    // e.matches<pyrt::OSError>(), e.matches<pyrt::UnicodeDecodeError>().
    template <class E>
    bool matches() const
    {
        return matches(E::python_type());
    }
    // The exception object; empty when there was none to take.
    Handle value() const { return value_; }
    // Puts the exception back and unwinds.
    [[noreturn]] void rethrow();
    // raise type(e)(message): an error of the same type, whatever subclass
    // the interpreter or a library raised, with the message given (made, for
    // instance, from str(e) with text added). It does not chain e.
    [[noreturn]] void rethrow_with_message(Handle message);
    // traceback.print_exception(value) on standard error.
    void print_traceback() const;
    // Reported through sys.unraisablehook as "Exception ignored <context>:
    // <obj>", for an error no caller can be given; the exception goes with it.
    void write_unraisable(Handle obj, const char* context) noexcept;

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

// The pending error (the interpreter's error indicator) set aside for a
// scope and put back at its end, for clean-up that runs while an error is
// on its way out (a destructor, a close() on an error path) and must call
// Python with no error set:
//
//   pyrt::SavedError saved;
//   try { obj.method("close"); }
//   catch (...) { pyrt::write_unraisable(obj); }
//
// Inside the scope no error is set. An error still set where the scope ends
// (one the scope is left by, as pyrt::Error unwinds) goes on, with the saved
// one as its __context__, as an exception raised in a `finally:` block does;
// otherwise the saved error is set again as it was.
class SavedError {
public:
    SavedError() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SavedError();
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;

private:
    PyObject* type_;  // owned, each may be NULL
    PyObject* value_;
    PyObject* traceback_;
};

// In a catch block: the exception being handled, a Python error or any C++
// exception (made the Python error the function boundary would make of it),
// reported through sys.unraisablehook ("Exception ignored in: <obj>"), as
// the interpreter reports an error raised in __del__. Nothing is left set.
void write_unraisable(Handle obj) noexcept;

}  // namespace pyrt
