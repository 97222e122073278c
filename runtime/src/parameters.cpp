// The parameter list of a function table entry, read by the interpreter.
#include "function_object.h"

#include <string>

namespace pyrt::detail {

Parameters parse_parameters(const FunctionDef& def, PyObject* globals)
{
    // The parameter text is compiled as a lambda, so the interpreter parses it and evaluates its
    // defaults; "a, b=1" gives names (a, b) and defaults (1,).
    std::string source = std::string("lambda ") + def.params + ": None";
    // A copy, so that setting __builtins__ and evaluating leave the module's globals as they were.
    Ref ns = Ref::steal(PyDict_Copy(globals));
    check(PyDict_SetItemString(ns.get(), "__builtins__", builtins()));
    Ref lambda = Ref::steal(PyRun_String(source.c_str(), Py_eval_input, ns.get(), ns.get()));
    Ref code = lambda.attr("__code__");
    Py_ssize_t argcount = as_long(code.attr("co_argcount").get());
    if (as_long(code.attr("co_kwonlyargcount").get()) != 0 ||
        (as_long(code.attr("co_flags").get()) & CO_VARARGS) || argcount > max_params)
        raise(PyExc_SystemError, "%s(): unsupported parameter list '%s'", def.name.text,
              def.params);
    Ref varnames = code.attr("co_varnames");
    Parameters p;
    // The first co_argcount entries of co_varnames are the positional parameters; a **name, if
    // any, comes right after them.
    p.names = Ref::steal(PyTuple_GetSlice(varnames.get(), 0, argcount));
    p.nposonly = as_long(code.attr("co_posonlyargcount").get());
    p.defaults = lambda.attr("__defaults__");
    if (as_long(code.attr("co_flags").get()) & CO_VARKEYWORDS)
        p.varkw = varnames.item(argcount);
    return p;
}

}  // namespace pyrt::detail
