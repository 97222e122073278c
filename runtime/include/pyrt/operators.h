// Python's operators on objects, so arithmetic reads as it does in Python:
//
//   m = pyrt::to_int(0.1 * pyrt::max(bw, bh))        m = int(0.1 * max(bw, bh))
//   right = pyrt::min(w, x + bw + m)                 right = min(w, x + bw + m)
//   if (count < 1) ...                               if count < 1: ...
//
// At least one side is an object (a Ref, a Handle, or a Dict/List/...); a
// C++ number or text on the other side becomes an object through
// pyrt::object() first, so `x + 1` is x.__add__(1) and `"%s!" % x` is
// printf-style formatting. A raw PyObject* or nullptr is no operand: wrap
// one in a Handle, so that `h == nullptr` cannot be mistaken for an
// emptiness test.
//
//   a + b, a - b, a * b, a % b, -a     the interpreter's number protocol
//   a / b                              Python's `/`: true division (7 / 2 == 3.5)
//   pyrt::floordiv(a, b)               Python's `//`
//   a += b (on a Ref)                  a = a + b, in place where the type allows
//   a == b, a != b, a < b, ...         the rich comparison, then the truth of its
//                                      answer, as `if a < b:` does (so NaN != NaN,
//                                      and no identity shortcut); the same as a.eq(b)
//   pyrt::max(a, b, ...), pyrt::min    the builtins: the first of equal items wins
//
// Identity (`a is b`) is a.get() == b.get(); == never tests it.
#pragma once

#include "pyrt/object.h"

#include <concepts>
#include <string_view>
#include <type_traits>

namespace pyrt {

// A Ref or Handle, or a type made on one (the container builders).
template <class T>
concept ObjectLike = std::derived_from<std::remove_cvref_t<T>, Ref> ||
    std::derived_from<std::remove_cvref_t<T>, Handle>;

// What an operator takes on its other side: an object, a C++ number (bool
// included) or a text.
template <class T>
concept Operand = ObjectLike<T> || std::is_arithmetic_v<std::remove_cvref_t<T>> ||
    std::is_convertible_v<const T&, std::string_view>;

template <class A, class B>
concept EitherObject = ObjectLike<A> || ObjectLike<B>;

template <class A, class B>
concept Operands = Operand<A> && Operand<B> && EitherObject<A, B>;

namespace detail {

Ref binary(PyObject* (*op)(PyObject*, PyObject*), Handle a, Handle b);
bool compare(Handle a, Handle b, int op);

}  // namespace detail

#define PYRT_BINARY_OPERATOR(symbol, function)                                                     \
    template <class A, class B>                                                                    \
    Ref operator symbol(const A& a, const B& b) requires Operands<A, B>                            \
    {                                                                                              \
        return detail::binary(function, detail::operand(a), detail::operand(b));                   \
    }

PYRT_BINARY_OPERATOR(+, PyNumber_Add)
PYRT_BINARY_OPERATOR(-, PyNumber_Subtract)
PYRT_BINARY_OPERATOR(*, PyNumber_Multiply)
PYRT_BINARY_OPERATOR(/, PyNumber_TrueDivide)
PYRT_BINARY_OPERATOR(%, PyNumber_Remainder)
PYRT_BINARY_OPERATOR(^, PyNumber_Xor)
#undef PYRT_BINARY_OPERATOR

template <ObjectLike A>
Ref operator-(const A& a)
{
    return Ref::steal(PyNumber_Negative(Handle(a).get()));
}

// a += b: the in-place form when the type has one (a list extends), else
// a + b, rebinding `a` as Python's augmented assignment does.
template <Operand B>
Ref& operator+=(Ref& a, const B& b)
{
    a = detail::binary(PyNumber_InPlaceAdd, a, detail::operand(b));
    return a;
}

#define PYRT_COMPARISON(symbol, op)                                                                \
    template <class A, class B>                                                                    \
    bool operator symbol(const A& a, const B& b) requires Operands<A, B>                           \
    {                                                                                              \
        return detail::compare(detail::operand(a), detail::operand(b), op);                        \
    }

PYRT_COMPARISON(==, Py_EQ)
PYRT_COMPARISON(!=, Py_NE)
PYRT_COMPARISON(<, Py_LT)
PYRT_COMPARISON(<=, Py_LE)
PYRT_COMPARISON(>, Py_GT)
PYRT_COMPARISON(>=, Py_GE)
#undef PYRT_COMPARISON

namespace detail {
// An item replaces the one kept only when it compares strictly `op` (Py_GT
// for max, Py_LT for min), so the first of equal items wins.
template <class A, class... R>
Ref extreme(int op, const A& a, const R&... rest)
{
    Ref best = object(operand(a));
    auto take = [&](const auto& item) {
        auto candidate = operand(item);
        if (compare(candidate, best, op))
            best = object(candidate);
    };
    (take(rest), ...);
    return best;
}
}  // namespace detail

// Reached as pyrt::name only (as in containers.h): argument-dependent lookup
// ignores the using-directive, so a module helper of the same name keeps
// its unqualified calls.
namespace qualified_only {

// a // b
template <class A, class B>
Ref floordiv(const A& a, const B& b) requires Operands<A, B>
{
    return detail::binary(PyNumber_FloorDivide, detail::operand(a), detail::operand(b));
}

// max(a, b, ...), min(a, b, ...): the first of equal items wins.
template <Operand A, Operand B, Operand... R>
Ref max(const A& a, const B& b, const R&... rest)
{
    return detail::extreme(Py_GT, a, b, rest...);
}

template <Operand A, Operand B, Operand... R>
Ref min(const A& a, const B& b, const R&... rest)
{
    return detail::extreme(Py_LT, a, b, rest...);
}

// isinstance(o, cls), cls a class or a tuple of them.
inline bool isinstance(Handle o, Handle cls)
{
    return check(PyObject_IsInstance(o.get(), cls.get())) != 0;
}

}  // namespace qualified_only
using namespace qualified_only;

}  // namespace pyrt
