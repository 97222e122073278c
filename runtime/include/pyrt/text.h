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
//   s.split(":"), s.exact(), s.encode_latin1()      str's own, no subclass asked
//   pyrt::decode_latin1(bytes), pyrt::decode_utf8_ignore(bytes)
#pragma once

#include "pyrt/object.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace pyrt {

// Characters below U+0100 that a check looks for, as a table: one test per
// character however many there are. Made where it is compiled, from a
// literal whose every character counts (an embedded NUL too):
//   constexpr pyrt::CharSet breaks(U"\t\r\n\0");
class CharSet {
public:
    template <size_t N>
    explicit consteval CharSet(const char32_t (&chars)[N])
    {
        for (size_t i = 0; i + 1 < N; i++) {
            char32_t c = chars[i];
            if (c > 0xFF)
                throw "a CharSet holds characters below U+0100 only";
            bits_[c >> 6] |= uint64_t(1) << (c & 63);
        }
    }
    bool has(char32_t c) const noexcept
    {
        return c <= 0xFF && ((bits_[c >> 6] >> (c & 63)) & 1) != 0;
    }
    // Whether a character is in both sets.
    constexpr bool meets(const CharSet& other) const noexcept
    {
        return ((bits_[0] & other.bits_[0]) | (bits_[1] & other.bits_[1]) |
                (bits_[2] & other.bits_[2]) | (bits_[3] & other.bits_[3])) != 0;
    }

private:
    uint64_t bits_[4] = {};
};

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
    char32_t operator[](Py_ssize_t i) const noexcept { return PyUnicode_READ_CHAR(ref_.get(), i); }
    // The position of the first character that is one of `chars`, or -1;
    // one pass over the text.
    Py_ssize_t find_first_of(std::u32string_view chars) const noexcept;
    Py_ssize_t find_first_of(const CharSet& chars) const noexcept;
    // The text equals `ascii` character for character (no __eq__ asked).
    bool equals(const char* ascii) const noexcept;
    // text.lower() == lowered, for an ASCII literal: an exact str's own
    // lower(), compared letter by letter without the new text where every
    // character is ASCII; a subclass's lower() is asked, and its answer
    // compared with ==.
    bool lower_equals(const char* lowered) const;
    // text[start:stop], clamped as slicing clamps; a str of its own.
    Str slice(Py_ssize_t start, Py_ssize_t stop) const;
    // A copy in which every character that is one of `chars` reads `to`.
    Str replace_each(std::u32string_view chars, char32_t to) const;
    // text.split(separator) as str's own split does it (a subclass's split()
    // is not asked): a new list of exact strs.
    Ref split(const char* separator) const;
    // str(text) without __str__: the str itself, or an exact str holding a
    // subclass's characters.
    Ref exact() const;
    // text.encode("latin-1") as str's own encode does it: UnicodeEncodeError
    // for a character above U+00FF.
    Ref encode_latin1() const;

private:
    explicit Str(Ref r) noexcept : ref_(std::move(r)) {}
    Ref ref_;
};

// A text under construction. It is kept in the narrowest of the
// interpreter's three storage widths that holds what has been appended so
// far: one byte per character (inline, for the short texts that device
// commands are, then on the heap), widened to two or four only when a wider
// character arrives. build() makes the str with one allocation and one copy.
class Text {
public:
    Text() noexcept = default;
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    Text& operator<<(std::string_view utf8);
    Text& operator<<(const char* utf8) { return *this << std::string_view(utf8); }
    // format(value, ''); an exact int is written as its digits, an exact str
    // as its characters.
    Text& operator<<(Handle value);
    Text& operator<<(const Ref& value) { return *this << Handle(value); }
    // The characters of the text as they are (no format() asked of a
    // subclass).
    Text& operator<<(const Str& text);
    Text& operator<<(long long value) { return digits(value); }
    Text& operator<<(int value) { return digits(value); }
    Text& operator<<(char32_t ch);

    // Text that is known to be ASCII (checked where it was compiled), copied
    // without looking at it.
    Text& ascii(std::string_view text)
    {
        if (kind_ == PyUnicode_1BYTE_KIND && size_ + text.size() <= capacity_) {
            std::memcpy(data_ + size_, text.data(), text.size());
            size_ += text.size();
            return *this;
        }
        append_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true);
        return *this;
    }
    // The decimal digits of `value`, zero-padded to `width` characters after
    // any sign: format(value, "0<width>d").
    Text& digits(long long value, int width = 0);
    // The characters of `text` unless one of them is in `refused`: then
    // nothing is appended and the answer is the position of the first such
    // character, else -1. One pass over the characters, copying as it checks.
    Py_ssize_t append_unless(const Str& text, const CharSet& refused);
    // format(value, '') unless one of its characters is in `refused`: then
    // nothing is appended and the answer is the first such character. An
    // exact int that fits a long long is written as its digits and an exact
    // str as its characters, neither through format().
    std::optional<char32_t> append_format_unless(Handle value, const CharSet& refused);

    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }
    void clear() noexcept;

    // The text as a str, in the narrowest storage that holds it.
    Ref build() const;

private:
    static constexpr size_t inline_bytes = 192;

    bool on_heap() const noexcept { return data_ != inline_; }
    // Room for `n` more characters at the present width; where they go.
    unsigned char* room(size_t n)
    {
        if ((size_ + n) * size_t(kind_) > capacity_)
            grow((size_ + n) * size_t(kind_));
        return data_ + size_ * size_t(kind_);
    }
    void grow(size_t bytes);
    void widen(int kind);
    // Characters of one byte each; `ascii` tells whether all are below 0x80.
    void append_bytes(const unsigned char* s, size_t n, bool ascii);
    void append_str(PyObject* str);
    // append_unless of a ready str.
    Py_ssize_t append_str_unless(PyObject* str, const CharSet& refused);

    // One byte per character (kind_ 1) is the only width the inline buffer
    // holds; wider texts live on the heap, which is read at one width only.
    unsigned char* data_ = inline_;
    size_t size_ = 0;                  // characters
    size_t capacity_ = inline_bytes;   // bytes
    int kind_ = PyUnicode_1BYTE_KIND;  // bytes per character
    bool ascii_ = true;                // while kind_ is 1: all below 0x80
    char32_t out_of_range_ = 0;        // a character above U+10FFFF, if any
    unsigned char inline_[inline_bytes];
};

// bytes.decode("latin-1"): every byte is the character of its value.
Ref decode_latin1(std::string_view bytes);
// bytes.decode("utf-8", "ignore"): what is not UTF-8 is dropped.
Ref decode_utf8_ignore(std::string_view bytes);

// format % (values...) with the interpreter's printf-style formatting, so
// "%d" cuts a float and "%s" takes str(value). `format` is a literal,
// interned once as a code constant would be.
Ref percent(Name format, std::initializer_list<Handle> values);

}  // namespace pyrt
