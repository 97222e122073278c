// The function object shared by the sources of the function type
// (binding.cpp, function_type.cpp, parameters.cpp).
#pragma once

#include "pyrt/function.h"

namespace pyrt::detail {

// clang-format off
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionDef* def;
    PyObject* globals;      // the module namespace the body reads
    PyObject* params;       // tuple of interned parameter names
    Py_ssize_t nposonly;
    PyObject* varkw;        // the **name parameter's name, or NULL
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* defaults;     // NULL or a tuple
    PyObject* kwdefaults;   // NULL or a dict
    PyObject* annotations;  // NULL until first read
    PyObject* signature;    // NULL: computed from the parameters
    PyObject* dict;
    PyObject* weakreflist;
    PyObject* code;         // NULL until an exception first leaves the body
};
// clang-format on

// More parameters than any function of ours has; checked at definition.
constexpr Py_ssize_t max_params = 32;

inline FunctionObject* as_function(PyObject* o)
{
    return reinterpret_cast<FunctionObject*>(o);
}

// The type, created at its first use and kept.
PyTypeObject* function_type();

// The vectorcall entry of every function object: binds the arguments and
// runs the body.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames);

// The same for a call that module code makes (call.cpp), where no generic
// call of the interpreter's stands between: the result is also checked as
// that call would check it (no object returned with an error set).
PyObject* call_function(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames);

// The parameter list of a def, evaluated as `lambda <params>: None` over a
// snapshot of the module namespace, as a module-level def evaluates its
// defaults: the interpreter parses the list and creates the default objects,
// which may name anything the module has bound so far.
struct Parameters {
    Ref names;
    Py_ssize_t nposonly;
    Ref defaults;
    Ref varkw;  // empty without a **name
};

Parameters parse_parameters(const FunctionDef& def, PyObject* globals);

}  // namespace pyrt::detail
