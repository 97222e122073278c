// Calls with positional values and keywords, through vectorcall.
#include "pyrt/call.h"

#include <memory>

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

}  // namespace

Ref vectorcall(PyObject* callable, Ref* args, size_t nargs, const Kw* const* kws, size_t nkw,
               PyObject* self, KwNamesCache* cache)
{
    // One spare slot in front lets the callee prepend a bound self in place
    // (PY_VECTORCALL_ARGUMENTS_OFFSET); with `self` the call is a method call
    // and slot 1 holds it.
    constexpr size_t small = 12;
    PyObject* stack_buf[small + 2];
    std::unique_ptr<PyObject*[]> heap;
    PyObject** stack = stack_buf;
    size_t total = nargs + nkw + 2;
    if (total > small + 2) {
        heap.reset(new PyObject*[total]);
        stack = heap.get();
    }
    size_t at = 1;
    if (self)
        stack[at++] = self;
    for (size_t i = 0; i < nargs; i++)
        stack[at++] = args[i].get();
    Ref kwnames;
    if (nkw) {
        kwnames = keyword_names(kws, nkw, cache);
        for (size_t k = 0; k < nkw; k++)
            stack[at++] = kws[k]->value.get();
    }
    size_t npos = nargs + (self ? 1 : 0);
    if (self) {
        return Ref::steal(PyObject_VectorcallMethod(
            callable, stack + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
    }
    return Ref::steal(PyObject_Vectorcall(callable, stack + 1,
                                          npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
}

}  // namespace detail

}  // namespace pyrt
