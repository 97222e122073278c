// The "a Python error is set" exception and except clauses.
#include "pyrt/except.h"
#include "pyrt/import.h"
#include "pyrt/object.h"

#include "boundary.h"

#include <cstdarg>
#include <exception>
#include <new>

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
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value)
        PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    Caught c;
    c.value_ = Ref::steal_or_null(value);
    return c;
}

void Caught::rethrow()
{
    PyObject* value = value_.release();
    PyErr_Restore(Py_NewRef((PyObject*)Py_TYPE(value)), value, PyException_GetTraceback(value));
    throw Error{};
}

void Caught::print_traceback() const
{
    Ref print_exception = import_from("traceback", "print_exception");
    print_exception(value_);
}

}  // namespace pyrt
