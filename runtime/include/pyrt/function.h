// Module functions that behave like Python `def` functions.
//
// A function is a body that takes its parameters by name, and one table
// entry, after the bodies of its source, that declares it:
//
//   pyrt::Ref appendDevCmd(pyrt::Frame& f, pyrt::Handle dObj, pyrt::Handle cmdStr,
//                          pyrt::Handle cursor, pyrt::Handle cmdTime);
//   ...
//   constinit const pyrt::FunctionDef functions[] = {
//       {"appendDevCmd", "dObj, cmdStr, cursor=None, cmdTime=None", pyrt::body<appendDevCmd>},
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
// The body's leading Frame& (the module namespace, for its look-ups) may be
// left out when it reads no module-level name. Its Handles carry the list's
// names in the list's order; one the body does not use keeps its name as a
// comment (`pyrt::Handle /*request*/`). The compiler sees only their types,
// so the module build reads the names: before a module's sources compile,
// runtime/check_body_names.py (which pyrt_add_module runs) compares every
// declaration of each entry's body with the entry's list, and a parameter
// named otherwise, an order swapped, a parameter no declaration names or
// another number of them stops the build with an error at the entry's line
// that names the function, the place and both names. The number is also
// checked here, wherever the table compiles: an entry whose body takes
// another number of Handles than its list names parameters does not build;
// a constinit table has the compiler name the table as it reads it.
//
// An exception leaving a body gets a traceback entry naming the function, this
// source file and the line of its table entry, as a def's frame would.
#pragma once

#include "pyrt/object.h"

#include <cstddef>
#include <source_location>
#include <type_traits>
#include <utility>

namespace pyrt {

class Frame;
using Impl = Ref (*)(Frame&);

// The body of a table entry: what the function object calls (one indirect
// call, the arguments in the frame's slots) and how many parameters it
// takes by name. pyrt::body<fn> (below) makes one.
struct Body {
    Impl impl;
    int arity;

    constexpr Body(Impl impl, int arity) noexcept : impl(impl), arity(arity) {}

    Ref operator()(Frame& f) const { return impl(f); }
};

namespace detail {

// How many parameters a def's parameter list names: its items between
// commas outside brackets and quotes ("cmd_list=[]", "filters='*, ?'"), the
// `**name` included and the "/" marker not. A lambda default with several
// parameters would be split at its commas: such a default goes in brackets.
constexpr int count_parameters(const char* params)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    int count = 0;
    int depth = 0;
    char quote = 0;
    const char* start = params;
    for (const char* c = params;; c++) {
        if (quote) {
            if (*c == '\\' && c[1])
                c++;
            else if (*c == quote)
                quote = 0;
            continue;
        }
        if (*c == '\'' || *c == '"')
            quote = *c;
        else if (*c == '(' || *c == '[' || *c == '{')
            depth++;
        else if (*c == ')' || *c == ']' || *c == '}')
            depth--;
        else if ((*c == ',' && depth == 0) || *c == '\0') {
            const char* end = c;
            while (start < end && blank(*start))
                start++;
            while (end > start && blank(end[-1]))
                end--;
            if (end > start && !(end - start == 1 && *start == '/'))
                count++;
            if (*c == '\0')
                return count;
            start = c + 1;
        }
    }
}

// Never defined, and called only where the counts differ. In a constinit
// table the call stops the constant evaluation, and the compiler names this
// function and the table; a table that is not constinit is then left to be
// filled at run time, and the attribute makes the compiler refuse that code.
[[gnu::error("a function table entry's body takes another number of parameters than its "
             "list names")]] void
body_parameters_differ_from_the_parameter_list_in_number();

constexpr bool parameters_match(const char* params, int arity)
{
    if (count_parameters(params) != arity)
        body_parameters_differ_from_the_parameter_list_in_number();
    return true;
}

template <class F>
struct BodyType {
    static_assert(
        sizeof(F) == 0,
        "a body is pyrt::Ref(pyrt::Frame&, pyrt::Handle...) or pyrt::Ref(pyrt::Handle...)");
};
template <class... P>
struct BodyType<Ref (*)(Frame&, P...)> {
    static_assert((std::is_same_v<P, Handle> && ...), "a body's parameters are pyrt::Handle");
    static constexpr bool frame = true;
    static constexpr int arity = int(sizeof...(P));
};
template <class... P>
struct BodyType<Ref (*)(P...)> {
    static_assert((std::is_same_v<P, Handle> && ...), "a body's parameters are pyrt::Handle");
    static constexpr bool frame = false;
    static constexpr int arity = int(sizeof...(P));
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

// The typed body `fn` as a table entry takes it:
// {"name", "a, b=1", pyrt::body<fn>}.
template <auto fn>
inline constexpr Body body{&detail::typed_body<fn>, detail::BodyType<decltype(fn)>::arity};

// A function's name in its table entry, and where that entry is written. The
// literal converts to it in the entry itself, so the default argument reports
// the entry's line (a defaulted member of FunctionDef would report the end of
// the whole table with GCC 12). As for a Name, only a literal converts.
struct DefName {
    const char* text;
    std::source_location where;

    consteval DefName(const char* text,
                      std::source_location where = std::source_location::current()) noexcept
        : text(text), where(where)
    {
    }
    // The interned name.
    PyObject* get() const { return detail::literal_id(text); }
};

// A table entry. It stays an aggregate: a constructor would move the line
// DefName records to the end of the table (GCC 12), so the count is checked
// by the last member's initializer, part of the table's constant
// initialization.
struct FunctionDef {
    DefName name;
    const char* params;  // a def's parameter list
    Body impl;
    const char* doc = nullptr;
    bool checked = detail::parameters_match(params, impl.arity);
};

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
