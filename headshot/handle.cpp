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
//
// The same host code may point the handle itself at another record
// (`handle.contents = ...`), and when the old one was a record ctypes owns,
// ctypes frees it. So the holder also reads the handle's address again after
// every native call; an address other than the one the call was given ends
// the evaluation as a release does: the old record may be gone, and the new
// one is not the record the evaluation's calls filled.
#include "headshot.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace headshot {
namespace {

// A record that a HeldHandle holds or whose release is under way.
struct Use {
    // Which record at its address the entry is for (see retire_record).
    uint64_t generation = 0;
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

// The entry of the record at `record`, made when there is none.
Use& use_of(const void* record)
{
    static uint64_t generations = 0;
    auto [entry, made] = uses().try_emplace(record);
    if (made)
        entry->second.generation = ++generations;
    return entry->second;
}

// The entry of one record, or null once it is gone: the library has handed
// out a new record at its address since.
Use* find_use(const void* record, uint64_t generation)
{
    auto entry = uses().find(record);
    if (entry == uses().end() || entry->second.generation != generation)
        return nullptr;
    return &entry->second;
}

void forget_use(const void* record, uint64_t generation)
{
    if (find_use(record, generation))
        uses().erase(record);
}

// The handle objects whose record the library is freeing right now (a free
// may run host code, and a thread may free while another waits for the
// interpreter lock). Kept beside the entries because the library may hand
// out the freed address again during the free: the entry of that address
// then belongs to the new record, and only the handle object still tells
// the old one. The objects are alive while listed: their releaser holds them.
std::vector<const PyObject*>& freeing()
{
    static auto* list = new std::vector<const PyObject*>;
    return *list;
}

bool being_freed(pyrt::Handle handle)
{
    const auto& list = freeing();
    return !list.empty() && std::find(list.begin(), list.end(), handle.get()) != list.end();
}

// Lists `handle` while the library frees its record.
class Freeing {
public:
    explicit Freeing(pyrt::Handle handle) : handle_(handle.get()) { freeing().push_back(handle_); }
    ~Freeing()
    {
        auto& list = freeing();
        list.erase(std::find(list.begin(), list.end(), handle_));
    }
    Freeing(const Freeing&) = delete;
    Freeing& operator=(const Freeing&) = delete;

private:
    const PyObject* handle_;
};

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

void retire_record(const void* record)
{
    auto entry = uses().find(record);
    if (entry == uses().end())
        return;
    // The library handed out `record` anew, so whatever was at that address
    // before is gone. Its entry goes with it: a release of it that is under
    // way, or left to its last holder, is over as far as the address goes,
    // and its holders see it as released. Counting the records at an address
    // this way, rather than ending a release's mark before the library's
    // free, keeps the mark for as long as the old record can still be
    // reached through the address: host code that the free runs before the
    // memory is given back finds its release under way.
    std::optional<Native<FreeHandle>> release;
    release.swap(entry->second.release);
    uses().erase(entry);
    // `release` goes here, with the table consistent: dropping its function
    // object may run host code.
}

}  // namespace

pyrt::Ref handle_type(const pyrt::Frame& f)
{
    return f.global("ctypes").method("POINTER", f.global("TVFaceQuality"));
}

pyrt::Ref make_handle(const pyrt::Frame& f, TVFaceQuality* record)
{
    retire_record(record);
    // The record's address as an int, as ctypes.cast takes it.
    pyrt::Ref address = pyrt::object(reinterpret_cast<uintptr_t>(record));
    return f.global("ctypes").method("cast", address, handle_type(f));
}

HeldHandle::HeldHandle(pyrt::Handle self, pyrt::Handle type)
    : handle_(self.method("quality_init")), record_(record_address(handle_, type))
{
    if (!record_)
        throw pyrt::ValueError("NULL pointer access");
    if (being_freed(handle_))
        released_meanwhile();
    Use& use = use_of(record_);
    if (use.released)
        released_meanwhile();
    use.holders++;
    generation_ = use.generation;
}

HeldHandle::~HeldHandle()
{
    Use* use = find_use(record_, generation_);
    if (!use)
        return;  // the record is gone, and with it any release of it
    if (--use->holders > 0)
        return;
    if (!use->released) {
        uses().erase(record_);
        return;
    }
    if (!use->release)
        return;  // its releaser is making the call right now
    // The release asked meanwhile. The entry stays marked while the call
    // runs, so no one takes the record up again; an exception on its way out
    // of the evaluation is set aside, as the call may run Python code.
    Native<FreeHandle> free = std::move(*use->release);
    use->release.reset();
    {
        Freeing listed(handle_);
        pyrt::SavedError saved;
        free(record_);
    }
    forget_use(record_, generation_);
}

void HeldHandle::check_unchanged() const
{
    const Use* use = find_use(record_, generation_);
    if (!use || use->released || pointer_value(handle_) != record_)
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
    if (being_freed(handle))
        return;  // its address may hold a new record by now, which is not this handle's
    Use& use = use_of(record);
    if (use.released)
        return;  // already being released (by a call that runs host code, or a holder)
    use.released = true;
    if (use.holders > 0) {
        use.release.emplace(free);
        return;
    }
    // Marked while the call runs: a release asked from the host code it may
    // run finds it under way, and no HeldHandle takes the record up.
    uint64_t generation = use.generation;
    {
        Freeing listed(handle);
        free(record);
    }
    forget_use(record, generation);
}

}  // namespace headshot
