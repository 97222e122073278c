// Text building in UCS-4, narrowed once at the end.
#include "pyrt/text.h"

namespace pyrt {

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
