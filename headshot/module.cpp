// The face module: grades and crops face photos through the native
// face-quality library, which each detector loads when it is constructed.
// Import sequence and surface, in order:
//
//   from PIL import Image, ExifTags
//   import numpy as np
//   import ctypes
//   import os
//   import platform
//   import threading
//
//   def tobytes(s): ...                       # records.cpp
//   def pil2cv(pil_img): ...                  # crop.cpp
//   class TLandmark(ctypes.Structure): ...    # records.cpp, likewise
//   class TBox, TObject, TVFaceAttributedetect, TVFaceQuality
//   ERROR_CODES = {0: "OK", -1000: "E_NO_IMAGE", ...}
//
//   class XjFaceDet:
//       def __init__(self, dll_path=None, bgr_input=True, model_file=None,
//                    model_name=None, lazy_init=True, fake_value=70, ver=3)  # search.cpp
//       close, __enter__, __exit__                                        # lifecycle.cpp
//       _bind_functions                                                   # binding.cpp
//       facedetattri_init, quality_init, setFakeFlag, quality_free        # lifecycle.cpp
//       _parse_attr_str, _parse_tobject, get_face_score_buffer,
//       evaluate_buffer, evaluate_file                                    # evaluation.cpp
//       set_param, __del__, sdk_version                                   # lifecycle.cpp
//       _detect_image_rotation, crop                                      # crop.cpp
//
// Nothing of the host is imported here; a detector construction imports the
// web framework's settings when it needs the library folder.
#include "headshot.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace {

using namespace headshot;

// The surface in order, by name; each entry comes from its source's table.
constexpr const char* module_functions[] = {
    // records.cpp
    "tobytes",
    // crop.cpp
    "pil2cv",
};

constexpr const char* detector_methods[] = {
    // search.cpp
    "__init__",
    // lifecycle.cpp
    "close",
    "__enter__",
    "__exit__",
    // binding.cpp
    "_bind_functions",
    // lifecycle.cpp
    "facedetattri_init",
    "quality_init",
    "setFakeFlag",
    "quality_free",
    // evaluation.cpp
    "_parse_attr_str",
    "_parse_tobject",
    "get_face_score_buffer",
    "evaluate_buffer",
    "evaluate_file",
    // lifecycle.cpp
    "set_param",
    "__del__",
    "sdk_version",
    // crop.cpp
    "_detect_image_rotation",
    "crop",
};

// The module's functions and the detector's methods, copied from the
// sources' tables in surface order. Every entry is placed once; a name with
// no entry, and an entry placed twice or nowhere, is this module's own
// mistake, and the import stops with a SystemError naming it.
struct Surface {
    std::vector<pyrt::FunctionDef> functions;
    std::vector<pyrt::FunctionDef> methods;
};

class Placing {
public:
    explicit Placing(std::initializer_list<std::span<const pyrt::FunctionDef>> tables)
    {
        for (std::span<const pyrt::FunctionDef> table : tables) {
            for (const pyrt::FunctionDef& def : table)
                items_.push_back({&def, false});
        }
    }

    // The entries named, in that order.
    std::vector<pyrt::FunctionDef> place(std::span<const char* const> names)
    {
        std::vector<pyrt::FunctionDef> defs;
        for (const char* name : names)
            defs.push_back(take(name));
        return defs;
    }

    void require_all_placed() const
    {
        for (const Item& item : items_) {
            if (!item.placed)
                throw pyrt::SystemError("headshot: %s is in no surface list", item.def->name.text);
        }
    }

private:
    struct Item {
        const pyrt::FunctionDef* def;
        bool placed;
    };

    const pyrt::FunctionDef& take(const char* name)
    {
        for (Item& item : items_) {
            if (std::strcmp(item.def->name.text, name) != 0)
                continue;
            if (item.placed)
                throw pyrt::SystemError("headshot: %s is placed twice", name);
            item.placed = true;
            return *item.def;
        }
        throw pyrt::SystemError("headshot: %s has no table entry", name);
    }

    std::vector<Item> items_;
};

Surface place_entries()
{
    Placing placing{records_functions, search_functions,     lifecycle_functions,
                    binding_functions, evaluation_functions, crop_functions};
    Surface surface{placing.place(module_functions), placing.place(detector_methods)};
    placing.require_all_placed();
    return surface;
}

// Made at the first import and kept for the life of the process: a function
// object refers to its entry for as long as it lives, in this module and in
// any later import of it.
const Surface& surface()
{
    static const Surface* placed = new Surface(place_entries());
    return *placed;
}

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("PIL", "Image");
    m.import_from("PIL", "ExifTags");
    m.import("numpy", "np");
    m.import("ctypes");
    m.import("os");
    m.import("platform");
    m.import("threading");

    m.def(surface().functions);
    bind_records(m);
    bind_error_codes(m);
    m.bind("XjFaceDet",
           m.make_class("XjFaceDet",
                        "Wrapper for xjffacedet.dll with Quality_evaluation_buffer( unsigned char "
                        "*imgdata, TVFaceQuality *quality, int width, int height).",
                        surface().methods));
}

}  // namespace

PYRT_MODULE(headshot,
            "Face quality grading, EXIF orientation and face crop through the native "
            "face-quality library.",
            fill)
