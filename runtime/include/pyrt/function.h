// Module functions that behave like Python `def` functions.
//
// A function is declared by one table entry beside its body:
//
//   static pyrt::Ref appendDevCmd(pyrt::Frame& f);
//   ...
//   {"appendDevCmd", "dObj, cmdStr, cursor=None, cmdTime=None", appendDevCmd}
//
// The parameter list is written exactly as in a `def` (a "/" marks the
// positional-only ones) and evaluated once, at import, by the interpreter,
// over the names the module has bound so far: its default objects are the
// ones every call shares and `__defaults__` reports. Arguments are bound
// with CPython's own rules and TypeError wording; the body sees one object
// per parameter, defaults filled in. A trailing `**name` collects the other
// keywords in a new dict, the frame's last slot.
//
// An exception leaving a body gets a traceback entry naming the function, this
// source file and the line of its table entry, as a def's frame would.
#pragma once

#include "pyrt/object.h"

#include <source_location>
#include <utility>

namespace pyrt {

class Frame;
using Impl = Ref (*)(Frame&);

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

struct FunctionDef {
    DefName name;
    const char* params;  // a def's parameter list
    Impl impl;
    const char* doc = nullptr;
};

// The bound arguments and the module namespace of one call.
class Frame {
public:
    Frame(PyObject* const* args, Py_ssize_t nargs, PyObject* globals) noexcept
        : args_(args), nargs_(nargs), globals_(globals)
    {
    }

    Handle operator[](Py_ssize_t i) const noexcept { return args_[i]; }
    Py_ssize_t size() const noexcept { return nargs_; }

    // A module-level name as the body reads it when it runs: the module
    // namespace, then builtins, else NameError.
    Ref global(Name name) const;
    PyObject* globals() const noexcept { return globals_; }
    // name(args...) for a module-level name, looked up at each call as the
    // body's own `name(...)` would be: f.call("xjDecrypt", data, pyrt::kw("key", k)).
    template <class... A>
    Ref call(Name name, A&&... args) const
    {
        return global(name)(std::forward<A>(args)...);
    }

private:
    PyObject* const* args_;
    Py_ssize_t nargs_;
    PyObject* globals_;
};

// The namespace lookup behind Frame::global, for helpers that are handed the
// module's namespace rather than a frame.
Ref load_global(Handle globals, Handle name);

// Creates a function object reading `globals` (module building, and tests
// of the runtime).
Ref make_function(const FunctionDef& def, Handle globals, Handle module_name);

// True for objects of the function type above.
bool is_function(Handle o) noexcept;

}  // namespace pyrt
