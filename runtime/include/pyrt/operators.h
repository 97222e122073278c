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
//                                      and no identity shortcut); the same as a.eq(b).
//                                      `type == 5`, `cmd == "INFO"`: an exact int or
//                                      exact ASCII str against a C++ literal is
//                                      compared by value, no object made
//   pyrt::equals_any(a, {5, 15, 25})   a == 5 or a == 15 or a == 25 (texts too)
//   pyrt::max(a, b, ...), pyrt::min    the builtins: the first of equal items wins
//
// Identity (`a is b`) is a.get() == b.get(); == never tests it.
#pragma once

#include "pyrt/object.h"

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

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

PYRT_COMPARISON(<, Py_LT)
PYRT_COMPARISON(<=, Py_LE)
PYRT_COMPARISON(>, Py_GT)
PYRT_COMPARISON(>=, Py_GE)
#undef PYRT_COMPARISON

// A C++ integer or text on one side of == (no object, no bool).
template <class T>
concept Literal = !ObjectLike<T> && Operand<T> && !std::is_same_v<std::remove_cvref_t<T>, bool> &&
                  !std::is_floating_point_v<std::remove_cvref_t<T>>;

namespace detail {

// o == n for an exact int `o`, read as a C++ number: int's own == without an
// int object made for n. Empty for anything else.
template <std::integral T>
[[gnu::always_inline]] inline std::optional<bool> exact_equal(Handle o, T n) noexcept
{
    if (!PyLong_CheckExact(o.get()) || !std::in_range<long long>(n))
        return std::nullopt;
    std::optional<long long> v = exact_int_value(o);
    return v && *v == static_cast<long long>(n);
}

// o == text for an exact str `o` that is all ASCII, compared by its
// characters: str's own == without a str made for the text. Empty for
// anything else (a subclass, whose == may be its own, or a wider text).
[[gnu::always_inline]] inline std::optional<bool> exact_equal(Handle o,
                                                              std::string_view text) noexcept
{
    std::optional<std::string_view> chars = exact_ascii(o);
    if (!chars)
        return std::nullopt;
    return *chars == text;
}

// The rich comparison with the literal made an object, out of line: the
// inlined fast path keeps no object-making code.
template <class A, class B>
[[gnu::noinline]] bool compare_with_literal(const A& a, const B& b, int op)
{
    return compare(operand(a), operand(b), op);
}

template <class T>
[[gnu::always_inline]] inline std::optional<bool> literal_equal(Handle o, const T& literal) noexcept
{
    if constexpr (std::is_integral_v<T>)
        return exact_equal(o, literal);
    else
        return exact_equal(o, std::string_view(literal));
}

}  // namespace detail

// a == b, a != b: the rich comparison, then the truth of its answer. Against
// a C++ integer or text, an exact int or an exact ASCII str is answered by
// its own value (device types and command names are tested per command);
// every other object is asked as Python asks it, left operand first.
template <class A, class B>
[[gnu::always_inline]] inline bool operator==(const A& a, const B& b) requires Operands<A, B>
{
    if constexpr (ObjectLike<A> && Literal<B>) {
        if (std::optional<bool> r = detail::literal_equal(Handle(a), b))
            return *r;
    }
    else if constexpr (Literal<A> && ObjectLike<B>) {
        if (std::optional<bool> r = detail::literal_equal(Handle(b), a))
            return *r;
    }
    if constexpr (Literal<A> || Literal<B>)
        return detail::compare_with_literal(a, b, Py_EQ);
    else
        return detail::compare(detail::operand(a), detail::operand(b), Py_EQ);
}

template <class A, class B>
[[gnu::always_inline]] inline bool operator!=(const A& a, const B& b) requires Operands<A, B>
{
    if constexpr (ObjectLike<A> && Literal<B>) {
        if (std::optional<bool> r = detail::literal_equal(Handle(a), b))
            return !*r;
    }
    else if constexpr (Literal<A> && ObjectLike<B>) {
        if (std::optional<bool> r = detail::literal_equal(Handle(b), a))
            return !*r;
    }
    if constexpr (Literal<A> || Literal<B>)
        return detail::compare_with_literal(a, b, Py_NE);
    else
        return detail::compare(detail::operand(a), detail::operand(b), Py_NE);
}

// value == a or value == b or ...: Python's ==, in the order given, until
// one answers true. An exact int against numbers, or an exact ASCII str
// against texts, is read once and compared by value as == compares it.
inline bool equals_any(Handle value, std::initializer_list<long long> numbers)
{
    if (PyLong_CheckExact(value.get())) {
        std::optional<long long> v = detail::exact_int_value(value);
        for (long long n : numbers)
            if (v && *v == n)
                return true;
        return false;
    }
    for (long long n : numbers)
        if (value == n)
            return true;
    return false;
}

inline bool equals_any(Handle value, std::initializer_list<std::string_view> texts)
{
    if (std::optional<std::string_view> chars = detail::exact_ascii(value)) {
        for (std::string_view t : texts)
            if (*chars == t)
                return true;
        return false;
    }
    for (std::string_view t : texts)
        if (value == t)
            return true;
    return false;
}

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
