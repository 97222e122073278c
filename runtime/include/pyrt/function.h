// Module functions that behave like Python `def` functions, and the module
// builder that a module's exec function fills its namespace with.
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
// ones every call shares and `__defaults__` reports. Arguments are bound with CPython's own rules and TypeError wording;
// the body sees one object per parameter, defaults filled in. A trailing
// `**name` collects the other keywords in a new dict, the frame's last slot.
//
// An exception leaving a body gets a traceback entry naming the function, this
// source file and the line of its table entry, as a def's frame would.
#pragma once

#include "pyrt/object.h"

#include <source_location>
#include <span>

namespace pyrt {

class Frame;
using Impl = Ref (*)(Frame&);

// A function's name in its table entry, and where that entry is written. The
// literal converts to it in the entry itself, so the default argument reports
// the entry's line (a defaulted member of FunctionDef would report the end of
// the whole table with GCC 12).
struct DefName {
    const char* text;
    std::source_location where;

    constexpr DefName(const char* text,
                      std::source_location where = std::source_location::current()) noexcept
        : text(text), where(where)
    {
    }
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
    // namespace, then builtins, else NameError. `name` must be a literal.
    Ref global(const char* name) const;
    PyObject* globals() const noexcept { return globals_; }
    // name(args...) for a module-level name, looked up at each call as the
    // body's own `name(...)` would be: f.call("xjDecrypt", data, pyrt::kw("key", k)).
    template <class... A>
    Ref call(Name name, A&&... args) const
    {
        return global(name.text())(std::forward<A>(args)...);
    }

private:
    PyObject* const* args_;
    Py_ssize_t nargs_;
    PyObject* globals_;
};

// The namespace lookup behind Frame::global, for helpers that are handed the
// module's namespace rather than a frame.
Ref load_global(PyObject* globals, PyObject* name);

// Fills a module during its exec slot, in the order the calls are made.
class ModuleBuilder {
public:
    explicit ModuleBuilder(PyObject* module);

    // name = value
    void bind(const char* name, Ref value);
    // import module [as name]
    void import(const char* module, const char* as = nullptr);
    // from module import name [as alias]
    void import_from(const char* module, const char* name, const char* as = nullptr);
    // from module import *
    void import_star(const char* module);
    // The function objects, created in table order.
    void def(std::span<const FunctionDef> defs);
    void def(const FunctionDef& def) { this->def(std::span(&def, 1)); }
    // A plain class, as a `class name:` statement without bases would make
    // it: type(name, (), namespace) with __module__, __qualname__, __doc__
    // and the methods in table order. The methods are this module's function
    // objects (they read its globals and bind like defs; the first parameter
    // is the instance) with the qualified name "name.method". Returned, not
    // bound.
    Ref make_class(const char* name, const char* doc, std::span<const FunctionDef> methods);

    PyObject* module() const noexcept { return module_; }
    PyObject* dict() const noexcept { return dict_; }

private:
    PyObject* module_;
    PyObject* dict_;
    Ref module_name_;
};

// The body of a Py_mod_exec slot: runs `fill` and turns a C++ exception back
// into the interpreter's error indicator (the import then fails and leaves no
// module registered).
int exec_module(PyObject* module, void (*fill)(ModuleBuilder&)) noexcept;

// Creates a function object outside a module (tests of the runtime).
Ref make_function(const FunctionDef& def, PyObject* globals, PyObject* module_name);

// True for objects of the function type above.
bool is_function(PyObject* o) noexcept;

}  // namespace pyrt
