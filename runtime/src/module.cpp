// Filling a module's namespace in its exec slot.
#include "pyrt/module.h"

#include "pyrt/import.h"

#include "boundary.h"

namespace pyrt {

// The namespace is the module's own dict, borrowed for the builder's lifetime; check raises at
// once if PyModule_GetDict answers NULL.
ModuleBuilder::ModuleBuilder(PyObject* module)
    : module_(module), dict_(check(PyModule_GetDict(module)))
{
    // The name the import gave this module ("cipherkit", or
    // "mysite.cipherkit" for a copy placed in the host's package).
    module_name_ = Ref::steal(PyObject_GetAttr(module, id("__name__")));
}

void ModuleBuilder::bind(Name name, Ref value)
{
    // PyDict_SetItem takes its own reference, so the dict keeps the value after the Ref passed in
    // drops its reference at return.
    check(PyDict_SetItem(dict_, name.get(), value.get()));
}

void ModuleBuilder::import(Name module)
{
    // The module is bound under the very text it was imported by, with the module object
    // pyrt::import answers.
    bind(module, pyrt::import(module));
}

void ModuleBuilder::import(Name module, Name as)
{
    bind(as, pyrt::import(module));
}

void ModuleBuilder::import_from(Name module, Name name)
{
    // The name is both the attribute fetched from the module and the key bound in this namespace.
    bind(name, pyrt::import_from(module, name));
}

void ModuleBuilder::import_from(Name module, Name name, Name as)
{
    bind(as, pyrt::import_from(module, name));
}

void ModuleBuilder::import_star(Name module)
{
    // As `from module import *`: the names of __all__, or else every
    // public name of the module's namespace.
    Ref mod = pyrt::import(module);
    // No __all__ reads as None, which selects the module's public names.
    Ref all = getattr_or(mod.get(), id("__all__"), Py_None);
    Ref names;
    bool public_only = all.is_none();
    if (public_only)
        names = Ref::steal(PyMapping_Keys(mod.attr("__dict__").get()));
    else
        names = all;
    Ref it = Ref::steal(PyObject_GetIter(names.get()));
    // PyIter_Next answers NULL both at the end and on a failure; the check after the loop tells
    // them apart.
    while (PyObject* raw = PyIter_Next(it.get())) {
        Ref name = Ref::steal(raw);
        if (public_only) {
            // A non-str key of the namespace is skipped, as is any name that begins with an
            // underscore.
            if (!PyUnicode_Check(name.get()) || PyUnicode_READ_CHAR(name.get(), 0) == '_')
                continue;
        }
        // Each value is read as an attribute, so a name listed in __all__ that the module lacks
        // raises AttributeError.
        Ref value = Ref::steal(PyObject_GetAttr(mod.get(), name.get()));
        check(PyDict_SetItem(dict_, name.get(), value.get()));
    }
    if (PyErr_Occurred())
        raise();
}

void ModuleBuilder::def(std::span<const FunctionDef> defs)
{
    for (const FunctionDef& d : defs)
        check(PyDict_SetItem(dict_, d.name.get(), make_function(d, dict_, module_name_).get()));
}

Ref ModuleBuilder::make_class(Name name, const char* doc,
                              std::initializer_list<std::span<const FunctionDef>> tables)
{
    Ref ns = Ref::steal(PyDict_New());
    Ref qualname = object(name.text());
    check(PyDict_SetItem(ns.get(), id("__module__"), module_name_.get()));
    check(PyDict_SetItem(ns.get(), id("__qualname__"), qualname.get()));
    check(PyDict_SetItem(ns.get(), id("__doc__"), doc ? object(doc).get() : Py_None));
    for (std::span<const FunctionDef> methods : tables) {
        for (const FunctionDef& d : methods) {
            // A method table shares the module's globals; its __qualname__ becomes "Class.method",
            // and a later table's entry of the same name replaces an earlier one.
            Ref fn = make_function(d, dict_, module_name_.get());
            fn.setattr("__qualname__",
                       Ref::steal(PyUnicode_FromFormat("%s.%s", name.text(), d.name.text)).get());
            check(PyDict_SetItem(ns.get(), d.name.get(), fn.get()));
        }
    }
    Ref bases = Ref::steal(PyTuple_New(0));
    // type(name, (), ns), so every such class derives only from object.
    return call(reinterpret_cast<PyObject*>(&PyType_Type), qualname, bases, ns);
}

int exec_module(PyObject* module, void (*fill)(ModuleBuilder&)) noexcept
{
    try {
        ModuleBuilder builder(module);
        fill(builder);
        return 0;
    }
    catch (...) {
        // Every C++ exception is caught here, so nothing crosses the exec slot, which answers -1
        // with a Python error set.
        detail::set_error_from_current_exception(
            "module initialisation failed without an exception");
    }
    return -1;
}

}  // namespace pyrt
