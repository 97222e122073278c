// Calls with positional values and keywords, through vectorcall.
#include "pyrt/call.h"

#include "function_object.h"

namespace pyrt {

namespace detail {

namespace {

// The tuple of the keywords' names: the cached one when it holds the same
// names (a tuple is never changed, so the callee may keep it), else a new
// one that replaces it. Held by the caller for the call: a nested call
// through the same cache may replace it meanwhile.
Ref keyword_names(const Kw* const* kws, size_t nkw, KwNamesCache* cache)
{
    PyObject* cached = cache ? cache->names : nullptr;
    if (cached && PyTuple_GET_SIZE(cached) == Py_ssize_t(nkw)) {
        size_t k = 0;
        while (k < nkw && PyTuple_GET_ITEM(cached, Py_ssize_t(k)) == kws[k]->name.get())
            k++;
        if (k == nkw)
            return Ref::borrow(cached);
    }
    Ref names = Ref::steal(PyTuple_New(Py_ssize_t(nkw)));
    for (size_t k = 0; k < nkw; k++)
        PyTuple_SET_ITEM(names.get(), Py_ssize_t(k), Py_NewRef(kws[k]->name.get()));
    if (cache)
        Py_XSETREF(cache->names, Py_NewRef(names.get()));
    return names;
}

// Objects of our function type, as this module's runtime made it.
bool is_own_function(PyObject* o)
{
    // The type is made once; asked for here at the first call.
    static PyTypeObject* const type = function_type();
    return Py_IS_TYPE(o, type);
}

}  // namespace

// A call of one of our own functions goes straight to its binding and body
// (call_function): they count the recursion level, add the traceback entry
// and check the result as the interpreter's generic call would, which in
// between would only find the same entry point again.

Ref call_vector(PyObject* callable, PyObject** args, size_t nargs)
{
    size_t nargsf = nargs | PY_VECTORCALL_ARGUMENTS_OFFSET;
    if (is_own_function(callable))
        return Ref::steal(call_function(callable, args, nargsf, nullptr));
    return Ref::steal(PyObject_Vectorcall(callable, args, nargsf, nullptr));
}

Ref call_vector_kw(PyObject* callable, PyObject** args, size_t nargs, const Kw* const* kws,
                   size_t nkw, KwNamesCache* cache)
{
    Ref kwnames = keyword_names(kws, nkw, cache);
    size_t nargsf = nargs | PY_VECTORCALL_ARGUMENTS_OFFSET;
    if (is_own_function(callable))
        return Ref::steal(call_function(callable, args, nargsf, kwnames.get()));
    return Ref::steal(PyObject_Vectorcall(callable, args, nargsf, kwnames.get()));
}

Ref call_method_vector(PyObject* name, PyObject** args, size_t nargs)
{
    return Ref::steal(
        PyObject_VectorcallMethod(name, args, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

Ref call_method_vector_kw(PyObject* name, PyObject** args, size_t nargs, const Kw* const* kws,
                          size_t nkw, KwNamesCache* cache)
{
    Ref kwnames = keyword_names(kws, nkw, cache);
    return Ref::steal(PyObject_VectorcallMethod(name, args, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                kwnames.get()));
}

}  // namespace detail

}  // namespace pyrt
