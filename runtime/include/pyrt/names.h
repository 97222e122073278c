// Names of attributes, globals, keywords and dictionary keys.
//
//   obj.attr("name"), f.call("xjDecrypt", ...), pyrt::kw("cmdTime", t),
//   d.set("face_count", n)
//
// A pyrt::Name can only be made from a constant text (a string literal, or a
// constant table entry made of one): its constructor runs at compile time.
// That is what makes caching by address sound: a literal lives as long as
// the program and always holds the same characters, so the interned str made
// for it the first time is the one every later use gets, for one hash probe.
// A text that is built or read at run time has no such address; it becomes a
// name through pyrt::intern(), which interns it each time and caches nothing.
//
// On a hot path, "name"_name (using namespace pyrt::literals) is a Name that
// keeps its interned str in a variable of its own, one per distinct literal,
// so not even the hash probe is paid.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string_view>

namespace pyrt {

class Ref;
class Name;

namespace detail {

// The interned str of a literal, cached by the literal's address. Only ever
// given the text of a Name.
PyObject* literal_id(const char* text);
// Fills the variable of a "name"_name literal.
PyObject* fill_name_slot(const char* text, PyObject** slot);

// The characters of a "name"_name literal as a template argument: one
// template parameter object, and so one variable, per distinct text.
template <size_t N>
struct NameText {
    char text[N];
    consteval NameText(const char (&s)[N])
    {
        for (size_t i = 0; i < N; i++)
            text[i] = s[i];
    }
};

template <NameText S>
inline PyObject* name_slot = nullptr;

}  // namespace detail

namespace literals {
template <detail::NameText S>
consteval Name operator""_name();
}

class Name {
public:
    // Only a constant expression converts: `Name n = buffer.c_str();` does
    // not compile.
    consteval Name(const char* text) : text_(text) {}

    const char* text() const noexcept { return text_; }
    // The interned str (borrowed; it lives as long as the process).
    PyObject* get() const
    {
        if (slot_) {
            if (PyObject* s = *slot_)
                return s;
            return detail::fill_name_slot(text_, slot_);
        }
        return detail::literal_id(text_);
    }

private:
    template <detail::NameText S>
    friend consteval Name literals::operator""_name();
    consteval Name(const char* text, PyObject** slot) : text_(text), slot_(slot) {}

    const char* text_;
    PyObject** slot_ = nullptr;
};

// The interned str of a literal name: pyrt::id("x").
inline PyObject* id(Name name)
{
    return name.get();
}

namespace literals {

// "name"_name: a Name whose interned str lives in a variable of its own.
template <detail::NameText S>
consteval Name operator""_name()
{
    return Name(S.text, &detail::name_slot<S>);
}

}  // namespace literals

// An interned str for a text known only at run time (a function's name read
// from a table argument, a field name taken from a record): the same object
// as a literal of those characters gives, made on each call, never cached.
// (Reached as pyrt::intern only, as in containers.h.)
namespace qualified_only {
Ref intern(std::string_view utf8);
}
using namespace qualified_only;

}  // namespace pyrt
