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
//   <the functions of records.cpp's table, then of crop.cpp's>
//   class TLandmark(ctypes.Structure): ...    # records.cpp
//   class TBox, TObject, TVFaceAttributedetect, TVFaceQuality
//   ERROR_CODES = {0: "OK", -1000: "E_NO_IMAGE", ...}
//
//   class XjFaceDet:
//       <the methods of the sources' tables, in the order fill hands them over>
//
// The parameter lists of the functions and methods are those of
// stubs/headshot.pyi. Nothing of the host is imported here; a detector
// construction imports the web framework's settings when it needs the library
// folder.
#include "headshot.h"

namespace {

using namespace headshot;

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("PIL", "Image");
    m.import_from("PIL", "ExifTags");
    m.import("numpy", "np");
    m.import("ctypes");
    m.import("os");
    m.import("platform");
    m.import("threading");

    m.def(records_functions);
    m.def(crop_functions);
    bind_records(m);
    bind_error_codes(m);
    // The class declares its methods source by source, lifecycle.cpp's in
    // three places.
    m.bind("XjFaceDet",
           m.make_class("XjFaceDet",
                        "Wrapper for xjffacedet.dll with Quality_evaluation_buffer( unsigned char "
                        "*imgdata, TVFaceQuality *quality, int width, int height).",
                        {search_methods, lifecycle_context_methods, binding_methods,
                         lifecycle_handle_methods, evaluation_methods, lifecycle_settings_methods,
                         crop_methods}));
}

}  // namespace

PYRT_MODULE(headshot,
            "Face quality grading, EXIF orientation and face crop through the native "
            "face-quality library.",
            fill)
