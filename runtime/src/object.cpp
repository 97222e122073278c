// Object operations and conversions of the shared runtime.
#include "pyrt/object.h"

#include "pyrt/operators.h"

#include "attributes.h"

#include <optional>

namespace pyrt {

using detail::lookup_attr;

Ref object(std::string_view utf8)
{
    return Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict"));
}

Ref getattr_or(Handle o, Handle name, Handle dflt)
{
    PyObject* value;
    if (check(lookup_attr(o.get(), name.get(), &value)))
        return Ref::steal(value);
    return Ref::borrow(dflt.get());
}

bool hasattr(Handle o, Handle name)
{
    PyObject* value;
    if (!check(lookup_attr(o.get(), name.get(), &value)))
        return false;
    Py_DECREF(value);
    return true;
}

bool detail::compare(Handle a, Handle b, int op)
{
    // The comparison, then the truth of its answer, as `if a < b:` does.
    // PyObject_RichCompareBool would also answer True for `a is b` under ==,
    // which a float NaN or an object with its own __eq__ does not.
    Ref r = Ref::steal(PyObject_RichCompare(a.get(), b.get(), op));
    if (r.get() == Py_True)
        return true;
    if (r.get() == Py_False)
        return false;
    return r.truth();
}

bool equal(Handle a, Handle b)
{
    return detail::compare(a, b, Py_EQ);
}

Ref format(Handle o)
{
    if (PyUnicode_CheckExact(o.get()))
        return Ref::borrow(o.get());
    return Ref::steal(PyObject_Format(o.get(), id("")));
}

namespace {

// The number written in `o` when it is an exact str of 1 .. max_digits ASCII
// digits (no sign, blank or underscore, which int() also reads).
std::optional<long long> plain_digits(Handle o, size_t max_digits) noexcept
{
    std::optional<std::string_view> chars = detail::exact_ascii(o);
    if (!chars || chars->empty() || chars->size() > max_digits)
        return std::nullopt;
    long long v = 0;
    for (char c : *chars) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

Ref to_int(Handle o)
{
    // An exact int is its own int(); 18 digits always fit a long long.
    if (PyLong_CheckExact(o.get()))
        return Ref::borrow(o.get());
    if (std::optional<long long> n = plain_digits(o, 18))
        return object(*n);
    return Ref::steal(PyNumber_Long(o.get()));
}

Ref int_of_float(Handle o)
{
    // A double holds every integer of magnitude below 2**53, and every
    // number of 15 digits, exactly: float() then int() gives it back.
    if (PyLong_CheckExact(o.get())) {
        std::optional<long long> v = detail::exact_int_value(o);
        if (v && *v > -(1LL << 53) && *v < (1LL << 53))
            return Ref::borrow(o.get());
    }
    else if (std::optional<long long> n = plain_digits(o, 15)) {
        return object(*n);
    }
    Ref real = Ref::steal(PyNumber_Float(o.get()));
    return Ref::steal(PyNumber_Long(real.get()));
}

long long as_long(Handle o)
{
    long long v = PyLong_AsLongLong(o.get());
    if (v == -1 && PyErr_Occurred())
        raise();
    return v;
}

std::string_view utf8(Handle str)
{
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(str.get(), &n);
    if (!s)
        raise();
    return {s, size_t(n)};
}

PyObject* detail::module_attr(PyObject* o, PyObject* name)
{
    // A name is an interned ASCII str, NUL-terminated in place.
    const char* text = static_cast<const char*>(PyUnicode_DATA(name));
    if (!(text[0] == '_' && text[1] == '_')) {
        // The namespace's own answer, taken at once. The look-up answers
        // NULL both for a name not there and for a key comparison that
        // failed; only the error indicator tells them apart.
        PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(o), name);
        if (value)
            return Py_NewRef(value);
        if (PyErr_Occurred())
            return nullptr;
    }
    return PyObject_GetAttr(o, name);
}

PyObject* builtins()
{
    PyObject* b = PyEval_GetBuiltins();
    if (!b)
        raise();
    return b;
}

}  // namespace pyrt
