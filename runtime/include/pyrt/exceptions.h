// Python exceptions raised from C++ by their type.
//
//   throw pyrt::ValueError("%s holds %s", what, because);  raise ValueError(f"{what} holds {because}")
//   throw pyrt::TypeError("got %.200s", pyrt::type_name(o));
//   throw pyrt::RuntimeError(text);        a message alone, as it stands: a text or a str object
//   throw pyrt::OSError(errno, path);      what open(path) raises for that errno
//
//   catch (const pyrt::ValueError& e)      except ValueError: (for one raised from C++)
//   if (!caught.matches<pyrt::OSError>())  except OSError: (any, with pyrt::Caught)
//
// Given arguments, the message is a format, PyErr_Format's: %s a C text (a
// std::string passes as its characters), %d %ld %lld %zd %u %x integers of
// exactly those C types, %U a str object, %S str(object), %R repr(object),
// %.200s a text cut at 200 bytes, %% a percent sign; objects pass as a
// pyrt::Ref, pyrt::Handle or PyObject*. Only a constant text is a format (as
// only a literal is a Name): a text made at run time never is. A message
// alone, literal or not, is taken as it stands, as Python's
// `raise ValueError(message)` takes it. The message is built when the
// exception is made, so the text is exactly what PyErr_Format would set; an
// error still set at that moment is dropped, as PyErr_Format drops it.
//
// The exception carries the Python exception type and its message down the
// C++ stack; the interpreter's error is set only where it leaves C++ (the
// function type's calls, a module's exec slot, pyrt::with's exit), so C++
// code that catches it by type has nothing to clear. Each type derives from
// pyrt::Error, so `catch (const pyrt::Error&)` with pyrt::Caught::fetch() (an
// `except Exception:` clause) takes these too, and Caught::rethrow() throws
// them on as the same C++ type and the same Python exception object. A
// Python error that the interpreter raised (a host call failing with
// ValueError) is a plain pyrt::Error: `catch (const pyrt::ValueError&)`
// catches only what C++ code threw; test other errors with Caught::matches().
//
// A module's own refusal can be one of them, caught by its own type:
//
//   struct Refused : pyrt::ValueError {
//       Refused(const char* what, const char* because)
//           : ValueError("%s holds %s", what, because), what(what) {}
//       const char* what;
//   };
//
// Made and destroyed with the interpreter lock held only: the exception
// holds Python objects (so never thrown inside a pyrt::without_gil body).
#pragma once

#include "pyrt/ref.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace pyrt {

namespace detail {

// PyUnicode_FromFormat's arguments as the C varargs call takes them.
inline PyObject* format_arg(PyObject* o) noexcept
{
    return o;
}
inline PyObject* format_arg(Handle o) noexcept
{
    return o.get();
}
inline PyObject* format_arg(const Ref& o) noexcept
{
    return o.get();
}
inline const char* format_arg(const char* text) noexcept
{
    return text;
}
inline const char* format_arg(const std::string& text) noexcept
{
    return text.c_str();
}
template <class T>
T format_arg(T number) noexcept requires std::is_arithmetic_v<T>
{
    return number;
}
// A std::string_view is not NUL-terminated: pass a std::string, or write
// %.*s with an int length and its data().
void format_arg(std::string_view) = delete;

// The format of a message: only a constant expression converts, so a text
// read or built at run time cannot be taken for one.
struct Format {
    consteval Format(const char* text) : text(text) {}
    const char* text;
};

// PyUnicode_FromFormatV of the arguments, after dropping an error still set.
Ref format_message(const char* format, ...);

}  // namespace detail

// The common base: a Python exception type and what it is made from.
class Exception : public Error {
public:
    // type(format % args), with PyErr_Format's format.
    template <class... A>
    Exception(PyObject* type, detail::Format format, const A&... args) requires(sizeof...(A) > 0)
        : type_(type), value_(detail::format_message(format.text, detail::format_arg(args)...))
    {
    }
    // type(message), the UTF-8 text as it stands, or any object.
    Exception(PyObject* type, std::string_view text);
    Exception(PyObject* type, Handle message);
    virtual ~Exception() = default;

    // The Python exception type (a built-in one: lives as long as the
    // process).
    PyObject* type() const noexcept { return type_; }

    // Sets the interpreter's error from it. The first time, a new exception
    // of the type (its __context__ the exception being handled, as a raise
    // in an except clause gets); once an except clause has taken it, the
    // same exception object again.
    void restore() const;

protected:
    // The first time: type(value).
    virtual void set_new() const;
    Handle value() const noexcept { return value_; }

private:
    friend class Caught;

    PyObject* type_;
    // What the exception is made from; once Caught has taken the exception,
    // the exception object itself.
    mutable Ref value_;
    mutable bool taken_ = false;
};

// One C++ type per Python exception type, all constructed as Exception is.
template <PyObject** Type>
class ExceptionOf : public Exception {
public:
    // At least one argument after the format (the first named apart rather
    // than by a constraint on the pack, which clang checks before it deduces
    // the pack through the using-declarations below).
    template <class A0, class... A>
    explicit ExceptionOf(detail::Format format, const A0& arg0, const A&... args)
        : Exception(*Type, format, arg0, args...)
    {
    }
    explicit ExceptionOf(std::string_view text) : Exception(*Type, text) {}
    explicit ExceptionOf(Handle message) : Exception(*Type, message) {}

    // The Python type, for Caught::matches<E>().
    static PyObject* python_type() noexcept { return *Type; }
};

// clang-format off
class AttributeError    : public ExceptionOf<&PyExc_AttributeError>    { using ExceptionOf::ExceptionOf; };
class IndexError        : public ExceptionOf<&PyExc_IndexError>        { using ExceptionOf::ExceptionOf; };
class KeyError          : public ExceptionOf<&PyExc_KeyError>          { using ExceptionOf::ExceptionOf; };
class NameError         : public ExceptionOf<&PyExc_NameError>         { using ExceptionOf::ExceptionOf; };
class OverflowError     : public ExceptionOf<&PyExc_OverflowError>     { using ExceptionOf::ExceptionOf; };
class RuntimeError      : public ExceptionOf<&PyExc_RuntimeError>      { using ExceptionOf::ExceptionOf; };
class SystemError       : public ExceptionOf<&PyExc_SystemError>       { using ExceptionOf::ExceptionOf; };
class TypeError         : public ExceptionOf<&PyExc_TypeError>         { using ExceptionOf::ExceptionOf; };
class ValueError        : public ExceptionOf<&PyExc_ValueError>        { using ExceptionOf::ExceptionOf; };
class ZeroDivisionError : public ExceptionOf<&PyExc_ZeroDivisionError> { using ExceptionOf::ExceptionOf; };
// clang-format on

// OSError(errno, strerror(errno), filename) as the interpreter's own file
// functions raise it, so the errno picks the subclass (FileNotFoundError,
// PermissionError, ...): throw pyrt::OSError(errno, path). Without a file
// name, OSError(errno, strerror(errno)).
class OSError : public Exception {
public:
    explicit OSError(int error, Handle filename = Handle());

    static PyObject* python_type() noexcept { return PyExc_OSError; }

protected:
    void set_new() const override;

private:
    int error_;
};

// A type that module code tests a caught error for (Caught::matches<E>())
// but never raises from C++: its constructor takes more than a message.
struct UnicodeDecodeError {
    UnicodeDecodeError() = delete;
    static PyObject* python_type() noexcept { return PyExc_UnicodeDecodeError; }
};

}  // namespace pyrt
