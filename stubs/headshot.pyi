# Type stubs of the headshot extension module: face quality grading, EXIF
# orientation and face crops through the native face-quality library.

import ctypes
import os as os
import platform as platform
import threading as threading
from typing import Any, Final, TypedDict, Unpack

import numpy as np
import numpy.typing as npt
from PIL import ExifTags as ExifTags
from PIL import Image as Image

# The native result codes, by number (0 "OK", -5019 "E_non_face", ...).
ERROR_CODES: Final[dict[int, str]]

def tobytes(s: str | bytes | int) -> bytes: ...
# The image's pixels as an array, channels reversed (RGB becomes BGR).
def pil2cv(pil_img: Image.Image) -> npt.NDArray[Any]: ...

class TLandmark(ctypes.Structure):
    x: float
    y: float

class TBox(ctypes.Structure):
    x: float
    y: float
    width: float
    height: float

class TObject(ctypes.Structure):
    class_id: int
    box: TBox
    landmarks: Any  # a pointer to TLandmark records, landmark_count of them
    landmark_count: int
    yaw: float
    roll: float
    pitch: float
    score: float
    track_id: int
    state: int

class TVFaceAttributedetect(ctypes.Structure):
    exp: bytes
    gender: bytes
    race: bytes
    lips: bytes
    glass: bytes
    hat: bytes
    breathmask: bytes
    cover: bytes
    age: int
    liveface: float
    is_covered: float

class TVFaceQuality(ctypes.Structure):
    clarity: float
    exposure: float
    noise: float
    stretch: float
    integral_exposure: float
    left_eye_open: float
    right_eye_open: float
    color: int
    det: int
    facebox: TObject
    attri: TVFaceAttributedetect

class _EvaluateOptions(TypedDict, total=False):
    """The keywords evaluate_file hands on to evaluate_buffer."""

    bgr2rgb: object
    attr: object
    score: float

class XjFaceDet:
    # Both modes.
    ver: Any
    lazy_init: bool
    fake_value: Any
    # Quality mode (ver above 2) only.
    _lib: Any
    _quality_ptr: Any
    bgr_input: bool
    _model_file: str | None
    _model_name: str | None
    _lock: Any
    q_ptr: Any
    score: Any  # set by crop
    # Legacy mode only: the older crop library, when it was found.
    headshot: Any

    def __init__(
        self,
        dll_path: str | None = None,
        bgr_input: object = True,
        model_file: str | None = None,
        model_name: str | None = None,
        lazy_init: object = True,
        fake_value: Any = 70,
        ver: int = 3,
    ) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> XjFaceDet: ...
    def __exit__(self, exc_type: object, exc_val: object, exc_tb: object) -> None: ...
    def _bind_functions(self) -> None: ...
    def facedetattri_init(self, model_file: str | None = None, model_name: str | None = None) -> None: ...
    def quality_init(self) -> Any: ...
    def setFakeFlag(self, fake_value: float) -> int: ...
    def quality_free(self) -> None: ...
    def _parse_attr_str(self, b: bytes) -> str: ...
    def _parse_tobject(self, obj: TObject) -> dict[str, Any]: ...
    def get_face_score_buffer(self, im: Image.Image, attr: object = True, num: int = 1) -> dict[str, Any]: ...
    def evaluate_buffer(
        self, im: np.ndarray[Any, Any], bgr2rgb: object = False, attr: object = True, score: Any = 59
    ) -> dict[str, Any]: ...
    def evaluate_file(self, filepath: str, **kwargs: Unpack[_EvaluateOptions]) -> dict[str, Any]: ...
    def set_param(self, paramIndex: float, minres: float, minface: float) -> bool: ...
    def __del__(self) -> None: ...
    def sdk_version(self) -> str: ...
    def _detect_image_rotation(self, im: Image.Image) -> dict[str, Any]: ...
    # Quality mode: (face count, whether EXIF says the photo is rotated, the
    # evaluation result). Legacy mode: (the crop library's answer, False).
    def crop(
        self, original_img: str, crop_img: str | None = None, attr: object = True, score: Any = 60
    ) -> tuple[Any, ...]: ...
