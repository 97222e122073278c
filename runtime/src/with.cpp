// The with statement's entry and exit, as CPython 3.11 runs them
// (BEFORE_WITH, and WITH_EXCEPT_START in the block's exception handler).
#include "pyrt/with.h"

#include "pyrt/except.h"

#include "boundary.h"

#include <exception>
#include <new>

namespace pyrt::detail {

namespace {

// type(o).name bound to o, as the interpreter looks up special methods: the
// instance's own attributes are not consulted. NULL without an error when
// the type has no such attribute.
PyObject* lookup_special(PyObject* o, Name name)
{
    // _PyType_Lookup is the interpreter's own look-up through the type's MRO
    // (with its method cache); it is exported, and the public alternatives
    // either read the instance too or go through the metatype.
    PyObject* found = _PyType_Lookup(Py_TYPE(o), name.get());
    if (!found)
        return nullptr;
    // Borrowed from the type's dict: held while its __get__ runs code that
    // might change that dict.
    Ref descriptor = object(found);
    descrgetfunc get = Py_TYPE(found)->tp_descr_get;
    if (!get)
        return descriptor.release();
    return get(found, o, reinterpret_cast<PyObject*>(Py_TYPE(o)));
}

// The Python exception the function boundary makes of the C++ exception
// being handled, set as the error indicator.
void set_error_from_current_exception() noexcept
{
    try {
        detail::set_error_from_current_exception("error return without exception set");
    }
    catch (...) {
        PyErr_SetString(PyExc_SystemError, "a C++ exception of unknown type left a with block");
    }
}

}  // namespace

Entered enter(Handle manager)
{
    PyObject* m = manager.get();
    Ref enter = Ref::steal_or_null(lookup_special(m, "__enter__"));
    if (!enter) {
        if (!PyErr_Occurred())
            raise(PyExc_TypeError, "'%.200s' object does not support the context manager protocol",
                  Py_TYPE(m)->tp_name);
        raise();
    }
    Ref exit = Ref::steal_or_null(lookup_special(m, "__exit__"));
    if (!exit) {
        if (!PyErr_Occurred())
            raise(PyExc_TypeError,
                  "'%.200s' object does not support the context manager protocol "
                  "(missed __exit__ method)",
                  Py_TYPE(m)->tp_name);
        raise();
    }
    Ref value = enter();
    return Entered{std::move(exit), std::move(value)};
}

void exit_normally(const Entered& cm)
{
    cm.exit(nullptr, nullptr, nullptr);
}

bool exit_with_current_exception(const Entered& cm)
{
    // An exception raised by type from C++ is taken as it is, so that it goes
    // on as that type when __exit__ lets it; any other C++ exception becomes
    // the error the function boundary would make of it.
    Caught e = Caught::fetch();
    if (!e.value()) {
        set_error_from_current_exception();
        e = Caught::fetch();
    }
    {
        // The block's exception handler: the exception is the one being
        // handled until the handler ends, suppressed or not.
        Handling handling(e.value());
        PyObject* value = e.value().get();
        PyObject* tb = PyException_GetTraceback(value);
        Ref traceback = tb ? Ref::steal(tb) : Ref::none();
        Ref answer =
            cm.exit(Handle(reinterpret_cast<PyObject*>(Py_TYPE(value))), e.value(), traceback);
        if (answer.truth())
            return true;
    }
    e.rethrow();
}

}  // namespace pyrt::detail
