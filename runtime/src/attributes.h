// Attribute look-up without the AttributeError, for the runtime's sources.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace pyrt::detail {

// getattr(o, name) that reports an absent attribute by leaving *out NULL
// (returning 0) rather than raising: 1 found, 0 absent, -1 another error.
// This is CPython's own _PyObject_LookupAttr, which its getattr(o, n, d),
// hasattr and import use: for objects with the generic attribute look-up it
// never creates the AttributeError that PyObject_GetAttr would format only
// for us to clear. It is private, but exported and declared by the 3.11
// headers we build against (3.13 makes it public as
// PyObject_GetOptionalAttr).
inline int lookup_attr(PyObject* o, PyObject* name, PyObject** out)
{
    return _PyObject_LookupAttr(o, name, out);
}

}  // namespace pyrt::detail
