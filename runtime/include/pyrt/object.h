// Owned and borrowed object references, the "a Python error is set"
// exception, and the handful of object operations module code is written in.
//
//   pyrt::Ref      owns one strong reference (may be empty)
//   pyrt::Handle   borrows one; never outlives what it points at
//   pyrt::Error    thrown when the interpreter's error indicator is set
//
// Every operation below either succeeds or throws pyrt::Error with the
// interpreter's own exception left in place, so a function body reads like
// the Python it replaces and never tests for NULL.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pyrt/names.h"

namespace pyrt {

// A Python exception is set; the C++ stack unwinds to the module boundary,
// where the function returns NULL and the interpreter takes over.
struct Error {};

[[noreturn]] void raise();
[[noreturn]] void raise(PyObject* type, const char* format, ...);

inline PyObject* check(PyObject* p)
{
    if (!p)
        raise();
    return p;
}

inline int check(int rc)
{
    if (rc < 0)
        raise();
    return rc;
}

// An interned str for a name with static storage (a literal). Cached by
// address, so repeated lookups of the same literal cost one hash probe.
PyObject* id(const char* name);

class Ref;
class Handle;

template <class Derived>
class Ops {
    PyObject* p() const { return static_cast<const Derived*>(this)->get(); }

public:
    Ref attr(const char* name) const;
    Ref attr(PyObject* name) const;
    // getattr(o, name, default): only AttributeError falls back.
    Ref attr_or(const char* name, PyObject* dflt) const;
    // hasattr(o, name): only AttributeError means absent.
    bool hasattr(const char* name) const;
    void setattr(const char* name, PyObject* value) const;

    bool truth() const { return check(PyObject_IsTrue(p())) != 0; }
    bool is_none() const { return p() == Py_None; }
    bool is(PyObject* other) const { return p() == other; }
    // o == other, then truth of the answer, as an `if o == other:` does.
    bool eq(PyObject* other) const;
    bool eq(const char* text) const;
    bool eq(long long value) const;
    // item in o
    bool contains(PyObject* item) const
    {
        return check(PySequence_Contains(p(), item)) != 0;
    }

    Ref str() const;   // format(o, ''); the old name of format()
    Ref repr() const;
    Ref item(PyObject* key) const;
    Ref item(Py_ssize_t index) const;
    Py_ssize_t len() const
    {
        Py_ssize_t n = PyObject_Size(p());
        if (n < 0)
            raise();
        return n;
    }

    template <class... A>
    Ref operator()(A&&... args) const;
    // o.name(args...), through the method-call fast path.
    template <class... A>
    Ref method(const char* name, A&&... args) const;

    // The same operations taking any object: a Handle converts from a
    // PyObject* and from a Ref, so no `.get()` is needed at the call.
    Ref attr(Handle name) const;
    Ref attr_or(const char* name, Handle dflt) const;
    void setattr(const char* name, Handle value) const;
    bool is(Handle other) const;
    bool eq(Handle other) const;
    bool contains(Handle item) const;
    // o[key]; a literal key is an interned name: d.item("face_count").
    Ref item(Handle key) const;
    Ref item(Name key) const;
    // o[key] = value, with C++ values converted by pyrt::object().
    template <class V>
    void set_item(Name key, const V& value) const;
    template <class V>
    void set_item(Handle key, const V& value) const;
    // format(o, ''): what an f-string writes for {o}. (str() is the old
    // spelling of this and goes once module code is moved over.)
    Ref format() const;
};

class Handle : public Ops<Handle> {
public:
    Handle() noexcept = default;
    Handle(PyObject* p) noexcept : p_(p) {}
    Handle(const Ref& r) noexcept;

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

class Ref : public Ops<Ref> {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a new reference; NULL means the call that made it failed.
    static Ref steal(PyObject* p)
    {
        Ref r;
        r.p_ = check(p);
        return r;
    }
    // Adds a reference; NULL means the lookup that gave it failed.
    static Ref borrow(PyObject* p)
    {
        Ref r;
        r.p_ = check(p);
        Py_INCREF(p);
        return r;
    }
    // Like steal/borrow, but NULL gives an empty Ref with no error implied.
    static Ref steal_or_null(PyObject* p) noexcept
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    static Ref none() noexcept { return steal_or_null(Py_NewRef(Py_None)); }

    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

inline Handle::Handle(const Ref& r) noexcept : p_(r.get()) {}

// ---------------------------------------------------------------------------
// C++ values as Python objects.

inline Ref object(PyObject* p) { return Ref::borrow(p); }
inline Ref object(const Ref& r) { return Ref::borrow(r.get()); }
inline Ref object(Ref&& r) { return r ? std::move(r) : (raise(), Ref()); }
inline Ref object(Handle h) { return Ref::borrow(h.get()); }
inline Ref object(std::nullptr_t) { return Ref::none(); }
inline Ref object(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
inline Ref object(double d) { return Ref::steal(PyFloat_FromDouble(d)); }
Ref object(std::string_view utf8);
inline Ref object(const char* utf8) { return object(std::string_view(utf8)); }
inline Ref object(const std::string& utf8) { return object(std::string_view(utf8)); }

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
Ref object(T value)
{
    if constexpr (std::is_signed_v<T>)
        return Ref::steal(PyLong_FromLongLong(value));
    else
        return Ref::steal(PyLong_FromUnsignedLongLong(value));
}

// A keyword argument: pyrt::kw("cmdTime", t). The name must be a literal.
struct Kw {
    const char* name;
    Ref value;
};

template <class T>
Kw kw(const char* name, T&& value)
{
    return Kw{name, object(std::forward<T>(value))};
}

namespace detail {
template <class T>
inline constexpr bool is_kw = std::is_same_v<std::remove_cvref_t<T>, Kw>;

Ref vectorcall(PyObject* callable, Ref* args, size_t nargs, const Kw* const* kws, size_t nkw,
               PyObject* self);

template <class... A>
Ref call_with(PyObject* callable, PyObject* self, A&&... args)
{
    constexpr size_t n = sizeof...(A);
    constexpr size_t nkw = (size_t(detail::is_kw<A>) + ... + 0);
    if constexpr (n == 0) {
        return vectorcall(callable, nullptr, 0, nullptr, 0, self);
    }
    else {
        // Positional values first, keywords after, as in a Python call.
        Ref values[n];
        const Kw* kws[nkw + 1] = {};
        size_t npos = 0, k = 0;
        auto put = [&](auto&& a) {
            if constexpr (detail::is_kw<decltype(a)>) {
                kws[k++] = &a;
            }
            else {
                values[npos++] = object(std::forward<decltype(a)>(a));
            }
        };
        (put(std::forward<A>(args)), ...);
        return vectorcall(callable, values, npos, kws, nkw, self);
    }
}
}  // namespace detail

// callable(args...) with positional values and pyrt::kw(...) keywords.
template <class... A>
Ref call(PyObject* callable, A&&... args)
{
    return detail::call_with(callable, nullptr, std::forward<A>(args)...);
}

template <class... A>
Ref call(Handle callable, A&&... args)
{
    return detail::call_with(callable.get(), nullptr, std::forward<A>(args)...);
}

namespace detail {
// A value as an operand: objects (Ref, Handle, PyObject*) are borrowed as
// they are; C++ values become objects through pyrt::object(), so nullptr is
// None and the literal 0 is the int 0, never a null object.
template <class T>
decltype(auto) operand(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, Handle> && !std::is_null_pointer_v<T>)
        return Handle(value);
    else
        return object(value);
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Ops bodies.

template <class D>
Ref Ops<D>::attr(const char* name) const
{
    return Ref::steal(PyObject_GetAttr(p(), id(name)));
}

template <class D>
Ref Ops<D>::attr(PyObject* name) const
{
    return Ref::steal(PyObject_GetAttr(p(), name));
}

Ref getattr_or(PyObject* o, PyObject* name, PyObject* dflt);
bool hasattr(PyObject* o, PyObject* name);
bool equal(PyObject* a, PyObject* b);
Ref format(PyObject* o);

template <class D>
Ref Ops<D>::attr_or(const char* name, PyObject* dflt) const
{
    return getattr_or(p(), id(name), dflt);
}

template <class D>
bool Ops<D>::hasattr(const char* name) const
{
    return pyrt::hasattr(p(), id(name));
}

template <class D>
void Ops<D>::setattr(const char* name, PyObject* value) const
{
    check(PyObject_SetAttr(p(), id(name), value));
}

template <class D>
bool Ops<D>::eq(PyObject* other) const
{
    return equal(p(), other);
}

template <class D>
bool Ops<D>::eq(const char* text) const
{
    return equal(p(), object(text).get());
}

template <class D>
bool Ops<D>::eq(long long value) const
{
    return equal(p(), object(value).get());
}

template <class D>
Ref Ops<D>::str() const
{
    return pyrt::format(p());
}

template <class D>
Ref Ops<D>::repr() const
{
    return Ref::steal(PyObject_Repr(p()));
}

template <class D>
Ref Ops<D>::item(PyObject* key) const
{
    return Ref::steal(PyObject_GetItem(p(), key));
}

template <class D>
Ref Ops<D>::item(Py_ssize_t index) const
{
    return Ref::steal(PySequence_GetItem(p(), index));
}

template <class D>
template <class... A>
Ref Ops<D>::operator()(A&&... args) const
{
    return detail::call_with(p(), nullptr, std::forward<A>(args)...);
}

template <class D>
template <class... A>
Ref Ops<D>::method(const char* name, A&&... args) const
{
    return detail::call_with(id(name), p(), std::forward<A>(args)...);
}

template <class D>
Ref Ops<D>::attr(Handle name) const
{
    return Ref::steal(PyObject_GetAttr(p(), name.get()));
}

template <class D>
void Ops<D>::setattr(const char* name, Handle value) const
{
    check(PyObject_SetAttr(p(), id(name), value.get()));
}

template <class D>
bool Ops<D>::is(Handle other) const
{
    return p() == other.get();
}

template <class D>
bool Ops<D>::eq(Handle other) const
{
    return equal(p(), other.get());
}

template <class D>
bool Ops<D>::contains(Handle item) const
{
    return check(PySequence_Contains(p(), item.get())) != 0;
}

template <class D>
Ref Ops<D>::item(Handle key) const
{
    return Ref::steal(PyObject_GetItem(p(), key.get()));
}

template <class D>
Ref Ops<D>::item(Name key) const
{
    return Ref::steal(PyObject_GetItem(p(), key.get()));
}

template <class D>
template <class V>
void Ops<D>::set_item(Name key, const V& value) const
{
    check(PyObject_SetItem(p(), key.get(), detail::operand(value).get()));
}

template <class D>
template <class V>
void Ops<D>::set_item(Handle key, const V& value) const
{
    check(PyObject_SetItem(p(), key.get(), detail::operand(value).get()));
}

template <class D>
Ref Ops<D>::format() const
{
    return pyrt::format(p());
}

// ---------------------------------------------------------------------------
// Interpreter services.

// int(o)
Ref to_int(PyObject* o);
// A Python int as a C++ integer; OverflowError when it does not fit.
long long as_long(PyObject* o);
// A str as UTF-8 (surrogates raise UnicodeEncodeError).
std::string_view utf8(PyObject* str);

// import name (the module itself, also for dotted names)
Ref import(const char* module);
// from module import name, with the statement's ImportError wording.
Ref import_from(const char* module, const char* name);

// print(*args) through the interpreter's builtins.print.
template <class... A>
void print(A&&... args);
// The builtins module's namespace.
PyObject* builtins();

// An exception taken out of the thread state, for `except` clauses:
//
//   catch (pyrt::Error&) {
//       auto e = pyrt::Caught::fetch();
//       if (!e.matches(PyExc_Exception)) e.rethrow();
//       ...
//   }
class Caught {
public:
    static Caught fetch();
    // `except Exception:` -- the error when it is an ordinary exception;
    // anything else (KeyboardInterrupt, SystemExit, ...) is put back and
    // goes on unwinding.
    static Caught fetch_ordinary()
    {
        Caught e = fetch();
        if (!e.matches(PyExc_Exception))
            e.rethrow();
        return e;
    }
    bool matches(PyObject* type) const { return PyErr_GivenExceptionMatches(value_.get(), type); }
    Handle value() const { return value_; }
    // Puts the exception back and unwinds.
    [[noreturn]] void rethrow();
    // traceback.print_exception(value) on standard error.
    void print_traceback() const;

private:
    Ref value_;
};

// The body of an `except` clause: while one lives, `exc` is the exception
// being handled, so sys.exc_info() and traceback.print_exc() see it and an
// error raised meanwhile takes it as its __context__. Leaving the scope puts
// back what was being handled before, as leaving the clause does.
class Handling {
public:
    explicit Handling(Handle exc) noexcept : saved_(PyErr_GetHandledException())
    {
        PyErr_SetHandledException(exc.get());
    }
    ~Handling()
    {
        PyErr_SetHandledException(saved_);
        Py_XDECREF(saved_);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_;  // owned; may be NULL
};

template <class... A>
void print(A&&... args)
{
    static PyObject* const print_name = id("print");
    PyObject* fn = PyDict_GetItemWithError(builtins(), print_name);
    if (!fn)
        raise();
    call(fn, std::forward<A>(args)...);
}

// ---------------------------------------------------------------------------
// The services above taking any object (a Handle converts from a PyObject*
// and from a Ref), so module code passes what it holds without `.get()`.

inline Ref getattr_or(Handle o, Handle name, Handle dflt)
{
    return getattr_or(o.get(), name.get(), dflt.get());
}
inline bool hasattr(Handle o, Handle name)
{
    return hasattr(o.get(), name.get());
}
inline bool equal(Handle a, Handle b)
{
    return equal(a.get(), b.get());
}
inline Ref format(Handle o)
{
    return format(o.get());
}
inline Ref to_int(Handle o)
{
    return to_int(o.get());
}
inline long long as_long(Handle o)
{
    return as_long(o.get());
}
inline std::string_view utf8(Handle str)
{
    return utf8(str.get());
}

template <class D>
Ref Ops<D>::attr_or(const char* name, Handle dflt) const
{
    return getattr_or(p(), id(name), dflt.get());
}

// A text value is spelled pyrt::object("text") (a str decoded from the
// UTF-8 of the literal), as every other C++ value is made an object; where
// a call, a display or an operator takes a value, the bare literal does.

}  // namespace pyrt
