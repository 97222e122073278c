// The out-of-line half of Python's arithmetic operators on objects (the
// comparisons are in object.cpp, beside equal()).
#include "pyrt/operators.h"

namespace pyrt::detail {

Ref binary(PyObject* (*op)(PyObject*, PyObject*), Handle a, Handle b)
{
    return Ref::steal(op(a.get(), b.get()));
}

}  // namespace pyrt::detail
