// Module functions that behave like Python `def` functions.
//
// A function is a body that takes its parameters by name, and one table
// row, after the bodies of its source, that declares it:
//
//   pyrt::Ref appendDevCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(cmdStr),
//                          PYRT_ARG(cursor), pyrt::Arg<"cmdTime">);
//   ...
//   constinit const pyrt::FunctionDef functions[] = {
//       pyrt::def<"appendDevCmd", "dObj, cmdStr, cursor=None, cmdTime=None", appendDevCmd>(
//           "Queues a command for a device."),
//   };
//
// The parameter list is written exactly as in a `def` (a "/" marks the
// positional-only ones) and evaluated once, at import, by the interpreter,
// over the names the module has bound so far: its default objects are the
// ones every call shares and `__defaults__` reports. Arguments are bound
// with CPython's own rules and TypeError wording; the body gets one object
// per parameter, in the list's order, defaults filled in. A trailing
// `**name` collects the other keywords in a new dict, the last parameter.
//
// Each parameter of a body is a pyrt::Arg, a Handle whose type carries the
// parameter's name: PYRT_ARG(dObj) declares `pyrt::Arg<"dObj"> dObj`, and a
// parameter the body does not use is written by its type alone. The body's
// leading Frame& (the module namespace, for its look-ups) may be left out
// when it reads no module-level name. Because the names are part of the
// body's type, the compiler compares them with the row where the row is
// compiled: a name that differs from the list's (up to its `=` or `:`, its
// `*`s stripped, the "/" marker skipped), an order swapped or another number
// of parameters stops the compile at that row, with the row's function name,
// list and body in the message. A body taking a plain Handle does not build,
// and neither does a declaration naming the parameters otherwise than the
// definition: the two are different functions, so the row's name is
// ambiguous, or names a function that is never defined, or the definition
// has no declaration before it (pyrt_add_module makes the last two errors).
//
// An exception leaving a body gets a traceback entry naming the function, the
// source file and the line of its table row, as a def's frame would (for a
// row written over several lines, the line where its call opens: `fn>(`).
#pragma once

#include "pyrt/object.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pyrt {

class Frame;
using Impl = Ref (*)(Frame&);

// A text fixed at compile time, as a template argument: a parameter's name,
// or a row's function name and parameter list. Equal texts are one object
// for the whole program, so its characters have a lasting address.
template <std::size_t N>
struct FixedString {
    char chars[N]{};

    consteval FixedString(const char (&text)[N]) noexcept { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const noexcept { return {chars, N - 1}; }
};

// A body's parameter: the argument bound to the parameter `name` of the
// row's list. It is a Handle in every use and costs what a Handle costs.
template <FixedString name>
class Arg : public Handle {
public:
    static constexpr std::string_view parameter = name.view();

    constexpr Arg() noexcept = default;
    constexpr Arg(Handle h) noexcept : Handle(h) {}
};

}  // namespace pyrt

// A body's parameter and its name at once: PYRT_ARG(dObj) is
// `pyrt::Arg<"dObj"> dObj`.
#define PYRT_ARG(name) ::pyrt::Arg<#name> name

namespace pyrt {

// The body of a table row: what the function object calls (one indirect
// call, the arguments in the frame's slots) and how many parameters it
// takes by name.
struct Body {
    Impl impl;
    int arity;

    Ref operator()(Frame& f) const { return impl(f); }
};

namespace detail {

// Calls `visit` with each name a def's parameter list binds, in order: its
// items between commas outside brackets and quotes ("cmd_list=[]",
// "filters='*, ?'"), each up to its `=` or `:` and without its `*`s; the
// "/" and bare "*" markers name nothing. A lambda default with several
// parameters would be split at its commas: such a default goes in brackets.
template <class Visit>
constexpr void for_each_parameter(std::string_view params, Visit visit)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    auto trimmed = [&](std::string_view s) {
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        return s;
    };
    auto item = [&](std::string_view s) {
        s = trimmed(s);
        if (s == "/")
            return;
        while (!s.empty() && s.front() == '*')
            s.remove_prefix(1);
        s = trimmed(s.substr(0, s.find_first_of("=:")));
        if (!s.empty())
            visit(s);
    };
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < params.size(); i++) {
        char c = params[i];
        if (quote) {
            if (c == '\\')
                i++;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '\'' || c == '"') {
            quote = c;
        }
        else if (c == '(' || c == '[' || c == '{') {
            depth++;
        }
        else if (c == ')' || c == ']' || c == '}') {
            depth--;
        }
        else if (c == ',' && depth == 0) {
            item(params.substr(start, i - start));
            start = i + 1;
        }
    }
    item(params.substr(start));
}

// Whether a parameter list names exactly `names`, in their order.
constexpr bool list_names(std::string_view params, std::initializer_list<std::string_view> names)
{
    std::size_t count = 0;
    bool agree = true;
    for_each_parameter(params, [&](std::string_view name) {
        agree = agree && count < names.size() && names.begin()[count] == name;
        count++;
    });
    return agree && count == names.size();
}

template <class P>
inline constexpr bool is_arg = false;
template <FixedString name>
inline constexpr bool is_arg<Arg<name>> = true;

template <class F>
struct BodyType {
    static_assert(sizeof(F) == 0, "a body is pyrt::Ref(pyrt::Frame&, pyrt::Arg<\"name\">...) or "
                                  "pyrt::Ref(pyrt::Arg<\"name\">...)");
};
template <class... P>
struct BodyType<Ref (*)(Frame&, P...)> {
    static_assert((is_arg<P> && ...),
                  "a body's parameters are pyrt::Arg<\"name\">: write PYRT_ARG(name)");
    static constexpr bool frame = true;
    static constexpr int arity = int(sizeof...(P));
    static constexpr bool names(std::string_view params)
    {
        return list_names(params, {P::parameter...});
    }
};
template <class... P>
struct BodyType<Ref (*)(P...)> : BodyType<Ref (*)(Frame&, P...)> {
    static constexpr bool frame = false;
};

// The Impl of a typed body: hands it the frame's slots as its parameters.
// The body is a constant here: the compiler inlines a small one and calls
// a large one directly, so a call costs what it did when bodies read the
// slots themselves (one direct call more at most).
template <auto fn>
Ref typed_body(Frame& f);
template <auto fn, std::size_t... I>
Ref call_with_slots(Frame& f, std::index_sequence<I...>);

}  // namespace detail

// A function's name in its table row, and where that row's call is written
// (the line its traceback entries report).
struct DefName {
    const char* text;
    std::source_location where;

    // The interned name.
    PyObject* get() const { return detail::literal_id(text); }
};

class FunctionDef;

// The row of a function `name` whose parameter list is `params` and whose
// body is `fn`, with its docstring, if any: the one way to write a row. The
// body's parameter names must be the list's: the compiler stops at a row
// where they are not, with the row (this function's template arguments) in
// its message.
template <FixedString name, FixedString params, auto fn>
consteval FunctionDef def(const char* doc = nullptr,
                          std::source_location where = std::source_location::current());

// A table row, as pyrt::def makes it.
class FunctionDef {
public:
    DefName name;
    const char* params;  // a def's parameter list
    Body impl;
    const char* doc;

private:
    constexpr FunctionDef(DefName name, const char* params, Body impl, const char* doc) noexcept
        : name(name), params(params), impl(impl), doc(doc)
    {
    }

    template <FixedString name, FixedString params, auto fn>
    friend consteval FunctionDef def(const char* doc, std::source_location where);
};

template <FixedString name, FixedString params, auto fn>
consteval FunctionDef def(const char* doc, std::source_location where)
{
    using Type = detail::BodyType<decltype(fn)>;
    static_assert(Type::names(params.view()),
                  "the body's parameters (its pyrt::Arg names) are not the ones this row's "
                  "parameter list names, in the same order");
    return {{name.chars, where}, params.chars, {&detail::typed_body<fn>, Type::arity}, doc};
}

// The bound arguments and the module namespace of one call.
class Frame {
public:
    Frame(PyObject* const* args, Py_ssize_t nargs, PyObject* globals) noexcept
        : args_(args), nargs_(nargs), globals_(globals)
    {
    }

    // A module-level name as the body reads it when it runs: the module
    // namespace, then builtins, else NameError.
    Ref global(Name name) const;
    // name(args...) for a module-level name, looked up at each call as the
    // body's own `name(...)` would be: f.call("xjDecrypt", data, pyrt::kw("key", k)).
    template <class... A>
    Ref call(Name name, A&&... args) const
    {
        return global(name)(std::forward<A>(args)...);
    }

private:
    // The arguments reach a body as its parameters (detail::call_with_slots),
    // never by slot number.
    template <auto fn, std::size_t... I>
    friend Ref detail::call_with_slots(Frame& f, std::index_sequence<I...>);
    Handle operator[](Py_ssize_t i) const noexcept { return args_[i]; }

    PyObject* const* args_;
    Py_ssize_t nargs_;
    PyObject* globals_;
};

template <auto fn, std::size_t... I>
Ref detail::call_with_slots(Frame& f, std::index_sequence<I...>)
{
    if constexpr (BodyType<decltype(fn)>::frame)
        return fn(f, f[Py_ssize_t(I)]...);
    else
        return fn(f[Py_ssize_t(I)]...);
}

template <auto fn>
Ref detail::typed_body(Frame& f)
{
    return call_with_slots<fn>(f, std::make_index_sequence<BodyType<decltype(fn)>::arity>{});
}

// The namespace lookup behind Frame::global, for helpers that are handed the
// module's namespace rather than a frame.
Ref load_global(Handle globals, Handle name);

// Creates a function object reading `globals` (module building, and tests
// of the runtime).
Ref make_function(const FunctionDef& def, Handle globals, Handle module_name);

}  // namespace pyrt
