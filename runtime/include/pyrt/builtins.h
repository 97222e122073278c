// The builtins module code reads objects through, where the modules need
// them and the C API would otherwise show through:
//
//   isinstance(o, int) / type(o) is int   pyrt::is_int(o) / pyrt::is_exact_int(o)
//     (likewise is_str, is_bytes, is_dict; is_exact_tuple, is_exact_set,
//      is_exact_dict, is_exact_module; is_number: a number protocol, what
//      float() or int() of a non-text needs)
//   isinstance(o, cls) of a type, asking  pyrt::has_type(o, cls) (cls: pyrt::is_type)
//     no host code
//   os.fsencode(path), NUL refused        pyrt::fsencode(path)
//   type(o).__name__ in a message         pyrt::type_name(o)
//   str(o)                                pyrt::str(o)     (not format(o, ''):
//                                                           __str__ is asked)
//   format(o, spec)                       pyrt::format(o, spec)
//   float(o), a float as C++              pyrt::to_float(o), pyrt::as_double(o)
//   operator.index(o)                     pyrt::to_index(o)
//   for i in range(stop), stop as C++     pyrt::range_stop(o)
//   an int that may not fit long long     pyrt::fits_long(o)
//   fn(*args, **kwargs)                   pyrt::apply(fn, args, kwargs)
//   a bytes object's buffer, in place     pyrt::BytesView b(o); b.data(), b.size()
//   any object's buffer, in place         pyrt::Buffer b(o); b.data(), b.size()
//   bytes(view) / a new bytes filled      pyrt::bytes(view) / pyrt::NewBytes out(n);
//     by C++                                out.data(), then std::move(out).take()
//
// The type tests and the views are inline: they sit in loops and on paths
// where one call more shows in the benchmarks.
#pragma once

#include "pyrt/ref.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pyrt {

// format(o, spec), beside format(o) of object.h.
Ref format(Handle o, Handle spec);

// Reached as pyrt::name only (as containers.h's builders): a module's own
// helper of the same name (an is_bytes or a type_name of its own) keeps its
// unqualified calls.
namespace qualified_only {

inline bool is_int(Handle o)
{
    return PyLong_Check(o.get());
}
inline bool is_exact_int(Handle o)
{
    return PyLong_CheckExact(o.get());
}
inline bool is_str(Handle o)
{
    return PyUnicode_Check(o.get());
}
inline bool is_exact_str(Handle o)
{
    return PyUnicode_CheckExact(o.get());
}
inline bool is_bytes(Handle o)
{
    return PyBytes_Check(o.get());
}
inline bool is_exact_list(Handle o)
{
    return PyList_CheckExact(o.get());
}
inline bool is_dict(Handle o)
{
    return PyDict_Check(o.get());
}
// The interpreter's own containers and modules, no subclass: what runs no
// code of a host when read (type(o) is tuple, type(o) in (set, frozenset),
// type(o) is dict, type(o) is types.ModuleType).
inline bool is_exact_tuple(Handle o)
{
    return PyTuple_CheckExact(o.get());
}
inline bool is_exact_set(Handle o)
{
    return PyAnySet_CheckExact(o.get());
}
inline bool is_exact_dict(Handle o)
{
    return PyDict_CheckExact(o.get());
}
inline bool is_exact_module(Handle o)
{
    return PyModule_CheckExact(o.get());
}
// isinstance(o, type) read from the objects' own types alone: `cls` must be
// a type (is_type), and o's type or one of its bases is it. Neither a
// metaclass's __instancecheck__ nor o.__class__ is asked, so no host code
// runs.
inline bool is_type(Handle o)
{
    return PyType_Check(o.get());
}
inline bool has_type(Handle o, Handle cls)
{
    return PyObject_TypeCheck(o.get(), reinterpret_cast<PyTypeObject*>(cls.get()));
}
// What the interpreter counts a number: the type has __index__, __int__ or
// __float__ (a text is not one).
inline bool is_number(Handle o)
{
    return PyNumber_Check(o.get());
}

// type(o).__name__ as the interpreter's own messages write it (the
// qualified name of an extension type, e.g. "_ctypes.CFuncPtr" style).
inline const char* type_name(Handle o)
{
    return Py_TYPE(o.get())->tp_name;
}

// str(o): __str__, which format(o, '') only reaches through __format__.
Ref str(Handle o);
// float(o)
Ref to_float(Handle o);
// float(o) as a C++ double (__float__, else __index__), as C code converts.
double as_double(Handle o);
// operator.index(o)
Ref to_index(Handle o);
// The stop of range(stop) as a C++ loop counts up to it: operator.index(o)
// (range's own TypeError for a float or a text), held to the 64-bit range.
// No loop runs 2^63 steps, so a larger stop runs as the interpreter's loop
// would, until a step fails or a signal ends it; a smaller one runs none,
// where converting it would raise OverflowError.
long long range_stop(Handle o);
// An int as a C++ integer, or nothing when it does not fit (no error set);
// a TypeError for what is not an int. Inline: the byte loops' keys and the
// native arguments pass through it on every call.
inline std::optional<long long> fits_long(Handle int_obj)
{
    if (!PyLong_Check(int_obj.get()))
        raise(PyExc_TypeError, "an integer is required (got type %.200s)", type_name(int_obj));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(int_obj.get(), &overflow);
    if (overflow)
        return std::nullopt;
    if (v == -1 && PyErr_Occurred())
        raise();
    return v;
}
// The bytes of a path as the interpreter's own file functions make them
// (os.fsencode(path): a str in the file system encoding with its error
// handler, bytes as they are, an os.PathLike's path), refusing a NUL as they
// do (ValueError "embedded null byte").
Ref fsencode(Handle path);
// fn(*args, **kwargs); args a tuple, kwargs a dict or null for none.
Ref apply(Handle fn, Handle args, Handle kwargs);

// A copy of `data` as a new bytes object.
Ref bytes(std::string_view data);

}  // namespace qualified_only
using namespace qualified_only;

// A bytes object's own buffer, read where it lies; valid while the object
// lives. check() is isinstance(o, bytes); the constructor does not test.
class BytesView {
public:
    static bool check(Handle o) { return PyBytes_Check(o.get()); }
    explicit BytesView(Handle bytes) noexcept : p_(bytes.get()) {}

    const char* data() const noexcept { return PyBytes_AS_STRING(p_); }
    const uint8_t* bytes() const noexcept { return reinterpret_cast<const uint8_t*>(data()); }
    size_t size() const noexcept { return size_t(PyBytes_GET_SIZE(p_)); }
    std::string_view view() const noexcept { return {data(), size()}; }
    // A NUL-terminated copy, for a C library that keeps no length.
    std::string copy() const { return std::string(view()); }

private:
    PyObject* p_;
};

// A new bytes object of n bytes for C++ to fill before any Python code sees
// it (bytes are immutable once shared): the output of a cipher written in
// place instead of built in a string and copied.
class NewBytes {
public:
    explicit NewBytes(size_t n)
        : ref_(Ref::steal(PyBytes_FromStringAndSize(nullptr, Py_ssize_t(n))))
    {
    }
    uint8_t* data() const noexcept
    {
        return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(ref_.get()));
    }
    size_t size() const noexcept { return size_t(PyBytes_GET_SIZE(ref_.get())); }
    Ref take() && noexcept { return std::move(ref_); }

private:
    Ref ref_;
};

// The buffer any object exports (bytes, bytearray, memoryview, a ctypes
// object), held from construction to destruction. supports() is whether
// the object exports one at all.
class Buffer {
public:
    static bool supports(Handle o) { return PyObject_CheckBuffer(o.get()); }
    explicit Buffer(Handle o) { check(PyObject_GetBuffer(o.get(), &view_, PyBUF_SIMPLE)); }
    ~Buffer() { PyBuffer_Release(&view_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const void* data() const noexcept { return view_.buf; }
    const uint8_t* bytes() const noexcept { return static_cast<const uint8_t*>(view_.buf); }
    size_t size() const noexcept { return size_t(view_.len); }

private:
    Py_buffer view_;
};

}  // namespace pyrt
