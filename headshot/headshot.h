// Shared pieces of the face module: the native record layouts as C++ sees
// them, the typed native entry points, and the helpers the detector's
// method groups have in common.
#pragma once

#include "pyrt/pyrt.h"

#include <cstddef>
#include <span>
#include <type_traits>

namespace headshot {

// --- native records -------------------------------------------------------
// The same memory the library fills; the ctypes classes the module offers
// (records.cpp) describe the identical layout for the host.

struct TLandmark {
    float x;
    float y;
};

struct TBox {
    float x;
    float y;
    float width;
    float height;
};

struct TObject {
    int class_id;
    TBox box;
    TLandmark* landmarks;
    int landmark_count;
    float yaw;
    float roll;
    float pitch;
    float score;
    int track_id;
    int state;
};

struct TVFaceAttributedetect {
    char exp[10];
    char gender[10];
    char race[10];
    char lips[10];
    char glass[11];
    char hat[5];
    char breathmask[5];
    char cover[5];
    int age;
    float liveface;
    float is_covered;
};

struct TVFaceQuality {
    float clarity;
    float exposure;
    float noise;
    float stretch;
    float integral_exposure;
    float left_eye_open;
    float right_eye_open;
    int color;
    int det;
    TObject facebox;
    TVFaceAttributedetect attri;
};

static_assert(sizeof(TLandmark) == 8 && alignof(TLandmark) == 4);
static_assert(sizeof(TBox) == 16 && alignof(TBox) == 4);
static_assert(sizeof(TObject) == 64 && alignof(TObject) == 8);
static_assert(offsetof(TObject, box) == 4 && offsetof(TObject, landmarks) == 24 &&
              offsetof(TObject, landmark_count) == 32 && offsetof(TObject, score) == 48 &&
              offsetof(TObject, state) == 56);
static_assert(sizeof(TVFaceAttributedetect) == 80 && alignof(TVFaceAttributedetect) == 4);
static_assert(offsetof(TVFaceAttributedetect, glass) == 40 &&
              offsetof(TVFaceAttributedetect, hat) == 51 &&
              offsetof(TVFaceAttributedetect, cover) == 61 &&
              offsetof(TVFaceAttributedetect, age) == 68 &&
              offsetof(TVFaceAttributedetect, is_covered) == 76);
static_assert(sizeof(TVFaceQuality) == 184 && alignof(TVFaceQuality) == 8);
static_assert(offsetof(TVFaceQuality, det) == 32 && offsetof(TVFaceQuality, facebox) == 40 &&
              offsetof(TVFaceQuality, attri) == 104);

// --- the native interface -------------------------------------------------
// Each function of the libraries, declared once: its name and its C type.
// The module calls it through the typed pointer, and `_bind_functions`
// derives from the same type the ctypes declaration it puts on the loaded
// library's function (binding.cpp). The typed pointer comes from the library
// object's function of that name when the call is made, so a missing
// function is the library object's AttributeError.

template <class Fn>
struct Entry {
    pyrt::Name name;
};

// The quality library, in the order `_bind_functions` declares it.
inline constexpr Entry<void (*)(const char*, const char*)> facedetattriInit{"facedetattriInit"};
inline constexpr Entry<TVFaceQuality* (*)()> qualityInit{"qualityInit"};
inline constexpr Entry<void (*)(void*)> qualityFree{"qualityFree"};
inline constexpr Entry<int (*)(unsigned char*, TVFaceQuality*, int, int)> Quality_evaluation_buffer{
    "Quality_evaluation_buffer"};
inline constexpr Entry<int (*)(int, int*, int*)> QualitySetParam{"QualitySetParam"};
inline constexpr Entry<const char* (*)()> Sdk_version{"Sdk_version"};
inline constexpr Entry<int (*)(float)> setFakeFlag{"setFakeFlag"};
inline constexpr Entry<bool (*)(bool)> setQualityFlag{"setQualityFlag"};
inline constexpr Entry<int (*)(TVFaceQuality*, char*, char*, unsigned char*, int, int, int, int)>
    face_score_buffer{"face_score_buffer"};
// The older crop library (its functions are not declared to ctypes).
inline constexpr Entry<int (*)(const char*)> detector_init{"detector_init"};
inline constexpr Entry<int (*)(const char*, const char*)> detector_crop{"detector_crop"};

// The address behind a ctypes function object (what ctypes itself calls).
void* function_address(const pyrt::Frame& f, pyrt::Handle fn);

// lib.<name> as a typed pointer.
template <class Fn>
Fn resolve(const pyrt::Frame& f, pyrt::Handle lib, Entry<Fn> e)
{
    static_assert(sizeof(Fn) == sizeof(void*));
    return reinterpret_cast<Fn>(function_address(f, lib.attr(e.name)));
}

// hasattr(lib, name)
template <class Fn>
bool has(pyrt::Handle lib, Entry<Fn> e)
{
    return lib.hasattr(e.name);
}

// Runs a native call with the interpreter lock released, so other threads
// (and detectors) go on meanwhile. `call` must not touch Python objects.
template <class Call>
auto without_gil(Call&& call)
{
    PyThreadState* ts = PyEval_SaveThread();
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        PyEval_RestoreThread(ts);
    }
    else {
        auto result = call();
        PyEval_RestoreThread(ts);
        return result;
    }
}

// --- handles and values ---------------------------------------------------

// ver > 2: the detector loads the quality library (else only the crop one).
bool quality_mode(pyrt::Handle ver);

// POINTER(TVFaceQuality), the type of a quality handle.
pyrt::Ref handle_type(const pyrt::Frame& f);
// The record a quality handle points at (null for a null handle).
TVFaceQuality* handle_address(const pyrt::Frame& f, pyrt::Handle handle);
// A quality handle for a record the library handed out.
pyrt::Ref make_handle(const pyrt::Frame& f, TVFaceQuality* record);

// An integer for a 32-bit native parameter: OverflowError outside its range.
int native_int(pyrt::Handle value);
// A number for a 32-bit float native parameter, as ctypes converts one.
float native_float(pyrt::Handle value);

// TypeError "Argument 'name' has incorrect type (expected str, got T)" unless
// `value` is exactly a str (or None).
void require_text(pyrt::Handle value, const char* name);
void require_text_or_none(pyrt::Handle value, const char* name);
[[noreturn]] void wrong_type(pyrt::Handle value, const char* name, const char* expected);

// A fixed-width text field: the bytes before the first zero (all of them
// when there is none), decoded as UTF-8 with undecodable bytes dropped.
pyrt::Ref field_text(const char* data, size_t size);

// The face dictionary of a face record.
pyrt::Ref face_dict(const TObject& obj);

// obj.close() from a destructor: an exception in flight stays as it is,
// and a failure of the call itself goes to the unraisable hook.
void close_keeping_error(pyrt::Handle obj) noexcept;

// Calls obj.close() when the scope ends, keeping an exception in flight: the
// photo crop() opened is closed before it returns, also when it is a file
// the caller handed in, and a failing close() never hides crop's answer or
// its error.
class ClosedAtExit {
public:
    explicit ClosedAtExit(pyrt::Ref obj) : obj_(std::move(obj)) {}
    ~ClosedAtExit() { close_keeping_error(obj_); }
    ClosedAtExit(const ClosedAtExit&) = delete;
    ClosedAtExit& operator=(const ClosedAtExit&) = delete;

private:
    pyrt::Ref obj_;
};

// --- module surface ----------------------------------------------------------
// Each function's entry (name, parameters, body) is written beside its body;
// module.cpp lists them in surface order.

// records.cpp: the record classes and ERROR_CODES, bound in surface order.
void bind_records(pyrt::ModuleBuilder& m);
void bind_error_codes(pyrt::ModuleBuilder& m);

// Module functions.
extern const pyrt::FunctionDef tobytes_def;  // records.cpp
extern const pyrt::FunctionDef pil2cv_def;   // crop.cpp

// XjFaceDet methods.
extern const pyrt::FunctionDef init_def;  // search.cpp
extern const pyrt::FunctionDef close_def, enter_def, exit_def, facedetattri_init_def,
    quality_init_def, set_fake_flag_def, quality_free_def, set_param_def, finalize_def,
    sdk_version_def;                                // lifecycle.cpp
extern const pyrt::FunctionDef bind_functions_def;  // binding.cpp
extern const pyrt::FunctionDef parse_attr_str_def, parse_tobject_def, get_face_score_buffer_def,
    evaluate_buffer_def, evaluate_file_def;                          // evaluation.cpp
extern const pyrt::FunctionDef detect_image_rotation_def, crop_def;  // crop.cpp

}  // namespace headshot
