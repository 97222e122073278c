// The shared runtime of our extension modules, the one header module code
// includes: references and errors (object.h), names (names.h), Python's
// operators (operators.h), tuples, lists, dicts, iteration and unpacking
// (containers.h), the with statement (with.h), def-like functions and module
// building (function.h), texts (text.h).
#pragma once

#include "pyrt/containers.h"
#include "pyrt/function.h"
#include "pyrt/names.h"
#include "pyrt/object.h"
#include "pyrt/operators.h"
#include "pyrt/text.h"
#include "pyrt/with.h"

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
