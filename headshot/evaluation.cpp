// Face evaluation: the library counts and scores the faces of an image and
// fills the handle's quality record, which is read into the result.
//
//   def evaluate_buffer(self, im, bgr2rgb=False, attr=True, score=59):
//       height, width = im.shape[:2]               # neither negative, else ValueError
//       pixels = <writable copy of im.tobytes()>   # at least width * height * 3 bytes
//       with self._lock:
//           if not self.lazy_init: self.q_ptr = self.quality_init()
//           self.setFakeFlag(0)
//           self.q_ptr = self.quality_init()
//           count = self._lib.Quality_evaluation_buffer(pixels, self.q_ptr, width, height)
//           if count < 1:
//               return {"face_count": 0, "score": 0, "reason": "No face detected",
//                       "error_code": count}
//           s = self._lib.face_score_buffer(self.q_ptr, reason, error_code, pixels,
//                                           width, height, 60, count)
//           q = self.q_ptr.contents
//           if s < score or error_code.value: count = 0
//           return {"face_count": count, "score": s, "reason": <reason, strict UTF-8 or "">,
//                   "clarity": q.clarity, ..., "det": q.det,
//                   "facebox": self._parse_tobject(q.facebox), "attri": <q.attri texts>}
//
//   def get_face_score_buffer(self, im, attr=True, num=1):
//       width, height = im.size                    # as above
//       pixels = <writable copy of im.tobytes()>
//       with self._lock:
//           threshold, num = int32(getattr(self, "score", 60)), int32(num)
//           self.q_ptr = self.quality_init()
//           s = self._lib.face_score_buffer(self.q_ptr, reason, error_code, pixels, width,
//                                           height, threshold, num)
//           return {"face_count": num, "score": s, "clarity": ..., "facebox": ..., "attri": ...}
//
//   def evaluate_file(self, filepath, **kwargs):   # filepath: str (or a subclass)
//       with Image.open(filepath) as im:
//           return self.evaluate_buffer(pil2cv(im.convert("RGB")), **kwargs)
//
//   def _parse_tobject(self, obj): <the face dictionary of a TObject>
//   def _parse_attr_str(self, b):   # b: bytes
//       return b.split(b"\0", 1)[0].decode("utf-8", "ignore") if b else ""
//
// The record is used only through a HeldHandle (handle.cpp): the host values
// the native calls take are converted before the fetch, the library's
// functions are held until their calls return, a release asked by host code
// that a native call runs is made only after the evaluation and ends it with
// the released handle's RuntimeError (as does host code pointing the handle
// at another record meanwhile), and the record is read, landmarks and all,
// into a copy as soon as the scorer returns; the threshold is compared with
// the copy's score only then.
//
// Images are copied before the detector's lock is taken, so threads sharing
// a detector queue only for the native work; the native calls run with the
// interpreter lock released. Each thread keeps the native pixel memory of
// its last evaluation for its next one (up to a limit).
#include "headshot.h"

#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace headshot {
namespace {

constexpr size_t text_buffer_size = 200;
constexpr int evaluation_threshold = 60;
constexpr long long default_score_threshold = 60;

// Native memory for one image, at least one byte (the library is always
// handed a valid address).
struct Storage {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
};

// Each thread keeps the pixel memory of its last evaluation for the next
// one. Allocated and freed per call, two photo-sized blocks (this one and
// the image's byte string) sat at the top of the allocator's heap, which was
// handed back to the system and faulted in again on every call. A thread
// takes the memory out of its slot while an evaluation uses it, so an
// evaluation nested inside another (a host's tobytes() may run anything)
// gets memory of its own; threads never share a slot. Memory larger than
// `kept_limit` is not kept, so one huge image does not stay held by a
// thread that has finished with it.
constexpr size_t kept_limit = size_t(8) << 20;  // a 1920 x 1080 BGR frame fits
thread_local Storage kept;

// Under the address sanitizer the memory past the image, and all of it
// while it waits in the slot, stays unreadable, so a read past the image or
// after the call is reported as it was when each call had its own block.
void set_readable([[maybe_unused]] const unsigned char* begin, [[maybe_unused]] size_t n,
                  [[maybe_unused]] bool readable)
{
#if defined(__SANITIZE_ADDRESS__)
    if (readable)
        ASAN_UNPOISON_MEMORY_REGION(begin, n);
    else
        ASAN_POISON_MEMORY_REGION(begin, n);
#endif
}

Storage take_storage(size_t size)
{
    size_t usable = size ? size : 1;
    Storage s;
    if (kept.capacity >= usable) {
        s = std::exchange(kept, Storage{});
    }
    else {
        kept = Storage{};  // too small: not held while a larger one is made
        s.data.reset(new unsigned char[usable]);
        s.capacity = usable;
    }
    set_readable(s.data.get(), usable, true);
    set_readable(s.data.get() + usable, s.capacity - usable, false);
    return s;
}

void keep_storage(Storage s) noexcept
{
    if (s.capacity > kept_limit || s.capacity <= kept.capacity)
        return;
    set_readable(s.data.get(), s.capacity, false);
    kept = std::move(s);
}

// A writable native copy of the image's bytes. The library reads width x
// height pixels of three bytes; a shorter image, or a negative side (which
// makes the product meaningless), would make it read past the end, so both
// are refused here.
class Pixels {
public:
    Pixels(pyrt::Handle im, int width, int height)
    {
        if (width < 0 || height < 0)
            throw pyrt::ValueError("the image's width and height must not be negative, "
                                   "not %d x %d",
                                   width, height);
        // The bytes object's own buffer, copied once.
        pyrt::Ref bytes = im.method("tobytes");
        if (!pyrt::BytesView::check(bytes))
            throw pyrt::TypeError("tobytes() returned %.200s, not bytes", pyrt::type_name(bytes));
        pyrt::BytesView view(bytes);
        size_t size = view.size();
        // Two non-negative 32-bit sides multiply within 64 bits, and three
        // times that product stays below 2^64 unsigned.
        unsigned long long needed = 3ULL * (unsigned long long)width * (unsigned long long)height;
        if (size < needed)
            throw pyrt::ValueError("the image has %zd bytes, fewer than width x height x 3 = %llu",
                                   Py_ssize_t(size), needed);
        storage_ = take_storage(size);
        std::memcpy(storage_.data.get(), view.data(), size);
    }

    ~Pixels() { keep_storage(std::move(storage_)); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    unsigned char* get() const noexcept { return storage_.data.get(); }

private:
    Storage storage_;
};

// What one evaluation hands the library: the image's size and pixels, and
// the scorer's reason and error-code buffers. Made before the lock is taken.
struct Request {
    Request(pyrt::Handle im, pyrt::Handle width_obj, pyrt::Handle height_obj)
        : width(native_int(width_obj)), height(native_int(height_obj)), pixels(im, width, height)
    {
    }

    NativeImage image() { return {pixels.get(), width, height, reason, error_code}; }

    int width;
    int height;
    Pixels pixels;
    char reason[text_buffer_size] = {};
    char error_code[text_buffer_size] = {};
};

// The bytes before the first zero of a text buffer (all when there is none).
size_t text_length(const char* data, size_t size)
{
    const void* zero = std::memchr(data, 0, size);
    return zero ? size_t(static_cast<const char*>(zero) - data) : size;
}

pyrt::Ref truncated(float value)
{
    // int(value): toward zero, and the interpreter's errors for NaN and
    // infinities.
    return pyrt::to_int(pyrt::object(double(value)));
}

pyrt::Ref attribute_dict(const TVFaceAttributedetect& a)
{
    return pyrt::dict({
        {"exp", field_text(a.exp, sizeof a.exp)},
        {"gender", field_text(a.gender, sizeof a.gender)},
        {"race", ""},  // the record's race is not reported
        {"lips", field_text(a.lips, sizeof a.lips)},
        {"glass", field_text(a.glass, sizeof a.glass)},
        {"hat", field_text(a.hat, sizeof a.hat)},
        {"breathmask", field_text(a.breathmask, sizeof a.breathmask)},
        {"cover", field_text(a.cover, sizeof a.cover)},
        {"age", a.age},
        {"liveface", double(a.liveface)},
        {"is_covered", double(a.is_covered)},
    });
}

// The quality values, the face and the attributes, in result order.
void add_record(pyrt::Dict& result, const RecordCopy& copy, pyrt::Handle facebox)
{
    const TVFaceQuality& q = copy.values;
    result.set("clarity", double(q.clarity))
        .set("exposure", double(q.exposure))
        .set("noise", double(q.noise))
        .set("stretch", double(q.stretch))
        .set("integral_exposure", double(q.integral_exposure))
        .set("left_eye_open", double(q.left_eye_open))
        .set("right_eye_open", double(q.right_eye_open))
        .set("color", q.color)
        .set("det", q.det)
        .set("facebox", facebox)
        .set("attri", attribute_dict(q.attri));
}

// The characters of the scorer's reason; "" when they are not UTF-8.
pyrt::Ref reason_text(const Request& r)
{
    try {
        return pyrt::object(std::string_view(r.reason, text_length(r.reason, sizeof r.reason)));
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch();
        return pyrt::object("");
    }
}

}  // namespace

pyrt::Ref field_text(const char* data, size_t size)
{
    // Undecodable bytes dropped.
    return pyrt::decode_utf8_ignore(std::string_view(data, text_length(data, size)));
}

std::vector<TLandmark> copy_landmarks(const TObject& obj)
{
    if (!obj.landmarks || obj.landmark_count <= 0)
        return {};
    return std::vector<TLandmark>(obj.landmarks, obj.landmarks + obj.landmark_count);
}

pyrt::Ref face_dict(const TObject& obj, std::span<const TLandmark> points)
{
    pyrt::List landmarks;
    for (const TLandmark& point : points)
        landmarks.append(pyrt::dict({{"x", truncated(point.x)}, {"y", truncated(point.y)}}));
    pyrt::Ref box = pyrt::dict({
        {"x", truncated(obj.box.x)},
        {"y", truncated(obj.box.y)},
        {"width", truncated(obj.box.width)},
        {"height", truncated(obj.box.height)},
    });
    return pyrt::dict({
        {"class_id", obj.class_id},
        {"box", box},
        {"landmarks", landmarks},
        {"landmark_count", obj.landmark_count},
        {"yaw", double(obj.yaw)},
        {"roll", double(obj.roll)},
        {"pitch", double(obj.pitch)},
        {"score", double(obj.score)},
        {"track_id", obj.track_id},
        {"state", obj.state},
    });
}

namespace {

pyrt::Ref parse_attr_str(pyrt::Arg<"self">, PYRT_ARG(b))
{
    // The bytes object's own buffer.
    if (!pyrt::BytesView::check(b))
        wrong_type(b, "b", "bytes");
    pyrt::BytesView view(b);
    return field_text(view.data(), view.size());
}

pyrt::Ref parse_tobject(pyrt::Frame& f, pyrt::Arg<"self">, PYRT_ARG(obj))
{
    if (!pyrt::isinstance(obj, f.global("TObject")))
        wrong_type(obj, "obj", "TObject");
    // The record's memory, through the buffer the ctypes object exports.
    TObject record;
    bool fits;
    {
        pyrt::Buffer view(obj);
        fits = view.size() >= sizeof record;
        if (fits)
            std::memcpy(&record, view.data(), sizeof record);
    }
    if (!fits)
        throw pyrt::TypeError("a TObject record holds %zd bytes", Py_ssize_t(sizeof record));
    // The points are read before any object is made for them.
    std::vector<TLandmark> landmarks = copy_landmarks(record);
    return face_dict(record, landmarks);
}

pyrt::Ref get_face_score_buffer(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(im), pyrt::Arg<"attr">,
                                PYRT_ARG(num))
{
    auto [width, height] = pyrt::unpack<2>(im.attr("size"));
    Request r(im, width, height);

    return pyrt::with(self.attr("_lock"), [&]() -> pyrt::Ref {
        // All that the native call takes, before the handle is fetched.
        // crop() sets the threshold; before the first crop the evaluation one.
        pyrt::Ref fallback = pyrt::object(default_score_threshold);
        int threshold = native_int(self.attr_or("score", fallback));
        int faces = native_int(num);
        pyrt::Ref type = handle_type(f);
        Resolved score_faces(f, self.attr("_lib"), face_score_buffer);

        HeldHandle held(self, type);
        Scored answer = held.score(score_faces.get(), r.image(), threshold, faces);
        self.setattr("q_ptr", held.handle());
        if (!answer.scored)
            score_faces.require();

        pyrt::Dict result = pyrt::dict({{"face_count", answer.faces}, {"score", answer.score}});
        add_record(result, answer.record,
                   face_dict(answer.record.values.facebox, answer.record.landmarks));
        return result;
    });
}

pyrt::Ref evaluate_buffer(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(im), pyrt::Arg<"bgr2rgb">,
                          pyrt::Arg<"attr">, PYRT_ARG(score))
{
    auto [height, width] = pyrt::unpack<2>(im.attr("shape").item(pyrt::slice(nullptr, 2)));
    Request r(im, width, height);

    return pyrt::with(self.attr("_lock"), [&]() -> pyrt::Ref {
        if (!self.attr("lazy_init").truth())
            self.setattr("q_ptr", self.method("quality_init"));
        self.method("setFakeFlag", 0);
        // All that the native calls take, before the handle is fetched.
        pyrt::Ref lib = self.attr("_lib");
        pyrt::Ref type = handle_type(f);
        Resolved count_faces(f, lib, Quality_evaluation_buffer);
        Resolved score_faces(f, lib, face_score_buffer);

        HeldHandle held(self, type);
        Scored answer =
            held.evaluate(count_faces.get(), score_faces.get(), r.image(), evaluation_threshold);
        self.setattr("q_ptr", held.handle());
        if (!answer.counted)
            count_faces.require();
        int count = answer.faces;
        if (count < 1) {
            return pyrt::dict({{"face_count", 0},
                               {"score", 0},
                               {"reason", "No face detected"},
                               {"error_code", count}});
        }
        if (!answer.scored)
            score_faces.require();

        // From here on the host's threshold may run anything: what is read
        // below is the copy of the record and the request's own buffers.
        pyrt::Ref facebox = face_dict(answer.record.values.facebox, answer.record.landmarks);
        pyrt::Ref s = pyrt::object(answer.score);
        if (s < score || r.error_code[0] != 0)
            count = 0;
        pyrt::Dict result =
            pyrt::dict({{"face_count", count}, {"score", s}, {"reason", reason_text(r)}});
        add_record(result, answer.record, facebox);
        return result;
    });
}

pyrt::Ref evaluate_file(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(filepath), PYRT_ARG(kwargs))
{
    pyrt::Ref path = text_argument(filepath, "filepath");
    return pyrt::with(f.global("Image").method("open", path), [&](pyrt::Handle im) {
        pyrt::Ref pixels = f.call("pil2cv", im.method("convert", "RGB"));
        pyrt::Ref method = self.attr("evaluate_buffer");
        // evaluate_buffer(pixels, **kwargs)
        return pyrt::apply(method, pyrt::tuple({pixels}), kwargs);
    });
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"_parse_attr_str", "self, b", parse_attr_str>(
        "The text of a NUL-terminated attribute field."),
    pyrt::def<"_parse_tobject", "self, obj", parse_tobject>(
        "The face record of the library as a dictionary."),
    pyrt::def<"get_face_score_buffer", "self, im, attr=True, num=1", get_face_score_buffer>(
        "Grades the faces of an image opened by the image library."),
    pyrt::def<"evaluate_buffer", "self, im, bgr2rgb=False, attr=True, score=59", evaluate_buffer>(
        "Grades the face of a pixel array (height x width x 3); a dictionary of the result."),
    pyrt::def<"evaluate_file", "self, filepath, **kwargs", evaluate_file>(
        "Grades the face of an image file; keywords as for evaluate_buffer."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> evaluation_methods = functions;

}  // namespace headshot
