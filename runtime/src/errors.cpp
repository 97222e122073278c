// Errors, names, object operations and imports of the shared runtime.
#include "pyrt/object.h"

#include <cstdarg>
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

}  // namespace

PyObject* id(const char* name)
{
    // The strings stay interned for the life of the process, as the names of
    // compiled Python code do. Only touched with the interpreter lock held.
    static NameTable table;
    if (PyObject* s = table.find(name))
        return s;
    PyObject* s = check(PyUnicode_InternFromString(name));
    table.add(name, s);
    return s;
}

Ref object(std::string_view utf8)
{
    return Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict"));
}

Ref getattr_or(PyObject* o, PyObject* name, PyObject* dflt)
{
    PyObject* value = PyObject_GetAttr(o, name);
    if (value)
        return Ref::steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        raise();
    PyErr_Clear();
    return Ref::borrow(dflt);
}

bool hasattr(PyObject* o, PyObject* name)
{
    PyObject* value = PyObject_GetAttr(o, name);
    if (value) {
        Py_DECREF(value);
        return true;
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        raise();
    PyErr_Clear();
    return false;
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

Ref import(const char* module)
{
    return Ref::steal(PyImport_ImportModule(module));
}

namespace {

// The module `name` when the import statement would hand it over as it
// stands: already in sys.modules, fully initialised, a plain module without
// __path__ (so a from-list loads nothing) and without a module __getattr__.
// NULL (no error) when the full import has to decide.
PyObject* loaded_plain_module(PyObject* name)
{
    PyObject* mod = PyImport_GetModule(name);
    if (!mod) {
        PyErr_Clear();
        return nullptr;
    }
    if (!PyModule_CheckExact(mod)) {
        Py_DECREF(mod);
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(mod);
    PyObject* spec = PyDict_GetItemWithError(dict, id("__spec__"));
    bool plain = spec && !PyDict_GetItemWithError(dict, id("__path__"))
                 && !PyDict_GetItemWithError(dict, id("__getattr__"));
    if (plain) {
        // A module still running its own import is left to the import system,
        // which waits for it on other threads.
        PyObject* initializing = PyObject_GetAttr(spec, id("_initializing"));
        if (initializing) {
            int busy = PyObject_IsTrue(initializing);
            Py_DECREF(initializing);
            plain = busy == 0;
        }
        else {
            plain = PyErr_ExceptionMatches(PyExc_AttributeError);
        }
    }
    PyErr_Clear();
    if (!plain) {
        Py_DECREF(mod);
        return nullptr;
    }
    return mod;
}

}  // namespace

Ref import_from(const char* module, const char* name)
{
    // As `from module import name`: import with a from-list (which loads a
    // submodule of that name if there is one), then read the attribute. A
    // module that is already loaded and is no package takes the short road:
    // the import system would only look it up and hand it back, after a
    // failing __path__ lookup that costs more than the rest of the statement.
    Ref mod = Ref::steal_or_null(loaded_plain_module(id(module)));
    if (!mod) {
        Ref fromlist = Ref::steal(PyTuple_Pack(1, id(name)));
        mod = Ref::steal(
            PyImport_ImportModuleLevelObject(id(module), nullptr, nullptr, fromlist.get(), 0));
    }
    PyObject* value = PyObject_GetAttr(mod.get(), id(name));
    if (value)
        return Ref::steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        raise();
    PyErr_Clear();

    // A submodule imported elsewhere but not bound on its package.
    Ref modname = getattr_or(mod.get(), id("__name__"), Py_None);
    if (PyUnicode_Check(modname.get())) {
        Ref full = Ref::steal(PyUnicode_FromFormat("%U.%s", modname.get(), name));
        PyObject* sub = PyImport_GetModule(full.get());
        if (sub)
            return Ref::steal(sub);
        if (PyErr_Occurred())
            raise();
    }

    PyObject* path = PyModule_Check(mod.get()) ? PyModule_GetFilenameObject(mod.get()) : nullptr;
    if (!path)
        PyErr_Clear();
    Ref file = Ref::steal_or_null(path);
    PyObject* shown = PyUnicode_Check(modname.get()) ? modname.get() : id("<unknown module name>");
    Ref msg = file ? Ref::steal(PyUnicode_FromFormat("cannot import name %R from %R (%S)",
                                                     id(name), shown, file.get()))
                   : Ref::steal(PyUnicode_FromFormat(
                         "cannot import name %R from %R (unknown location)", id(name), shown));
    PyErr_SetImportError(msg.get(), modname.get(), file ? file.get() : nullptr);
    raise();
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
