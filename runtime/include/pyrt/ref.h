// Owned and borrowed object references, and C++ values as objects.
//
//   pyrt::Ref      owns one strong reference (may be empty)
//   pyrt::Handle   borrows one; never outlives what it points at
//   pyrt::Kept     one held for the life of the process (a static)
//   pyrt::object(v)  a C++ value (number, text, bool, nullptr) as an object
//
// Both kinds of reference carry the same object operations (Ops below,
// defined in object.h and call.h): attributes, items, comparisons, calls.
// Wherever the runtime takes an object it takes a Handle, which converts
// from a Ref and from a PyObject*, so module code passes what it holds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pyrt/error.h"
#include "pyrt/names.h"

namespace pyrt {

class Ref;
class Handle;

template <class Derived>
class Ops {
    PyObject* p() const { return static_cast<const Derived*>(this)->get(); }

public:
    // o.name; getattr(o, name) for a name object.
    Ref attr(Name name) const;
    Ref attr(Handle name) const;
    // getattr(o, name, default): only AttributeError falls back.
    Ref attr_or(Name name, Handle dflt) const;
    // hasattr(o, name): only AttributeError means absent.
    bool hasattr(Name name) const;
    // o.name = value, with C++ values converted by pyrt::object().
    template <class V>
    void setattr(Name name, const V& value) const;

    bool truth() const { return check(PyObject_IsTrue(p())) != 0; }
    bool is_none() const { return p() == Py_None; }
    // o == other, then truth of the answer, as an `if o == other:` does
    // (the same as the == of operators.h).
    template <class V>
    bool eq(const V& other) const;
    // item in o
    template <class V>
    bool contains(const V& item) const;

    // format(o, ''): what an f-string writes for {o}.
    Ref format() const;

    // o[key]; a literal key is an interned name: d.item("face_count").
    Ref item(Name key) const;
    Ref item(Handle key) const;
    // o[index] through the sequence protocol (a negative index counts from
    // the end).
    Ref item(Py_ssize_t index) const;
    // o[key] = value, with C++ values converted by pyrt::object().
    template <class V>
    void set_item(Name key, const V& value) const;
    template <class V>
    void set_item(Handle key, const V& value) const;
    // del o["key"]
    void del_item(Name key) const;
    Py_ssize_t len() const
    {
        Py_ssize_t n = PyObject_Size(p());
        if (n < 0)
            raise();
        return n;
    }

    // o(args...), with pyrt::kw(...) keywords.
    template <class... A>
    Ref operator()(A&&... args) const;
    // o.name(args...), through the method-call fast path.
    template <class... A>
    Ref method(Name name, A&&... args) const;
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

// A reference held for the life of the process, in a static: never
// released, since a static pyrt::Ref would be released at process exit,
// after the interpreter is gone. Made and read with the interpreter lock
// held.
//
//   constinit pyrt::Kept lock;
//   if (!lock) lock.keep(threading.method("Lock"));
class Kept {
public:
    constexpr Kept() noexcept = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    // Keeps `r` when nothing is kept yet (the first one kept stays); the
    // object kept.
    Handle keep(Ref r) noexcept
    {
        if (!p_)
            p_ = r.release();
        return p_;
    }
    Handle get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;  // owned, never released
};

// ---------------------------------------------------------------------------
// C++ values as Python objects.
//
// A text value is spelled pyrt::object("text") (a str decoded from the
// UTF-8 of the literal), as every other C++ value is made an object; where
// a call, a display or an operator takes a value, the bare literal does. A
// fixed text on a hot path is a pyrt::Constant (names.h): its str is kept.

inline Ref object(PyObject* p)
{
    return Ref::borrow(p);
}
inline Ref object(const Ref& r)
{
    return Ref::borrow(r.get());
}
inline Ref object(Ref&& r)
{
    return r ? std::move(r) : (raise(), Ref());
}
inline Ref object(Handle h)
{
    return Ref::borrow(h.get());
}
inline Ref object(std::nullptr_t)
{
    return Ref::none();
}
inline Ref object(bool b)
{
    return Ref::borrow(b ? Py_True : Py_False);
}
inline Ref object(double d)
{
    return Ref::steal(PyFloat_FromDouble(d));
}
Ref object(std::string_view utf8);
inline Ref object(const char* utf8)
{
    return object(std::string_view(utf8));
}
inline Ref object(const std::string& utf8)
{
    return object(std::string_view(utf8));
}
// A name as a value: its interned str.
inline Ref object(Name name)
{
    return Ref::borrow(name.get());
}
// A constant text as a value: the str kept for it.
inline Ref object(Constant text)
{
    return Ref::borrow(text.get());
}

template <std::integral T>
Ref object(T value) requires(!std::is_same_v<T, bool>)
{
    if constexpr (std::is_signed_v<T>)
        return Ref::steal(PyLong_FromLongLong(value));
    else
        return Ref::steal(PyLong_FromUnsignedLongLong(value));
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

}  // namespace pyrt
