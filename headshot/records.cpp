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

class Fields {
public:
    explicit Fields(pyrt::Handle ctypes) : ctypes_(ctypes), list_(pyrt::Ref::steal(PyList_New(0)))
    {
    }

    // a field of a ctypes type named by the module (c_float, c_int, ...)
    Fields& add(pyrt::Name name, pyrt::Name ctype) { return add(name, ctypes_.attr(ctype)); }
    // a char[n] field
    Fields& chars(pyrt::Name name, Py_ssize_t n)
    {
        pyrt::Ref c_char = ctypes_.attr("c_char");
        return add(name, pyrt::Ref::steal(PyNumber_Multiply(c_char.get(), pyrt::object(n).get())));
    }
    Fields& add(pyrt::Name name, pyrt::Ref type)
    {
        pyrt::Ref pair = pyrt::Ref::steal(PyTuple_Pack(2, pyrt::id(name), type.get()));
        pyrt::check(PyList_Append(list_.get(), pair.get()));
        return *this;
    }
    pyrt::Ref list() const { return list_; }

private:
    pyrt::Handle ctypes_;
    pyrt::Ref list_;
};

// class <name>(ctypes.Structure): _fields_ = fields
pyrt::Ref structure(pyrt::ModuleBuilder& m, pyrt::Handle ctypes, pyrt::Name name,
                    const Fields& fields)
{
    pyrt::Ref base = ctypes.attr("Structure");
    pyrt::Handle meta = reinterpret_cast<PyObject*>(Py_TYPE(base.get()));
    pyrt::Ref ns = pyrt::Ref::steal(PyDict_New());
    pyrt::check(PyDict_SetItem(ns.get(), pyrt::id("__module__"),
                               pyrt::Handle(m.module()).attr("__name__").get()));
    pyrt::check(PyDict_SetItem(ns.get(), pyrt::id("__qualname__"), pyrt::object(name).get()));
    pyrt::check(PyDict_SetItem(ns.get(), pyrt::id("_fields_"), fields.list().get()));
    pyrt::Ref bases = pyrt::Ref::steal(PyTuple_Pack(1, base.get()));
    pyrt::Ref cls = meta(name, bases, ns);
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
        type.setattr("__module__", module_name.get());
        return type;
    };

    pyrt::Ref landmark = structure(m, ctypes, "TLandmark",
                                   Fields(ctypes).add("x", "c_float").add("y", "c_float"));
    pyrt::Ref box = structure(m, ctypes, "TBox",
                              Fields(ctypes)
                                  .add("x", "c_float")
                                  .add("y", "c_float")
                                  .add("width", "c_float")
                                  .add("height", "c_float"));
    pyrt::Ref object = structure(m, ctypes, "TObject",
                                 Fields(ctypes)
                                     .add("class_id", "c_int")
                                     .add("box", box)
                                     .add("landmarks", pointer_to(landmark))
                                     .add("landmark_count", "c_int")
                                     .add("yaw", "c_float")
                                     .add("roll", "c_float")
                                     .add("pitch", "c_float")
                                     .add("score", "c_float")
                                     .add("track_id", "c_int")
                                     .add("state", "c_int"));
    pyrt::Ref attributes = structure(m, ctypes, "TVFaceAttributedetect",
                                     Fields(ctypes)
                                         .chars("exp", 10)
                                         .chars("gender", 10)
                                         .chars("race", 10)
                                         .chars("lips", 10)
                                         .chars("glass", 11)
                                         .chars("hat", 5)
                                         .chars("breathmask", 5)
                                         .chars("cover", 5)
                                         .add("age", "c_int")
                                         .add("liveface", "c_float")
                                         .add("is_covered", "c_float"));
    pyrt::Ref quality = structure(m, ctypes, "TVFaceQuality",
              Fields(ctypes)
                  .add("clarity", "c_float")
                  .add("exposure", "c_float")
                  .add("noise", "c_float")
                  .add("stretch", "c_float")
                  .add("integral_exposure", "c_float")
                  .add("left_eye_open", "c_float")
                  .add("right_eye_open", "c_float")
                  .add("color", "c_int")
                  .add("det", "c_int")
                  .add("facebox", object)
                  .add("attri", attributes));
    pointer_to(quality);  // the quality handle's type
}

void bind_error_codes(pyrt::ModuleBuilder& m)
{
    pyrt::Ref table = pyrt::Ref::steal(PyDict_New());
    for (const Code& c : error_codes)
        pyrt::check(PyDict_SetItem(table.get(), pyrt::object(c.code).get(),
                                   pyrt::object(c.name).get()));
    m.bind("ERROR_CODES", table);
}

pyrt::Ref tobytes(pyrt::Frame& f)
{
    pyrt::Handle s = f[0];
    if (PyBytes_Check(s.get()))
        return pyrt::object(s);
    if (PyUnicode_Check(s.get()))
        return pyrt::Ref::steal(PyUnicode_AsLatin1String(s.get()));
    // bytes([s]): an integer 0-255, with the interpreter's errors otherwise.
    pyrt::Ref one = pyrt::Ref::steal(PyList_New(1));
    PyList_SET_ITEM(one.get(), 0, Py_NewRef(s.get()));
    return pyrt::Ref::steal(PyBytes_FromObject(one.get()));
}

}  // namespace headshot
