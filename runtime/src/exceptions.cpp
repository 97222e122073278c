// Python exceptions raised from C++ by their type (see exceptions.h).
#include "pyrt/exceptions.h"

#include <cerrno>
#include <cstdarg>

namespace pyrt {

Ref detail::format_message(const char* format, ...)
{
    // As PyErr_Format: the text is never built with an error set.
    PyErr_Clear();
    va_list va;
    va_start(va, format);
    PyObject* text = PyUnicode_FromFormatV(format, va);
    va_end(va);
    return Ref::steal(text);
}

Exception::Exception(PyObject* type, std::string_view text) : type_(type), value_(object(text)) {}

Exception::Exception(PyObject* type, Handle message) : type_(type), value_(object(message)) {}

void Exception::restore() const
{
    if (!taken_) {
        set_new();
        return;
    }
    // Raised again after an except clause took it: the same object, with
    // the traceback it has gathered, as a bare `raise` re-raises.
    PyObject* e = value_.get();
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(e))), Py_NewRef(e),
                  PyException_GetTraceback(e));
}

void Exception::set_new() const
{
    // type(value) for any value: PyErr_SetObject would spread a tuple over
    // the arguments and pass an instance of the type on as it is.
    PyObject* args = PyTuple_Pack(1, value_.get());
    if (!args)
        return;  // MemoryError is set instead
    PyErr_SetObject(type_, args);
    Py_DECREF(args);
}

OSError::OSError(int error, Handle filename)
    : Exception(PyExc_OSError, filename ? filename : Handle(Py_None)), error_(error)
{
}

void OSError::set_new() const
{
    // The interpreter's own mapping of an errno to its message and to the
    // subclass that open() raises; it reads errno.
    errno = error_;
    PyObject* filename = value().is_none() ? nullptr : value().get();
    PyErr_SetFromErrnoWithFilenameObject(type(), filename);
}

}  // namespace pyrt
