// Calls: positional values and pyrt::kw(...) keywords, through vectorcall.
//
//   fn(a, b, pyrt::kw("cmdTime", t))          fn(a, b, cmdTime=t)
//   pyrt::call(fn, a, b)                      the same for a callable held raw
//   o.method("save", path)                    o.save(path)
//   f.call("saveCmd", pk, cmd)                a module global, looked up now
//                                             (function.h)
//
// Values are converted by pyrt::object(). The C++ arguments of one call are
// evaluated in no fixed order: where two of them run Python code that can
// fail or has effects, name them first.
//
// A function of the module's own (pyrt::make_function) is called straight
// through its binding and body, a def's call in all that shows: argument
// errors, traceback entry, one level of the recursion limit.
#pragma once

#include "pyrt/ref.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace pyrt {

// A keyword argument: pyrt::kw("cmdTime", t). The name is a literal.
struct Kw {
    Name name;
    Ref value;
};

template <class T>
Kw kw(Name name, T&& value)
{
    return Kw{name, object(std::forward<T>(value))};
}

namespace detail {
template <class T>
inline constexpr bool is_kw = std::is_same_v<std::remove_cvref_t<T>, Kw>;

// The tuple of keyword names of the calls made through one instantiation of
// call_with, kept from one call to the next while the names stay the same
// (almost always: an instantiation is mostly one call site).
struct KwNamesCache {
    PyObject* names = nullptr;  // owned; kept for the life of the process
};

// The calls call_with makes, each given its argument array ready: `args`
// has a spare slot before it (PY_VECTORCALL_ARGUMENTS_OFFSET) and holds the
// positional values (for a method, the object first), then the keywords'
// values in the order of `kws`.
Ref call_vector(PyObject* callable, PyObject** args, size_t nargs);
Ref call_vector_kw(PyObject* callable, PyObject** args, size_t nargs, const Kw* const* kws,
                   size_t nkw, KwNamesCache* cache);
Ref call_method_vector(PyObject* name, PyObject** args, size_t nargs);
Ref call_method_vector_kw(PyObject* name, PyObject** args, size_t nargs, const Kw* const* kws,
                          size_t nkw, KwNamesCache* cache);

// callable(args...), or with `self` the method call self.<callable>(args...).
// The argument array is sized here, where the number of arguments is known,
// and filled in place: no copy, loop or allocation per call.
template <class... A>
Ref call_with(PyObject* callable, PyObject* self, A&&... args)
{
    constexpr size_t n = sizeof...(A);
    constexpr size_t nkw = (size_t(detail::is_kw<A>) + ... + 0);
    constexpr size_t npos = n - nkw;
    if constexpr (n == 0) {
        PyObject* stack[2] = {nullptr, self};
        if (self)
            return call_method_vector(callable, stack + 1, 1);
        return call_vector(callable, stack + 1, 0);
    }
    else {
        // Positional values first, keywords after, as in a Python call;
        // each value held for the call.
        Ref values[npos + 1];
        const Kw* kws[nkw + 1] = {};
        size_t i = 0, k = 0;
        auto put = [&](auto&& a) {
            if constexpr (detail::is_kw<decltype(a)>) {
                kws[k++] = &a;
            }
            else {
                values[i++] = object(std::forward<decltype(a)>(a));
            }
        };
        (put(std::forward<A>(args)), ...);
        // [spare][self][positional values][keyword values]
        PyObject* stack[n + 2];
        size_t at = 1;
        if (self)
            stack[at++] = self;
        for (size_t j = 0; j < npos; j++)
            stack[at++] = values[j].get();
        for (size_t j = 0; j < nkw; j++)
            stack[at++] = kws[j]->value.get();
        size_t nargs = npos + (self ? 1 : 0);
        if constexpr (nkw == 0) {
            if (self)
                return call_method_vector(callable, stack + 1, nargs);
            return call_vector(callable, stack + 1, nargs);
        }
        else {
            static KwNamesCache cache;
            if (self)
                return call_method_vector_kw(callable, stack + 1, nargs, kws, nkw, &cache);
            return call_vector_kw(callable, stack + 1, nargs, kws, nkw, &cache);
        }
    }
}
}  // namespace detail

// callable(args...) with positional values and pyrt::kw(...) keywords.
template <class... A>
Ref call(Handle callable, A&&... args)
{
    return detail::call_with(callable.get(), nullptr, std::forward<A>(args)...);
}

template <class D>
template <class... A>
Ref Ops<D>::operator()(A&&... args) const
{
    return detail::call_with(p(), nullptr, std::forward<A>(args)...);
}

template <class D>
template <class... A>
Ref Ops<D>::method(Name name, A&&... args) const
{
    return detail::call_with(name.get(), p(), std::forward<A>(args)...);
}

}  // namespace pyrt
