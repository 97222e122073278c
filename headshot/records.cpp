// The records shared with the native face-quality library, as ctypes
// structures a host can build and read, the table of native result codes,
// and the byte-string helper of the native calls.
//
//   def tobytes(s):
//       if isinstance(s, bytes): return s
//       if isinstance(s, str): return s.encode("latin-1")
//       return bytes([s])
//
//   class TLandmark(ctypes.Structure):
//       _fields_ = [("x", c_float), ("y", c_float)]
//   class TBox(ctypes.Structure):
//       _fields_ = [("x", c_float), ("y", c_float), ("width", c_float), ("height", c_float)]
//   class TObject(ctypes.Structure):
//       _fields_ = [("class_id", c_int), ("box", TBox), ("landmarks", POINTER(TLandmark)),
//                   ("landmark_count", c_int), ("yaw", c_float), ("roll", c_float),
//                   ("pitch", c_float), ("score", c_float), ("track_id", c_int),
//                   ("state", c_int)]
//   class TVFaceAttributedetect(ctypes.Structure):
//       _fields_ = [("exp", c_char * 10), ("gender", c_char * 10), ("race", c_char * 10),
//                   ("lips", c_char * 10), ("glass", c_char * 11), ("hat", c_char * 5),
//                   ("breathmask", c_char * 5), ("cover", c_char * 5), ("age", c_int),
//                   ("liveface", c_float), ("is_covered", c_float)]
//   class TVFaceQuality(ctypes.Structure):
//       _fields_ = [("clarity", c_float), ..., ("right_eye_open", c_float), ("color", c_int),
//                   ("det", c_int), ("facebox", TObject), ("attri", TVFaceAttributedetect)]
//
//   ERROR_CODES = {0: "OK", -1000: "E_NO_IMAGE", ..., -5019: "E_non_face"}
//
// The layouts are natural-alignment C layouts; headshot.h holds the same
// records for the C++ side, with their sizes and offsets checked at compile
// time.
#include "headshot.h"

namespace headshot {
namespace {

// ("name", type), one entry of a _fields_ list.
pyrt::Ref field(pyrt::Name name, pyrt::Handle type)
{
    return pyrt::tuple({pyrt::id(name), type});
}

// class <name>(ctypes.Structure): _fields_ = fields
pyrt::Ref structure(pyrt::ModuleBuilder& m, pyrt::Handle ctypes, pyrt::Name name,
                    pyrt::Handle fields)
{
    pyrt::Ref base = ctypes.attr("Structure");
    pyrt::Ref meta = base.attr("__class__");
    pyrt::Ref ns = pyrt::dict({{"__module__", pyrt::Handle(m.module()).attr("__name__")},
                               {"__qualname__", pyrt::id(name)},
                               {"_fields_", fields}});
    pyrt::Ref cls = meta(pyrt::id(name), pyrt::tuple({base}), ns);
    m.bind(name, cls);
    return cls;
}

struct Code {
    int code;
    const char* name;
};

constexpr Code error_codes[] = {
    {0, "OK"},
    {-1000, "E_NO_IMAGE"},
    {-1, "E_STRETCH"},
    {-2, "E_CLARITY"},
    {-3, "E_EXPOSURE"},
    {-4, "E_LIGHT"},
    {-5, "E_NOISE"},
    {-100, "E_HANDLE"},
    {-101, "E_MODEL_LOAD"},
    {-102, "E_NO_FACE"},
    {-103, "E_FACE_ATTRIBUTE_NET"},
    {-104, "E_FACE_EXCEED_LIMIT"},
    {-105, "E_QUALITY"},
    {-5001, "E_poor_resolution"},
    {-5002, "E_noface"},
    {-5003, "E_many_face"},
    {-5004, "E_2nd_det"},
    {-5005, "E_small_face"},
    {-5006, "E_not_color"},
    {-5007, "E_serious_blur"},
    {-5008, "E_little_blur"},
    {-5009, "E_intensively_Light"},
    {-5010, "E_bad_illumination"},
    {-5011, "E_high_noise"},
    {-5012, "E_high_stretch"},
    {-5013, "E_face_covered"},
    {-5014, "E_smile_open_mouth"},
    {-5015, "E_large_angle"},
    {-5016, "E_critical_blur"},
    {-5017, "E_critical_illumination"},
    {-5018, "E_critical_large_angle"},
    {-5019, "E_non_face"},
};

}  // namespace

void bind_records(pyrt::ModuleBuilder& m)
{
    pyrt::Ref ctypes = pyrt::load_global(m.dict(), pyrt::id("ctypes"));
    pyrt::Ref module_name = pyrt::Handle(m.module()).attr("__name__");
    // ctypes names a new pointer type's module after the Python code that
    // asks for it; the pointers to these records are this module's.
    auto pointer_to = [&](pyrt::Handle record) {
        pyrt::Ref type = ctypes.method("POINTER", record);
        type.setattr("__module__", module_name);
        return type;
    };
    pyrt::Ref c_float = ctypes.attr("c_float"), c_int = ctypes.attr("c_int");
    auto chars = [&](Py_ssize_t n) { return ctypes.attr("c_char") * n; };

    pyrt::Ref landmark =
        structure(m, ctypes, "TLandmark", pyrt::list({field("x", c_float), field("y", c_float)}));
    pyrt::Ref box = structure(m, ctypes, "TBox",
                              pyrt::list({field("x", c_float), field("y", c_float),
                                          field("width", c_float), field("height", c_float)}));
    pyrt::Ref object = structure(m, ctypes, "TObject",
                                 pyrt::list({
                                     field("class_id", c_int),
                                     field("box", box),
                                     field("landmarks", pointer_to(landmark)),
                                     field("landmark_count", c_int),
                                     field("yaw", c_float),
                                     field("roll", c_float),
                                     field("pitch", c_float),
                                     field("score", c_float),
                                     field("track_id", c_int),
                                     field("state", c_int),
                                 }));
    pyrt::Ref attributes = structure(m, ctypes, "TVFaceAttributedetect",
                                     pyrt::list({
                                         field("exp", chars(10)),
                                         field("gender", chars(10)),
                                         field("race", chars(10)),
                                         field("lips", chars(10)),
                                         field("glass", chars(11)),
                                         field("hat", chars(5)),
                                         field("breathmask", chars(5)),
                                         field("cover", chars(5)),
                                         field("age", c_int),
                                         field("liveface", c_float),
                                         field("is_covered", c_float),
                                     }));
    pyrt::Ref quality = structure(m, ctypes, "TVFaceQuality",
                                  pyrt::list({
                                      field("clarity", c_float),
                                      field("exposure", c_float),
                                      field("noise", c_float),
                                      field("stretch", c_float),
                                      field("integral_exposure", c_float),
                                      field("left_eye_open", c_float),
                                      field("right_eye_open", c_float),
                                      field("color", c_int),
                                      field("det", c_int),
                                      field("facebox", object),
                                      field("attri", attributes),
                                  }));
    pointer_to(quality);  // the quality handle's type
}

void bind_error_codes(pyrt::ModuleBuilder& m)
{
    pyrt::Dict table;
    for (const Code& c : error_codes)
        table.set(c.code, c.name);
    m.bind("ERROR_CODES", table);
}

namespace {

pyrt::Ref tobytes(pyrt::Frame& f, PYRT_ARG(s))
{
    // isinstance(s, bytes); s.encode("latin-1") of the str's own characters
    // (a subclass's encode() is not asked).
    if (pyrt::is_bytes(s))
        return pyrt::object(s);
    if (pyrt::Str::is(s))
        return pyrt::Str::of(s, "s").encode_latin1();
    // bytes([s]): an integer 0-255, with the interpreter's errors otherwise.
    return f.call("bytes", pyrt::list({s}));
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"tobytes", "s", tobytes>(
        "A byte string for the native side: bytes unchanged, text as Latin-1, an integer 0-255 as "
        "one byte."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> records_functions = functions;

}  // namespace headshot
