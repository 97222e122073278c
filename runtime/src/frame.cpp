// What a function body reads besides its arguments: the module's globals.
#include "pyrt/function.h"

namespace pyrt {

Ref load_global(Handle globals, Handle name)
{
    PyObject* v = PyDict_GetItemWithError(globals.get(), name.get());
    if (v)
        return Ref::borrow(v);
    if (PyErr_Occurred())
        raise();
    PyObject* b = PyDict_GetItemWithError(builtins(), name.get());
    if (b)
        return Ref::borrow(b);
    if (PyErr_Occurred())
        raise();
    raise(PyExc_NameError, "name '%U' is not defined", name.get());
}

Ref Frame::global(Name name) const
{
    return load_global(globals_, name.get());
}

}  // namespace pyrt
