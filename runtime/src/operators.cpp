// The out-of-line halves of Python's operators on objects.
#include "pyrt/operators.h"

namespace pyrt::detail {

Ref binary(PyObject* (*op)(PyObject*, PyObject*), Handle a, Handle b)
{
    return Ref::steal(op(a.get(), b.get()));
}

bool compare(Handle a, Handle b, int op)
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

}  // namespace pyrt::detail
