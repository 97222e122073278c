// Text building in UCS-4, narrowed once at the end; checked access to the
// characters of a str.
#include "pyrt/text.h"

#include <algorithm>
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

template <class Char>
Py_ssize_t find_in(const Char* s, Py_ssize_t n, std::u32string_view chars) noexcept
{
    for (Py_ssize_t i = 0; i < n; i++) {
        char32_t c = s[i];
        for (char32_t wanted : chars)
            if (c == wanted)
                return i;
    }
    return -1;
}

}  // namespace

Py_ssize_t Str::find_first_of(std::u32string_view chars) const noexcept
{
    PyObject* s = ref_.get();
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
        return find_in(PyUnicode_1BYTE_DATA(s), n, chars);
    case PyUnicode_2BYTE_KIND:
        return find_in(PyUnicode_2BYTE_DATA(s), n, chars);
    default:
        return find_in(PyUnicode_4BYTE_DATA(s), n, chars);
    }
}

bool Str::equals(const char* ascii) const noexcept
{
    Py_ssize_t n = size();
    for (Py_ssize_t i = 0; i < n; i++, ascii++)
        if (*ascii == '\0' || char32_t(static_cast<unsigned char>(*ascii)) != (*this)[i])
            return false;
    return *ascii == '\0';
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

Text& Text::operator<<(std::string_view utf8)
{
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii &= c < 0x80;
    if (ascii) {
        buf_.insert(buf_.end(), utf8.begin(), utf8.end());
        return *this;
    }
    append_str(object(utf8).get());
    return *this;
}

Text& Text::operator<<(Handle value)
{
    if (PyUnicode_CheckExact(value.get())) {
        append_str(value.get());
        return *this;
    }
    append_str(format(value.get()).get());
    return *this;
}

Text& Text::operator<<(const Str& text)
{
    append_str(text.get().get());
    return *this;
}

Text& Text::operator<<(long long value)
{
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%lld", value);
    buf_.insert(buf_.end(), digits, digits + n);
    return *this;
}

void Text::append_str(PyObject* str)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    size_t at = buf_.size();
    buf_.resize(at + size_t(n));
    switch (kind) {
    case PyUnicode_1BYTE_KIND: {
        auto* s = static_cast<const Py_UCS1*>(data);
        std::copy(s, s + n, buf_.begin() + Py_ssize_t(at));
        break;
    }
    case PyUnicode_2BYTE_KIND: {
        auto* s = static_cast<const Py_UCS2*>(data);
        std::copy(s, s + n, buf_.begin() + Py_ssize_t(at));
        break;
    }
    default: {
        auto* s = static_cast<const Py_UCS4*>(data);
        std::copy(s, s + n, buf_.begin() + Py_ssize_t(at));
        break;
    }
    }
}

Ref Text::build() const
{
    return Ref::steal(
        PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, buf_.data(), Py_ssize_t(buf_.size())));
}

Ref percent(const char* format, std::initializer_list<Handle> values)
{
    Ref args = Ref::steal(PyTuple_New(Py_ssize_t(values.size())));
    Py_ssize_t i = 0;
    for (Handle v : values)
        PyTuple_SET_ITEM(args.get(), i++, Py_NewRef(v.get()));
    return Ref::steal(PyUnicode_Format(id(format), args.get()));
}

}  // namespace pyrt
