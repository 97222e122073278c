"""Face module surface: import order, the native record layouts, the result
codes, tobytes, pil2cv and the detector class's declared operations."""

import ctypes

import numpy as np
import pytest
from PIL import Image

import headshot
from headshot_native import keep_environment  # noqa: F401
from signatures import parameter_lists, shown

c_float, c_int, c_char = ctypes.c_float, ctypes.c_int, ctypes.c_char


def test_module_binds_its_imports_then_its_names_in_order():
    names = [n for n in vars(headshot) if not n.startswith("__")]
    assert names == [
        "Image", "ExifTags", "np", "ctypes", "os", "platform", "threading",
        "tobytes", "pil2cv", "TLandmark", "TBox", "TObject", "TVFaceAttributedetect",
        "TVFaceQuality", "ERROR_CODES", "XjFaceDet",
    ]
    assert headshot.Image is Image
    assert headshot.np is np


def chars(n):
    return ("chars", n)


def pointer_to(name):
    return ("pointer", name)


LAYOUTS = [
    ("TLandmark", 8, 4, [("x", c_float, 0), ("y", c_float, 4)]),
    ("TBox", 16, 4, [("x", c_float, 0), ("y", c_float, 4), ("width", c_float, 8),
                     ("height", c_float, 12)]),
    ("TObject", 64, 8, [
        ("class_id", c_int, 0), ("box", "TBox", 4), ("landmarks", pointer_to("TLandmark"), 24),
        ("landmark_count", c_int, 32), ("yaw", c_float, 36), ("roll", c_float, 40),
        ("pitch", c_float, 44), ("score", c_float, 48), ("track_id", c_int, 52),
        ("state", c_int, 56)]),
    ("TVFaceAttributedetect", 80, 4, [
        ("exp", chars(10), 0), ("gender", chars(10), 10), ("race", chars(10), 20),
        ("lips", chars(10), 30), ("glass", chars(11), 40), ("hat", chars(5), 51),
        ("breathmask", chars(5), 56), ("cover", chars(5), 61), ("age", c_int, 68),
        ("liveface", c_float, 72), ("is_covered", c_float, 76)]),
    ("TVFaceQuality", 184, 8, [
        ("clarity", c_float, 0), ("exposure", c_float, 4), ("noise", c_float, 8),
        ("stretch", c_float, 12), ("integral_exposure", c_float, 16),
        ("left_eye_open", c_float, 20), ("right_eye_open", c_float, 24), ("color", c_int, 28),
        ("det", c_int, 32), ("facebox", "TObject", 40), ("attri", "TVFaceAttributedetect", 104)]),
]


@pytest.mark.parametrize("name,size,alignment,fields", LAYOUTS, ids=[x[0] for x in LAYOUTS])
def test_record_layout(name, size, alignment, fields):
    cls = getattr(headshot, name)
    assert cls.__bases__ == (ctypes.Structure,)
    assert cls.__module__ == "headshot"
    assert ctypes.sizeof(cls) == size
    assert ctypes.alignment(cls) == alignment
    assert [f[0] for f in cls._fields_] == [f[0] for f in fields]
    declared = dict(cls._fields_)
    for field, kind, offset in fields:
        assert getattr(cls, field).offset == offset, field
        ftype = declared[field]
        if isinstance(kind, str):
            assert ftype is getattr(headshot, kind)
        elif isinstance(kind, tuple) and kind[0] == "chars":
            assert issubclass(ftype, ctypes.Array)
            assert (ftype._type_, ftype._length_) == (c_char, kind[1])
        elif isinstance(kind, tuple):
            assert ftype is ctypes.POINTER(getattr(headshot, kind[1]))
        else:
            assert ftype is kind


def test_text_fields_are_read_without_spilling_into_the_next():
    a = headshot.TVFaceAttributedetect()
    a.exp = b"abcdefghij"      # fills all ten bytes, no terminating zero
    a.gender = b"male"
    a.glass = b"ABCDEFGHIJK"   # eleven bytes
    a.hat = b"cap"
    raw = bytes(a)
    assert raw[0:10] == b"abcdefghij" and raw[10:14] == b"male"
    assert raw[40:51] == b"ABCDEFGHIJK" and raw[51:54] == b"cap"


def test_quality_handle_type_is_a_pointer_to_the_quality_record():
    handle_type = ctypes.POINTER(headshot.TVFaceQuality)
    assert handle_type.__module__ == "headshot"
    rec = headshot.TVFaceQuality()
    rec.facebox.box.width = 12.5
    rec.attri.age = 41
    handle = ctypes.pointer(rec)
    assert handle.contents.facebox.box.width == 12.5
    assert handle.contents.attri.age == 41


ERROR_CODE_ORDER = [0, -1000, -1, -2, -3, -4, -5, -100, -101, -102, -103, -104, -105] + \
    list(range(-5001, -5020, -1))


def test_error_codes():
    codes = headshot.ERROR_CODES
    assert list(codes) == ERROR_CODE_ORDER
    assert len(codes) == 32
    assert codes[0] == "OK"
    assert codes[-1000] == "E_NO_IMAGE"
    assert codes[-102] == "E_NO_FACE"
    assert codes[-5009] == "E_intensively_Light"
    assert codes[-5019] == "E_non_face"
    assert len(set(codes.values())) == 32


@pytest.mark.parametrize("value,expected", [
    (b"ab\x00c", b"ab\x00c"),
    ("plain", b"plain"),
    ("\u00e9", b"\xe9"),
    ("\u00ff\u0041", b"\xffA"),
    (65, b"A"),
    (0, b"\x00"),
    (255, b"\xff"),
    (True, b"\x01"),
])
def test_tobytes(value, expected):
    assert headshot.tobytes(value) == expected


def test_tobytes_hands_back_a_byte_string_itself():
    value = b"path"
    assert headshot.tobytes(value) is value


@pytest.mark.parametrize("value,error", [
    (256, ValueError),
    (-1, ValueError),
    (None, TypeError),
    (1.5, TypeError),
    ("\u0100", UnicodeEncodeError),
    ("\u20ac", UnicodeEncodeError),
])
def test_tobytes_refuses(value, error):
    with pytest.raises(error):
        headshot.tobytes(value)


def test_pil2cv_reverses_the_channels_of_each_pixel():
    img = Image.new("RGB", (3, 2))
    img.putpixel((0, 0), (10, 20, 30))
    img.putpixel((2, 1), (1, 2, 3))
    arr = headshot.pil2cv(img)
    assert arr.shape == (2, 3, 3) and arr.dtype == np.uint8
    assert arr[0, 0].tolist() == [30, 20, 10]
    assert arr[1, 2].tolist() == [3, 2, 1]
    assert arr.tobytes()[:3] == bytes([30, 20, 10])


def test_pil2cv_reverses_four_channels_too():
    img = Image.new("RGBA", (1, 1), (1, 2, 3, 4))
    assert headshot.pil2cv(img)[0, 0].tolist() == [4, 3, 2, 1]


def test_pil2cv_refuses_one_channel_images():
    with pytest.raises(IndexError):
        headshot.pil2cv(Image.new("L", (2, 2)))


def test_pil2cv_doc():
    assert headshot.pil2cv.__doc__ == "将PIL Image转为OpenCV格式(BGR数组)"


METHODS = [(name.split(".", 1)[1], signature)
           for name, signature in parameter_lists("headshot").items()
           if name.startswith("XjFaceDet.")]


def test_detector_class_declares_its_operations_in_order():
    cls = headshot.XjFaceDet
    assert cls.__bases__ == (object,)
    assert type(cls) is type
    assert cls.__module__ == "headshot" and cls.__qualname__ == "XjFaceDet"
    assert cls.__doc__ == ("Wrapper for xjffacedet.dll with Quality_evaluation_buffer( unsigned "
                           "char *imgdata, TVFaceQuality *quality, int width, int height).")
    declared = [name for name, value in vars(cls).items() if callable(value)]
    assert declared == [m[0] for m in METHODS]
    # No class-level data: only what a class statement itself provides.
    rest = set(vars(cls)) - set(declared)
    assert rest == {"__module__", "__doc__", "__dict__", "__weakref__"}


@pytest.mark.parametrize("name,signature", METHODS, ids=[m[0] for m in METHODS])
def test_method_signature(name, signature):
    method = getattr(headshot.XjFaceDet, name)
    assert shown(method) == signature
    assert method.__qualname__ == f"XjFaceDet.{name}"


def test_method_docs():
    cls = headshot.XjFaceDet
    assert cls.close.__doc__ == "Manual explicit release helper (preferred in web server shutdown)."
    doc = cls._detect_image_rotation.__doc__
    assert doc.startswith("Detect if an image is rotated via EXIF (without performing actual "
                          "rotation)")
    for comment in ("Whether rotation is needed", "EXIF orientation value (1-8)",
                    "Human-readable description", "Explanation of the decision"):
        assert comment in doc


def test_argument_errors_name_the_method():
    det = headshot.XjFaceDet.__new__(headshot.XjFaceDet)
    with pytest.raises(TypeError, match=r"^XjFaceDet.setFakeFlag\(\) missing 1 required "
                                        r"positional argument: 'fake_value'$"):
        det.setFakeFlag()
    with pytest.raises(TypeError, match=r"XjFaceDet.__exit__\(\) missing 1 required"):
        det.__exit__(None, None)
