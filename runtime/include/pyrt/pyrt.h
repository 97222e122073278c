// The shared runtime of our extension modules: references and errors
// (object.h), def-like functions and module building (function.h), texts
// (text.h).
#pragma once

#include "pyrt/function.h"
#include "pyrt/object.h"
#include "pyrt/text.h"

// Defines the multi-phase entry point PyInit_<name>. `fill` runs in the exec
// slot, so the module takes its qualified name from the import that loads it
// (a copy placed in a package imports as package.name).
#define PYRT_MODULE(name, doc, fill)                                                       \
    static int name##_exec(PyObject* m) { return ::pyrt::exec_module(m, fill); }            \
    static PyModuleDef_Slot name##_slots[] = {{Py_mod_exec, (void*)name##_exec},            \
                                              {0, nullptr}};                               \
    static PyModuleDef name##_def = {PyModuleDef_HEAD_INIT, #name, doc, 0, nullptr,         \
                                     name##_slots, nullptr, nullptr, nullptr};             \
    PyMODINIT_FUNC PyInit_##name(void) { return PyModuleDef_Init(&name##_def); }
