"""The face crop in quality and legacy mode, and the EXIF orientation report."""

import fcntl
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import headshot
from headshot_native import (  # noqa: F401
    TESTS, LegacyControls, detector, filepath, folder, keep_environment, quality, run_python,
)

GREY = (120, 120, 120)
RED = (255, 0, 0)


def photo(path, size, face=None, exif=None):
    """An RGB photo with a red face marker at (x, y, width, height)."""
    img = Image.new("RGB", size, GREY)
    if face:
        x, y, w, h = face
        img.paste(RED, (x, y, x + w, y + h))
    if exif is not None:
        img.save(path, exif=exif)
    else:
        img.save(path)
    return img


def orientation(value):
    exif = Image.Exif()
    exif[274] = value
    return exif


def files(folder_path):
    return sorted(p.name for p in folder_path.iterdir())


# --- enlargement and saving ------------------------------------------------------

@pytest.mark.parametrize("size,saved", [
    ((100, 80), (100, 80)),
    ((101, 80), (300, 237)),
    ((150, 200), (300, 400)),
    ((281, 100), (299, 106)),
    ((291, 100), (299, 103)),
    ((299, 100), (300, 100)),
    ((300, 80), (300, 80)),
    ((640, 90), (640, 90)),
])
def test_narrow_photos_are_enlarged_and_saved_whole(size, saved, tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    photo(source, size, face=(20, 20, 40, 40))
    count, rotated, result = detector.crop(str(source), str(target))
    assert (count, rotated) == (1, False)
    assert (quality.last("width"), quality.last("height")) == saved
    with Image.open(target) as out:
        assert out.size == saved and out.mode == "RGB"


def test_the_evaluation_gets_bgr_pixels_and_its_result_comes_back(tmp_path, detector, quality):
    source = tmp_path / "in.png"
    img = photo(source, (60, 50), face=(10, 10, 20, 20))
    img.putpixel((0, 0), (1, 2, 3))
    img.save(source)
    count, rotated, result = detector.crop(str(source))
    assert quality.last_pixels(3) == bytes([3, 2, 1])
    assert count == result["face_count"] == 1 and rotated is False
    assert result["facebox"]["box"] == {"x": 10, "y": 10, "width": 20, "height": 20}
    assert result["score"] == 90 and "clarity" in result


def test_a_grey_photo_is_converted_to_rgb(tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.jpg"
    Image.new("L", (50, 40), 200).save(source)
    count, _, _ = detector.crop(str(source), str(target))
    assert count == 0
    assert (quality.last("width"), quality.last("height")) == (50, 40)
    assert quality.last_pixels(6) == bytes([200] * 6)


# --- the margin crop ------------------------------------------------------------

@pytest.mark.parametrize("size,box,rect", [
    ((641, 400), (100, 50, 120, 150), (85, 35, 235, 215)),   # margin 15
    ((700, 400), (5, 5, 120, 150), (0, 0, 140, 170)),         # clamped left and top
    ((700, 400), (660, 350, 40, 60), (654, 344, 700, 400)),   # clamped right and bottom
    ((700, 400), (300, 200, 9, 8), (300, 200, 309, 208)),     # margin 0
])
def test_wide_photos_are_cut_around_the_face(size, box, rect, tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    img = photo(source, size, face=(300, 100, 50, 50))
    img.putpixel((rect[0], rect[1]), (5, 6, 7))
    img.save(source)
    quality.box(*box)
    count, rotated, result = detector.crop(str(source), str(target))
    assert (count, rotated) == (1, False)
    assert result["facebox"]["box"] == dict(zip(("x", "y", "width", "height"), box))
    with Image.open(target) as out:
        assert out.size == (rect[2] - rect[0], rect[3] - rect[1])
        assert np.array_equal(np.asarray(out), np.asarray(img.crop(rect)))
        assert out.getpixel((0, 0)) == (5, 6, 7)


@pytest.mark.parametrize("side", [
    2**63 - 2**39,  # the box end plus its margin passes 64 bits
    2**64,
    2**100,
])
def test_a_face_box_of_any_size_is_clamped_to_the_photo(side, tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    photo(source, (700, 400), face=(300, 100, 50, 50))
    quality.box(10, 10, side, side)
    count, _, result = detector.crop(str(source), str(target))
    assert count == 1 and result["facebox"]["box"]["width"] == side
    with Image.open(target) as out:
        assert out.size == (700, 400)


class Sized:
    """A photo of the image module in the namespace, whose size answers what
    that module says (any numbers); the pixels are the real photo's."""

    def __init__(self, im, size, calls):
        self.im, self.size, self.calls = im, size, calls

    def convert(self, mode):
        return Sized(self.im.convert(mode), self.size, self.calls)

    def __array__(self, dtype=None, copy=None):
        return np.asarray(self.im)

    def resize(self, size, resample):
        self.calls.append(("resize", size, tuple(type(n) for n in size)))
        return self.im.resize(size, resample)

    def crop(self, rect):
        self.calls.append(("crop", rect))
        return self.im.crop(rect)

    def save(self, target):
        self.im.save(target)

    def close(self):
        self.im.close()


# The photo's sides are worked with as the interpreter works with them:
# floats scale, a side beyond 64 bits compares and bounds the crop.
@pytest.mark.parametrize("real, size, calls", [
    ((150, 200), (150.0, 200.0), [("resize", (300, 400), (int, int))]),
    ((150, 200), (150, 200.5), [("resize", (300, 401), (int, int))]),
    ((700, 400), (2**64, 400), [("crop", (85, 35, 235, 215))]),
    ((700, 400), (700, 2**64), [("crop", (85, 35, 235, 215))]),
])
def test_photo_sides_of_any_number(real, size, calls, tmp_path, detector, quality, monkeypatch):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    photo(source, real, face=(300 if real[0] > 300 else 20, 100, 50, 50))
    quality.box(100, 50, 120, 150)
    seen = []
    monkeypatch.setattr(headshot, "Image", type("ImageModule", (), {
        "open": staticmethod(lambda path: Sized(Image.open(path), size, seen)),
        "LANCZOS": Image.LANCZOS}))
    count, rotated, _ = detector.crop(str(source), str(target))
    assert (count, rotated) == (1, False)
    assert seen == calls


def test_photo_side_too_large_to_scale(tmp_path, detector, quality, monkeypatch):
    source = tmp_path / "in.png"
    photo(source, (150, 200), face=(20, 20, 40, 40))
    monkeypatch.setattr(headshot, "Image", type("ImageModule", (), {
        "open": staticmethod(lambda path: Sized(Image.open(path), (150, 10**400), [])),
        "LANCZOS": Image.LANCZOS}))
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        detector.crop(str(source), str(tmp_path / "out.png"))


def test_a_photo_640_wide_is_saved_whole(tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    photo(source, (640, 600), face=(300, 100, 50, 50))
    detector.crop(str(source), str(target))
    with Image.open(target) as out:
        assert out.size == (640, 600)


def test_the_crop_is_written_in_the_format_of_its_extension(tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.jpg"
    photo(source, (800, 600), face=(300, 100, 100, 120))
    detector.crop(str(source), str(target))
    with Image.open(target) as out:
        assert out.format == "JPEG"
        assert out.size == (100 + 24, 120 + 24)  # margin: a tenth of the larger side
        assert not out.getexif()


# --- when nothing is written ----------------------------------------------------

@pytest.mark.parametrize("target", [None, ""])
def test_without_a_target_nothing_is_written(target, tmp_path, detector, quality):
    source = tmp_path / "in.png"
    photo(source, (200, 200), face=(50, 50, 60, 60))
    count, rotated, result = detector.crop(str(source), target)
    assert (count, rotated) == (1, False)
    assert result["face_count"] == 1
    assert files(tmp_path) == ["in.png"]


@pytest.mark.parametrize("name,exif,rotated", [
    ("in.png", None, False),
    ("in.jpg", None, False),
    ("in.jpg", orientation(1), False),
    ("in.jpg", orientation(6), True),
    ("in.jpg", orientation(3), True),
])
def test_without_a_face_the_rotation_is_reported(name, exif, rotated, tmp_path, detector,
                                                 quality):
    source = tmp_path / name
    photo(source, (200, 150), exif=exif)
    count, flag, result = detector.crop(str(source), str(tmp_path / "out.png"))
    assert (count, flag) == (0, rotated)
    assert result == {"face_count": 0, "score": 0, "reason": "No face detected",
                      "error_code": 0}
    assert files(tmp_path) == [name]


def test_a_face_in_a_rotated_photo_is_not_flagged(tmp_path, detector, quality):
    source = tmp_path / "in.jpg"
    photo(source, (200, 150), face=(40, 40, 60, 60), exif=orientation(6))
    count, flag, _ = detector.crop(str(source))
    assert (count, flag) == (1, False)


def test_the_rotation_flag_is_the_reports_own_value(tmp_path, detector, quality):
    """crop hands on what the rotation report says, as it says it, and asks
    the report of the photo opened afresh."""
    source = tmp_path / "in.png"
    Image.new("L", (200, 150), 90).save(source)
    seen = []

    def report(im):
        seen.append((im.mode, im.size))
        return {"is_rotated": "flag as reported"}

    detector._detect_image_rotation = report
    count, flag, _ = detector.crop(str(source))
    assert (count, flag) == (0, "flag as reported")
    assert seen == [("L", (200, 150))]  # unconverted


def test_the_score_is_crops_threshold(tmp_path, detector, quality):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    photo(source, (200, 150), face=(40, 40, 60, 60))
    quality.score(59)
    count, _, result = detector.crop(str(source), str(target))
    assert detector.score == 60
    assert count == 0 and result["score"] == 59 and "clarity" in result
    assert quality.last("threshold") == 60
    assert files(tmp_path) == ["in.png"]
    count, _, _ = detector.crop(str(source), str(target), score=55)
    assert detector.score == 55 and count == 1
    assert files(tmp_path) == ["in.png", "out.png"]


def test_crop_sets_the_threshold_of_get_face_score_buffer(tmp_path, detector, quality):
    source = tmp_path / "in.png"
    photo(source, (200, 150))
    detector.crop(str(source), score=42)
    detector.get_face_score_buffer(Image.new("RGB", (4, 4)))
    assert quality.last("threshold") == 42


@pytest.mark.parametrize("setup,error", [
    (lambda p: None, FileNotFoundError),
    (lambda p: p.write_bytes(b"not an image"), UnidentifiedImageError),
])
def test_unreadable_photos_are_errors(setup, error, tmp_path, detector, quality):
    source = tmp_path / "in.png"
    setup(source)
    with pytest.raises(error):
        detector.crop(str(source), str(tmp_path / "out.png"))
    assert quality.all_calls() == {}


def test_a_target_without_a_known_extension_is_an_error(tmp_path, detector, quality):
    source = tmp_path / "in.png"
    photo(source, (200, 150), face=(40, 40, 60, 60))
    with pytest.raises(ValueError, match="unknown file extension"):
        detector.crop(str(source), str(tmp_path / "out.what"))


# --- EXIF orientation report -------------------------------------------------------

DESCRIPTIONS = {1: "Normal", 2: "Flipped horizontally", 3: "Rotated 180°",
                4: "Flipped vertically", 5: "Rotated 90° CCW + flipped horizontally",
                6: "Rotated 90° CW", 7: "Rotated 90° CW + flipped horizontally",
                8: "Rotated 90° CCW", 9: "Unknown orientation", 0: "Unknown orientation"}


@pytest.mark.parametrize("value", sorted(DESCRIPTIONS))
def test_rotation_report_of_an_orientation(value, tmp_path, detector):
    path = tmp_path / "p.jpg"
    photo(path, (8, 8), exif=orientation(value))
    with Image.open(path) as im:
        report = detector._detect_image_rotation(im)
    assert list(report) == ["is_rotated", "orientation", "description", "reason"]
    assert report == {"is_rotated": value != 1, "orientation": value,
                      "description": DESCRIPTIONS[value], "reason": f"EXIF Orientation={value}"}


def test_rotation_report_without_exif(tmp_path, detector):
    path = tmp_path / "p.jpg"
    photo(path, (8, 8))
    with Image.open(path) as im:
        assert detector._detect_image_rotation(im) == {
            "is_rotated": False, "orientation": 1, "description": "Normal",
            "reason": "No EXIF data found"}


def test_rotation_report_of_exif_without_orientation(tmp_path, detector):
    exif = Image.Exif()
    exif[271] = "Maker"
    path = tmp_path / "p.jpg"
    photo(path, (8, 8), exif=exif)
    with Image.open(path) as im:
        assert detector._detect_image_rotation(im) == {
            "is_rotated": False, "orientation": 1, "description": "Normal",
            "reason": "EXIF Orientation=1"}


class Broken:
    def __init__(self, error):
        self.error = error

    def getexif(self):
        raise self.error


@pytest.mark.parametrize("im,reason", [
    (Broken(ValueError("damaged block")), "Failed to read: damaged block"),
    (Broken(ValueError()), "Failed to read: "),
    (Broken(KeyError("k")), "Failed to read: 'k'"),
    (object(), "Failed to read: 'object' object has no attribute 'getexif'"),
])
def test_rotation_report_when_the_exif_cannot_be_read(im, reason, detector):
    assert detector._detect_image_rotation(im) == {
        "is_rotated": False, "orientation": 1, "description": "Normal", "reason": reason}


def test_rotation_report_lets_interrupts_through(detector):
    with pytest.raises(KeyboardInterrupt):
        detector._detect_image_rotation(Broken(KeyboardInterrupt()))


def test_rotation_report_never_rotates_the_image(tmp_path, detector):
    path = tmp_path / "p.jpg"
    photo(path, (8, 4), exif=orientation(6))
    with Image.open(path) as im:
        detector._detect_image_rotation(im)
        assert im.size == (8, 4)


# --- legacy mode -------------------------------------------------------------------

@pytest.fixture
def legacy(filepath):
    (filepath / "lumen_dlls").symlink_to(folder("legacy"), target_is_directory=True)
    return headshot.XjFaceDet(ver=2), LegacyControls()


def test_legacy_crop_hands_both_paths_to_the_library(tmp_path, legacy, quality):
    det, lib = legacy
    source, target = tmp_path / "in.jpg", tmp_path / "out.jpg"
    source.write_bytes(b"any bytes")
    before = lib.calls("detector_crop")
    assert det.crop(str(source), str(target), attr=False, score=10) == (1, False)
    assert lib.calls("detector_crop") == before + 1
    assert (lib.last("source"), lib.last("target")) == (os.fsencode(source), os.fsencode(target))
    assert target.read_bytes() == b"any bytes"
    assert not hasattr(det, "score")
    assert quality.all_calls() == {}


def test_legacy_crop_passes_latin1_and_the_librarys_answer(tmp_path, legacy):
    det, lib = legacy
    answer = det.crop(str(tmp_path / "café.jpg"), b"/tmp/out.jpg")
    assert answer == (-1, False)  # the library could not open the Latin-1 name
    assert lib.last("source") == str(tmp_path / "café.jpg").encode("latin-1")
    assert lib.last("target") == b"/tmp/out.jpg"


@pytest.mark.parametrize("source,target", [
    ("in.jpg", None),
    ("in.jpg", 3.5),
    ("\u0100.jpg", "out.jpg"),
    (None, "out.jpg"),
])
def test_legacy_crop_answers_minus_one_on_errors(source, target, legacy):
    det, lib = legacy
    before = lib.calls("detector_crop")
    assert det.crop(source, target) == (-1, False)
    assert lib.calls("detector_crop") == before


def test_legacy_crop_with_a_byte_path_of_one_integer(tmp_path, legacy, monkeypatch):
    det, lib = legacy
    monkeypatch.chdir(tmp_path)
    (tmp_path / "A").write_bytes(b"x")
    assert det.crop(65, 66) == (1, False)
    assert (tmp_path / "B").read_bytes() == b"x"


# --- the macOS build's margin rule ----------------------------------------------

@pytest.fixture(scope="session")
def macos_rule_module():
    """The module built once more, with the macOS build's margin-crop rule;
    the folder that holds it. Kept under build/ so later runs rebuild only
    what changed."""
    root = TESTS.parent
    build = root / "build" / f"headshot-macos-rule-{Path(sys.prefix).name}"
    build.mkdir(parents=True, exist_ok=True)
    # The compilers must not run under the sanitizer run's preloaded runtime.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    with open(build / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for cmd in (["cmake", "-S", str(root), "-B", str(build), "-DPYRT_MODULES=headshot",
                     "-DHEADSHOT_MACOS_MARGIN=ON", "-DPYRT_WERROR=ON",
                     f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Debug"],
                    ["cmake", "--build", str(build), "--target", "headshot", "-j4"]):
            proc = subprocess.run(cmd, capture_output=True, text=True, env=env)
            assert proc.returncode == 0, proc.stdout + proc.stderr
    return build / "headshot"


@pytest.mark.parametrize("size,cut_on_macos", [
    ((400, 600), True),    # taller than 540
    ((481, 300), True),    # wider than 480
    ((480, 540), False),
    ((641, 200), True),
])
def test_margin_rule_of_the_macos_build(size, cut_on_macos, macos_rule_module, tmp_path,
                                        detector, quality):
    source = tmp_path / "in.png"
    photo(source, size, face=(100, 100, 50, 50))
    cut = (150 - 100 + 10, 150 - 100 + 10)
    # This build: only the width counts.
    detector.crop(str(source), str(tmp_path / "linux.png"))
    with Image.open(tmp_path / "linux.png") as out:
        assert out.size == (cut if size[0] > 640 else size)
    result = run_python(f"""
        import json, headshot
        from PIL import Image
        det = headshot.XjFaceDet({str(folder("full"))!r})
        det.crop({str(source)!r}, {str(tmp_path / "macos.png")!r})
        with Image.open({str(tmp_path / "macos.png")!r}) as out:
            print(json.dumps([headshot.__file__, list(out.size)]))
    """, env={"PYTHONPATH": f"{macos_rule_module}{os.pathsep}{TESTS}"})
    assert result[0].startswith(str(macos_rule_module))
    assert tuple(result[1]) == (cut if cut_on_macos else size)
