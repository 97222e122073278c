// The object operations module code is written in: attributes, items,
// truth, equality, text forms, and the interpreter services around them.
//
//   o.attr("name"), o.attr_or("name", dflt), o.hasattr("name"), o.setattr("name", v)
//   o.item("key"), o.item(key), o.item(i), o.set_item("key", v), o.len()
//   o.del_item("key")
//   o.truth(), o.eq(other), o.contains(x)
//   o.format() (format(o, ''))
//   pyrt::to_int(o), pyrt::int_of_float(o), pyrt::as_long(o), pyrt::utf8(s)
//
// Calls are in call.h, operators in operators.h; this header brings both
// references (ref.h) and calls, so it is all a source needs for objects.
#pragma once

#include "pyrt/call.h"
#include "pyrt/ref.h"

#include <optional>
#include <string_view>
#include <utility>

namespace pyrt {

// getattr(o, name, default): only AttributeError falls back.
Ref getattr_or(Handle o, Handle name, Handle dflt);
// hasattr(o, name): only AttributeError means absent.
bool hasattr(Handle o, Handle name);
// a == b as an if tests it: the comparison, then the truth of its answer.
bool equal(Handle a, Handle b);
// format(o, '')
Ref format(Handle o);
// int(o). An exact int is itself, and an exact str of 1 to 18 ASCII digits
// (the form host records keep numbers in) is read here: int() of it is the
// same number.
Ref to_int(Handle o);
// int(float(o)). An exact int that a double holds exactly is itself, and an
// exact str of 1 to 15 ASCII digits is read here: the same number, without
// the float between.
Ref int_of_float(Handle o);
// A Python int as a C++ integer; OverflowError when it does not fit.
long long as_long(Handle o);
// A str as UTF-8 (surrogates raise UnicodeEncodeError). Valid while the
// str lives.
std::string_view utf8(Handle str);
// The builtins module's namespace.
PyObject* builtins();

namespace detail {
// The value of an exact int that fits a long long; nothing for anything
// else (a subclass, whose answers may be its own, or a larger int). An int
// of one digit (device types, counts) is read in place, in the
// interpreter's own layout of 3.11: the sign and the digit count in ob_size.
inline std::optional<long long> exact_int_value(Handle o) noexcept
{
    PyObject* p = o.get();
    if (!PyLong_CheckExact(p))
        return std::nullopt;
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    Py_ssize_t size = Py_SIZE(p);
    if (size == 0)
        return 0;
    if (size == 1 || size == -1)
        return size * static_cast<long long>(reinterpret_cast<PyLongObject*>(p)->ob_digit[0]);
#endif
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
    if (overflow)
        return std::nullopt;
    return v;
}

// The characters of an exact str that is all ASCII, read in place (no
// reference taken); nothing for anything else (a subclass, whose answers may
// be its own, a wider text, not a str). What == against a literal, int() of
// a digit text and lower() of an ASCII text read without making an object.
[[gnu::always_inline]] inline std::optional<std::string_view> exact_ascii(Handle o) noexcept
{
    PyObject* p = o.get();
    if (!PyUnicode_CheckExact(p) || !PyUnicode_IS_COMPACT_ASCII(p))
        return std::nullopt;
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(p)),
                            size_t(PyUnicode_GET_LENGTH(p)));
}

// getattr(module, name) of an exact module, for an interned name, as
// PyObject_GetAttr answers it (a new reference, or NULL with the error set).
// A name that is no dunder is not defined by the module type, so the
// module's namespace answers it before the generic look-up (which still
// runs for a name not there: __getattr__).
PyObject* module_attr(PyObject* module, PyObject* name);
}  // namespace detail

// print(*args) through the interpreter's builtins.print, held for the call
// (the call may rebind builtins.print).
template <class... A>
void print(A&&... args)
{
    Ref fn = Ref::steal_or_null(Py_XNewRef(PyDict_GetItemWithError(builtins(), id("print"))));
    if (!fn)
        raise();
    call(fn, std::forward<A>(args)...);
}

// ---------------------------------------------------------------------------
// The operations of Ref and Handle (declared in ref.h).

// Inline whatever the call site: the test of the type is two instructions
// on every attribute read of a hot path.
template <class D>
[[gnu::always_inline]] inline Ref Ops<D>::attr(Name name) const
{
    PyObject* n = name.get();
    if (PyModule_CheckExact(p())) [[unlikely]]
        return Ref::steal(detail::module_attr(p(), n));
    return Ref::steal(PyObject_GetAttr(p(), n));
}

template <class D>
Ref Ops<D>::attr(Handle name) const
{
    return Ref::steal(PyObject_GetAttr(p(), name.get()));
}

template <class D>
Ref Ops<D>::attr_or(Name name, Handle dflt) const
{
    return getattr_or(p(), name.get(), dflt);
}

template <class D>
bool Ops<D>::hasattr(Name name) const
{
    return pyrt::hasattr(p(), name.get());
}

template <class D>
template <class V>
void Ops<D>::setattr(Name name, const V& value) const
{
    check(PyObject_SetAttr(p(), name.get(), detail::operand(value).get()));
}

template <class D>
template <class V>
bool Ops<D>::eq(const V& other) const
{
    return equal(p(), detail::operand(other));
}

template <class D>
template <class V>
bool Ops<D>::contains(const V& item) const
{
    return check(PySequence_Contains(p(), detail::operand(item).get())) != 0;
}

template <class D>
Ref Ops<D>::format() const
{
    return pyrt::format(p());
}

template <class D>
Ref Ops<D>::item(Name key) const
{
    return Ref::steal(PyObject_GetItem(p(), key.get()));
}

template <class D>
Ref Ops<D>::item(Handle key) const
{
    return Ref::steal(PyObject_GetItem(p(), key.get()));
}

template <class D>
Ref Ops<D>::item(Py_ssize_t index) const
{
    return Ref::steal(PySequence_GetItem(p(), index));
}

template <class D>
template <class V>
void Ops<D>::set_item(Name key, const V& value) const
{
    check(PyObject_SetItem(p(), key.get(), detail::operand(value).get()));
}

template <class D>
template <class V>
void Ops<D>::set_item(Handle key, const V& value) const
{
    check(PyObject_SetItem(p(), key.get(), detail::operand(value).get()));
}

template <class D>
void Ops<D>::del_item(Name key) const
{
    check(PyObject_DelItem(p(), key.get()));
}

}  // namespace pyrt
