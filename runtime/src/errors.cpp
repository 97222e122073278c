// Errors, names, object operations and imports of the shared runtime.
#include "pyrt/object.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace pyrt {

void raise()
{
    // Only ever called with the error indicator set; an unset one would make
    // the boundary return NULL without an exception, which CPython rejects.
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw Error{};
}

void raise(PyObject* type, const char* format, ...)
{
    va_list va;
    va_start(va, format);
    PyErr_FormatV(type, format, va);
    va_end(va);
    throw Error{};
}

namespace {

// Interned names keyed by the address of their literal: open addressing with
// a multiplicative hash, kept at most half full. Cheaper than a node-based map
// on the paths that read several attributes per call.
class NameTable {
public:
    PyObject* find(const char* key) const noexcept
    {
        if (slots_.empty())
            return nullptr;
        for (size_t i = slot_of(key);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.key == key)
                return s.value;
            if (!s.key)
                return nullptr;
        }
    }

    void add(const char* key, PyObject* value)
    {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        put(key, value);
        used_++;
    }

private:
    struct Slot {
        const char* key = nullptr;
        PyObject* value = nullptr;
    };

    size_t mask() const noexcept { return slots_.size() - 1; }

    size_t slot_of(const char* key) const noexcept
    {
        auto h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> (64 - bits_));
    }

    void put(const char* key, PyObject* value) noexcept
    {
        size_t i = slot_of(key);
        while (slots_[i].key)
            i = (i + 1) & mask();
        slots_[i] = Slot{key, value};
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        bits_ = old.empty() ? 6 : bits_ + 1;
        slots_.assign(size_t(1) << bits_, Slot{});
        for (const Slot& s : old)
            if (s.key)
                put(s.key, s.value);
    }

    std::vector<Slot> slots_;
    unsigned bits_ = 0;
    size_t used_ = 0;
};

// The strings stay interned for the life of the process, as the names of
// compiled Python code do. Only touched with the interpreter lock held.
// Initialised before any code runs (no guard on the look-up path).
constinit NameTable names;

// A name seen for the first time; kept out of line so that the look-up,
// which runs for every attribute, global and keyword our modules name,
// saves no registers and sets up no frame.
[[gnu::noinline]] PyObject* add_name(const char* name)
{
    PyObject* s = check(PyUnicode_InternFromString(name));
    names.add(name, s);
    return s;
}

}  // namespace

PyObject* id(const char* name)
{
    if (PyObject* s = names.find(name))
        return s;
    return add_name(name);
}

Ref object(std::string_view utf8)
{
    return Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict"));
}

namespace {

// getattr(o, name) that reports an absent attribute by leaving *out NULL
// (returning 0) rather than raising: 1 found, 0 absent, -1 another error.
// This is CPython's own _PyObject_LookupAttr, which its getattr(o, n, d),
// hasattr and import use: for objects with the generic attribute look-up it
// never creates the AttributeError that PyObject_GetAttr would format only
// for us to clear. It is private, but exported and declared by the 3.11
// headers we build against (3.13 makes it public as
// PyObject_GetOptionalAttr).
int lookup_attr(PyObject* o, PyObject* name, PyObject** out)
{
    return _PyObject_LookupAttr(o, name, out);
}

}  // namespace

Ref getattr_or(PyObject* o, PyObject* name, PyObject* dflt)
{
    PyObject* value;
    if (check(lookup_attr(o, name, &value)))
        return Ref::steal(value);
    return Ref::borrow(dflt);
}

bool hasattr(PyObject* o, PyObject* name)
{
    PyObject* value;
    if (!check(lookup_attr(o, name, &value)))
        return false;
    Py_DECREF(value);
    return true;
}

bool equal(PyObject* a, PyObject* b)
{
    // `a == b` in an if: the comparison, then the truth of its answer (no
    // identity shortcut, unlike PyObject_RichCompareBool).
    Ref r = Ref::steal(PyObject_RichCompare(a, b, Py_EQ));
    if (r.get() == Py_True)
        return true;
    if (r.get() == Py_False)
        return false;
    return r.truth();
}

Ref format(PyObject* o)
{
    if (PyUnicode_CheckExact(o))
        return Ref::borrow(o);
    static PyObject* const empty = id("");
    return Ref::steal(PyObject_Format(o, empty));
}

Ref to_int(PyObject* o)
{
    return Ref::steal(PyNumber_Long(o));
}

long long as_long(PyObject* o)
{
    long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred())
        raise();
    return v;
}

std::string_view utf8(PyObject* str)
{
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(str, &n);
    if (!s)
        raise();
    return {s, size_t(n)};
}

namespace {

// sys.modules[name] when the import system would hand it over as it stands,
// as CPython's import does for a module already imported: a module object
// that is not being initialised (on another thread, which the import system
// waits for, or further up this thread's stack). Only a plain module
// qualifies: no module-level __getattr__, which the import system's own
// attribute reads would call. A new reference, or NULL (no error) when the
// full import has to decide.
PyObject* imported_module(PyObject* name)
{
    PyObject* modules = PyImport_GetModuleDict();
    if (!PyDict_CheckExact(modules))
        return nullptr;
    PyObject* mod = PyDict_GetItemWithError(modules, name);
    if (!mod) {
        if (PyErr_Occurred())
            raise();
        return nullptr;
    }
    if (!PyModule_CheckExact(mod))
        return nullptr;  // also None, an import refused by sys.modules
    PyObject* dict = PyModule_GetDict(mod);
    if (PyDict_GetItemWithError(dict, id("__getattr__")))
        return nullptr;
    if (PyErr_Occurred())
        raise();
    Ref held = Ref::borrow(mod);  // the look-ups below may run code
    // module.__spec__._initializing, read without an exception when either
    // is absent (which means not initialising, as for the import system).
    PyObject* spec = PyDict_GetItemWithError(dict, id("__spec__"));
    if (spec && spec != Py_None) {
        PyObject* initializing;
        int found = lookup_attr(spec, id("_initializing"), &initializing);
        if (found > 0) {
            bool idle = initializing == Py_False;
            Py_DECREF(initializing);
            if (!idle)
                return nullptr;
        }
        else if (found < 0) {
            PyErr_Clear();  // the import system reads it again and decides
            return nullptr;
        }
    }
    else if (PyErr_Occurred()) {
        raise();
    }
    return held.release();
}

// The __import__ that PyImport_ImportModule would call (the one in the
// calling code's __builtins__) still being the interpreter's own: a
// replacement, which the import statement would call too, is called.
bool own_import_function()
{
    static PyMethodDef* own = nullptr;  // its method entry, once recognised
    PyObject* globals = PyEval_GetGlobals();
    if (!globals || !PyDict_CheckExact(globals))
        return false;
    PyObject* b = PyDict_GetItemWithError(globals, id("__builtins__"));
    if (b && PyModule_CheckExact(b))
        b = PyModule_GetDict(b);
    PyObject* fn =
        b && PyDict_CheckExact(b) ? PyDict_GetItemWithError(b, id("__import__")) : nullptr;
    if (!fn || !PyCFunction_CheckExact(fn)) {
        PyErr_Clear();  // the import meets the same failure and reports it
        return false;
    }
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

Ref import(const char* module)
{
    // Through the import function, as PyImport_ImportModule does, unless
    // that would only hand back what sys.modules holds. (For a dotted name
    // it would also import the top package: left to it.)
    if (!std::strchr(module, '.') && own_import_function()) {
        if (PyObject* mod = imported_module(id(module)))
            return Ref::steal(mod);
    }
    return Ref::steal(PyImport_ImportModule(module));
}

Ref import_from(const char* module, const char* name)
{
    // As `from module import name` in a function body: the import, with
    // the name as its from-list (which loads a submodule of that name when
    // the package lacks the attribute), then the attribute. A module that is
    // already imported is used as it stands, as the import system would;
    // only a package without the attribute goes through the full import.
    PyObject* mod_name = id(module);
    PyObject* attr = id(name);
    Ref mod = Ref::steal_or_null(imported_module(mod_name));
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
    Ref fromlist = Ref::steal(PyTuple_Pack(1, attr));
    mod = Ref::steal(
        PyImport_ImportModuleLevelObject(mod_name, nullptr, nullptr, fromlist.get(), 0));
    PyObject* value;
    if (check(lookup_attr(mod.get(), attr, &value)))
        return Ref::steal(value);
    return missing_from(mod.get(), attr);
}

PyObject* builtins()
{
    PyObject* b = PyEval_GetBuiltins();
    if (!b)
        raise();
    return b;
}

namespace detail {

Ref vectorcall(PyObject* callable, Ref* args, size_t nargs, const Kw* const* kws, size_t nkw,
               PyObject* self)
{
    // One spare slot in front lets the callee prepend a bound self in place
    // (PY_VECTORCALL_ARGUMENTS_OFFSET); with `self` the call is a method call
    // and slot 1 holds it.
    constexpr size_t small = 12;
    PyObject* stack_buf[small + 2];
    std::unique_ptr<PyObject*[]> heap;
    PyObject** stack = stack_buf;
    size_t total = nargs + nkw + 2;
    if (total > small + 2) {
        heap.reset(new PyObject*[total]);
        stack = heap.get();
    }
    size_t at = 1;
    if (self)
        stack[at++] = self;
    for (size_t i = 0; i < nargs; i++)
        stack[at++] = args[i].get();
    Ref kwnames;
    if (nkw) {
        kwnames = Ref::steal(PyTuple_New(Py_ssize_t(nkw)));
        for (size_t k = 0; k < nkw; k++) {
            PyObject* name = id(kws[k]->name);
            Py_INCREF(name);
            PyTuple_SET_ITEM(kwnames.get(), Py_ssize_t(k), name);
            stack[at++] = kws[k]->value.get();
        }
    }
    size_t npos = nargs + (self ? 1 : 0);
    if (self) {
        return Ref::steal(PyObject_VectorcallMethod(
            callable, stack + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
    }
    return Ref::steal(PyObject_Vectorcall(callable, stack + 1,
                                          npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
}

}  // namespace detail

Caught Caught::fetch()
{
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value)
        PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    Caught c;
    c.value_ = Ref::steal_or_null(value);
    return c;
}

void Caught::rethrow()
{
    PyObject* value = value_.release();
    PyErr_Restore(Py_NewRef((PyObject*)Py_TYPE(value)), value,
                  PyException_GetTraceback(value));
    throw Error{};
}

void Caught::print_traceback() const
{
    Ref print_exception = import_from("traceback", "print_exception");
    call(print_exception.get(), value_);
}

}  // namespace pyrt
