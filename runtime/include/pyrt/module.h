// Building a module: the exec slot's fill function and the entry point.
//
//   void fill(pyrt::ModuleBuilder& m)
//   {
//       m.import_from("mysite", "settings");     from mysite import settings
//       m.def(functions);                        def ...
//   }
//   PYRT_MODULE(cipherkit, "doc", fill)
#pragma once

#include "pyrt/function.h"

#include <initializer_list>
#include <span>

namespace pyrt {

// Fills a module during its exec slot, in the order the calls are made.
class ModuleBuilder {
public:
    explicit ModuleBuilder(PyObject* module);

    // name = value
    void bind(Name name, Ref value);
    // import module, import module as name
    void import(Name module);
    void import(Name module, Name as);
    // from module import name, from module import name as alias
    void import_from(Name module, Name name);
    void import_from(Name module, Name name, Name as);
    // from module import *
    void import_star(Name module);
    // The function objects, created in table order.
    void def(std::span<const FunctionDef> defs);
    void def(const FunctionDef& def) { this->def(std::span(&def, 1)); }
    // A plain class, as a `class name:` statement without bases would make
    // it: type(name, (), namespace) with __module__, __qualname__, __doc__
    // and the methods in table order. The methods are this module's function
    // objects (they read its globals and bind like defs; the first parameter
    // is the instance) with the qualified name "name.method". Returned, not
    // bound. The methods come from one table or more (a class whose methods
    // live in several sources), in the order the class declares them.
    Ref make_class(Name name, const char* doc,
                   std::initializer_list<std::span<const FunctionDef>> tables);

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

}  // namespace pyrt

// Defines the multi-phase entry point PyInit_<name>. `fill` runs in the exec
// slot, so the module takes its qualified name from the import that loads it
// (a copy placed in a package imports as package.name).
// clang-format off
#define PYRT_MODULE(name, doc, fill)                                                               \
    static int name##_exec(PyObject* m) { return ::pyrt::exec_module(m, fill); }                  \
    static PyModuleDef_Slot name##_slots[] = {{Py_mod_exec, (void*)name##_exec}, {0, nullptr}};   \
    static PyModuleDef name##_def = {PyModuleDef_HEAD_INIT, #name, doc, 0, nullptr,              \
                                     name##_slots, nullptr, nullptr, nullptr};                   \
    PyMODINIT_FUNC PyInit_##name(void);                                                            \
    PyMODINIT_FUNC PyInit_##name(void) { return PyModuleDef_Init(&name##_def); }
// clang-format on
