// Names of attributes, globals, keywords and dictionary keys.
//
//   obj.attr("name"), f.call("xjDecrypt", ...), pyrt::kw("cmdTime", t),
//   d.set("face_count", n)
//
// A pyrt::Name can only be made from a constant text (a string literal, or a
// constant table entry made of one): its constructor runs at compile time.
// That is what makes caching by address sound: a literal lives as long as
// the program and always holds the same characters, so the interned str made
// for it the first time is the one every later use gets. A text that is
// built or read at run time has no such address and is never a Name: it is
// used as the str object it is, which o.attr() and import_from() also take.
//
// The plain literal is the one spelling, on hot paths too. The constructor
// hashes the characters at compile time into the literal's home slot in a
// table of the names used so far, so a use is one compare of the slot's key
// with the literal's address and one load (a neighbouring slot when two
// texts share a home); only the first use of a literal goes further, to
// intern the text.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace pyrt {

class Name;

namespace detail {

// One slot of the name table: a literal's address and its interned str
// (owned; kept for the life of the process, as a code object keeps its
// names).
struct NameSlot {
    const char* key;
    PyObject* value;
};

// The table has 2^12 home slots, and a literal is looked for in its home and
// the few slots after it; a literal whose home and those are all taken is
// kept in an overflow table instead (found, but one call further away).
inline constexpr unsigned name_home_bits = 12;
inline constexpr size_t name_probe_window = 16;
inline constexpr size_t name_table_length = (size_t(1) << name_home_bits) + name_probe_window;

// One table per extension module (the runtime is linked into each); hidden,
// so the inline look-up reaches it directly rather than through the module's
// table of imported addresses. Only touched with the interpreter lock held.
[[gnu::visibility("hidden")]] extern NameSlot name_table[name_table_length];

// The home slot of a text (FNV-1a, spread by a multiplicative hash over the
// table's index bits). The same at compile time and at run time.
constexpr uint32_t name_home(const char* text, uint64_t seed = 0) noexcept
{
    uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (; *text; ++text) {
        h ^= static_cast<unsigned char>(*text);
        h *= 0x100000001b3ull;
    }
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> (64 - name_home_bits));
}

// The interned str of a literal not found in its first two slots: probes
// on, and interns the text at its first use.
PyObject* find_name(const char* text, uint32_t home);

// The interned str of a literal, cached by the literal's address; the home
// is hashed at run time (for the names of function tables, read once).
PyObject* literal_id(const char* text);

}  // namespace detail

class Name {
public:
    // Only a constant expression converts: `Name n = buffer.c_str();` does
    // not compile.
    consteval Name(const char* text) : text_(text), home_(detail::name_home(text)) {}

    constexpr const char* text() const noexcept { return text_; }
    // The interned str (borrowed; it lives as long as the process).
    PyObject* get() const
    {
        const detail::NameSlot* slot = detail::name_table + home_;
        if (slot[0].key == text_) [[likely]]
            return slot[0].value;
        if (slot[1].key == text_)
            return slot[1].value;
        return detail::find_name(text_, home_);
    }

private:
    const char* text_;
    uint32_t home_;
};

// The interned str of a literal name: pyrt::id("x").
inline PyObject* id(Name name)
{
    return name.get();
}

// A constant text as a value: pyrt::Constant("DATA COUNT user"). Its str is
// made at the first use and kept for the life of the process, in the table
// that keeps names (the reasoning is the same: a literal's address always
// holds the same characters), so a fixed text handed out on a hot path costs
// one compare instead of a new str per call. Where a new str per call does
// not show, pyrt::object("text") is the plainer spelling.
class Constant {
public:
    consteval Constant(const char* text) : text_(text) {}

    constexpr const char* text() const noexcept { return text_.text(); }
    // The str (borrowed; it lives as long as the process).
    PyObject* get() const { return text_.get(); }

private:
    Name text_;
};

}  // namespace pyrt
