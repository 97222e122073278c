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
// The sides are what the image's `size` answered, compared as the
// interpreter compares them.
bool margin_crop(pyrt::Handle width, [[maybe_unused]] pyrt::Handle height)
{
#ifdef HEADSHOT_MACOS_MARGIN
    return width > 480 || height > 540;
#else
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
    return pyrt::dict({{"is_rotated", rotated},
                       {"orientation", orientation},
                       {"description", description},
                       {"reason", reason}});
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
    pyrt::Ref tag;
    for (pyrt::Handle item : pyrt::iterate(f.global("ExifTags").attr("TAGS").method("items"))) {
        auto [number, name] = pyrt::unpack<2>(item);
        if (name == "Orientation") {
            tag = number;
            break;
        }
    }
    if (!tag)
        return normal_report(pyrt::object("Orientation tag not found"));

    pyrt::Ref value = exif.method("get", tag, 1);
    pyrt::Dict descriptions;
    for (const Orientation& o : orientations)
        descriptions.set(o.value, o.description);
    pyrt::Ref description = descriptions.method("get", value, "Unknown orientation");
    bool rotated = value != 1;
    pyrt::Text reason;
    reason << "EXIF Orientation=" << value;
    return report(rotated, value, description, reason.build());
}

// A NUL-terminated copy of what tobytes() makes of `value`, read from the
// bytes object's own buffer.
std::string native_path(pyrt::Frame& f, pyrt::Handle value)
{
    pyrt::Ref path = f.call("tobytes", value);
    if (!pyrt::BytesView::check(path))
        throw pyrt::TypeError("tobytes() must return bytes");
    return pyrt::BytesView(path).copy();
}

int crop_legacy(pyrt::Frame& f, pyrt::Handle self, pyrt::Handle original, pyrt::Handle target)
{
    std::string source = native_path(f, original);
    std::string destination = native_path(f, target);
    return Native(f, self.attr("headshot"), detector_crop)(source.c_str(), destination.c_str());
}

// operator.index(box[key]): the face box holds whatever the evaluation
// answered, and the crop rectangle is worked out in the interpreter's
// integers, which need not fit 64 bits.
pyrt::Ref box_value(pyrt::Handle box, pyrt::Name key)
{
    return pyrt::to_index(box.item(key));
}

pyrt::Ref pil2cv(pyrt::Frame& f, PYRT_ARG(pil_img))
{
    pyrt::Ref pixels = f.global("np").method("asarray", pil_img);
    return pixels.item(pyrt::tuple({pyrt::slice(nullptr, nullptr), pyrt::slice(nullptr, nullptr),
                                    pyrt::slice(nullptr, nullptr, -1)}));
}

pyrt::Ref detect_image_rotation(pyrt::Frame& f, pyrt::Arg<"self">, PYRT_ARG(im))
{
    try {
        return read_rotation(f, im);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        pyrt::Text reason;
        reason << "Failed to read: " << f.call("str", e.value());
        return normal_report(reason.build());
    }
}

pyrt::Ref crop(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(original_img), PYRT_ARG(crop_img),
               PYRT_ARG(attr), PYRT_ARG(score))
{
    if (!quality_mode(self.attr("ver"))) {
        int answer = -1;
        try {
            answer = crop_legacy(f, self, original_img, crop_img);
        }
        catch (const pyrt::Error&) {
            pyrt::Caught::fetch_ordinary();
            answer = -1;
        }
        return pyrt::tuple({answer, false});
    }

    self.setattr("score", score);
    pyrt::Ref image_module = f.global("Image");
    pyrt::Ref image;
    {
        pyrt::Ref opened = image_module.method("open", original_img);
        ClosedAtExit closing(opened);
        image = opened.method("convert", "RGB");
    }
    // The sides are worked with in the interpreter's numbers: the image
    // module is the namespace's, and what its `size` answers need not be
    // small ints (a float side scales as the def scales it; a side too large
    // for a double is the OverflowError of W * scale).
    auto [width, height] = pyrt::unpack<2>(image.attr("size"));
    if (enlarge_above < width && width < enlarged_width) {
        pyrt::Ref scale = enlarged_width / width;
        pyrt::Ref new_width = pyrt::to_int(width * scale);
        pyrt::Ref new_height = pyrt::to_int(height * scale);
        pyrt::Ref lanczos = image_module.attr("LANCZOS");
        image = image.method("resize", pyrt::tuple({new_width, new_height}), lanczos);
        width = std::move(new_width);
        height = std::move(new_height);
    }

    pyrt::Ref pixels = f.call("pil2cv", image);
    pyrt::Ref result =
        self.method("evaluate_buffer", pixels, pyrt::kw("attr", attr), pyrt::kw("score", score));
    pyrt::Ref count = result.item("face_count");
    bool no_face = count < 1;
    if (no_face || crop_img.is_none() || !crop_img.truth()) {
        pyrt::Ref rotated = pyrt::object(false);
        if (no_face) {
            pyrt::Ref again = image_module.method("open", original_img);
            ClosedAtExit closing_again(again);
            rotated = self.method("_detect_image_rotation", again).item("is_rotated");
        }
        return pyrt::tuple({count, rotated, result});
    }

    if (margin_crop(width, height)) {
        pyrt::Ref box = result.item("facebox").item("box");
        pyrt::Ref x = box_value(box, "x"), y = box_value(box, "y");
        pyrt::Ref bw = box_value(box, "width"), bh = box_value(box, "height");
        pyrt::Ref margin = pyrt::to_int(margin_ratio * pyrt::max(bw, bh));
        pyrt::Ref rect =
            pyrt::tuple({pyrt::max(0, x - margin), pyrt::max(0, y - margin),
                         pyrt::min(width, x + bw + margin), pyrt::min(height, y + bh + margin)});
        image.method("crop", rect).method("save", crop_img);
    }
    else {
        image.method("save", crop_img);
    }
    return pyrt::tuple({count, false, result});
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"pil2cv", "pil_img", pil2cv>("将PIL Image转为OpenCV格式(BGR数组)"),
};

constinit const pyrt::FunctionDef methods[] = {
    pyrt::def<"_detect_image_rotation", "self, im", detect_image_rotation>(
        "Detect if an image is rotated via EXIF (without performing actual rotation)\n"
        "\n"
        "Returns:\n"
        "    dict: {\n"
        "        'is_rotated': bool,     # Whether rotation is needed\n"
        "        'orientation': int,     # EXIF orientation value (1-8)\n"
        "        'description': str,     # Human-readable description\n"
        "        'reason': str           # Explanation of the decision\n"
        "    }"),
    pyrt::def<"crop", "self, original_img, crop_img=None, attr=True, score=60", crop>(
        "Grades a photo and writes the crop around its face to crop_img."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> crop_functions = functions;
const std::span<const pyrt::FunctionDef> crop_methods = methods;

}  // namespace headshot
