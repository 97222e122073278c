// Building tuples, lists, dicts and sets; iterating, unpacking and slicing.
//
//   return pyrt::tuple({count, false, result});     return count, False, result
//   pyrt::Dict d = pyrt::dict({{"x", x}, {"y", y}}); d = {"x": x, "y": y}
//   pyrt::Ref hosts = pyrt::set({host});            hosts = {host}
//   d.set("box", box);                              d["box"] = box
//   pyrt::List out; out.append(point);              out = []; out.append(point)
//   pyrt::append(batch, pair);                      batch.append(pair)
//   for (pyrt::Handle item : pyrt::iterate(o))      for item in o:
//   auto [w, h] = pyrt::unpack<2>(im.attr("size")); w, h = im.size
//   o.item(pyrt::slice(nullptr, 2))                 o[:2]
//
// Items are converted by pyrt::object(): C++ numbers and texts become
// objects, nullptr is None, a Ref or Handle is the object itself. Displays
// take braced lists, whose items C++ evaluates left to right as Python
// does (the arguments of a C++ call are evaluated in no fixed order). Every
// failure is the interpreter's own exception, thrown as pyrt::Error.
#pragma once

#include "pyrt/object.h"
#include "pyrt/signals.h"

#include <array>
#include <concepts>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace pyrt {

// One item of a display: any value pyrt::object() converts. An object (a
// Ref, a Handle or a type made on one) is borrowed: it outlives the display,
// whose braced list ends with the full expression that holds it; a C++
// value's new object is held here.
class Item {
public:
    template <class V>
    Item(const V& value)
    {
        if constexpr (std::derived_from<V, Ref> || std::derived_from<V, Handle>) {
            p_ = value.get();
            if (!p_)
                raise();  // an empty Ref: the call that made it failed
        }
        else {
            owned_ = object(value);
            p_ = owned_.get();
        }
    }
    Handle get() const noexcept { return p_; }

private:
    Ref owned_;
    PyObject* p_;
};

// A new list, filled by append().
class List : public Ref {
public:
    List() : Ref(Ref::steal(PyList_New(0))) {}
    // A new list made elsewhere in the runtime (pyrt::list()).
    explicit List(Ref list) noexcept : Ref(std::move(list)) {}

    template <class V>
    List& append(const V& value)
    {
        check(PyList_Append(get(), detail::operand(value).get()));
        return *this;
    }
};

// A new dict, filled in the order of the set() calls, as a display
// {"a": 1, "b": 2} is.
class Dict : public Ref {
public:
    Dict() : Ref(Ref::steal(PyDict_New())) {}

    // d["key"] = value for a literal key (an interned name).
    template <class V>
    Dict& set(Name key, const V& value)
    {
        check(PyDict_SetItem(get(), key.get(), detail::operand(value).get()));
        return *this;
    }
    // d[key] = value for any other key: an object, a number, a text made at
    // run time (std::string). Character pointers are names only.
    template <class K, class V>
    Dict& set(const K& key, const V& value) requires(!std::is_convertible_v<const K&, const char*>)
    {
        check(PyDict_SetItem(get(), detail::operand(key).get(), detail::operand(value).get()));
        return *this;
    }
};

// One "key": value of a dict display.
struct Entry {
    template <class V>
    Entry(Name key, const V& value) : key(key), value(object(value))
    {
    }

    Name key;
    Ref value;
};

// `for item in iterable:` -- iter() is called when the loop is set up and
// __next__ before each round; an error from either is thrown from the loop
// statement as pyrt::Error. The item is held until the next round, so a
// Handle to it stays good for the body.
class Iteration {
public:
    explicit Iteration(Handle iterable) : it_(Ref::steal(PyObject_GetIter(iterable.get()))) {}

    class iterator {
    public:
        using value_type = Ref;
        using difference_type = std::ptrdiff_t;

        explicit iterator(Handle it) : it_(it) { advance(); }
        const Ref& operator*() const noexcept { return item_; }
        // The loop answers signals between rounds, as a `for` loop's jump
        // back does (every step_interval rounds): host-sized iterations that
        // run no Python code of their own can still be ended by Ctrl-C or a
        // time-out. The item of the last round is still held here.
        iterator& operator++()
        {
            pacer_.step();
            advance();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const noexcept { return !item_; }

    private:
        void advance()
        {
            item_ = Ref::steal_or_null(PyIter_Next(it_.get()));
            if (!item_ && PyErr_Occurred())
                raise();
        }

        Handle it_;
        Ref item_;
        SignalPacer pacer_;
    };

    iterator begin() const { return iterator(it_); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    Ref it_;
};

namespace detail {
void unpack_into(Handle value, Ref* out, Py_ssize_t n);
}

// Reached as pyrt::name only: argument-dependent lookup ignores the using-
// directive below, so an unqualified call of a module's own helper of the
// same name (a slice(o, 5, 6) of its own) is never taken over by these.
namespace qualified_only {

// (a, b, c) as pyrt::tuple({a, b, c}).
Ref tuple(std::initializer_list<Item> items);

// [a, b, c] as pyrt::list({a, b, c}), made at its final size and filled
// before anything else sees it: the items are objects already, so no code
// runs between (the collector meets no empty item). Inline: a pair a sync
// appends per command is made here.
inline List list(std::initializer_list<Item> items)
{
    List l(Ref::steal(PyList_New(Py_ssize_t(items.size()))));
    Py_ssize_t i = 0;
    for (const Item& item : items)
        PyList_SET_ITEM(l.get(), i++, Py_NewRef(item.get().get()));
    return l;
}

// seq.append(item); an exact list's own append without a method look-up.
inline void append(Handle seq, Handle item)
{
    if (PyList_CheckExact(seq.get()))
        check(PyList_Append(seq.get(), item.get()));
    else
        seq.method("append", item);
}

// {"key": value, ...} as pyrt::dict({{"key", value}, ...}).
Dict dict(std::initializer_list<Entry> entries);

// {a, b, c} as pyrt::set({a, b, c}): added left to right, an unhashable
// item a TypeError ("unhashable type: 'list'").
Ref set(std::initializer_list<Item> items);

// slice(start, stop, step); nullptr is None, as an omitted bound is.
template <class A, class B, class C = std::nullptr_t>
Ref slice(const A& start, const B& stop, const C& step = nullptr)
{
    return Ref::steal(PySlice_New(detail::operand(start).get(), detail::operand(stop).get(),
                                  detail::operand(step).get()));
}

inline Iteration iterate(Handle iterable)
{
    return Iteration(iterable);
}

// a, b = value: exactly N items, with the interpreter's errors ("cannot
// unpack non-iterable int object", "not enough values to unpack (expected
// 2, got 1)", "too many values to unpack (expected 2)").
//
//   auto [height, width] = pyrt::unpack<2>(shape);
template <size_t N>
std::array<Ref, N> unpack(Handle value)
{
    std::array<Ref, N> out;
    detail::unpack_into(value, out.data(), Py_ssize_t(N));
    return out;
}

}  // namespace qualified_only
using namespace qualified_only;

}  // namespace pyrt
