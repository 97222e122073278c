// The face crop, the EXIF orientation report and the image-to-array helper.
//
//   def crop(self, original_img, crop_img=None, attr=True, score=60):
//       if self.ver > 2:
//           self.score = score
//           im = Image.open(original_img).convert("RGB")
//           W, H = im.size
//           if 100 < W < 300:
//               scale = 300 / W
//               im = im.resize((int(W * scale), int(H * scale)), Image.LANCZOS)
//               W, H = im.size
//           result = self.evaluate_buffer(pil2cv(im), attr=attr, score=score)
//           count = result["face_count"]
//           if count < 1 or not crop_img:
//               rotated = count < 1 and self._detect_image_rotation(
//                   Image.open(original_img))["is_rotated"]
//               return count, rotated, result
//           if <margin rule: W > 640 on Linux; W > 480 or H > 540 on macOS>:
//               box = result["facebox"]["box"]
//               m = int(0.1 * max(box["width"], box["height"]))
//               im.crop((max(0, x - m), max(0, y - m),
//                        min(W, x + width + m), min(H, y + height + m))).save(crop_img)
//           else:
//               im.save(crop_img)
//           return count, False, result
//       try:
//           return self.headshot.detector_crop(tobytes(original_img),
//                                              tobytes(crop_img)), False
//       except Exception:
//           return -1, False
//
//   def _detect_image_rotation(self, im):
//       <{"is_rotated", "orientation", "description", "reason"} from im.getexif(),
//        "Failed to read: <error>" on any error>
//
//   def pil2cv(pil_img):
//       return np.asarray(pil_img)[:, :, ::-1]
//
// The photo files opened here are closed again before crop returns.
#include "headshot.h"

#include <string>

namespace headshot {
namespace {

constexpr long long enlarge_above = 100;   // widths strictly inside (100, 300)
constexpr long long enlarged_width = 300;  // are scaled up to this width
constexpr double margin_ratio = 0.1;

// Whether the crop keeps only the face and its margin, or the whole photo.
bool margin_crop(long long width, long long height)
{
#ifdef HEADSHOT_MACOS_MARGIN
    return width > 480 || height > 540;
#else
    (void)height;
    return width > 640;
#endif
}

struct Orientation {
    int value;
    const char* description;
};

constexpr Orientation orientations[] = {
    {1, "Normal"},
    {2, "Flipped horizontally"},
    {3, "Rotated 180°"},
    {4, "Flipped vertically"},
    {5, "Rotated 90° CCW + flipped horizontally"},
    {6, "Rotated 90° CW"},
    {7, "Rotated 90° CW + flipped horizontally"},
    {8, "Rotated 90° CCW"},
};

pyrt::Ref report(bool rotated, pyrt::Handle orientation, pyrt::Handle description,
                 pyrt::Handle reason)
{
    pyrt::Ref d = pyrt::Ref::steal(PyDict_New());
    pyrt::check(PyDict_SetItem(d.get(), pyrt::id("is_rotated"), rotated ? Py_True : Py_False));
    pyrt::check(PyDict_SetItem(d.get(), pyrt::id("orientation"), orientation.get()));
    pyrt::check(PyDict_SetItem(d.get(), pyrt::id("description"), description.get()));
    pyrt::check(PyDict_SetItem(d.get(), pyrt::id("reason"), reason.get()));
    return d;
}

pyrt::Ref normal_report(pyrt::Handle reason)
{
    return report(false, pyrt::object(1), pyrt::object("Normal"), reason);
}

pyrt::Ref read_rotation(pyrt::Frame& f, pyrt::Handle im)
{
    pyrt::Ref exif = im.method("getexif");
    if (exif.is_none() || !exif.truth())
        return normal_report(pyrt::object("No EXIF data found"));

    // The tag number whose name is "Orientation" in the image library's table.
    pyrt::Ref tags = f.global("ExifTags").attr("TAGS");
    pyrt::Ref items = pyrt::Ref::steal(PyObject_GetIter(tags.method("items").get()));
    pyrt::Ref tag;
    while (PyObject* raw = PyIter_Next(items.get())) {
        pyrt::Ref item = pyrt::Ref::steal(raw);
        pyrt::Ref number = item.item(Py_ssize_t(0));
        pyrt::Ref name = item.item(Py_ssize_t(1));
        if (name.eq("Orientation")) {
            tag = number;
            break;
        }
    }
    if (PyErr_Occurred())
        pyrt::raise();
    if (!tag)
        return normal_report(pyrt::object("Orientation tag not found"));

    pyrt::Ref one = pyrt::object(1);
    pyrt::Ref value = exif.method("get", tag, one);
    pyrt::Ref descriptions = pyrt::Ref::steal(PyDict_New());
    for (const Orientation& o : orientations)
        pyrt::check(PyDict_SetItem(descriptions.get(), pyrt::object(o.value).get(),
                                   pyrt::object(o.description).get()));
    pyrt::Ref description = descriptions.method("get", value, "Unknown orientation");
    bool rotated = pyrt::Ref::steal(PyObject_RichCompare(value.get(), one.get(), Py_NE)).truth();
    pyrt::Text reason;
    reason << "EXIF Orientation=" << value;
    return report(rotated, value, description, reason.build());
}

int crop_legacy(pyrt::Frame& f)
{
    pyrt::Ref source = f.global("tobytes")(f[1]);
    pyrt::Ref target = f.global("tobytes")(f[2]);
    if (!PyBytes_Check(source.get()) || !PyBytes_Check(target.get()))
        pyrt::raise(PyExc_TypeError, "tobytes() must return bytes");
    std::string source_copy(PyBytes_AS_STRING(source.get()), size_t(PyBytes_GET_SIZE(source.get())));
    std::string target_copy(PyBytes_AS_STRING(target.get()), size_t(PyBytes_GET_SIZE(target.get())));
    auto fn = resolve(f, f[0].attr("headshot"), detector_crop);
    return without_gil([&] { return fn(source_copy.c_str(), target_copy.c_str()); });
}

// The crop rectangle is worked out in the interpreter's integers: the face
// box holds whatever the library wrote, which need not fit 64 bits.
pyrt::Ref box_value(pyrt::Handle box, pyrt::Name key)
{
    return pyrt::Ref::steal(PyNumber_Index(box.item(pyrt::id(key)).get()));
}

pyrt::Ref sum(pyrt::Handle a, pyrt::Handle b)
{
    return pyrt::Ref::steal(PyNumber_Add(a.get(), b.get()));
}

pyrt::Ref difference(pyrt::Handle a, pyrt::Handle b)
{
    return pyrt::Ref::steal(PyNumber_Subtract(a.get(), b.get()));
}

// max(a, b) and min(a, b): `a` unless `b` is strictly beyond it.
pyrt::Ref beyond(pyrt::Handle a, pyrt::Handle b, int op)
{
    bool take_b = pyrt::Ref::steal(PyObject_RichCompare(b.get(), a.get(), op)).truth();
    return pyrt::object(take_b ? b : a);
}

}  // namespace

pyrt::Ref pil2cv(pyrt::Frame& f)
{
    pyrt::Ref pixels = f.global("np").method("asarray", f[0]);
    pyrt::Ref all = pyrt::Ref::steal(PySlice_New(nullptr, nullptr, nullptr));
    pyrt::Ref reversed = pyrt::Ref::steal(PySlice_New(nullptr, nullptr, pyrt::object(-1).get()));
    pyrt::Ref index = pyrt::Ref::steal(PyTuple_Pack(3, all.get(), all.get(), reversed.get()));
    return pixels.item(index.get());
}

pyrt::Ref detect_image_rotation(pyrt::Frame& f)
{
    try {
        return read_rotation(f, f[1]);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        pyrt::Text reason;
        reason << "Failed to read: " << pyrt::Ref::steal(PyObject_Str(e.value().get()));
        return normal_report(reason.build());
    }
}

pyrt::Ref crop(pyrt::Frame& f)
{
    pyrt::Handle self = f[0], original = f[1], target = f[2], attr = f[3], score = f[4];
    if (!quality_mode(self.attr("ver"))) {
        int answer = -1;
        try {
            answer = crop_legacy(f);
        }
        catch (const pyrt::Error&) {
            pyrt::Caught::fetch_ordinary();
            answer = -1;
        }
        return pyrt::Ref::steal(PyTuple_Pack(2, pyrt::object(answer).get(), Py_False));
    }

    self.setattr("score", score.get());
    pyrt::Ref image_module = f.global("Image");
    pyrt::Ref image;
    {
        pyrt::Ref opened = image_module.method("open", original);
        ClosedAtExit closing(opened);
        image = opened.method("convert", "RGB");
    }
    pyrt::Ref size = image.attr("size");
    long long width = pyrt::as_long(size.item(Py_ssize_t(0)).get());
    long long height = pyrt::as_long(size.item(Py_ssize_t(1)).get());
    if (width > enlarge_above && width < enlarged_width) {
        double scale = double(enlarged_width) / double(width);
        long long new_width = (long long)(double(width) * scale);
        long long new_height = (long long)(double(height) * scale);
        pyrt::Ref new_size = pyrt::Ref::steal(Py_BuildValue("(LL)", new_width, new_height));
        pyrt::Ref lanczos = image_module.attr("LANCZOS");
        image = image.method("resize", new_size, lanczos);
        width = new_width;
        height = new_height;
    }

    pyrt::Ref pixels = f.global("pil2cv")(image);
    pyrt::Ref result = self.method("evaluate_buffer", pixels, pyrt::kw("attr", attr),
                                   pyrt::kw("score", score));
    pyrt::Ref count = result.item(pyrt::id("face_count"));
    pyrt::Ref one = pyrt::object(1);
    bool no_face = pyrt::Ref::steal(PyObject_RichCompare(count.get(), one.get(), Py_LT)).truth();
    if (no_face || target.is_none() || !target.truth()) {
        pyrt::Ref rotated = pyrt::object(false);
        if (no_face) {
            pyrt::Ref again = image_module.method("open", original);
            ClosedAtExit closing_again(again);
            pyrt::Ref rotation = self.method("_detect_image_rotation", again);
            rotated = rotation.item(pyrt::id("is_rotated"));
        }
        return pyrt::Ref::steal(PyTuple_Pack(3, count.get(), rotated.get(), result.get()));
    }

    if (margin_crop(width, height)) {
        pyrt::Ref box = result.item(pyrt::id("facebox")).item(pyrt::id("box"));
        pyrt::Ref x = box_value(box, "x"), y = box_value(box, "y");
        pyrt::Ref bw = box_value(box, "width"), bh = box_value(box, "height");
        pyrt::Ref ratio = pyrt::object(margin_ratio);
        pyrt::Ref margin = pyrt::to_int(
            pyrt::Ref::steal(PyNumber_Multiply(ratio.get(), beyond(bw, bh, Py_GT).get())).get());
        pyrt::Ref zero = pyrt::object(0), w = pyrt::object(width), h = pyrt::object(height);
        pyrt::Ref rect = pyrt::Ref::steal(PyTuple_Pack(
            4, beyond(zero, difference(x, margin), Py_GT).get(),
            beyond(zero, difference(y, margin), Py_GT).get(),
            beyond(w, sum(sum(x, bw), margin), Py_LT).get(),
            beyond(h, sum(sum(y, bh), margin), Py_LT).get()));
        image.method("crop", rect).method("save", target);
    }
    else {
        image.method("save", target);
    }
    return pyrt::Ref::steal(PyTuple_Pack(3, count.get(), Py_False, result.get()));
}

}  // namespace headshot
