// The quality handle while the library works with it.
//
//   handle = self.quality_init()          # the fetch
//   count = lib.Quality_evaluation_buffer(pixels, handle, width, height)
//   <RuntimeError if a release of the handle was asked meanwhile>
//   score = lib.face_score_buffer(handle, reason, error_code, pixels, ...)
//   <likewise>
//   record = <copy of handle.contents>    # before any host code runs again
//
// Everything the native calls take is converted before the fetch, and the
// record is copied right after the call that filled it. Host code can still
// run meanwhile: the library's functions are the host's objects, and a call
// of one may run Python code that releases the handle (quality_free(),
// close()), on this thread or, for a handle a subclass shares between
// detectors, on another. So every record a HeldHandle holds is listed, with
// the number of its holders, and a release asked for a held record is only
// noted there (the detector's `_quality_ptr` is cleared as usual); the last
// holder makes it. A holder asks after every native call whether a release
// was noted, and raises the released handle's RuntimeError instead of going
// on with the record. The library thus never gets a record we freed.
#include "headshot.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace headshot {
namespace {

// A record that a HeldHandle holds or whose release is under way.
struct Use {
    unsigned holders = 0;
    // A release was asked: it is made, being made, or left to the last holder.
    bool released = false;
    // The library function the last holder releases the record with.
    std::optional<Native<FreeHandle>> release;
};

// The records in use, by address. Read and changed only with the
// interpreter lock held and no Python code run in between, which makes each
// step one step for all threads; an entry is looked up again after any call
// that may run Python code. Never destroyed: it may hold function objects,
// which must not be released after the interpreter is gone.
std::unordered_map<const void*, Use>& uses()
{
    static auto* table = new std::unordered_map<const void*, Use>;
    return *table;
}

[[noreturn]] void released_meanwhile()
{
    throw pyrt::RuntimeError(
        "a quality handle was released while an evaluation was using its record");
}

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
    : handle_(self.method("quality_init")), record_(record_address(handle_, type))
{
    if (!record_)
        throw pyrt::ValueError("NULL pointer access");
    Use& use = uses()[record_];
    if (use.released)
        released_meanwhile();
    use.holders++;
}

HeldHandle::~HeldHandle()
{
    auto entry = uses().find(record_);
    Use& use = entry->second;
    if (--use.holders > 0)
        return;
    if (!use.released) {
        uses().erase(entry);
        return;
    }
    if (!use.release)
        return;  // its releaser is making the call right now
    // The release asked meanwhile. The entry stays marked while the call
    // runs, so no one takes the record up again; an exception on its way out
    // of the evaluation is set aside, as the call may run Python code.
    Native<FreeHandle> free = std::move(*use.release);
    use.release.reset();
    {
        pyrt::SavedError saved;
        free(record_);
    }
    uses().erase(record_);
}

void HeldHandle::check_unreleased() const
{
    if (uses().at(record_).released)
        released_meanwhile();
}

Scored HeldHandle::evaluate(const Native<CountFaces>* count, const Native<ScoreFaces>* score,
                            const NativeImage& in, int threshold)
{
    Scored out;
    check_unreleased();
    if (!count)
        return out;
    out.counted = true;
    out.faces = (*count)(in.pixels, record_, in.width, in.height);
    check_unreleased();
    if (out.faces < 1 || !score)
        return out;
    out.score = (*score)(record_, in.reason, in.error_code, in.pixels, in.width, in.height,
                         threshold, out.faces);
    check_unreleased();
    out.scored = true;
    out.record = copy_record(*record_);
    return out;
}

Scored HeldHandle::score(const Native<ScoreFaces>* score, const NativeImage& in, int threshold,
                         int faces)
{
    Scored out;
    out.faces = faces;
    check_unreleased();
    if (!score)
        return out;
    out.score = (*score)(record_, in.reason, in.error_code, in.pixels, in.width, in.height,
                         threshold, faces);
    check_unreleased();
    out.scored = true;
    out.record = copy_record(*record_);
    return out;
}

void release_handle(pyrt::Handle handle, pyrt::Handle type, const Native<FreeHandle>& free)
{
    TVFaceQuality* record = record_address(handle, type);
    Use& use = uses()[record];
    if (use.released)
        return;  // already being released (by a call that runs host code, or a holder)
    use.released = true;
    if (use.holders > 0) {
        use.release.emplace(free);
        return;
    }
    // Marked while the call runs: a release asked from the host code it may
    // run finds it under way, and no HeldHandle takes the record up.
    free(record);
    uses().erase(record);
}

}  // namespace headshot
