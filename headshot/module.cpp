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

namespace {

using namespace headshot;

// The entries are written beside their bodies; the surface lists them here,
// in order.
const pyrt::FunctionDef module_functions[] = {
    tobytes_def,  // records.cpp
    pil2cv_def,   // crop.cpp
};

const pyrt::FunctionDef detector_methods[] = {
    init_def,  // search.cpp
    close_def,
    enter_def,
    exit_def,            // lifecycle.cpp
    bind_functions_def,  // binding.cpp
    facedetattri_init_def,
    quality_init_def,
    set_fake_flag_def,
    quality_free_def,  // lifecycle.cpp
    parse_attr_str_def,
    parse_tobject_def,
    get_face_score_buffer_def,
    evaluate_buffer_def,
    evaluate_file_def,  // evaluation.cpp
    set_param_def,
    finalize_def,
    sdk_version_def,  // lifecycle.cpp
    detect_image_rotation_def,
    crop_def,  // crop.cpp
};

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("PIL", "Image");
    m.import_from("PIL", "ExifTags");
    m.import("numpy", "np");
    m.import("ctypes");
    m.import("os");
    m.import("platform");
    m.import("threading");

    m.def(module_functions);
    bind_records(m);
    bind_error_codes(m);
    m.bind("XjFaceDet",
           m.make_class("XjFaceDet",
                        "Wrapper for xjffacedet.dll with Quality_evaluation_buffer( unsigned char "
                        "*imgdata, TVFaceQuality *quality, int width, int height).",
                        detector_methods));
}

}  // namespace

PYRT_MODULE(headshot,
            "Face quality grading, EXIF orientation and face crop through the native "
            "face-quality library.",
            fill)
