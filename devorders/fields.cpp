// Pieces of command texts and paths shared by several sources: range bounds
// cut from date-time texts, and single path elements.
#include "devorders.h"

namespace devorders {

namespace {

// The number written in `text` when it is an exact str of 1 .. max_digits
// ASCII digits; false otherwise. Read from the str's own characters: host
// records keep numbers as such texts, and the sync converts one or two per
// employee.
bool plain_digits(pyrt::Handle text, size_t max_digits, long long& out) noexcept
{
    std::optional<std::string_view> chars = pyrt::ascii_view(text);
    if (!chars || chars->empty() || chars->size() > max_digits)
        return false;
    long long v = 0;
    for (char c : *chars) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

pyrt::Ref int_of(pyrt::Handle value)
{
    // An exact int is its own int(); no call into the number protocol.
    if (pyrt::is_exact_int(value))
        return pyrt::object(value);
    long long n;
    if (plain_digits(value, 18, n))
        return pyrt::object(n);
    return pyrt::to_int(value);
}

pyrt::Ref int_of_float(pyrt::Handle value)
{
    long long n;
    if (plain_digits(value, 15, n))
        return pyrt::object(n);
    pyrt::Ref real = pyrt::to_float(value);
    return pyrt::to_int(real);
}

pyrt::Ref range_bound(pyrt::Handle text, const char* tail)
{
    // As the expression: what cannot be sliced or added fails where it would.
    pyrt::Ref head = text.item(pyrt::slice(0, 10)) + " ";
    pyrt::Ref time = text.item(pyrt::slice(11, 16));
    return head + time + tail;
}

namespace {

constexpr pyrt::CharSet separators(U"/\\\0");

}  // namespace

bool is_path_element(pyrt::Handle value)
{
    if (!pyrt::Str::is(value))
        return false;
    pyrt::Str text = pyrt::Str::of(value, "path element");
    if (text.empty() || text.equals(".") || text.equals(".."))
        return false;
    if (text.find_first_of(separators) >= 0)
        return false;
    // The interpreter reports Windows as os.name == "nt". There a ":" starts
    // a drive ("C:evil") or names a stream of another file ("a:b"), and the
    // file system drops a trailing dot or space, so "name." is "name".
    pyrt::Ref os_name = pyrt::import_from("os", "name");
    if (!pyrt::Str::is(os_name) || !pyrt::Str::of(os_name, "os.name").equals("nt"))
        return true;
    char32_t last = text[text.size() - 1];
    if (last == U'.' || last == U' ')
        return false;
    return text.find_first_of(U":") < 0;
}

bool is_command_path_element(pyrt::Handle text)
{
    return is_path_element(text) && Command::fits(pyrt::Str::of(text, "path element"));
}

}  // namespace devorders
