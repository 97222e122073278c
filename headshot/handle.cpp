// The quality handle while the library works with it.
//
//   handle = self.quality_init()          # the fetch
//   count = lib.Quality_evaluation_buffer(pixels, handle, width, height)
//   <RuntimeError if a release of the handle was asked meanwhile, or the
//    handle points elsewhere now>
//   score = lib.face_score_buffer(handle, reason, error_code, pixels, ...)
//   <likewise>
//   record = <copy of handle.contents>    # before any host code runs again
//
// Everything the native calls take is converted before the fetch, and the
// record is copied right after the call that filled it. Host code still runs
// during the native calls (the library's functions are the host's objects,
// which may be Python callables) and during the library's qualityFree:
//
//   host code, during          does                          guarded by
//   -------------------------  ----------------------------  -------------------------------
//   an evaluation's call       releases the handle           the release is left to the last
//                              (quality_free(), close(), of  holder; each holder raises the
//                              any detector sharing it, on   released handle's error after
//                              any thread)                   the call
//   an evaluation's call       points the handle at another  the address is read again after
//                              record                        each call: a change ends the
//                                                            evaluation as a release does
//   an evaluation's call       evaluates with the handle     its holders are counted
//   a release's qualityFree    releases the handle again or  the handle stays marked released
//                              evaluates with it             until the free returns
//   either                     gets a record at the same     a new handle object, with a
//                              address (freed and handed     state of its own
//                              out again, or a library's
//                              one shared live record)
//
// The state is kept per handle object, not per address: a library may hand
// out one address again, freed or live, and only the object tells which
// handing out a release was asked for. The library thus never gets a record
// we freed, and a record handed out anew is never taken for a released one.
// Another handle object that host code makes for the same record
// (ctypes.cast, a second pointer to handle.contents) is its own, as in
// ctypes: a release through one does not wait for an evaluation through the
// other.
#include "headshot.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace headshot {
namespace {

// A release left to the last holder of the record.
struct LeftRelease {
    Native<FreeHandle> free;  // the library's function, held until the call
    TVFaceQuality* record;    // the address the release was asked for
};

// The state of the record behind one handle object, while an evaluation
// holds it or a release of it is under way.
struct RecordState {
    explicit RecordState(pyrt::Handle h) : handle(pyrt::object(h)) {}

    // Held while listed, so that no other object takes its identity.
    pyrt::Ref handle;
    unsigned holders = 0;
    // A release was asked: it is made, being made, or left to the last holder.
    bool released = false;
    std::optional<LeftRelease> left;
};

// The records in use, one entry per handle object; a handful at most, so a
// list. Read and changed only with the interpreter lock held and no Python
// code run in between, which makes each step one step for all threads; an
// entry is looked up again after any call that may run Python code. Never
// destroyed: its entries hold Python objects, which must not be released
// after the interpreter is gone.
std::vector<RecordState>& records_in_use()
{
    static auto* table = new std::vector<RecordState>;
    return *table;
}

// The entry of `handle`, or null when none holds or releases its record.
RecordState* state_of(pyrt::Handle handle)
{
    auto& table = records_in_use();
    auto entry = std::find_if(table.begin(), table.end(), [&](const RecordState& state) {
        return state.handle.get() == handle.get();
    });
    return entry == table.end() ? nullptr : &*entry;
}

RecordState& list_record(pyrt::Handle handle)
{
    return records_in_use().emplace_back(handle);
}

void forget_record(pyrt::Handle handle)
{
    RecordState* state = state_of(handle);
    if (!state)
        return;
    // Taken out before the entry goes, and dropped once the table is
    // consistent: releasing its handle or function object may run host code.
    RecordState gone = std::move(*state);
    auto& table = records_in_use();
    table.erase(table.begin() + (state - table.data()));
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
    RecordState* state = state_of(handle_);
    if (!state)
        state = &list_record(handle_);
    else if (state->released)
        released_meanwhile();
    state->holders++;
}

HeldHandle::~HeldHandle()
{
    RecordState* state = state_of(handle_);
    if (--state->holders > 0)
        return;
    if (!state->left) {
        forget_record(handle_);
        return;
    }
    // The release asked meanwhile. The entry stays listed and marked while
    // the call runs, so no one takes the record up through this handle or
    // releases it again; an exception on its way out of the evaluation is
    // set aside, as the call may run Python code.
    LeftRelease release = std::move(*state->left);
    state->left.reset();
    {
        pyrt::SavedError saved;
        release.free(release.record);
    }
    forget_record(handle_);
}

void HeldHandle::check_unchanged() const
{
    if (state_of(handle_)->released || pointer_value(handle_) != record_)
        released_meanwhile();
}

Scored HeldHandle::evaluate(const Native<CountFaces>* count, const Native<ScoreFaces>* score,
                            const NativeImage& in, int threshold)
{
    Scored out;
    check_unchanged();
    if (!count)
        return out;
    out.counted = true;
    out.faces = (*count)(in.pixels, record_, in.width, in.height);
    check_unchanged();
    if (out.faces < 1 || !score)
        return out;
    out.score = (*score)(record_, in.reason, in.error_code, in.pixels, in.width, in.height,
                         threshold, out.faces);
    check_unchanged();
    out.scored = true;
    out.record = copy_record(*record_);
    return out;
}

Scored HeldHandle::score(const Native<ScoreFaces>* score, const NativeImage& in, int threshold,
                         int faces)
{
    Scored out;
    out.faces = faces;
    check_unchanged();
    if (!score)
        return out;
    out.score = (*score)(record_, in.reason, in.error_code, in.pixels, in.width, in.height,
                         threshold, faces);
    check_unchanged();
    out.scored = true;
    out.record = copy_record(*record_);
    return out;
}

void release_handle(pyrt::Handle handle, pyrt::Handle type, const Native<FreeHandle>& free)
{
    TVFaceQuality* record = record_address(handle, type);
    if (RecordState* state = state_of(handle)) {
        // Held (an entry is listed only while held or released).
        if (!state->released) {
            state->released = true;
            state->left.emplace(LeftRelease{free, record});
        }
        return;  // else already being released, by a call that runs host code or a holder
    }
    // Listed and marked while the call runs: a release asked from the host
    // code it may run finds it under way, and no HeldHandle takes the
    // record up through this handle.
    list_record(handle).released = true;
    free(record);
    forget_record(handle);
}

}  // namespace headshot
