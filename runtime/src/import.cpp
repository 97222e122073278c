// import and from-import inside function bodies, as the statements do them.
#include "pyrt/import.h"
#include "pyrt/object.h"

#include "attributes.h"

#include <cstring>

namespace pyrt {

using detail::lookup_attr;

namespace {

// sys.modules[name] when the import system would hand it over as it stands,
// as CPython's import does for a module already imported: a module object
// that is not being initialised (on another thread, which the import system
// waits for, or further up this thread's stack). Only a plain module
// qualifies: no module-level __getattr__, which the import system's own
// attribute reads would call. A new reference, or NULL (no error) when the
// full import has to decide.
//
// The module and its __spec__ are held from the moment they are found: the
// namespace search may compare keys with their own __eq__, and the read of
// _initializing may run that object's own attribute code, and either may
// drop the last other reference (as the import system holds its own).
PyObject* imported_module(PyObject* name)
{
    PyObject* modules = PyImport_GetModuleDict();
    if (!PyDict_CheckExact(modules))
        return nullptr;
    PyObject* found = PyDict_GetItemWithError(modules, name);
    if (!found) {
        if (PyErr_Occurred())
            raise();
        return nullptr;
    }
    if (!PyModule_CheckExact(found))
        return nullptr;  // also None, an import refused by sys.modules
    Ref mod = Ref::borrow(found);
    PyObject* dict = PyModule_GetDict(mod.get());
    if (PyDict_GetItemWithError(dict, id("__getattr__")))
        return nullptr;
    if (PyErr_Occurred())
        raise();
    // module.__spec__._initializing, read without an exception when either
    // is absent (which means not initialising, as for the import system).
    Ref spec = Ref::steal_or_null(Py_XNewRef(PyDict_GetItemWithError(dict, id("__spec__"))));
    if (spec && !spec.is_none()) {
        PyObject* initializing;
        int found_flag = lookup_attr(spec.get(), id("_initializing"), &initializing);
        if (found_flag > 0) {
            bool idle = initializing == Py_False;
            Py_DECREF(initializing);
            if (!idle)
                return nullptr;
        }
        else if (found_flag < 0) {
            PyErr_Clear();  // the import system reads it again and decides
            return nullptr;
        }
    }
    else if (PyErr_Occurred()) {
        raise();
    }
    return mod.release();
}

// The builtins module's own __import__, which the import system's fast
// path stands for. A replacement, which the import statement would call
// too, is called.
bool is_own_import(PyObject* fn)
{
    static PyMethodDef* own = nullptr;  // its method entry, once recognised
    if (!fn || !PyCFunction_CheckExact(fn))
        return false;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(fn)->m_ml;
    if (own)
        return def == own;
    // The builtins module's own function, recognised once by what it is.
    PyObject* self = PyCFunction_GET_SELF(fn);
    if (!self || !PyModule_CheckExact(self) || PyModule_GetDict(self) != builtins() ||
        std::strcmp(def->ml_name, "__import__") != 0)
        return false;
    own = def;
    return true;
}

#if PY_VERSION_HEX < 0x030C0000
// The two namespaces through which the last search found the interpreter's
// own __import__, by address, with their version tags then: a number the
// interpreter gives a dict at its creation and anew at each change, never
// the same for two dicts. While both tags stand, the same search would find
// the same function, so an import from the same code skips it. Neither is
// held: the builtins namespace lives as long as the globals that name it
// stay unchanged, and is only read once they are found so.
struct OwnImportSeen {
    PyObject* globals = nullptr;
    uint64_t globals_version = 0;
    PyObject* builtins = nullptr;
    uint64_t builtins_version = 0;

    // A plain dict's version tag; 0, which no dict has, for anything else.
    static uint64_t version(PyObject* o)
    {
        return o && PyDict_CheckExact(o) ? reinterpret_cast<PyDictObject*>(o)->ma_version_tag : 0;
    }
    bool holds_for(PyObject* g) const
    {
        return globals && g == globals && version(g) == globals_version &&
               version(builtins) == builtins_version;
    }
};
OwnImportSeen own_import_seen;  // only touched with the interpreter lock held
#endif

// The __import__ that an import made now would call, found as
// PyImport_Import finds it: in the __builtins__ (a dict, or a module) of
// the globals of the Python code running, or the interpreter's builtins
// when none is. Each step is held: a key's __eq__ met in a search, or a
// mapping's own __getitem__, may rebind what the step was found in.
struct Importer {
    bool own = false;  // the interpreter's own: the fast path stands for it
    Ref globals;       // otherwise: the running code's globals, or empty,
    Ref function;      // and the function; empty when not found (an error
                       // may be set)
};

// d[key] for the namespaces above: a new reference, or NULL (an error set,
// or none for an exact dict without the key).
PyObject* namespace_item(PyObject* d, PyObject* key)
{
    if (PyDict_CheckExact(d))
        return Py_XNewRef(PyDict_GetItemWithError(d, key));
    return PyObject_GetItem(d, key);
}

Importer find_importer()
{
    Importer im;
    PyObject* globals = PyEval_GetGlobals();
#if PY_VERSION_HEX < 0x030C0000
    if (own_import_seen.holds_for(globals)) {
        im.own = true;
        return im;
    }
    OwnImportSeen seen{globals, OwnImportSeen::version(globals)};
#endif
    Ref where;
    if (globals) {
        im.globals = Ref::borrow(globals);
        where = Ref::steal_or_null(namespace_item(globals, id("__builtins__")));
        if (!where)
            return im;
    }
    else {
        where = Ref::borrow(builtins());
    }
    if (PyModule_CheckExact(where.get()))
        where = Ref::borrow(PyModule_GetDict(where.get()));
#if PY_VERSION_HEX < 0x030C0000
    seen.builtins = where.get();
    seen.builtins_version = OwnImportSeen::version(where.get());
#endif
    if (PyDict_Check(where.get()))
        im.function = Ref::steal_or_null(namespace_item(where.get(), id("__import__")));
    else
        im.function = Ref::steal_or_null(PyObject_GetAttr(where.get(), id("__import__")));
    im.own = is_own_import(im.function.get());
#if PY_VERSION_HEX < 0x030C0000
    // Kept only for two plain dicts that the search (which may have run a
    // key's __eq__) left as it found them.
    bool kept = im.own && seen.globals_version && seen.builtins_version && seen.holds_for(globals);
    own_import_seen = kept ? seen : OwnImportSeen{};
#endif
    return im;
}

// `from module import name` when `mod`, what the import gave, lacks the
// attribute: a submodule imported elsewhere but not bound on its package,
// else the statement's ImportError. As CPython 3.11's IMPORT_FROM.
Ref missing_from(PyObject* mod, PyObject* name)
{
    // Any failure to read __name__ (as for the statement) only means the
    // module's name is unknown.
    Ref pkgname = Ref::steal_or_null(PyObject_GetAttr(mod, id("__name__")));
    PyErr_Clear();
    if (pkgname && !PyUnicode_Check(pkgname.get()))
        pkgname = Ref();
    if (pkgname) {
        Ref full = Ref::steal(PyUnicode_FromFormat("%U.%U", pkgname.get(), name));
        PyObject* sub = PyImport_GetModule(full.get());
        if (sub)
            return Ref::steal(sub);
        if (PyErr_Occurred())
            raise();
    }

    Ref path = Ref::steal_or_null(PyModule_GetFilenameObject(mod));
    PyErr_Clear();
    PyObject* shown = pkgname ? pkgname.get() : id("<unknown module name>");
    if (!path) {
        Ref msg = Ref::steal(
            PyUnicode_FromFormat("cannot import name %R from %R (unknown location)", name, shown));
        PyErr_SetImportError(msg.get(), pkgname.get(), nullptr);
        raise();
    }
    // A module still running its own import (a circular import) is named as
    // such; the statement reads __spec__ with the public look-up here.
    PyObject* spec = PyObject_GetAttr(mod, id("__spec__"));
    int initializing = _PyModuleSpec_IsInitializing(spec);  // clears a failed read
    Py_XDECREF(spec);
    Ref msg = Ref::steal(PyUnicode_FromFormat(
        initializing ? "cannot import name %R from partially initialized module %R "
                       "(most likely due to a circular import) (%S)"
                     : "cannot import name %R from %R (%S)",
        name, shown, path.get()));
    PyErr_SetImportError(msg.get(), pkgname.get(), path.get());
    raise();
}

}  // namespace

Ref import(Name module)
{
    // Through the import function, as PyImport_ImportModule does, unless
    // that would only hand back what sys.modules holds. (For a dotted name
    // it would also import the top package: left to it.)
    if (!std::strchr(module.text(), '.')) {
        Importer im = find_importer();
        if (im.own) {
            if (PyObject* mod = imported_module(module.get()))
                return Ref::steal(mod);
        }
        else if (!im.function) {
            PyErr_Clear();  // the import meets the same failure and reports it
        }
    }
    return Ref::steal(PyImport_ImportModule(module.text()));
}

Ref import_from(Handle module, Handle name)
{
    // As `from module import name` in a function body: the import, with
    // the name as its from-list (which loads a submodule of that name when
    // the package lacks the attribute), then the attribute. With the
    // interpreter's own __import__, a module that is already imported is
    // used as it stands, as the import system would; only a package without
    // the attribute goes through the full import. A replaced __import__ is
    // called as the statement calls it.
    PyObject* mod_name = module.get();
    PyObject* attr = name.get();
    Importer im = find_importer();
    if (!im.own && !im.function) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "__import__ not found");
        raise();
    }
    Ref mod;
    if (im.own) {
        mod = Ref::steal_or_null(imported_module(mod_name));
        if (mod) {
            PyObject* value;
            if (check(lookup_attr(mod.get(), attr, &value)))
                return Ref::steal(value);
            PyObject* path = PyDict_GetItemWithError(PyModule_GetDict(mod.get()), id("__path__"));
            if (!path && PyErr_Occurred())
                raise();
            if (!path)
                return missing_from(mod.get(), attr);
        }
    }
    Ref fromlist = Ref::steal(PyTuple_Pack(1, attr));
    if (im.own) {
        mod = Ref::steal(
            PyImport_ImportModuleLevelObject(mod_name, nullptr, nullptr, fromlist.get(), 0));
    }
    else {
        // __import__(name, globals, None, (name,), 0), as in a function body.
        Ref globals = im.globals ? im.globals : Ref::none();
        mod = call(im.function, module, globals, Py_None, fromlist, 0);
    }
    PyObject* value;
    if (check(lookup_attr(mod.get(), attr, &value)))
        return Ref::steal(value);
    return missing_from(mod.get(), attr);
}

Ref import_from(Name module, Name name)
{
    return import_from(Handle(module.get()), Handle(name.get()));
}

}  // namespace pyrt
