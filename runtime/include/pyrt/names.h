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
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace pyrt {

class Ref;

// The interned str of a literal, cached by the literal's address.
PyObject* id(const char* name);

class Name {
public:
    // Only a constant expression converts: `Name n = buffer.c_str();` does
    // not compile.
    consteval Name(const char* text) : text_(text) {}

    const char* text() const noexcept { return text_; }
    // The interned str (borrowed; it lives as long as the process).
    PyObject* get() const { return id(text_); }

private:
    const char* text_;
};

inline PyObject* id(Name name)
{
    return name.get();
}

// An interned str for a text known only at run time (a function's name read
// from a table argument, a field name taken from a record): the same object
// as a literal of those characters gives, made on each call, never cached.
// (Reached as pyrt::intern only, as in containers.h.)
namespace qualified_only {
Ref intern(std::string_view utf8);
}
using namespace qualified_only;

}  // namespace pyrt
