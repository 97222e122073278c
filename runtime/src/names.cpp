// Names made at run time (the literal ones are interned by id()).
#include "pyrt/names.h"
#include "pyrt/object.h"

namespace pyrt {

Ref qualified_only::intern(std::string_view utf8)
{
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict");
    if (!s)
        raise();
    PyUnicode_InternInPlace(&s);
    return Ref::steal(s);
}

}  // namespace pyrt
