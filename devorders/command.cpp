// The command writer (see command.h).
//
//   def field(what, value, list_item=False):
//       text = format(value, "")
//       if any(c in text for c in "\t\r\n\0") or (list_item and "," in text):
//           raise ValueError(f"{what} holds ...")
//       return text
#include "command.h"

namespace devorders {

namespace {

constexpr pyrt::CharSet breaks(U"\t\r\n\0");
constexpr pyrt::CharSet breaks_or_comma(U"\t\r\n\0,");

[[noreturn]] void refuse(const Field& f, char32_t refused)
{
    if (refused == U',')
        throw Refused(f.what, "a comma, which separates the items of the list");
    throw Refused(f.what, "a tab, carriage return, line feed or NUL character");
}

const pyrt::CharSet& refused_by(const Field& f) noexcept
{
    return f.form == Field::list_item ? breaks_or_comma : breaks;
}

// The text a field writes, before its check.
pyrt::Str text_of(const Field& f)
{
    if (f.form == Field::text)
        return pyrt::Str::of(f.value, f.what);
    return pyrt::Str::format(f.value);
}

}  // namespace

bool Command::fits(const pyrt::Str& text) noexcept
{
    return text.find_first_of(breaks) < 0;
}

pyrt::Str Command::checked(const Field& f)
{
    pyrt::Str text = text_of(f);
    if (f.form == Field::caller_text)
        return text;
    Py_ssize_t at = text.find_first_of(refused_by(f));
    if (at >= 0)
        refuse(f, text[at]);
    return text;
}

Command& Command::operator<<(const Field& f)
{
    switch (f.form) {
    case Field::caller_text:
        text_ << f.value;
        break;
    case Field::text: {
        pyrt::Str text = text_of(f);
        Py_ssize_t at = text_.append_unless(text, refused_by(f));
        if (at >= 0)
            refuse(f, text[at]);
        break;
    }
    default:
        if (std::optional<char32_t> refused = text_.append_format_unless(f.value, refused_by(f)))
            refuse(f, *refused);
        break;
    }
    return *this;
}

Command& Command::operator<<(const Padded& p)
{
    // The digits of a number that fits a C++ integer are written directly;
    // a larger one goes through format(number, spec).
    if (std::optional<long long> n = pyrt::fits_long(p.number)) {
        text_.digits(*n, p.width);
        return *this;
    }
    pyrt::Ref spec = pyrt::object(p.width == 10 ? "010d" : "02d");
    pyrt::Ref digits = pyrt::format(p.number, spec);
    text_ << pyrt::Str::of(digits, "padded number");
    return *this;
}

}  // namespace devorders
