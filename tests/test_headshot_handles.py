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

A native call can run host code too: a library object of the host may make
its functions from Python callables. The same rows run again on such a
library, whose functions are made anew on every attribute read and, at each
native call, first release the handle, close the detector or evaluate a
photo with it, and only then call the stand-in. The stand-in must see no freed
handle, and each answer is the ordinary one or the clear error of a handle
released while an evaluation used it.

A subclass may hand out handles to records that ctypes owns, and host code
may point such a handle at another record while a native call runs: ctypes
then frees the old record. The quality rows run again with one such repoint
at each native call in turn; the library must not see the old record again,
nor may the evaluation read it.
"""

import ctypes
import functools
import json
import operator
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import headshot
from headshot_native import (  # noqa: F401
    LegacyControls, QualityControls, detector, filepath, folder, handle_address, keep_environment,
    quality, run_python,
)


class Hazard:
    """What a trapped value or a native call does first: nothing (an ordinary
    run), or call `action` ("quality_free", "close", "another": an
    evaluation of the face photo, a crop of it for a legacy detector, or
    "renew": quality_free() then quality_init()) on the detector under test."""

    def __init__(self, action=None, photo=None):
        self.action, self.photo, self.det, self.busy, self.fired = action, photo, None, False, 0
        self.errors = []  # what the detector raised to the action
        self.native = []  # the native calls made, by name, in order

    def fire(self):
        if self.action is None or self.det is None or self.busy:
            return
        self.busy = True  # close() compares `ver`, which fires again
        self.fired += 1
        try:
            if self.action == "another" and hasattr(self.det, "headshot"):
                self.det.crop(self.photo, self.photo + ".crop.png")
            elif self.action == "another":
                self.det.evaluate_buffer(face_pixels())
            elif self.action == "renew":
                self.det.quality_free()
                self.det.quality_init()
            elif self.action == "close" or hasattr(self.det, "_quality_ptr"):
                getattr(self.det, self.action)()
        finally:
            self.busy = False

    def fire_in_callback(self):
        # An error of the action is the action's answer: it must not end the
        # native call it runs in.
        try:
            self.fire()
        except Exception as e:  # noqa: BLE001 - reported to the test
            self.errors.append(f"{type(e).__name__}: {e}")

    # What a native call of `name` does before and after the library's own
    # function.
    def before(self, name):
        self.fire_in_callback()

    def after(self, name, args):
        self.native.append(name)


class Repoint(Hazard):
    """Once the library has answered the `at`-th native call (1, 2, ...),
    points the detector's handle (a HostRecords one) at a new record."""

    def __init__(self, at):
        super().__init__()
        self.at, self.repointed = at, None  # the call after which it happened

    def before(self, name):
        pass

    def after(self, name, args):
        super().after(name, args)
        if len(self.native) == self.at and self.det is not None and self.det.repoint():
            self.repointed = name


@functools.cache
def standin():
    return QualityControls("full")


class HostRecords(headshot.XjFaceDet):
    """A detector whose quality_init hands out a handle to a record ctypes
    owns, which the stand-in is told to take as one of its own."""

    def quality_init(self):
        if getattr(self, "host_handle", None) is None:
            self.host_handle = ctypes.pointer(headshot.TVFaceQuality())
        standin().adopt(handle_address(self.host_handle))
        return self.host_handle

    def repoint(self):
        """Points the handle at a new record; ctypes frees the old one, which
        the stand-in counts as a bad handle from then on."""
        handle = getattr(self, "host_handle", None)
        if handle is None:
            return False
        old = handle_address(handle)
        handle.contents = headshot.TVFaceQuality()
        standin().adopt(handle_address(handle))
        standin().adopt(old, on=False)
        return True


# Each library function as a callback prototype: pointers are passed on as
# addresses, so the stand-in gets exactly what the detector handed over.
P, I = ctypes.c_void_p, ctypes.c_int
PROTOTYPES = {
    "facedetattriInit": (None, [P, P]),
    "qualityInit": (P, []),
    "qualityFree": (None, [P]),
    "Quality_evaluation_buffer": (I, [P, P, I, I]),
    "QualitySetParam": (I, [I, P, P]),
    "Sdk_version": (P, []),
    "setFakeFlag": (I, [ctypes.c_float]),
    "setQualityFlag": (ctypes.c_bool, [ctypes.c_bool]),
    "face_score_buffer": (I, [P, P, P, P, I, I, I, I]),
    "detector_init": (I, [P]),
    "detector_crop": (I, [P, P]),
}


class CallbackLibrary:
    """A loaded library as a host may wrap it: an attribute read makes a
    native function from a Python callable that runs the hazard around the
    library's own function. Unless `kept`, every read makes a new one
    and nothing keeps it, so a caller that lets it go before the call jumps
    into freed memory."""

    def __init__(self, path, hazard, kept=False):
        self._real, self._hazard = ctypes.CDLL(path), hazard
        self._name, self._kept = path, {} if kept else None

    def __getattr__(self, name):
        if name not in PROTOTYPES:
            raise AttributeError(name)
        if self._kept is None:
            return self._make(name)
        if name not in self._kept:
            self._kept[name] = self._make(name)
        return self._kept[name]

    def _make(self, name):
        real = getattr(self._real, name)  # the library's AttributeError when it lacks one
        restype, argtypes = PROTOTYPES[name]
        real.restype, real.argtypes = restype, argtypes

        def call(*args):
            self._hazard.before(name)
            answer = real(*args)
            self._hazard.after(name, args)
            return answer

        return ctypes.CFUNCTYPE(restype, *argtypes)(call)


class CtypesWithCallbackLibraries:
    """The module's `ctypes` with its loader replaced: each library it loads
    is a CallbackLibrary."""

    def __init__(self, hazard, kept):
        self._hazard, self._kept = hazard, kept

    def __getattr__(self, name):
        return getattr(ctypes, name)

    def CDLL(self, path):  # noqa: N802 - ctypes' own name
        return CallbackLibrary(path, self._hazard, self._kept)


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


def quality_detector(trap, cls):
    return cls(str(folder("full")), ver=trap(3))


def legacy_detector(trap, cls):
    # settings.FILEPATH names a folder whose lumen_dlls is the legacy stand-in
    return cls(ver=trap(2))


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


def run(row, action, workdir, at="values", kept=False, repoint_at=None):
    """One run of a row; what the method answered (or the error it raised),
    how often the hazard fired, and what the libraries saw. The hazard fires
    `at` the host values the method converts, or at its native calls (the
    detector's libraries then being CallbackLibrary objects, `kept` or not).
    With `repoint_at`, the detector is a HostRecords one and the hazard is a
    Repoint at that native call (0: none) instead."""
    make, call = ROWS[row]
    hazard, cls = Hazard(action, photo(workdir)), headshot.XjFaceDet
    if repoint_at is not None:
        hazard, cls, at = Repoint(repoint_at), HostRecords, "native"
    values = hazard if at == "values" else Hazard()

    def trap(value):
        return Trap(value, values)

    quality, legacy = QualityControls("full"), LegacyControls()
    live = quality.live_handles()
    det = make(trap, cls)
    if at == "native":
        # The library the detector loaded, and any it loads again (__init__).
        for name in ("_lib", "headshot"):
            if hasattr(det, name):
                setattr(det, name, CallbackLibrary(getattr(det, name)._name, hazard, kept))
        headshot.ctypes = CtypesWithCallbackLibraries(hazard, kept)
    hazard.det = det
    quality.reset()
    legacy_before = {n: legacy.calls(n) for n in ("detector_init", "detector_crop")}
    try:
        outcome = {"answer": call(det, trap, hazard, workdir)}
    except Exception as e:  # noqa: BLE001 - reported to the test
        outcome = {"error": f"{type(e).__name__}: {e}"}
    outcome.update(
        fired=hazard.fired, bad_handles=quality.bad_handles(), bad_frees=quality.bad_frees(),
        calls=quality.all_calls(), action_errors=hazard.errors, native=hazard.native,
        repointed=getattr(hazard, "repointed", None))
    outcome["calls"].update({n: legacy.calls(n) - before for n, before in legacy_before.items()
                             if legacy.calls(n) != before})
    hazard.det = None
    det.close()
    headshot.ctypes = ctypes
    outcome["kept"] = quality.live_handles() - live  # records not given back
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


RELEASED = "RuntimeError: a quality handle was released while an evaluation was using its record"


@pytest.mark.parametrize("kept", [False, True], ids=["made-on-each-read", "kept"])
@pytest.mark.parametrize("row", list(ROWS), ids=lambda row: "-".join(row))
def test_a_native_call_that_runs_host_code_hands_the_library_no_freed_handle(row, kept, tmp_path):
    outcomes = run_python(f"""
        import json, pathlib
        from django.conf import settings
        import test_headshot_handles as t
        work = pathlib.Path({str(tmp_path)!r})
        (work / "lumen_dlls").symlink_to(t.folder("legacy"), target_is_directory=True)
        settings.FILEPATH = str(work)
        print(json.dumps([t.run({row!r}, action, work, at="native", kept={kept!r})
                          for action in (None, "quality_free", "close", "another")]))
    """, timeout=120)
    ordinary, *hazardous = outcomes
    assert "error" not in ordinary
    for outcome in outcomes:
        assert (outcome["bad_handles"], outcome["bad_frees"]) == (0, 0), outcome
    for outcome in hazardous:
        assert outcome["fired"] > 0, outcome
        assert outcome["kept"] == ordinary["kept"], outcome
        assert outcome.get("answer") == ordinary["answer"] or outcome.get("error") == RELEASED, \
            outcome
        assert set(outcome["action_errors"]) <= {RELEASED}, outcome


# The native calls that are handed the quality handle.
TAKE_THE_HANDLE = {"Quality_evaluation_buffer", "face_score_buffer"}


@pytest.mark.parametrize("row", [row for row in ROWS if row[1] == "quality"],
                         ids=lambda row: "-".join(row))
def test_a_handle_repointed_during_a_native_call_is_not_followed_to_its_old_record(row, tmp_path):
    """Once the library has answered a native call, host code points the
    handle at a new record and ctypes frees the one the call was given. A
    repoint while an evaluation uses the handle ends it with the released
    handle's error: the old record is neither read nor handed to the library
    again, and the new one was never the evaluation's. A repoint before the
    handle is fetched changes nothing."""
    ordinary, *repointed = run_python(f"""
        import json, pathlib
        from django.conf import settings
        import test_headshot_handles as t
        work = pathlib.Path({str(tmp_path)!r})
        (work / "lumen_dlls").symlink_to(t.folder("legacy"), target_is_directory=True)
        settings.FILEPATH = str(work)
        ordinary = t.run({row!r}, None, work, repoint_at=0)
        print(json.dumps([ordinary] + [t.run({row!r}, None, work, repoint_at=k)
                                       for k in range(1, len(ordinary["native"]) + 1)]))
    """, timeout=120)
    assert "error" not in ordinary
    for outcome in [ordinary, *repointed]:
        assert (outcome["bad_handles"], outcome["bad_frees"]) == (0, 0), outcome
        assert outcome["kept"] == ordinary["kept"], outcome
    for outcome in repointed:
        if outcome["repointed"] in TAKE_THE_HANDLE:
            assert outcome.get("error") == RELEASED, outcome
        else:
            assert outcome.get("answer") == ordinary["answer"], outcome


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


def test_a_handle_made_while_the_old_one_is_released_stays(tmp_path):
    """The library's release runs host code that releases the handle and
    makes a new one: the release leaves the new handle to the detector, which
    gives it back when it is closed."""
    outcome = run_python(f"""
        import json, pathlib
        from django.conf import settings
        import test_headshot_handles as t
        work = pathlib.Path({str(tmp_path)!r})
        settings.FILEPATH = str(work)
        print(json.dumps(t.run(("quality_free", "quality"), "renew", work, at="native")))
    """)
    assert outcome["answer"] == [None, {"cached": True, "q_ptr": True}], outcome
    assert (outcome["bad_handles"], outcome["bad_frees"], outcome["kept"]) == (0, 0, 0), outcome


# --- a handle shared between detectors ------------------------------------------

@pytest.mark.parametrize("method,image,native", [
    ("evaluate_buffer", "face_pixels()", "Quality_evaluation_buffer"),
    ("get_face_score_buffer", "Image.fromarray(face_pixels())", "face_score_buffer"),
])
def test_a_shared_handle_released_on_another_thread_waits_for_the_evaluation(method, image,
                                                                            native):
    """A subclass may hand out another detector's handle, which a second
    thread releases through that detector while the library works with it
    (the native call is slowed down for that). The library never sees the
    record freed: the release is made once the evaluation lets the record
    go, and the evaluation ends with the released handle's error."""
    error, seen, during, after = run_python(f"""
        import json, threading, time, headshot
        from PIL import Image
        from headshot_native import QualityControls, folder
        from test_headshot_handles import face_pixels

        quality = QualityControls("full")
        owner = headshot.XjFaceDet(str(folder("full")))

        class Borrower(headshot.XjFaceDet):
            def quality_init(self):
                return owner.quality_init()

        det = Borrower(str(folder("full")))
        quality.reset()
        quality.delay(500_000)
        during = []

        def release():
            while not quality.calls({native!r}):
                time.sleep(0.001)
            owner.quality_free()
            during.append([owner._quality_ptr is None, quality.calls("qualityFree")])

        releaser = threading.Thread(target=release)
        releaser.start()
        try:
            det.{method}({image})
            error = None
        except Exception as e:
            error = f"{{type(e).__name__}}: {{e}}"
        releaser.join()
        quality.delay(0)
        seen = [quality.bad_handles(), quality.bad_frees()]
        print(json.dumps([error, seen, during, quality.calls("qualityFree")]))
    """, timeout=60)
    assert seen == [0, 0]
    assert error == RELEASED
    # The release returned at once, its handle cleared; the record went back
    # to the library when the evaluation let it go.
    assert during == [[True, 0]]
    assert after == 1


# --- an address the library hands out again while its old record is released ----

class FreeThenReuse:
    """Host code in the library's qualityFree, once the library has freed the
    record: `other` makes a new handle, which the library puts at the freed
    address, evaluates a photo with it, has `det` evaluate and release its
    handle again, evaluates with the new handle once more and releases it.
    With `during_count`, Quality_evaluation_buffer first releases `det`'s
    handle."""

    def __init__(self, det, other, during_count):
        self.det, self.other, self.during_count = det, other, during_count
        self.seen = None

    def before(self, name):
        if name == "Quality_evaluation_buffer" and self.during_count:
            self.during_count = False
            self.det.quality_free()

    def after(self, name, args):
        if name != "qualityFree" or self.seen is not None:
            return
        self.seen = {}
        handle = self.other.quality_init()
        self.seen["same_address"] = handle_address(handle) == args[0]
        steps = [("new", self.other.evaluate_buffer), ("old", self.det.evaluate_buffer),
                 ("old_free", self.det.quality_free), ("new_again", self.other.evaluate_buffer)]
        for step, method in steps:
            try:
                answer = method(face_pixels()) if step != "old_free" else method()
            except Exception as e:  # noqa: BLE001 - reported to the test
                answer = f"{type(e).__name__}: {e}"
            self.seen[step] = answer
        self.other.quality_free()
        self.seen["live_after_its_free"] = standin().live_handles()


class OwnQualityInit(headshot.XjFaceDet):
    """A subclass whose quality_init asks the library for the record itself,
    as the detector's own method is written in Python."""

    def quality_init(self):
        with self._lock:
            if self._quality_ptr:
                return self._quality_ptr
            self._quality_ptr = self._lib.qualityInit()
            return self._quality_ptr


@pytest.mark.parametrize("other_class", [headshot.XjFaceDet, OwnQualityInit],
                         ids=["the detector's quality_init", "a subclass's own qualityInit call"])
@pytest.mark.parametrize("released_by", ["quality_free", "the evaluation that held it"])
def test_a_new_handle_at_the_address_of_one_being_released_is_an_ordinary_handle(released_by,
                                                                                other_class,
                                                                                quality):
    """While the library's release of one record runs host code, another
    detector gets a new record at the freed address: that handle evaluates
    and is released as any other, and the old handle, released again, frees
    nothing and evaluates nothing."""
    det = headshot.XjFaceDet(str(folder("full")))
    other = other_class(str(folder("full")))
    ordinary = other.evaluate_buffer(face_pixels())
    other.quality_free()
    det.quality_init()
    hooks = FreeThenReuse(det, other, during_count=released_by != "quality_free")
    det._lib = CallbackLibrary(det._lib._name, hooks, kept=True)
    quality.reset()
    quality.recycle()
    live = quality.live_handles()

    if released_by == "quality_free":
        det.quality_free()
    else:
        with pytest.raises(RuntimeError, match="released while an evaluation"):
            det.evaluate_buffer(face_pixels())

    seen = hooks.seen
    assert seen["same_address"]
    assert seen["new"] == ordinary and seen["new_again"] == ordinary
    # While quality_free releases it, the detector still holds the old
    # handle; once an evaluation's end releases it, the detector's cache is
    # clear and it makes a handle of its own (released by "old_free").
    assert seen["old"] == (RELEASED if released_by == "quality_free" else ordinary)
    assert seen["old_free"] is None
    # The old record and the new one went back to the library, each once.
    assert seen["live_after_its_free"] == live - 1
    assert (quality.bad_handles(), quality.bad_frees()) == (0, 0)
    det.close()
    other.close()
    assert quality.live_handles() == live - 1


# --- a record the library hands out while it is live ------------------------------

class InitDuringCount:
    """Host code in Quality_evaluation_buffer: `other` makes its handle."""

    def __init__(self, other):
        self.other, self.handle = other, None

    def before(self, name):
        if name == "Quality_evaluation_buffer" and self.handle is None:
            self.handle = self.other.quality_init()

    def after(self, name, args):
        pass


@pytest.mark.parametrize("where", ["host code of the native call", "another thread"])
def test_a_live_record_handed_out_again_is_not_released(where, quality):
    """A library with one shared context hands the same live record to every
    detector. A second detector makes its handle while the first evaluates
    with that record: nothing was released, and the evaluation answers as
    usual."""
    det = headshot.XjFaceDet(str(folder("full")))
    ordinary = det.evaluate_buffer(face_pixels())
    det.close()
    quality.reset()
    quality.shared()
    live = quality.live_handles()
    det.quality_init()
    other = headshot.XjFaceDet(str(folder("full")), lazy_init=False)
    if where == "another thread":
        quality.delay(300_000)
        made = []

        def make():
            while not quality.calls("Quality_evaluation_buffer"):
                time.sleep(0.001)
            made.append(other.quality_init())

        maker = threading.Thread(target=make)
        maker.start()
        try:
            answer = det.evaluate_buffer(face_pixels())
        finally:
            maker.join()
            quality.delay(0)
        handle = made[0]
    else:
        hooks = InitDuringCount(other)
        det._lib = CallbackLibrary(det._lib._name, hooks, kept=True)
        answer = det.evaluate_buffer(face_pixels())
        handle = hooks.handle

    assert handle_address(handle) == handle_address(det._quality_ptr)
    assert answer == ordinary
    assert other.evaluate_buffer(face_pixels()) == ordinary
    assert (quality.bad_handles(), quality.bad_frees()) == (0, 0)
    det.close()
    other.close()
    assert quality.live_handles() == live
    assert (quality.bad_handles(), quality.bad_frees()) == (0, 0)
