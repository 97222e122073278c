// The quality handle while the library works with it.
//
//   handle = self.quality_init()          # the fetch: the last host code
//   count = lib.Quality_evaluation_buffer(pixels, handle, width, height)
//   score = lib.face_score_buffer(handle, reason, error_code, pixels, ...)
//   record = <copy of handle.contents>    # before any host code runs again
//
// Everything the native calls take is converted before the fetch, and the
// record is copied right after the call that filled it, so a host value
// whose comparison or conversion releases the handle (quality_free(),
// close()) runs either before the fetch, and the fetch makes a new handle,
// or after the copy, when nothing reads the record any more.
//
// As a second line, every release made through quality_free() is counted
// per thread: a native call of a HeldHandle finds the count changed only if
// host code ran after its fetch on the same thread, and then raises instead
// of handing the library a handle that may be gone. (Another thread cannot
// release it meanwhile: quality_free() waits for the detector's lock, which
// the evaluation holds.)
#include "headshot.h"

#include <cstdint>
#include <cstring>

namespace headshot {
namespace {

// Releases made through quality_free() on this thread so far.
thread_local unsigned long releases = 0;

// The record a handle of `type` points at. Nothing of the host runs here:
// the type test reads the object's own type (no __class__ of a host class
// is asked) and the address comes from the buffer of the ctypes object.
TVFaceQuality* record_address(pyrt::Handle handle, pyrt::Handle type)
{
    // Not pyrt::isinstance, which would ask the type's __instancecheck__:
    // host code.
    if (!pyrt::is_type(type))
        throw pyrt::TypeError("the quality handle type is %.200s, not a type",
                              pyrt::type_name(type));
    if (!pyrt::has_type(handle, type))
        throw pyrt::TypeError("a quality handle must be a pointer to TVFaceQuality, not %.200s",
                              pyrt::type_name(handle));
    return static_cast<TVFaceQuality*>(pointer_value(handle));
}

RecordCopy copy_record(const TVFaceQuality& record)
{
    RecordCopy copy;
    copy.values = record;
    copy.landmarks = copy_landmarks(record.facebox);
    copy.values.facebox.landmarks = nullptr;
    return copy;
}

}  // namespace

pyrt::Ref handle_type(const pyrt::Frame& f)
{
    return f.global("ctypes").method("POINTER", f.global("TVFaceQuality"));
}

pyrt::Ref make_handle(const pyrt::Frame& f, TVFaceQuality* record)
{
    // The record's address as an int, as ctypes.cast takes it.
    pyrt::Ref address = pyrt::object(reinterpret_cast<uintptr_t>(record));
    return f.global("ctypes").method("cast", address, handle_type(f));
}

HeldHandle::HeldHandle(pyrt::Handle self, pyrt::Handle type)
    : handle_(self.method("quality_init")), record_(record_address(handle_, type)),
      releases_(releases)
{
    if (!record_)
        throw pyrt::ValueError("NULL pointer access");
}

void HeldHandle::check_unreleased() const
{
    if (releases != releases_)
        throw pyrt::RuntimeError(
            "a quality handle was released while an evaluation was using its record");
}

Scored HeldHandle::evaluate(CountFaces count, ScoreFaces score, const NativeImage& in,
                            int threshold)
{
    Scored out;
    check_unreleased();
    TVFaceQuality* record = record_;
    if (!count)
        return out;
    out.counted = true;
    out.faces = pyrt::without_gil([&] { return count(in.pixels, record, in.width, in.height); });
    if (out.faces < 1 || !score)
        return out;
    check_unreleased();
    out.score = pyrt::without_gil([&] {
        return score(record, in.reason, in.error_code, in.pixels, in.width, in.height, threshold,
                     out.faces);
    });
    out.scored = true;
    out.record = copy_record(*record);
    return out;
}

Scored HeldHandle::score(ScoreFaces score, const NativeImage& in, int threshold, int faces)
{
    Scored out;
    out.faces = faces;
    check_unreleased();
    TVFaceQuality* record = record_;
    if (!score)
        return out;
    out.score = pyrt::without_gil([&] {
        return score(record, in.reason, in.error_code, in.pixels, in.width, in.height, threshold,
                     faces);
    });
    out.scored = true;
    out.record = copy_record(*record);
    return out;
}

void release_handle(pyrt::Handle handle, pyrt::Handle type, void (*free)(void*))
{
    TVFaceQuality* record = record_address(handle, type);
    pyrt::without_gil([&] { free(record); });
    releases++;
}

}  // namespace headshot
