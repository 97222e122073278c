// Text building at the narrowest width that holds the text so far (see
// text.h); checked access to the characters of a str.
#include "pyrt/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace pyrt {

Str Str::of(Handle o, const char* what)
{
    if (!PyUnicode_Check(o.get()))
        raise(PyExc_TypeError, "%s must be str, not %.200s", what, Py_TYPE(o.get())->tp_name);
    // A str made by the legacy wide-character calls gets its canonical form.
    check(PyUnicode_READY(o.get()));
    return Str(object(o));
}

Str Str::format(Handle o)
{
    // PyObject_Format refuses a __format__ that answers anything but a str.
    return of(pyrt::format(o.get()), "format() answer");
}

namespace {

// The index of the first character of s that `wanted` accepts, or -1; the
// characters are read in the str's own width.
template <class Wanted>
Py_ssize_t find_first(PyObject* s, const Wanted& wanted) noexcept
{
    auto scan = [&](const auto* data) -> Py_ssize_t {
        Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        for (Py_ssize_t i = 0; i < n; i++)
            if (wanted(char32_t(data[i])))
                return i;
        return -1;
    };
    switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
        return scan(PyUnicode_1BYTE_DATA(s));
    case PyUnicode_2BYTE_KIND:
        return scan(PyUnicode_2BYTE_DATA(s));
    default:
        return scan(PyUnicode_4BYTE_DATA(s));
    }
}

}  // namespace

Py_ssize_t Str::find_first_of(std::u32string_view chars) const noexcept
{
    return find_first(ref_.get(), [chars](char32_t c) {
        for (char32_t one : chars)
            if (c == one)
                return true;
        return false;
    });
}

Py_ssize_t Str::find_first_of(const CharSet& chars) const noexcept
{
    return find_first(ref_.get(), [&chars](char32_t c) { return chars.has(c); });
}

bool Str::equals(const char* ascii) const noexcept
{
    Py_ssize_t n = size();
    for (Py_ssize_t i = 0; i < n; i++, ascii++)
        if (*ascii == '\0' || char32_t(static_cast<unsigned char>(*ascii)) != (*this)[i])
            return false;
    return *ascii == '\0';
}

bool Str::lower_equals(const char* lowered) const
{
    if (std::optional<std::string_view> chars = detail::exact_ascii(ref_)) {
        // str.lower() of ASCII maps A-Z to a-z and keeps the length.
        std::string_view want(lowered);
        if (chars->size() != want.size())
            return false;
        for (size_t i = 0; i < chars->size(); i++) {
            char c = (*chars)[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != want[i])
                return false;
        }
        return true;
    }
    return equal(ref_.method("lower"), object(lowered));
}

Str Str::slice(Py_ssize_t start, Py_ssize_t stop) const
{
    Py_ssize_t n = size();
    start = std::clamp<Py_ssize_t>(start, 0, n);
    stop = std::clamp<Py_ssize_t>(stop, start, n);
    return Str(Ref::steal(PyUnicode_Substring(ref_.get(), start, stop)));
}

Str Str::replace_each(std::u32string_view chars, char32_t to) const
{
    Py_ssize_t n = size();
    std::u32string out;
    out.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; i++) {
        char32_t c = (*this)[i];
        out.push_back(chars.find(c) == std::u32string_view::npos ? c : to);
    }
    return Str(Ref::steal(
        PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), Py_ssize_t(out.size()))));
}

Ref Str::split(const char* separator) const
{
    return Ref::steal(PyUnicode_Split(ref_.get(), object(separator).get(), -1));
}

Ref Str::exact() const
{
    return Ref::steal(PyUnicode_FromObject(ref_.get()));
}

Ref Str::encode_latin1() const
{
    return Ref::steal(PyUnicode_AsLatin1String(ref_.get()));
}

Ref decode_latin1(std::string_view bytes)
{
    return Ref::steal(PyUnicode_DecodeLatin1(bytes.data(), Py_ssize_t(bytes.size()), nullptr));
}

Ref decode_utf8_ignore(std::string_view bytes)
{
    return Ref::steal(PyUnicode_DecodeUTF8(bytes.data(), Py_ssize_t(bytes.size()), "ignore"));
}

// --- Text ------------------------------------------------------------------

namespace {

// Copies n characters of width From to width To (To at least as wide).
template <class From, class To>
void widen_copy(const From* s, size_t n, To* out) noexcept
{
    for (size_t i = 0; i < n; i++)
        out[i] = s[i];
}

void copy_chars(const void* s, int from, size_t n, unsigned char* out, int to) noexcept
{
    if (from == to) {
        std::memcpy(out, s, n * size_t(to));
        return;
    }
    if (from == PyUnicode_1BYTE_KIND && to == PyUnicode_2BYTE_KIND)
        widen_copy(static_cast<const Py_UCS1*>(s), n, reinterpret_cast<Py_UCS2*>(out));
    else if (from == PyUnicode_1BYTE_KIND)
        widen_copy(static_cast<const Py_UCS1*>(s), n, reinterpret_cast<Py_UCS4*>(out));
    else
        widen_copy(static_cast<const Py_UCS2*>(s), n, reinterpret_cast<Py_UCS4*>(out));
}

unsigned char* allocate(size_t bytes)
{
    auto* p = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!p) {
        PyErr_NoMemory();
        raise();
    }
    return p;
}

bool all_ascii(const unsigned char* s, size_t n) noexcept
{
    unsigned char any = 0;
    for (size_t i = 0; i < n; i++)
        any |= s[i];
    return any < 0x80;
}

}  // namespace

Text::Text(const Text& other)
    : size_(other.size_), kind_(other.kind_), ascii_(other.ascii_),
      out_of_range_(other.out_of_range_)
{
    size_t bytes = size_ * size_t(kind_);
    if (other.on_heap()) {
        data_ = allocate(bytes);
        capacity_ = bytes;
    }
    std::memcpy(data_, other.data_, bytes);
}

Text::Text(Text&& other) noexcept
    : size_(other.size_), capacity_(other.capacity_), kind_(other.kind_), ascii_(other.ascii_),
      out_of_range_(other.out_of_range_)
{
    if (other.on_heap()) {
        data_ = other.data_;
        other.data_ = other.inline_;
        other.capacity_ = inline_bytes;
    }
    else {
        std::memcpy(data_, other.data_, size_);
    }
    other.clear();
}

Text& Text::operator=(const Text& other)
{
    if (this != &other) {
        Text copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Text& Text::operator=(Text&& other) noexcept
{
    if (this != &other) {
        this->~Text();
        new (this) Text(std::move(other));
    }
    return *this;
}

Text::~Text()
{
    if (on_heap())
        std::free(data_);
}

void Text::clear() noexcept
{
    // A heap buffer is kept for what comes next, at whatever width.
    size_ = 0;
    kind_ = PyUnicode_1BYTE_KIND;
    ascii_ = true;
    out_of_range_ = 0;
}

void Text::grow(size_t bytes)
{
    size_t capacity = std::max(bytes, 2 * capacity_);
    unsigned char* p = allocate(capacity);
    std::memcpy(p, data_, size_ * size_t(kind_));
    if (on_heap())
        std::free(data_);
    data_ = p;
    capacity_ = capacity;
}

void Text::widen(int kind)
{
    // Always into a new heap buffer: the inline one is read one byte at a
    // time only, and each heap buffer at one width.
    size_t capacity = std::max(size_ * size_t(kind) * 2, size_t(64) * size_t(kind));
    unsigned char* p = allocate(capacity);
    copy_chars(data_, kind_, size_, p, kind);
    if (on_heap())
        std::free(data_);
    data_ = p;
    capacity_ = capacity;
    kind_ = kind;
}

void Text::append_bytes(const unsigned char* s, size_t n, bool ascii)
{
    unsigned char* out = room(n);
    copy_chars(s, PyUnicode_1BYTE_KIND, n, out, kind_);
    size_ += n;
    ascii_ = ascii_ && ascii;
}

void Text::append_str(PyObject* str)
{
    int kind = PyUnicode_KIND(str);
    size_t n = size_t(PyUnicode_GET_LENGTH(str));
    // A ready str is stored at the narrowest width that holds it, so a wider
    // one holds a character that needs that width.
    if (kind > kind_)
        widen(kind);
    unsigned char* out = room(n);
    copy_chars(PyUnicode_DATA(str), kind, n, out, kind_);
    size_ += n;
    if (kind == PyUnicode_1BYTE_KIND && !PyUnicode_IS_ASCII(str))
        ascii_ = false;
}

Text& Text::operator<<(std::string_view utf8)
{
    auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    if (all_ascii(s, utf8.size())) {
        append_bytes(s, utf8.size(), true);
        return *this;
    }
    append_str(object(utf8).get());
    return *this;
}

namespace {

// format(n, "0<width>d") of a C++ integer, written backwards into `buf`.
// The magnitude is taken as unsigned, so that the most negative number has
// one too.
std::string_view digits_of(long long value, int width, char (&buf)[48]) noexcept
{
    char* end = buf + sizeof buf;
    char* p = end;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int sign = value < 0 ? 1 : 0;
    int wanted = std::clamp(width, 0, int(sizeof buf) - 1) - sign;
    while (end - p < wanted)
        *--p = '0';
    if (sign)
        *--p = '-';
    return std::string_view(p, size_t(end - p));
}

}  // namespace

Text& Text::operator<<(Handle value)
{
    if (PyUnicode_CheckExact(value.get())) {
        append_str(value.get());
        return *this;
    }
    if (std::optional<long long> n = detail::exact_int_value(value))
        return digits(*n);
    append_str(format(value.get()).get());
    return *this;
}

std::optional<char32_t> Text::append_format_unless(Handle value, const CharSet& refused)
{
    // An exact str is its own format().
    PyObject* str = value.get();
    Ref formatted;
    if (!PyUnicode_CheckExact(str)) {
        if (std::optional<long long> n = detail::exact_int_value(value)) {
            // The digits and sign are looked for only when the set holds
            // one of them.
            static constexpr CharSet number_chars(U"-0123456789");
            char buf[48];
            std::string_view d = digits_of(*n, 0, buf);
            if (refused.meets(number_chars)) [[unlikely]] {
                for (char c : d)
                    if (refused.has(char32_t(c)))
                        return char32_t(c);
            }
            ascii(d);
            return std::nullopt;
        }
        // PyObject_Format answers a str or fails.
        formatted = format(value);
        str = formatted.get();
    }
    // A str made by the legacy wide-character calls gets its canonical form.
    check(PyUnicode_READY(str));
    Py_ssize_t at = append_str_unless(str, refused);
    if (at >= 0)
        return PyUnicode_READ_CHAR(str, at);
    return std::nullopt;
}

Text& Text::operator<<(const Str& text)
{
    append_str(text.get().get());
    return *this;
}

Text& Text::operator<<(char32_t ch)
{
    int kind = ch <= 0xFF     ? PyUnicode_1BYTE_KIND
               : ch <= 0xFFFF ? PyUnicode_2BYTE_KIND
                              : PyUnicode_4BYTE_KIND;
    if (ch > 0x10FFFF && !out_of_range_)
        out_of_range_ = ch;
    if (kind > kind_)
        widen(kind);
    unsigned char* out = room(1);
    switch (kind_) {
    case PyUnicode_1BYTE_KIND:
        *out = static_cast<unsigned char>(ch);
        ascii_ = ascii_ && ch < 0x80;
        break;
    case PyUnicode_2BYTE_KIND:
        *reinterpret_cast<Py_UCS2*>(out) = static_cast<Py_UCS2>(ch);
        break;
    default:
        *reinterpret_cast<Py_UCS4*>(out) = ch;
        break;
    }
    size_++;
    return *this;
}

Text& Text::digits(long long value, int width)
{
    char buf[48];
    return ascii(digits_of(value, width, buf));
}

namespace {

// Copies s[0:n] to out while no character is in `refused`; the position of
// the first one that is, else -1.
template <class From, class To>
Py_ssize_t copy_unless(const From* s, size_t n, To* out, const CharSet& refused) noexcept
{
    for (size_t i = 0; i < n; i++) {
        From c = s[i];
        if (refused.has(c))
            return Py_ssize_t(i);
        out[i] = c;
    }
    return -1;
}

}  // namespace

Py_ssize_t Text::append_unless(const Str& text, const CharSet& refused)
{
    return append_str_unless(text.get().get(), refused);
}

Py_ssize_t Text::append_str_unless(PyObject* str, const CharSet& refused)
{
    int kind = PyUnicode_KIND(str);
    size_t n = size_t(PyUnicode_GET_LENGTH(str));
    if (kind != PyUnicode_1BYTE_KIND) {
        // Rare: a check first, so that a refused text leaves the width as it was.
        Py_ssize_t at = find_first(str, [&refused](char32_t c) { return refused.has(c); });
        if (at < 0)
            append_str(str);
        return at;
    }
    const Py_UCS1* s = PyUnicode_1BYTE_DATA(str);
    unsigned char* out = room(n);
    Py_ssize_t at;
    switch (kind_) {
    case PyUnicode_1BYTE_KIND:
        at = copy_unless(s, n, out, refused);
        break;
    case PyUnicode_2BYTE_KIND:
        at = copy_unless(s, n, reinterpret_cast<Py_UCS2*>(out), refused);
        break;
    default:
        at = copy_unless(s, n, reinterpret_cast<Py_UCS4*>(out), refused);
        break;
    }
    if (at >= 0)
        return at;
    size_ += n;
    ascii_ = ascii_ && PyUnicode_IS_ASCII(str);
    return -1;
}

Ref Text::build() const
{
    if (out_of_range_)
        raise(PyExc_ValueError, "character U+%x is not in range [U+0000; U+10ffff]",
              unsigned(out_of_range_));
    Py_UCS4 maxchar = kind_ == PyUnicode_1BYTE_KIND   ? (ascii_ ? 0x7F : 0xFF)
                      : kind_ == PyUnicode_2BYTE_KIND ? 0xFFFF
                                                      : 0x10FFFF;
    Ref out = Ref::steal(PyUnicode_New(Py_ssize_t(size_), maxchar));
    std::memcpy(PyUnicode_DATA(out.get()), data_, size_ * size_t(kind_));
    return out;
}

Ref percent(Name format, std::initializer_list<Handle> values)
{
    Ref args = Ref::steal(PyTuple_New(Py_ssize_t(values.size())));
    Py_ssize_t i = 0;
    for (Handle v : values)
        PyTuple_SET_ITEM(args.get(), i++, Py_NewRef(v.get()));
    return Ref::steal(PyUnicode_Format(format.get(), args.get()));
}

}  // namespace pyrt
