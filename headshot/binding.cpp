// The native function table: the declarations `_bind_functions` puts on the
// loaded library's functions, and the conversions every native call shares.
//
//   def _bind_functions(self):
//       lib = self._lib
//       for name, argtypes, restype in TABLE:          # in table order
//           if not hasattr(lib, name):
//               if name == "Quality_evaluation_buffer":
//                   raise RuntimeError("Quality_evaluation_buffer not found in the DLL")
//               continue
//           fn = getattr(lib, name)
//           fn.argtypes, fn.restype = argtypes, restype
//
// The declarations serve a host that calls the library through ctypes; the
// module's own calls go straight to the same entry points (headshot.h) with
// the interpreter lock released.
#include "headshot.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace headshot {
namespace {

enum class C { none, char_p, void_p, quality_p, ubyte_p, int_, int_p, float_, bool_ };

struct Declaration {
    pyrt::Name name;
    C result;
    int nargs;
    C args[8];
};

// Part of the library's interface: names, argument and result types, and
// the order of declaration.
constexpr Declaration table[] = {
    {"facedetattriInit", C::none, 2, {C::char_p, C::char_p}},
    {"qualityInit", C::quality_p, 0, {}},
    {"qualityFree", C::none, 1, {C::void_p}},
    {"Quality_evaluation_buffer", C::int_, 4, {C::ubyte_p, C::quality_p, C::int_, C::int_}},
    {"QualitySetParam", C::int_, 3, {C::int_, C::int_p, C::int_p}},
    {"Sdk_version", C::char_p, 0, {}},
    {"setFakeFlag", C::int_, 1, {C::float_}},
    {"setQualityFlag", C::bool_, 1, {C::bool_}},
    {"face_score_buffer",
     C::int_,
     8,
     {C::quality_p, C::char_p, C::char_p, C::ubyte_p, C::int_, C::int_, C::int_, C::int_}},
};

pyrt::Ref ctype(const pyrt::Frame& f, pyrt::Handle ctypes, C c)
{
    switch (c) {
    case C::none:
        return pyrt::Ref::none();
    case C::char_p:
        return ctypes.attr("c_char_p");
    case C::void_p:
        return ctypes.attr("c_void_p");
    case C::quality_p:
        return handle_type(f);
    case C::ubyte_p:
        return ctypes.method("POINTER", ctypes.attr("c_ubyte"));
    case C::int_:
        return ctypes.attr("c_int");
    case C::int_p:
        return ctypes.method("POINTER", ctypes.attr("c_int"));
    case C::float_:
        return ctypes.attr("c_float");
    case C::bool_:
        return ctypes.attr("c_bool");
    }
    return pyrt::Ref::none();
}

// The pointer-sized value a ctypes object holds (a function's address, a
// pointer's target).
void* pointer_value(pyrt::Handle obj)
{
    Py_buffer view;
    pyrt::check(PyObject_GetBuffer(obj.get(), &view, PyBUF_SIMPLE));
    void* value = nullptr;
    bool fits = view.len == Py_ssize_t(sizeof value);
    if (fits)
        std::memcpy(&value, view.buf, sizeof value);
    PyBuffer_Release(&view);
    if (!fits)
        pyrt::raise(PyExc_TypeError, "%.200s object does not hold a pointer",
                    Py_TYPE(obj.get())->tp_name);
    return value;
}

}  // namespace

pyrt::Ref bind_functions(pyrt::Frame& f)
{
    pyrt::Ref lib = f[0].attr("_lib");
    pyrt::Ref ctypes = f.global("ctypes");
    for (const Declaration& d : table) {
        if (!lib.hasattr(d.name)) {
            if (std::strcmp(d.name.text(), Quality_evaluation_buffer.name.text()) == 0)
                pyrt::raise(PyExc_RuntimeError, "Quality_evaluation_buffer not found in the DLL");
            continue;
        }
        pyrt::Ref fn = lib.attr(d.name);
        pyrt::Ref args = pyrt::Ref::steal(PyList_New(d.nargs));
        for (int i = 0; i < d.nargs; i++)
            PyList_SET_ITEM(args.get(), i, ctype(f, ctypes, d.args[i]).release());
        fn.setattr("argtypes", args.get());
        fn.setattr("restype", ctype(f, ctypes, d.result).get());
    }
    return pyrt::Ref::none();
}

void* function_address(const pyrt::Frame& f, pyrt::Handle fn)
{
    // Only a ctypes function object is trusted to hold a code address.
    pyrt::Ref base = f.global("ctypes").attr("_CFuncPtr");
    if (!pyrt::check(PyObject_IsInstance(fn.get(), base.get())))
        pyrt::raise(PyExc_TypeError, "expected a function of a loaded library, got %.200s",
                    Py_TYPE(fn.get())->tp_name);
    void* address = pointer_value(fn);
    if (!address)
        pyrt::raise(PyExc_ValueError, "NULL function pointer");
    return address;
}

pyrt::Ref handle_type(const pyrt::Frame& f)
{
    return f.global("ctypes").method("POINTER", f.global("TVFaceQuality"));
}

TVFaceQuality* handle_address(const pyrt::Frame& f, pyrt::Handle handle)
{
    pyrt::Ref type = handle_type(f);
    if (!pyrt::check(PyObject_IsInstance(handle.get(), type.get())))
        pyrt::raise(PyExc_TypeError, "a quality handle must be a pointer to TVFaceQuality, not %.200s",
                    Py_TYPE(handle.get())->tp_name);
    return static_cast<TVFaceQuality*>(pointer_value(handle));
}

pyrt::Ref make_handle(const pyrt::Frame& f, TVFaceQuality* record)
{
    pyrt::Ref address = pyrt::Ref::steal(PyLong_FromVoidPtr(record));
    return f.global("ctypes").method("cast", address, handle_type(f));
}

int native_int(pyrt::Handle value)
{
    pyrt::Ref index = pyrt::Ref::steal(PyNumber_Index(value.get()));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (v == -1 && PyErr_Occurred())
        pyrt::raise();
    if (overflow || v < INT_MIN || v > INT_MAX)
        pyrt::raise(PyExc_OverflowError, "%S does not fit a 32-bit signed integer", index.get());
    return int(v);
}

float native_float(pyrt::Handle value)
{
    double d = PyFloat_AsDouble(value.get());
    if (d == -1.0 && PyErr_Occurred())
        pyrt::raise();
    // What a C cast gives on this platform, without the undefined behaviour
    // of narrowing an out-of-range double.
    if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
        return d > 0 ? INFINITY : -INFINITY;
    return float(d);
}

void wrong_type(pyrt::Handle value, const char* name, const char* expected)
{
    pyrt::raise(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                name, expected, Py_TYPE(value.get())->tp_name);
}

void require_text_or_none(pyrt::Handle value, const char* name)
{
    if (!value.is_none() && !PyUnicode_CheckExact(value.get()))
        wrong_type(value, name, "str");
}

}  // namespace headshot
