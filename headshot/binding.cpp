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
#include <optional>
#include <type_traits>

namespace headshot {
namespace {

// The ctypes type of a C type of the interface.
enum class C { none, char_p, void_p, quality_p, ubyte_p, int_, int_p, float_, bool_ };

template <class T>
constexpr C ctype_of()
{
    if constexpr (std::is_void_v<T>)
        return C::none;
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        return C::char_p;
    else if constexpr (std::is_same_v<T, void*>)
        return C::void_p;
    else if constexpr (std::is_same_v<T, TVFaceQuality*>)
        return C::quality_p;
    else if constexpr (std::is_same_v<T, unsigned char*>)
        return C::ubyte_p;
    else if constexpr (std::is_same_v<T, int>)
        return C::int_;
    else if constexpr (std::is_same_v<T, int*>)
        return C::int_p;
    else if constexpr (std::is_same_v<T, float>)
        return C::float_;
    else if constexpr (std::is_same_v<T, bool>)
        return C::bool_;
    else
        static_assert(!sizeof(T), "a C type the native interface does not use");
}

struct Declaration {
    pyrt::Name name;
    C result;
    int nargs;
    C args[8];
};

template <class R, class... A>
constexpr Declaration declare(Entry<R (*)(A...)> e)
{
    static_assert(sizeof...(A) <= 8);
    return {e.name, ctype_of<R>(), int(sizeof...(A)), {ctype_of<A>()...}};
}

// The quality library's functions, in the order of declaration.
constexpr Declaration table[] = {
    declare(facedetattriInit),  declare(qualityInit),
    declare(qualityFree),       declare(Quality_evaluation_buffer),
    declare(QualitySetParam),   declare(Sdk_version),
    declare(setFakeFlag),       declare(setQualityFlag),
    declare(face_score_buffer),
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

pyrt::Ref bind_functions(pyrt::Frame& f, PYRT_ARG(self))
{
    pyrt::Ref lib = self.attr("_lib");
    pyrt::Ref ctypes = f.global("ctypes");
    for (const Declaration& d : table) {
        if (!lib.hasattr(d.name)) {
            if (std::strcmp(d.name.text(), Quality_evaluation_buffer.name.text()) == 0)
                throw pyrt::RuntimeError("Quality_evaluation_buffer not found in the DLL");
            continue;
        }
        pyrt::Ref fn = lib.attr(d.name);
        pyrt::List args;
        for (int i = 0; i < d.nargs; i++)
            args.append(ctype(f, ctypes, d.args[i]));
        fn.setattr("argtypes", args);
        fn.setattr("restype", ctype(f, ctypes, d.result));
    }
    return pyrt::Ref::none();
}

}  // namespace

void* pointer_value(pyrt::Handle obj)
{
    void* value = nullptr;
    bool fits;
    {
        pyrt::Buffer view(obj);
        fits = view.size() == sizeof value;
        if (fits)
            std::memcpy(&value, view.data(), sizeof value);
    }
    if (!fits)
        throw pyrt::TypeError("%.200s object does not hold a pointer", pyrt::type_name(obj));
    return value;
}

void* function_address(const pyrt::Frame& f, pyrt::Handle fn)
{
    // Only a ctypes function object is trusted to hold a code address.
    if (!pyrt::isinstance(fn, f.global("ctypes").attr("_CFuncPtr")))
        throw pyrt::TypeError("expected a function of a loaded library, got %.200s",
                              pyrt::type_name(fn));
    void* address = pointer_value(fn);
    if (!address)
        throw pyrt::ValueError("NULL function pointer");
    return address;
}

int native_int(pyrt::Handle value)
{
    // operator.index(value), then its range: a 64-bit C++ integer holds the
    // answer when one holds it at all.
    pyrt::Ref index = pyrt::to_index(value);
    std::optional<long long> v = pyrt::fits_long(index);
    if (!v || *v < INT_MIN || *v > INT_MAX)
        throw pyrt::OverflowError("%S does not fit a 32-bit signed integer", index.get());
    return int(*v);
}

float native_float(pyrt::Handle value)
{
    // float(value) as ctypes converts it: __float__, else __index__.
    double d = pyrt::as_double(value);
    // What a C cast gives on this platform, without the undefined behaviour
    // of narrowing an out-of-range double.
    if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
        return d > 0 ? INFINITY : -INFINITY;
    return float(d);
}

void wrong_type(pyrt::Handle value, const char* name, const char* expected)
{
    throw pyrt::TypeError("Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                          name, expected, pyrt::type_name(value));
}

void require_text(pyrt::Handle value, const char* name)
{
    // Exactly a str: what reaches the library are the characters themselves,
    // never what a subclass makes of them.
    if (!pyrt::is_exact_str(value))
        wrong_type(value, name, "str");
}

void require_text_or_none(pyrt::Handle value, const char* name)
{
    if (!value.is_none())
        require_text(value, name);
}

pyrt::Ref text_argument(pyrt::Handle value, const char* name)
{
    if (!pyrt::Str::is(value))
        wrong_type(value, name, "str");
    // The str itself, or a copy of a subclass's characters.
    return pyrt::Str::of(value, name).exact();
}

pyrt::Ref text_argument_or_none(pyrt::Handle value, const char* name)
{
    return value.is_none() ? pyrt::Ref::none() : text_argument(value, name);
}

namespace {

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"_bind_functions", "self", bind_functions>(
        "Declares the argument and result types of the library's functions."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> binding_methods = functions;

}  // namespace headshot
