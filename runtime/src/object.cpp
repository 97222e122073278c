// Object operations and conversions of the shared runtime.
#include "pyrt/object.h"

#include "pyrt/operators.h"

#include "attributes.h"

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

Ref to_int(Handle o)
{
    return Ref::steal(PyNumber_Long(o.get()));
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

PyObject* builtins()
{
    PyObject* b = PyEval_GetBuiltins();
    if (!b)
        raise();
    return b;
}

}  // namespace pyrt
