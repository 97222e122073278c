// Pieces of command texts and paths shared by several sources: range bounds
// cut from date-time texts, and single path elements.
#include "devorders.h"

namespace devorders {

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
