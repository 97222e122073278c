"""The quality handle and the host's code: no host code may release the
handle between its fetch and the last native call or read through it.

Each method of the detector that calls a library gets one row below. In a
fresh interpreter the row runs three times on a new detector: once with
ordinary values, then twice with host values (every value the method
converts or compares, and the detector's `ver`) whose special methods first
release the detector's handle, or close the detector. The stand-in library
counts the calls that hand it a handle it did not hand out or has freed;
the sanitizer run also reports any read of a freed record. The runs with
the releasing values must hand the library no such handle and answer as the
ordinary run does.
"""

import ctypes
import json
import operator
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import headshot
from headshot_native import (  # noqa: F401
    LegacyControls, QualityControls, detector, filepath, folder, keep_environment, quality,
    run_python,
)


class Hazard:
    """What a trapped value does before it answers: nothing (an ordinary run),
    or call `action` ("quality_free" or "close") on the detector under test."""

    def __init__(self, action=None):
        self.action, self.det, self.busy, self.fired = action, None, False, 0

    def fire(self):
        if self.action is None or self.det is None or self.busy:
            return
        self.busy = True  # close() compares `ver`, which fires again
        try:
            if self.action == "close" or hasattr(self.det, "_quality_ptr"):
                getattr(self.det, self.action)()
            self.fired += 1
        finally:
            self.busy = False


class Trap:
    """An integer or float of the host whose conversions and comparisons
    first run the hazard."""

    def __init__(self, value, hazard):
        self._value, self._hazard = value, hazard

    def _get(self):
        self._hazard.fire()
        return self._value

    def __index__(self):
        return operator.index(self._get())

    def __int__(self):
        return int(self._get())

    def __float__(self):
        return float(self._get())

    def __bool__(self):
        return bool(self._get())

    def __lt__(self, other):
        return self._get() < other

    def __le__(self, other):
        return self._get() <= other

    def __gt__(self, other):
        return self._get() > other

    def __ge__(self, other):
        return self._get() >= other

    def __eq__(self, other):
        return self._get() == other

    def __ne__(self, other):
        return self._get() != other

    __hash__ = None


def face_pixels(height=40, width=60):
    """BGR rows with the stand-in's face marker."""
    img = np.full((height, width, 3), 90, np.uint8)
    img[5:20, 10:30] = (0, 0, 255)
    return img


class ArrayLike:
    """An image array of the host: its shape and bytes are host code."""

    def __init__(self, img, trap, hazard):
        self._img, self._hazard = img, hazard
        self.shape = tuple(trap(n) for n in img.shape)

    def tobytes(self):
        self._hazard.fire()
        return self._img.tobytes()


class PillowLike(ArrayLike):
    """A Pillow image of the host: its size and bytes."""

    def __init__(self, img, trap, hazard):
        super().__init__(img, trap, hazard)
        self.size = (trap(img.shape[1]), trap(img.shape[0]))


def quality_detector(trap):
    return headshot.XjFaceDet(str(folder("full")), ver=trap(3))


def legacy_detector(trap):
    # settings.FILEPATH names a folder whose lumen_dlls is the legacy stand-in
    return headshot.XjFaceDet(ver=trap(2))


def photo(workdir):
    path = workdir / "face.png"
    Image.fromarray(face_pixels()[:, :, ::-1]).save(path)
    return str(path)


def handle_state(det):
    return {"cached": bool(det._quality_ptr), "q_ptr": bool(det.q_ptr)}


# (method, mode) -> (builds the detector, runs the method and answers what
# it showed). `t` wraps a value in a Trap of the run, `h` is the run's hazard.
ROWS = {
    ("__init__", "quality"): (quality_detector, lambda det, t, h, w: (
        det.__init__(str(folder("full")), t(1), None, None, t(1), t(70), t(3)),
        sorted(vars(det)), handle_state(det))),
    ("__init__", "legacy"): (legacy_detector, lambda det, t, h, w: (
        det.__init__(None, t(1), None, None, t(0), t(70), t(2)), sorted(vars(det)))),
    ("close", "quality"): (quality_detector, lambda det, t, h, w: (
        det.close(), handle_state(det))),
    ("__enter__", "quality"): (quality_detector, lambda det, t, h, w: (
        det.quality_free(), det.__enter__() is det, handle_state(det))),
    ("__exit__", "quality"): (quality_detector, lambda det, t, h, w: (
        det.__exit__(None, None, None), handle_state(det))),
    ("facedetattri_init", "quality"): (quality_detector, lambda det, t, h, w: (
        det.facedetattri_init("model.bin", "net"))),
    ("quality_init", "quality"): (quality_detector, lambda det, t, h, w: (
        det.quality_free(), bool(det.quality_init()), handle_state(det))),
    ("setFakeFlag", "quality"): (quality_detector, lambda det, t, h, w: (
        det.setFakeFlag(t(2.5)))),
    ("quality_free", "quality"): (quality_detector, lambda det, t, h, w: (
        det.quality_free(), handle_state(det))),
    ("get_face_score_buffer", "quality"): (quality_detector, lambda det, t, h, w: (
        setattr(det, "score", t(45)),
        det.get_face_score_buffer(PillowLike(face_pixels(), t, h), t(True), t(2)))),
    ("evaluate_buffer", "quality"): (quality_detector, lambda det, t, h, w: (
        det.evaluate_buffer(ArrayLike(face_pixels(), t, h), t(False), t(True), t(59)))),
    ("evaluate_file", "quality"): (quality_detector, lambda det, t, h, w: (
        det.evaluate_file(photo(w), attr=t(True), score=t(59)))),
    ("set_param", "quality"): (quality_detector, lambda det, t, h, w: (
        det.set_param(t(4), t(100), t(40)))),
    ("__del__", "quality"): (quality_detector, lambda det, t, h, w: (
        det.__del__(), handle_state(det))),
    ("sdk_version", "quality"): (quality_detector, lambda det, t, h, w: (
        det.sdk_version())),
    ("crop", "quality"): (quality_detector, lambda det, t, h, w: (
        det.crop(photo(w), str(w / "crop.png"), t(True), t(60)))),
    ("crop", "legacy"): (legacy_detector, lambda det, t, h, w: (
        det.crop(photo(w), str(w / "crop.png"), t(True), t(60)))),
}

# Methods that call no library function, and why.
CALL_NOTHING = {
    "_bind_functions": "declares the library's functions to ctypes",
    "_parse_attr_str": "reads a byte string",
    "_parse_tobject": "reads a record the host holds",
    "_detect_image_rotation": "reads a photo's EXIF data",
}

# The rows whose method converts or compares a host value (the detector's
# `ver` among them); the others convert none, so nothing of theirs fires.
TRAPPED = {row for row in ROWS if row[0] not in (
    "facedetattri_init", "quality_init", "quality_free", "__del__", "sdk_version")}


def run(row, action, workdir):
    """One run of a row; what the method answered (or the error it raised),
    how often the hazard fired, and what the libraries saw."""
    make, call = ROWS[row]
    hazard = Hazard(action)

    def trap(value):
        return Trap(value, hazard)

    quality, legacy = QualityControls("full"), LegacyControls()
    det = make(trap)
    hazard.det = det
    quality.reset()
    legacy_before = {n: legacy.calls(n) for n in ("detector_init", "detector_crop")}
    try:
        outcome = {"answer": call(det, trap, hazard, workdir)}
    except Exception as e:  # noqa: BLE001 - reported to the test
        outcome = {"error": f"{type(e).__name__}: {e}"}
    outcome.update(
        fired=hazard.fired, bad_handles=quality.bad_handles(), bad_frees=quality.bad_frees(),
        calls=quality.all_calls())
    outcome["calls"].update({n: legacy.calls(n) - before for n, before in legacy_before.items()
                             if legacy.calls(n) != before})
    hazard.det = None
    det.close()
    return json.loads(json.dumps(outcome))


@pytest.fixture
def workdir(filepath):
    (filepath / "lumen_dlls").symlink_to(folder("legacy"), target_is_directory=True)
    return filepath


def test_every_method_that_calls_a_library_has_a_row():
    methods = {name for name, value in vars(headshot.XjFaceDet).items() if callable(value)}
    with_rows = {method for method, _ in ROWS}
    unlisted = sorted(methods - with_rows - set(CALL_NOTHING))
    assert not unlisted, (f"{unlisted}: give each a row in ROWS, or the reason it calls no "
                          f"library in CALL_NOTHING, in tests/{Path(__file__).name}")
    assert with_rows | set(CALL_NOTHING) == methods
    assert not with_rows & set(CALL_NOTHING)


def test_methods_without_a_row_call_no_library(detector, quality):
    legacy = LegacyControls()
    before = (legacy.calls("detector_init"), legacy.calls("detector_crop"))
    detector._bind_functions()
    detector._parse_attr_str(b"text")
    detector._parse_tobject(headshot.TObject(landmark_count=1))
    detector._detect_image_rotation(Image.new("RGB", (4, 4)))
    assert quality.all_calls() == {}
    assert (legacy.calls("detector_init"), legacy.calls("detector_crop")) == before


def test_the_rows_reach_every_library_function(workdir, quality):
    reached = set()
    for row in ROWS:
        outcome = run(row, None, workdir)
        assert "error" not in outcome, row
        assert outcome["calls"], f"{row} calls no library function"
        assert outcome["fired"] == 0
        reached |= set(outcome["calls"])
    assert reached == set(quality.functions()) | {"detector_init", "detector_crop"}


@pytest.mark.parametrize("row", list(ROWS), ids=lambda row: "-".join(row))
def test_host_code_cannot_release_a_handle_in_use(row, tmp_path):
    outcomes = run_python(f"""
        import json, pathlib
        from django.conf import settings
        import test_headshot_handles as t
        work = pathlib.Path({str(tmp_path)!r})
        (work / "lumen_dlls").symlink_to(t.folder("legacy"), target_is_directory=True)
        settings.FILEPATH = str(work)
        print(json.dumps([t.run({row!r}, action, work)
                          for action in (None, "quality_free", "close")]))
    """)
    ordinary, *hazardous = outcomes
    assert "error" not in ordinary
    for outcome in outcomes:
        assert (outcome["bad_handles"], outcome["bad_frees"]) == (0, 0), outcome
    for outcome in hazardous:
        assert outcome.get("answer") == ordinary["answer"], outcome
        assert (outcome["fired"] > 0) == (row in TRAPPED), outcome


# --- a null handle ---------------------------------------------------------------

@pytest.mark.parametrize("method,image", [
    ("evaluate_buffer", "face_pixels()"),
    ("get_face_score_buffer", "Image.fromarray(face_pixels())"),
])
def test_a_null_handle_from_a_subclass_reaches_no_native_call(method, image):
    """A subclass's quality_init may answer a null pointer: the evaluation
    refuses it as ctypes refuses to follow one, before the library sees it."""
    error, calls = run_python(f"""
        import ctypes, json, headshot
        from PIL import Image
        from headshot_native import QualityControls, folder
        from test_headshot_handles import face_pixels

        class Detector(headshot.XjFaceDet):
            def quality_init(self):
                return ctypes.POINTER(headshot.TVFaceQuality)()

        quality = QualityControls("full")
        det = Detector(str(folder("full")))
        quality.reset()
        try:
            det.{method}({image})
            error = None
        except Exception as e:
            error = [type(e).__name__, str(e)]
        print(json.dumps([error, quality.all_calls()]))
    """)
    assert error == ["ValueError", "NULL pointer access"]
    assert not {"Quality_evaluation_buffer", "face_score_buffer"} & set(calls)
