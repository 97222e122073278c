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

Ref vectorcall(PyObject* callable, Ref* args, size_t nargs, const Kw* const* kws, size_t nkw,
               PyObject* self, KwNamesCache* cache);

template <class... A>
Ref call_with(PyObject* callable, PyObject* self, A&&... args)
{
    constexpr size_t n = sizeof...(A);
    constexpr size_t nkw = (size_t(detail::is_kw<A>) + ... + 0);
    if constexpr (n == 0) {
        return vectorcall(callable, nullptr, 0, nullptr, 0, self, nullptr);
    }
    else {
        // Positional values first, keywords after, as in a Python call.
        Ref values[n];
        const Kw* kws[nkw + 1] = {};
        size_t npos = 0, k = 0;
        auto put = [&](auto&& a) {
            if constexpr (detail::is_kw<decltype(a)>) {
                kws[k++] = &a;
            }
            else {
                values[npos++] = object(std::forward<decltype(a)>(a));
            }
        };
        (put(std::forward<A>(args)), ...);
        if constexpr (nkw == 0) {
            return vectorcall(callable, values, npos, kws, 0, self, nullptr);
        }
        else {
            static KwNamesCache cache;
            return vectorcall(callable, values, npos, kws, nkw, self, &cache);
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
