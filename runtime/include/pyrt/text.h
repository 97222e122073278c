// Building texts such as device commands out of literals and the text form
// of values (format(v, ''), as an f-string writes them).
//
//   pyrt::Text t;
//   t << "DATA UPDATE user PIN=" << pin << "\tName=" << name;
//   return t.build();
#pragma once

#include "pyrt/object.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace pyrt {

class Text {
public:
    Text() { buf_.reserve(64); }

    Text& operator<<(std::string_view utf8);
    Text& operator<<(const char* utf8) { return *this << std::string_view(utf8); }
    Text& operator<<(Handle value);  // format(value, '')
    Text& operator<<(const Ref& value) { return *this << Handle(value); }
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
