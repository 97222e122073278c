// The "a Python error is set" exception and except clauses.
#include "pyrt/except.h"
#include "pyrt/exceptions.h"
#include "pyrt/import.h"
#include "pyrt/object.h"

#include "boundary.h"

#include <cstdarg>
#include <exception>
#include <new>
#include <utility>

namespace pyrt {

void raise()
{
    // Only ever called with the error indicator set; an unset one would make
    // the boundary return NULL without an exception, which CPython rejects.
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw Error{};
}

void detail::set_error_from_current_exception(const char* unset)
{
    try {
        throw;
    }
    catch (const Exception& e) {
        e.restore();
    }
    catch (const Error&) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, unset);
    }
    catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    }
}

void raise(PyObject* type, const char* format, ...)
{
    va_list va;
    va_start(va, format);
    PyErr_FormatV(type, format, va);
    va_end(va);
    throw Error{};
}

Caught Caught::fetch()
{
    Caught c;
    // No error set, in a catch block: the exception being handled may be one
    // raised by type from C++, which carries its error. It is set now, and
    // the C++ exception kept, to be thrown on as it is by rethrow().
    const Exception* raised = nullptr;
    if (!PyErr_Occurred() && std::current_exception()) {
        try {
            throw;
        }
        catch (const Exception& e) {
            e.restore();
            raised = &e;
            c.thrown_ = std::current_exception();
        }
        catch (...) {
        }
    }
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value)
        PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    c.value_ = Ref::steal_or_null(value);
    if (raised && value) {
        // From here the C++ exception carries the exception object itself.
        raised->value_ = c.value_;
        raised->taken_ = true;
    }
    return c;
}

void Caught::rethrow()
{
    if (thrown_) {
        // The C++ exception carries this same object (fetch() gave it).
        value_ = Ref();
        std::rethrow_exception(std::exchange(thrown_, nullptr));
    }
    PyObject* value = value_.release();
    PyErr_Restore(Py_NewRef((PyObject*)Py_TYPE(value)), value, PyException_GetTraceback(value));
    throw Error{};
}

void Caught::rethrow_with_message(Handle message)
{
    // Raised as the interpreter raises an instance: the type is whatever the
    // exception's own type is, so it is called (no fixed built-in type of
    // exceptions.h can stand for it).
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(value_.get())));
    Ref raised = type(message);
    PyErr_SetObject(type.get(), raised.get());
    raise();
}

void Caught::print_traceback() const
{
    Ref print_exception = import_from("traceback", "print_exception");
    print_exception(value_);
}

void Caught::write_unraisable(Handle obj, const char* context) noexcept
{
    thrown_ = nullptr;
    PyObject* value = value_.release();
    if (!value)
        return;
    PyErr_Restore(Py_NewRef((PyObject*)Py_TYPE(value)), value, PyException_GetTraceback(value));
    // The 3.11 form of PyErr_FormatUnraisable; private, but exported and
    // declared by the headers we build against.
    _PyErr_WriteUnraisableMsg(context, obj.get());
}

SavedError::~SavedError()
{
    // CPython's own chaining for an error raised while another was set
    // aside: with none set now, the saved one is put back; else the saved
    // one becomes the __context__ of the one set. Private, but exported and
    // declared by the 3.11 headers we build against.
    _PyErr_ChainExceptions(type_, value_, traceback_);
}

void write_unraisable(Handle obj) noexcept
{
    if (!PyErr_Occurred()) {
        if (!std::current_exception())
            return;  // nothing is being handled
        try {
            detail::set_error_from_current_exception("error return without exception set");
        }
        catch (...) {
            PyErr_SetString(PyExc_SystemError, "a C++ exception of unknown type");
        }
    }
    PyErr_WriteUnraisable(obj.get());
}

}  // namespace pyrt
