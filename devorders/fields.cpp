// Pieces of command texts and paths shared by several sources: range bounds
// cut from date-time texts, and single path elements.
#include "devorders.h"

namespace devorders {

namespace {

// The number written in `text` when it is an exact str of 1 .. max_digits
// ASCII digits; false otherwise.
bool plain_digits(PyObject* text, int max_digits, long long& out) noexcept
{
    if (!PyUnicode_CheckExact(text) || !PyUnicode_IS_ASCII(text))
        return false;
    Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    if (n == 0 || n > max_digits)
        return false;
    const Py_UCS1* s = PyUnicode_1BYTE_DATA(text);
    long long v = 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

pyrt::Ref int_of(pyrt::Handle value)
{
    if (PyLong_CheckExact(value.get()))
        return pyrt::object(value);
    long long n;
    if (plain_digits(value.get(), 18, n))
        return pyrt::object(n);
    return pyrt::to_int(value.get());
}

pyrt::Ref int_of_float(pyrt::Handle value)
{
    long long n;
    if (plain_digits(value.get(), 15, n))
        return pyrt::object(n);
    pyrt::Ref real = pyrt::Ref::steal(PyNumber_Float(value.get()));
    return pyrt::to_int(real.get());
}

pyrt::Ref slice(pyrt::Handle o, Py_ssize_t start, Py_ssize_t stop)
{
    pyrt::Ref lo = pyrt::object(start);
    pyrt::Ref hi = pyrt::object(stop);
    pyrt::Ref range = pyrt::Ref::steal(PySlice_New(lo.get(), hi.get(), nullptr));
    return o.item(range.get());
}

pyrt::Ref range_bound(pyrt::Handle text, const char* tail)
{
    // As the expression: what cannot be sliced or added fails where it would.
    pyrt::Ref date = slice(text, 0, 10);
    pyrt::Ref with_blank = pyrt::Ref::steal(PyNumber_Add(date.get(), pyrt::id(" ")));
    pyrt::Ref time = slice(text, 11, 16);
    pyrt::Ref head = pyrt::Ref::steal(PyNumber_Add(with_blank.get(), time.get()));
    return pyrt::Ref::steal(PyNumber_Add(head.get(), pyrt::object(tail).get()));
}

bool is_path_element(pyrt::Handle text)
{
    if (!PyUnicode_Check(text.get()))
        return false;
    Py_ssize_t n = PyUnicode_GET_LENGTH(text.get());
    if (n == 0 || PyUnicode_CompareWithASCIIString(text.get(), ".") == 0 ||
        PyUnicode_CompareWithASCIIString(text.get(), "..") == 0)
        return false;
    for (Py_UCS4 bad : {U'/', U'\\', U'\0'}) {
        Py_ssize_t at = PyUnicode_FindChar(text.get(), bad, 0, n, 1);
        if (at == -2)
            pyrt::raise();
        if (at >= 0)
            return false;
    }
    // The interpreter reports Windows as os.name == "nt". There a ":" starts
    // a drive ("C:evil") or names a stream of another file ("a:b"), and the
    // file system drops a trailing dot or space, so "name." is "name".
    pyrt::Ref os_name = pyrt::import_from("os", "name");
    if (!PyUnicode_Check(os_name.get()) || PyUnicode_CompareWithASCIIString(os_name.get(), "nt"))
        return true;
    Py_UCS4 last = PyUnicode_READ_CHAR(text.get(), n - 1);
    if (last == U'.' || last == U' ')
        return false;
    Py_ssize_t colon = PyUnicode_FindChar(text.get(), U':', 0, n, 1);
    if (colon == -2)
        pyrt::raise();
    return colon < 0;
}

bool is_command_path_element(pyrt::Handle text)
{
    return is_path_element(text) && Command::fits(pyrt::Str::of(text, "path element"));
}

}  // namespace devorders
