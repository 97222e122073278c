// Dict displays and unpacking, as the interpreter does them.
#include "pyrt/containers.h"

namespace pyrt {

Ref qualified_only::tuple(std::initializer_list<Item> items)
{
    Ref t = Ref::steal(PyTuple_New(Py_ssize_t(items.size())));
    Py_ssize_t i = 0;
    for (const Item& item : items)
        PyTuple_SET_ITEM(t.get(), i++, Py_NewRef(item.get().get()));
    return t;
}

Dict qualified_only::dict(std::initializer_list<Entry> entries)
{
    Dict d;
    for (const Entry& e : entries)
        check(PyDict_SetItem(d.get(), e.key.get(), e.value.get()));
    return d;
}

namespace detail {

void unpack_into(Handle value, Ref* out, Py_ssize_t n)
{
    PyObject* v = value.get();
    // An exact tuple or list of the right length is read directly, as the
    // interpreter's own unpacking does; the outcome is the same as iterating.
    if ((PyTuple_CheckExact(v) && PyTuple_GET_SIZE(v) == n) ||
        (PyList_CheckExact(v) && PyList_GET_SIZE(v) == n)) {
        PyObject** items = PyTuple_CheckExact(v) ? &PyTuple_GET_ITEM(v, 0) : &PyList_GET_ITEM(v, 0);
        for (Py_ssize_t i = 0; i < n; i++)
            out[i] = Ref::borrow(items[i]);
        return;
    }

    PyObject* it = PyObject_GetIter(v);
    if (!it) {
        // Only an object with no way to iterate gets the unpacking wording;
        // a TypeError raised by an __iter__ of its own goes on as it is.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(v)->tp_iter == nullptr &&
            !PySequence_Check(v)) {
            PyErr_Clear();
            raise(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(v)->tp_name);
        }
        raise();
    }
    Ref iter = Ref::steal(it);
    for (Py_ssize_t i = 0; i < n; i++) {
        out[i] = Ref::steal_or_null(PyIter_Next(it));
        if (!out[i]) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError,
                             "not enough values to unpack (expected %zd, got %zd)", n, i);
            raise();
        }
    }
    Ref extra = Ref::steal_or_null(PyIter_Next(it));
    if (extra)
        raise(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
    if (PyErr_Occurred())
        raise();
}

}  // namespace detail
}  // namespace pyrt

// --- set displays ------------------------------------------------------------

namespace pyrt {

Ref qualified_only::set(std::initializer_list<Item> items)
{
    Ref s = Ref::steal(PySet_New(nullptr));
    for (const Item& item : items)
        check(PySet_Add(s.get(), item.get().get()));
    return s;
}

}  // namespace pyrt
