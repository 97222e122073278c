// Building texts such as device commands out of literals and the text form
// of values (format(v, ''), as an f-string writes them), and reading the
// characters of texts that came from the interpreter.
//
//   pyrt::Text t;
//   t << "DATA UPDATE user PIN=" << pin << "\tName=" << name;
//   return t.build();
//
//   pyrt::Str s = pyrt::Str::of(value.method("strip"), "stripped name");
//   if (s.find_first_of(U"\t\n") >= 0) ...
#pragma once

#include "pyrt/object.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace pyrt {

// A str, or an instance of a subclass of str, whose characters module code
// may read. What a host object's methods answer (strip, slicing, `+`) can be
// anything at all, and the interpreter's character accessors read any other
// object as if it were text: a Str is only made through a type check, so
// code that reads characters through it cannot read a non-text.
class Str {
public:
    // `o` itself when it is a str; else TypeError "<what> must be str, not
    // <type name>".
    static Str of(Handle o, const char* what);
    // format(o, ''), which the interpreter makes a str or fails.
    static Str format(Handle o);
    // Whether `o` is a str (subclasses count).
    static bool is(Handle o) noexcept { return PyUnicode_Check(o.get()); }

    Handle get() const noexcept { return ref_; }
    const Ref& ref() const noexcept { return ref_; }

    Py_ssize_t size() const noexcept { return PyUnicode_GET_LENGTH(ref_.get()); }
    bool empty() const noexcept { return size() == 0; }
    // The character at `i`, 0 <= i < size().
    char32_t operator[](Py_ssize_t i) const noexcept
    {
        return PyUnicode_READ_CHAR(ref_.get(), i);
    }
    // The position of the first character that is one of `chars`, or -1;
    // one pass over the text.
    Py_ssize_t find_first_of(std::u32string_view chars) const noexcept;
    // The text equals `ascii` character for character (no __eq__ asked).
    bool equals(const char* ascii) const noexcept;
    // text[start:stop], clamped as slicing clamps; a str of its own.
    Str slice(Py_ssize_t start, Py_ssize_t stop) const;
    // A copy in which every character that is one of `chars` reads `to`.
    Str replace_each(std::u32string_view chars, char32_t to) const;

private:
    explicit Str(Ref r) noexcept : ref_(std::move(r)) {}
    Ref ref_;
};

class Text {
public:
    Text() { buf_.reserve(64); }

    Text& operator<<(std::string_view utf8);
    Text& operator<<(const char* utf8) { return *this << std::string_view(utf8); }
    Text& operator<<(Handle value);  // format(value, '')
    Text& operator<<(const Ref& value) { return *this << Handle(value); }
    // The characters of the text as they are (no format() asked of a
    // subclass).
    Text& operator<<(const Str& text);
    Text& operator<<(long long value);
    Text& operator<<(int value) { return *this << static_cast<long long>(value); }
    Text& operator<<(char32_t ch)
    {
        buf_.push_back(ch);
        return *this;
    }

    bool empty() const noexcept { return buf_.empty(); }
    size_t size() const noexcept { return buf_.size(); }
    void clear() noexcept { buf_.clear(); }

    // The text as a str, in the narrowest storage that holds it.
    Ref build() const;

private:
    void append_str(PyObject* str);
    std::vector<Py_UCS4> buf_;
};

// a str from UTF-8 literal text
inline Ref text(std::string_view utf8) { return object(utf8); }

// format % (values...) with the interpreter's printf-style formatting, so
// "%d" cuts a float and "%s" takes str(value). `format` must be a literal.
Ref percent(const char* format, std::initializer_list<Handle> values);

}  // namespace pyrt
