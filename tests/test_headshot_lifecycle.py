"""The quality handle's life cycle and the library settings."""

import gc
import sys
import threading

import numpy as np
import pytest

import headshot
from headshot_native import (  # noqa: F401
    QualityControls, detector, filepath, folder, handle_address, keep_environment, quality,
)


def make(variant="full", **kwargs):
    return headshot.XjFaceDet(str(folder(variant)), **kwargs)


@pytest.fixture
def variant():
    """Controls of another stand-in variant, reset around the test."""
    made = []

    def get(name):
        controls = QualityControls(name)
        controls.reset()
        made.append(controls)
        return controls

    yield get
    for controls in made:
        controls.reset()


@pytest.fixture
def legacy_folder(filepath):
    (filepath / "lumen_dlls").symlink_to(folder("legacy"), target_is_directory=True)


def test_quality_init_caches_the_handle(detector, quality):
    first = detector.quality_init()
    assert first is detector._quality_ptr is detector.q_ptr
    assert detector.quality_init() is first
    assert quality.calls("qualityInit") == 0  # the constructor already made it


def test_quality_free_then_init_makes_a_new_handle(detector, quality):
    old = handle_address(detector._quality_ptr)
    live = quality.live_handles()
    assert detector.quality_free() is None
    assert detector._quality_ptr is None
    assert handle_address(detector.q_ptr) == old  # q_ptr is left alone
    assert quality.calls("qualityFree") == 1
    assert quality.live_handles() == live - 1
    new = detector.quality_init()
    assert quality.calls("qualityInit") == 1
    assert handle_address(new) is not None and detector._quality_ptr is new


def test_quality_free_without_a_handle_calls_nothing(detector, quality):
    detector.quality_free()
    quality.reset()
    detector.quality_free()
    assert quality.all_calls() == {}


def test_without_quality_free_the_handle_stays(variant):
    nofree = variant("nofree")
    det = make("nofree")
    handle = det._quality_ptr
    det.quality_free()
    det.close()
    assert det._quality_ptr is handle
    assert det.quality_init() is handle
    assert nofree.calls("qualityInit") == 1


def test_a_null_handle_is_an_error(quality):
    quality.init_null()
    with pytest.raises(RuntimeError, match="^qualityInit returned NULL$"):
        make()
    det = make(lazy_init=False)
    with pytest.raises(RuntimeError, match="^qualityInit returned NULL$"):
        det.quality_init()
    assert det._quality_ptr is None


def test_without_quality_init_there_is_no_handle(variant):
    variant("bare")
    with pytest.raises(RuntimeError, match="^qualityInit not available$"):
        make("bare")
    det = make("bare", lazy_init=False)
    with pytest.raises(RuntimeError, match="^qualityInit not available$"):
        det.quality_init()
    with pytest.raises(RuntimeError, match="^qualityInit not available$"):
        with det:
            pass


def test_with_block_acquires_and_releases(quality):
    det = make(lazy_init=False)
    live = quality.live_handles()
    with det as entered:
        assert entered is det
        assert quality.calls("qualityInit") == 1
        assert handle_address(det._quality_ptr) is not None
        assert det.q_ptr is None  # entering does not set q_ptr
    assert det._quality_ptr is None
    assert quality.calls("qualityFree") == 1
    assert quality.live_handles() == live


def test_with_block_releases_on_error_and_lets_it_through(quality):
    det = make()
    live = quality.live_handles()
    with pytest.raises(KeyError, match="inside"):
        with det:
            raise KeyError("inside")
    assert det._quality_ptr is None
    assert quality.live_handles() == live - 1


def test_close_releases_and_the_detector_stays_usable(detector, quality):
    img = np.zeros((8, 8, 3), np.uint8)
    img[2:5, 2:5] = (0, 0, 255)
    assert detector.close() is None
    result = detector.evaluate_buffer(img)
    assert result["face_count"] == 1
    # A new handle (the released one may come back at the same address).
    assert quality.calls("qualityInit") == 1
    assert quality.bad_handles() == 0
    assert handle_address(detector.q_ptr) == quality.last_handle()


def test_destruction_releases_the_handle(quality):
    live = quality.live_handles()
    det = make()
    assert quality.live_handles() == live + 1
    del det
    gc.collect()
    assert quality.live_handles() == live
    assert quality.calls("qualityFree") == 1


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


def test_destruction_is_silent_about_errors(quality, unraisable):
    det = make()
    det._quality_ptr = "not a handle"
    del det
    gc.collect()
    assert unraisable == []
    quality.reset()


def test_destruction_without_quality_free_keeps_the_handle(variant, unraisable):
    nofree = variant("nofree")
    live = nofree.live_handles()
    det = make("nofree")
    del det
    gc.collect()
    assert nofree.live_handles() == live + 1
    assert unraisable == []


def test_legacy_detector_has_no_handle(legacy_folder, quality, unraisable):
    det = headshot.XjFaceDet(ver=2)
    assert det.close() is None
    with det as entered:
        assert entered is det
    assert det.__exit__(None, None, None) is None
    with pytest.raises(AttributeError, match="_quality_ptr"):
        det.quality_init()
    with pytest.raises(AttributeError, match="_quality_ptr"):
        det.quality_free()
    for call in (lambda: det.setFakeFlag(1), det.sdk_version, lambda: det.set_param(1, 2, 3),
                 lambda: det.facedetattri_init("m", None)):
        with pytest.raises(AttributeError, match="_lib"):
            call()
    # Argument checks come first.
    with pytest.raises(TypeError, match="expected int"):
        det.set_param("1", 2, 3)
    with pytest.raises(TypeError, match="expected str"):
        det.facedetattri_init(b"m")
    del det
    gc.collect()
    assert unraisable == []
    assert quality.all_calls() == {}


# --- setFakeFlag -------------------------------------------------------------

@pytest.mark.parametrize("value,passed", [(2.5, 2.5), (70, 70.0), (0, 0.0), (-1.25, -1.25)])
def test_set_fake_flag_passes_a_float_and_answers_the_library(value, passed, detector, quality):
    quality.fake_result(-7)
    assert detector.setFakeFlag(value) == -7
    assert quality.last_fake() == passed
    assert quality.calls("setQualityFlag") == 1 and quality.last("quality_flag") == 1


def test_set_fake_flag_conversion_error_reaches_the_caller(detector, quality):
    with pytest.raises(TypeError):
        detector.setFakeFlag("70")
    assert quality.calls("setFakeFlag") == 0


def test_set_fake_flag_without_the_function(variant):
    lib = variant("nosettings")
    det = make("nosettings")
    lib.reset()
    assert det.setFakeFlag(0) == -1
    assert lib.all_calls() == {}


def test_set_fake_flag_without_the_quality_flag_function(variant):
    lib = variant("noqualityflag")
    det = make("noqualityflag")
    lib.reset()
    with pytest.raises(AttributeError, match="setQualityFlag"):
        det.setFakeFlag(0)
    assert lib.calls("setFakeFlag") == 0


# --- facedetattri_init ---------------------------------------------------------

@pytest.mark.parametrize("args,file,name", [
    (("", None), None, None),
    ((None, ""), None, None),
    (("attr.bin", "net"), b"attr.bin", b"net"),
    (("é.bin", None), "é.bin".encode(), None),
])
def test_facedetattri_init_passes_utf8_or_null(args, file, name, detector, quality):
    assert detector.facedetattri_init(*args) is None
    assert quality.calls("facedetattriInit") == 1
    assert (quality.last_model(0), quality.last_model(1)) == (file, name)


class Text(str):
    pass


@pytest.mark.parametrize("kwargs,message", [
    ({"model_file": b"attr.bin"},
     "Argument 'model_file' has incorrect type (expected str, got bytes)"),
    ({"model_name": Text("net")},
     "Argument 'model_name' has incorrect type (expected str, got Text)"),
    ({"model_name": 1}, "Argument 'model_name' has incorrect type (expected str, got int)"),
])
def test_facedetattri_init_takes_text_or_none(kwargs, message, detector, quality):
    with pytest.raises(TypeError) as info:
        detector.facedetattri_init(**kwargs)
    assert str(info.value) == message
    assert quality.all_calls() == {}


def test_facedetattri_init_without_the_function(variant):
    lib = variant("nosettings")
    det = make("nosettings", model_file="x")
    assert det.facedetattri_init("x", "y") is None
    assert lib.calls("facedetattriInit") == 0


# --- sdk_version ---------------------------------------------------------------

@pytest.mark.parametrize("raw,text", [
    (b"sdk 4.2", "sdk 4.2"),
    ("vé".encode(), "vé"),
    (None, ""),
    (b"", ""),
    (b"\xc3(", "\u00c3("),
])
def test_sdk_version(raw, text, detector, quality):
    quality.version(raw)
    assert detector.sdk_version() == text


def test_sdk_version_without_the_function(variant):
    variant("nosettings")
    assert make("nosettings").sdk_version() == ""


# --- set_param -----------------------------------------------------------------

@pytest.mark.parametrize("answer,expected", [(1, True), (0, False), (-1, False), (2, False)])
def test_set_param_answers_whether_the_library_said_one(answer, expected, detector, quality):
    quality.param_result(answer)
    assert detector.set_param(4, 100, 40) is expected
    assert (quality.last("param_index"), quality.last("minres"), quality.last("minface")) == \
        (4, 100, 40)


@pytest.mark.parametrize("args,passed", [
    ((2.9, 1, 1), (2, 1, 1)),
    ((-2.9, True, 7.0), (-2, 1, 7)),
    ((2**31 - 1, -(2**31), 0), (2**31 - 1, -(2**31), 0)),
])
def test_set_param_takes_numbers_as_int_does(args, passed, detector, quality):
    assert detector.set_param(*args) is True
    assert (quality.last("param_index"), quality.last("minres"), quality.last("minface")) == \
        passed


@pytest.mark.parametrize("args,name,got", [
    (("2", 1, 1), "paramIndex", "str"),
    ((1, None, 1), "minres", "NoneType"),
    ((1, 1, b"5"), "minface", "bytes"),
])
def test_set_param_refuses_what_is_not_a_number(args, name, got, detector, quality):
    with pytest.raises(TypeError) as info:
        detector.set_param(*args)
    assert str(info.value) == f"Argument '{name}' has incorrect type (expected int, got {got})"
    assert quality.all_calls() == {}


@pytest.mark.parametrize("args", [(2**31, 1, 1), (1, -(2**31) - 1, 1), (1, 1, 10**30)])
def test_set_param_refuses_integers_beyond_32_bits(args, detector, quality):
    with pytest.raises(OverflowError):
        detector.set_param(*args)
    assert quality.all_calls() == {}


def test_set_param_without_the_function(variant):
    lib = variant("nosettings")
    assert make("nosettings").set_param(1, 2, 3) is False
    assert lib.calls("QualitySetParam") == 0


# --- the handle and other threads ---------------------------------------------

def test_close_waits_for_an_evaluation_on_another_thread(detector, quality):
    """The record must not be released while the library still fills it."""
    img = np.zeros((8, 8, 3), np.uint8)
    img[1:4, 1:4] = (0, 0, 255)
    quality.delay(300_000)
    results = []
    worker = threading.Thread(target=lambda: results.append(detector.evaluate_buffer(img)))
    worker.start()
    while quality.calls("Quality_evaluation_buffer") == 0:
        threading.Event().wait(0.001)
    live = quality.live_handles()
    detector.close()  # waits for the evaluation to finish with the handle
    assert quality.calls("face_score_buffer") == 1
    worker.join()
    assert quality.bad_handles() == 0
    assert results[0]["face_count"] == 1
    assert detector._quality_ptr is None and quality.live_handles() == live - 1
