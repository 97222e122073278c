// Shared pieces of the face module: the native record layouts as C++ sees
// them, the typed native entry points, and the helpers the detector's
// method groups have in common.
#pragma once

#include "pyrt/pyrt.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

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

template <class F>
struct Entry {
    using Fn = F;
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
// The pointer-sized value a ctypes object holds (a function's address, a
// pointer's target), read through the buffer the object exports.
void* pointer_value(pyrt::Handle obj);

// lib.<name>, held for its calls. The library object is the host's, and its
// function may be a Python callable made into a native one: the code behind
// the address then belongs to the function object, and a call runs host
// code. So the function object is kept as long as the address may be
// called, and a call returns as host code does: whatever the module read
// before it may have changed.
template <class Fn>
class Native {
public:
    Native(const pyrt::Frame& f, pyrt::Handle lib, Entry<Fn> e) : object_(lib.attr(e.name))
    {
        static_assert(sizeof(Fn) == sizeof(void*));
        fn_ = reinterpret_cast<Fn>(function_address(f, object_));
    }

    // The call, with the interpreter lock released; the arguments are C++
    // values and memory that the caller keeps alive until it returns.
    template <class... A>
    decltype(auto) operator()(A... args) const
    {
        return pyrt::without_gil([&] { return fn_(args...); });
    }

private:
    pyrt::Ref object_;
    Fn fn_ = nullptr;
};

// hasattr(lib, name)
template <class Fn>
bool has(pyrt::Handle lib, Entry<Fn> e)
{
    return lib.hasattr(e.name);
}

// lib.<name> looked up ahead of its call: the held function, or, when the
// library lacks the function, the AttributeError of the lookup, kept to be
// raised where the call would have been made.
template <class Fn>
class Resolved {
public:
    Resolved(const pyrt::Frame& f, pyrt::Handle lib, Entry<Fn> e)
    {
        try {
            fn_.emplace(f, lib, e);
        }
        catch (const pyrt::Error&) {
            pyrt::Caught error = pyrt::Caught::fetch();
            if (!error.matches<pyrt::AttributeError>())
                error.rethrow();
            missing_ = std::move(error);
        }
    }

    // Null when the library lacks the function.
    const Native<Fn>* get() const noexcept { return fn_ ? &*fn_ : nullptr; }
    // The lookup's AttributeError when the library lacks the function.
    void require()
    {
        if (!fn_)
            missing_->rethrow();
    }

private:
    std::optional<Native<Fn>> fn_;
    std::optional<pyrt::Caught> missing_;
};

// --- the quality handle in use ----------------------------------------------
// The record behind a quality handle is the library's, and any host code can
// have it released: a comparison, a conversion, an attribute read, a trace
// hook, a finaliser or a native call (see Native) may call quality_free() or
// close(). HeldHandle is the one place that takes the record's address, and
// it is built for that: while one holds a record, a release asked through
// quality_free() of the same handle object (from any detector, on any
// thread) is made only when the last holder lets go, so the library never
// gets a freed record from us; and
// after every native call the holder asks whether a release was asked
// meanwhile, or whether the handle was pointed at another record, and then
// raises instead of reading the record or handing it on. What it reads from
// the record it hands back as a copy made as soon as the native call that
// filled it returns.

using CountFaces = std::remove_cvref_t<decltype(Quality_evaluation_buffer)>::Fn;
using ScoreFaces = std::remove_cvref_t<decltype(face_score_buffer)>::Fn;
using FreeHandle = std::remove_cvref_t<decltype(qualityFree)>::Fn;

// What the library is handed beside the handle.
struct NativeImage {
    unsigned char* pixels;
    int width;
    int height;
    char* reason;  // the scorer's two text buffers, 200 writable bytes each
    char* error_code;
};

// The quality record as a native call left it. Its landmark pointer is
// cleared; the points it pointed at are copied beside it.
struct RecordCopy {
    TVFaceQuality values{};
    std::vector<TLandmark> landmarks;
};

// What the library answered, and the record as the scorer left it.
struct Scored {
    bool counted = false;  // the face count was asked
    int faces = 0;         // its answer, or the count the scorer was given
    bool scored = false;   // the scorer ran
    int score = 0;
    RecordCopy record;  // filled when the scorer ran
};

class HeldHandle {
public:
    // The handle of one evaluation, from self.quality_init() (a subclass may
    // define it), the only host code of the fetch. `type` is the handle type
    // (handle_type()), looked up beforehand. Another object is a TypeError,
    // a null handle the ValueError "NULL pointer access" that following one
    // through ctypes gives, a handle whose release was already asked the
    // RuntimeError of a released handle.
    HeldHandle(pyrt::Handle self, pyrt::Handle type);
    // Lets the record go; the last holder makes the release asked meanwhile.
    ~HeldHandle();
    HeldHandle(const HeldHandle&) = delete;
    HeldHandle& operator=(const HeldHandle&) = delete;

    // The handle object, for `q_ptr` once the native work is done.
    const pyrt::Ref& handle() const noexcept { return handle_; }

    // evaluate_buffer's work: the face count (when `count` is given), then,
    // a face found and `score` given, the score for that count and
    // `threshold`.
    Scored evaluate(const Native<CountFaces>* count, const Native<ScoreFaces>* score,
                    const NativeImage& image, int threshold);
    // get_face_score_buffer's: the score alone, for `faces` and `threshold`.
    Scored score(const Native<ScoreFaces>* score, const NativeImage& image, int threshold,
                 int faces);

private:
    // RuntimeError when a release of the handle was asked since the fetch,
    // or the handle now points at another record: host code ran, and the
    // record is no longer the evaluation's.
    void check_unchanged() const;

    pyrt::Ref handle_;
    TVFaceQuality* record_;  // the address the native calls are given
};

// qualityFree(handle): `handle` must be of `type`; `free` comes from the
// library, looked up beforehand. Made at once when no HeldHandle holds the
// record through `handle`, else by the last holder; nothing when a release
// through `handle` is already under way. Nothing of the host runs between reading the handle's address
// and the decision.
void release_handle(pyrt::Handle handle, pyrt::Handle type, const Native<FreeHandle>& free);

// --- handles and values ---------------------------------------------------

// ver > 2: the detector loads the quality library (else only the crop one).
bool quality_mode(pyrt::Handle ver);

// POINTER(TVFaceQuality), the type of a quality handle.
pyrt::Ref handle_type(const pyrt::Frame& f);
// A quality handle for a record the library handed out: a new handle object,
// whose state owes nothing to any other handle at the same address.
pyrt::Ref make_handle(const pyrt::Frame& f, TVFaceQuality* record);

// An integer for a 32-bit native parameter: OverflowError outside its range.
int native_int(pyrt::Handle value);
// A number for a 32-bit float native parameter, as ctypes converts one.
float native_float(pyrt::Handle value);

// TypeError "Argument 'name' has incorrect type (expected str, got T)" unless
// `value` is exactly a str (or None).
void require_text(pyrt::Handle value, const char* name);
void require_text_or_none(pyrt::Handle value, const char* name);
// A text argument, where a subclass of str counts as text: its characters as
// a str of their own, so nothing the subclass defines is asked later (the
// same TypeError for what is not a str).
pyrt::Ref text_argument(pyrt::Handle value, const char* name);
pyrt::Ref text_argument_or_none(pyrt::Handle value, const char* name);
[[noreturn]] void wrong_type(pyrt::Handle value, const char* name, const char* expected);

// A fixed-width text field: the bytes before the first zero (all of them
// when there is none), decoded as UTF-8 with undecodable bytes dropped.
pyrt::Ref field_text(const char* data, size_t size);

// The landmarks a face record points at, copied (none for a null pointer
// or a count below 1).
std::vector<TLandmark> copy_landmarks(const TObject& obj);
// The face dictionary of a face record whose landmarks were copied: its own
// landmark pointer is not followed.
pyrt::Ref face_dict(const TObject& obj, std::span<const TLandmark> landmarks);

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
// The tables at the ends of the sources: module functions (*_functions) and
// XjFaceDet methods (*_methods). module.cpp hands them over in surface order,
// so an entry added to a table needs no other list.

// records.cpp: the record classes and ERROR_CODES, bound in surface order.
void bind_records(pyrt::ModuleBuilder& m);
void bind_error_codes(pyrt::ModuleBuilder& m);

extern const std::span<const pyrt::FunctionDef> records_functions;
extern const std::span<const pyrt::FunctionDef> crop_functions;

extern const std::span<const pyrt::FunctionDef> search_methods;
extern const std::span<const pyrt::FunctionDef> lifecycle_context_methods;
extern const std::span<const pyrt::FunctionDef> binding_methods;
extern const std::span<const pyrt::FunctionDef> lifecycle_handle_methods;
extern const std::span<const pyrt::FunctionDef> evaluation_methods;
extern const std::span<const pyrt::FunctionDef> lifecycle_settings_methods;
extern const std::span<const pyrt::FunctionDef> crop_methods;

}  // namespace headshot
