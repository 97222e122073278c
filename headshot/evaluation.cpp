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
//           self.q_ptr = self.quality_init()
//           s = self._lib.face_score_buffer(self.q_ptr, reason, error_code, pixels, width,
//                                           height, getattr(self, "score", 60), num)
//           return {"face_count": num, "score": s, "clarity": ..., "facebox": ..., "attri": ...}
//
//   def evaluate_file(self, filepath, **kwargs):   # filepath: str
//       with Image.open(filepath) as im:
//           return self.evaluate_buffer(pil2cv(im.convert("RGB")), **kwargs)
//
//   def _parse_tobject(self, obj): <the face dictionary of a TObject>
//   def _parse_attr_str(self, b):   # b: bytes
//       return b.split(b"\0", 1)[0].decode("utf-8", "ignore") if b else ""
//
// Images are copied before the detector's lock is taken, so threads sharing
// a detector queue only for the native work; the native calls run with the
// interpreter lock released. Each thread keeps the native pixel memory of
// its last evaluation for its next one (up to a limit).
#include "headshot.h"

#include <cstring>
#include <memory>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace headshot {
namespace {

constexpr size_t text_buffer_size = 200;
constexpr int evaluation_threshold = 60;
constexpr long long default_score_threshold = 60;

// a, b = value, with the interpreter's unpacking errors.
std::pair<pyrt::Ref, pyrt::Ref> unpack_two(pyrt::Handle value)
{
    PyObject* it = PyObject_GetIter(value.get());
    if (!it) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            pyrt::raise(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                        Py_TYPE(value.get())->tp_name);
        }
        pyrt::raise();
    }
    pyrt::Ref iter = pyrt::Ref::steal(it);
    pyrt::Ref items[2];
    for (int i = 0; i < 2; i++) {
        items[i] = pyrt::Ref::steal_or_null(PyIter_Next(iter.get()));
        if (!items[i]) {
            if (PyErr_Occurred())
                pyrt::raise();
            pyrt::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
        }
    }
    pyrt::Ref extra = pyrt::Ref::steal_or_null(PyIter_Next(iter.get()));
    if (extra)
        pyrt::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (PyErr_Occurred())
        pyrt::raise();
    return {std::move(items[0]), std::move(items[1])};
}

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
void hide(const unsigned char* begin, size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(begin, n);
#else
    (void)begin, (void)n;
#endif
}

void show(const unsigned char* begin, size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(begin, n);
#else
    (void)begin, (void)n;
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
    show(s.data.get(), usable);
    hide(s.data.get() + usable, s.capacity - usable);
    return s;
}

void keep_storage(Storage s) noexcept
{
    if (s.capacity > kept_limit || s.capacity <= kept.capacity)
        return;
    hide(s.data.get(), s.capacity);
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
            pyrt::raise(PyExc_ValueError, "the image's width and height must not be negative, "
                        "not %d x %d", width, height);
        pyrt::Ref bytes = im.method("tobytes");
        if (!PyBytes_Check(bytes.get()))
            pyrt::raise(PyExc_TypeError, "tobytes() returned %.200s, not bytes",
                        Py_TYPE(bytes.get())->tp_name);
        size_t size = size_t(PyBytes_GET_SIZE(bytes.get()));
        // Two non-negative 32-bit sides multiply within 64 bits, and three
        // times that product stays below 2^64 unsigned.
        unsigned long long needed = 3ULL * (unsigned long long)width * (unsigned long long)height;
        if (size < needed)
            pyrt::raise(PyExc_ValueError,
                        "the image has %zd bytes, fewer than width x height x 3 = %llu",
                        Py_ssize_t(size), needed);
        storage_ = take_storage(size);
        std::memcpy(storage_.data.get(), PyBytes_AS_STRING(bytes.get()), size);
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
    return pyrt::Ref::steal(PyLong_FromDouble(double(value)));
}

void put(pyrt::Handle dict, pyrt::Name key, pyrt::Handle value)
{
    pyrt::check(PyDict_SetItem(dict.get(), pyrt::id(key), value.get()));
}

void put(pyrt::Handle dict, pyrt::Name key, pyrt::Ref value)
{
    put(dict, key, pyrt::Handle(value));
}

pyrt::Ref attribute_dict(const TVFaceAttributedetect& a)
{
    pyrt::Ref d = pyrt::Ref::steal(PyDict_New());
    put(d, "exp", field_text(a.exp, sizeof a.exp));
    put(d, "gender", field_text(a.gender, sizeof a.gender));
    put(d, "race", pyrt::object(""));  // the record's race is not reported
    put(d, "lips", field_text(a.lips, sizeof a.lips));
    put(d, "glass", field_text(a.glass, sizeof a.glass));
    put(d, "hat", field_text(a.hat, sizeof a.hat));
    put(d, "breathmask", field_text(a.breathmask, sizeof a.breathmask));
    put(d, "cover", field_text(a.cover, sizeof a.cover));
    put(d, "age", pyrt::object(a.age));
    put(d, "liveface", pyrt::object(double(a.liveface)));
    put(d, "is_covered", pyrt::object(double(a.is_covered)));
    return d;
}

// The quality values, the face and the attributes, in result order.
void put_record(pyrt::Handle result, const TVFaceQuality& q, pyrt::Handle facebox)
{
    put(result, "clarity", pyrt::object(double(q.clarity)));
    put(result, "exposure", pyrt::object(double(q.exposure)));
    put(result, "noise", pyrt::object(double(q.noise)));
    put(result, "stretch", pyrt::object(double(q.stretch)));
    put(result, "integral_exposure", pyrt::object(double(q.integral_exposure)));
    put(result, "left_eye_open", pyrt::object(double(q.left_eye_open)));
    put(result, "right_eye_open", pyrt::object(double(q.right_eye_open)));
    put(result, "color", pyrt::object(q.color));
    put(result, "det", pyrt::object(q.det));
    put(result, "facebox", facebox);
    put(result, "attri", attribute_dict(q.attri));
}

// The detector's handle for this evaluation, fetched under its lock.
TVFaceQuality* fetch_handle(pyrt::Frame& f)
{
    pyrt::Handle self = f[0];
    pyrt::Ref handle = self.method("quality_init");
    self.setattr("q_ptr", handle.get());
    return handle_address(f, handle);
}

}  // namespace

pyrt::Ref field_text(const char* data, size_t size)
{
    return pyrt::Ref::steal(
        PyUnicode_DecodeUTF8(data, Py_ssize_t(text_length(data, size)), "ignore"));
}

pyrt::Ref face_dict(const TObject& obj)
{
    pyrt::Ref d = pyrt::Ref::steal(PyDict_New());
    put(d, "class_id", pyrt::object(obj.class_id));
    pyrt::Ref box = pyrt::Ref::steal(PyDict_New());
    put(box, "x", truncated(obj.box.x));
    put(box, "y", truncated(obj.box.y));
    put(box, "width", truncated(obj.box.width));
    put(box, "height", truncated(obj.box.height));
    put(d, "box", box);
    pyrt::Ref landmarks = pyrt::Ref::steal(PyList_New(0));
    if (obj.landmarks && obj.landmark_count > 0) {
        for (int i = 0; i < obj.landmark_count; i++) {
            pyrt::Ref point = pyrt::Ref::steal(PyDict_New());
            put(point, "x", truncated(obj.landmarks[i].x));
            put(point, "y", truncated(obj.landmarks[i].y));
            pyrt::check(PyList_Append(landmarks.get(), point.get()));
        }
    }
    put(d, "landmarks", landmarks);
    put(d, "landmark_count", pyrt::object(obj.landmark_count));
    put(d, "yaw", pyrt::object(double(obj.yaw)));
    put(d, "roll", pyrt::object(double(obj.roll)));
    put(d, "pitch", pyrt::object(double(obj.pitch)));
    put(d, "score", pyrt::object(double(obj.score)));
    put(d, "track_id", pyrt::object(obj.track_id));
    put(d, "state", pyrt::object(obj.state));
    return d;
}

pyrt::Ref parse_attr_str(pyrt::Frame& f)
{
    pyrt::Handle b = f[1];
    if (!PyBytes_Check(b.get()))
        wrong_type(b, "b", "bytes");
    return field_text(PyBytes_AS_STRING(b.get()), size_t(PyBytes_GET_SIZE(b.get())));
}

pyrt::Ref parse_tobject(pyrt::Frame& f)
{
    pyrt::Handle obj = f[1];
    pyrt::Ref type = f.global("TObject");
    if (!pyrt::check(PyObject_IsInstance(obj.get(), type.get())))
        wrong_type(obj, "obj", "TObject");
    Py_buffer view;
    pyrt::check(PyObject_GetBuffer(obj.get(), &view, PyBUF_SIMPLE));
    TObject record;
    bool fits = view.len >= Py_ssize_t(sizeof record);
    if (fits)
        std::memcpy(&record, view.buf, sizeof record);
    PyBuffer_Release(&view);
    if (!fits)
        pyrt::raise(PyExc_TypeError, "a TObject record holds %zd bytes", Py_ssize_t(sizeof record));
    return face_dict(record);
}

pyrt::Ref evaluate_buffer(pyrt::Frame& f)
{
    pyrt::Handle self = f[0], im = f[1], score = f[4];
    pyrt::Ref first_two = pyrt::Ref::steal(PySlice_New(nullptr, pyrt::object(2).get(), nullptr));
    auto [height_obj, width_obj] = unpack_two(im.attr("shape").item(first_two.get()));
    Request r(im, width_obj, height_obj);

    LockHeld held(self.attr("_lock"));
    if (!self.attr("lazy_init").truth())
        self.setattr("q_ptr", self.method("quality_init").get());
    self.method("setFakeFlag", 0);
    TVFaceQuality* record = fetch_handle(f);
    pyrt::Ref lib = self.attr("_lib");

    auto count_faces = resolve(f, lib, Quality_evaluation_buffer);
    int count = without_gil([&] { return count_faces(r.pixels.get(), record, r.width, r.height); });
    pyrt::Ref result = pyrt::Ref::steal(PyDict_New());
    if (count < 1) {
        put(result, "face_count", pyrt::object(0));
        put(result, "score", pyrt::object(0));
        put(result, "reason", pyrt::object("No face detected"));
        put(result, "error_code", pyrt::object(count));
        return result;
    }

    auto score_faces = resolve(f, lib, face_score_buffer);
    int native_score = without_gil([&] {
        return score_faces(record, r.reason, r.error_code, r.pixels.get(), r.width, r.height,
                           evaluation_threshold, count);
    });

    pyrt::Ref facebox = face_dict(record->facebox);
    pyrt::Ref score_obj = pyrt::object(native_score);
    bool below = pyrt::Ref::steal(PyObject_RichCompare(score_obj.get(), score.get(), Py_LT)).truth();
    if (below || r.error_code[0] != 0)
        count = 0;
    PyObject* text = PyUnicode_DecodeUTF8(
        r.reason, Py_ssize_t(text_length(r.reason, sizeof r.reason)), "strict");
    if (!text)
        PyErr_Clear();
    pyrt::Ref reason_text = text ? pyrt::Ref::steal(text) : pyrt::object("");

    put(result, "face_count", pyrt::object(count));
    put(result, "score", score_obj);
    put(result, "reason", reason_text);
    put_record(result, *record, facebox);
    return result;
}

pyrt::Ref get_face_score_buffer(pyrt::Frame& f)
{
    pyrt::Handle self = f[0], im = f[1], num = f[3];
    auto [width_obj, height_obj] = unpack_two(im.attr("size"));
    Request r(im, width_obj, height_obj);

    LockHeld held(self.attr("_lock"));
    TVFaceQuality* record = fetch_handle(f);
    // crop() sets the threshold; before the first crop the evaluation one.
    pyrt::Ref fallback = pyrt::object(default_score_threshold);
    int threshold = native_int(self.attr_or("score", fallback.get()));
    int faces = native_int(num);
    auto score_faces = resolve(f, self.attr("_lib"), face_score_buffer);
    int native_score = without_gil([&] {
        return score_faces(record, r.reason, r.error_code, r.pixels.get(), r.width, r.height,
                           threshold, faces);
    });

    pyrt::Ref result = pyrt::Ref::steal(PyDict_New());
    put(result, "face_count", pyrt::object(faces));
    put(result, "score", pyrt::object(native_score));
    put_record(result, *record, face_dict(record->facebox));
    return result;
}

pyrt::Ref evaluate_file(pyrt::Frame& f)
{
    pyrt::Handle self = f[0], filepath = f[1], kwargs = f[2];
    if (!PyUnicode_CheckExact(filepath.get()))
        wrong_type(filepath, "filepath", "str");
    pyrt::Ref image = f.global("Image").method("open", filepath);
    ClosedAtExit closing(image);
    pyrt::Ref pixels = f.global("pil2cv")(image.method("convert", "RGB"));
    pyrt::Ref args = pyrt::Ref::steal(PyTuple_Pack(1, pixels.get()));
    pyrt::Ref method = self.attr("evaluate_buffer");
    return pyrt::Ref::steal(PyObject_Call(method.get(), args.get(), kwargs.get()));
}

}  // namespace headshot
