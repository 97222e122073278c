// The conversions of builtins.h, as the interpreter spells them:
//
//   str(o); format(o, spec); float(o); operator.index(o); range(stop)'s stop;
//   os.fsencode(path); fn(*args, **kwargs)
#include "pyrt/builtins.h"

#include <climits>

namespace pyrt {

Ref format(Handle o, Handle spec)
{
    return Ref::steal(PyObject_Format(o.get(), spec.get()));
}

namespace qualified_only {

Ref str(Handle o)
{
    return Ref::steal(PyObject_Str(o.get()));
}

Ref to_float(Handle o)
{
    return Ref::steal(PyNumber_Float(o.get()));
}

double as_double(Handle o)
{
    // -1.0 is both a valid result and the error return, so only an error set alongside it means
    // failure.
    double d = PyFloat_AsDouble(o.get());
    if (d == -1.0 && PyErr_Occurred())
        raise();
    return d;
}

Ref to_index(Handle o)
{
    return Ref::steal(PyNumber_Index(o.get()));
}

long long range_stop(Handle o)
{
    Ref index = to_index(o);
    int overflow = 0;
    // Values out of range set overflow instead of raising and are clamped to the nearest limit, so
    // a stop of 2**70 becomes LLONG_MAX.
    long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (overflow)
        return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    // Once past the overflow check, -1 with no error set is a genuine stop of -1.
    if (v == -1 && PyErr_Occurred())
        raise();
    return v;
}

Ref bytes(std::string_view data)
{
    return Ref::steal(PyBytes_FromStringAndSize(data.data(), Py_ssize_t(data.size())));
}

Ref fsencode(Handle path)
{
    PyObject* bytes = nullptr;
    // A zero return means the converter failed with an error set; otherwise bytes holds a new
    // reference, which the Ref takes over.
    if (!PyUnicode_FSConverter(path.get(), &bytes))
        raise();
    return Ref::steal(bytes);
}

Ref apply(Handle fn, Handle args, Handle kwargs)
{
    return Ref::steal(PyObject_Call(fn.get(), args.get(), kwargs.get()));
}

}  // namespace qualified_only

}  // namespace pyrt
