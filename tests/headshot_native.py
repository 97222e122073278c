"""The stand-in native face libraries as the face-module tests drive them.

The libraries are built from tests/native by the project build (the
Makefile turns the test pieces on) and installed beside the modules under
_headshot_stand_ins/<variant>/. Every variant of the quality library carries
the file name the detector loads, libxjffacedet.so:

    full           every function
    bare           only Quality_evaluation_buffer
    nofree         without qualityFree
    noqualityflag  without setQualityFlag
    noscore        without face_score_buffer
    nosettings     without setFakeFlag, Sdk_version, QualitySetParam,
                   setQualityFlag and facedetattriInit
    noeval         without Quality_evaluation_buffer
    legacy         the older crop library, libheadshot.so

A library loaded by its path is loaded once per process, so the controls
below act on the very library a detector built from the same folder uses.
"""

import ctypes
import json
import os
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

import headshot
import standin

TESTS = Path(__file__).resolve().parent
STAND_INS = Path(sysconfig.get_path("platlib")) / "_headshot_stand_ins"
QUALITY_FILE = "libxjffacedet.so"
LEGACY_FILE = "libheadshot.so"


def folder(variant):
    path = STAND_INS / variant
    if not path.is_dir():
        raise RuntimeError(f"stand-in library folder {path} is missing; build with `make test`")
    return path


def library_path(variant):
    return folder(variant) / (LEGACY_FILE if variant == "legacy" else QUALITY_FILE)


class QualityControls:
    """The test-only exports of a stand-in quality library."""

    def __init__(self, variant="full"):
        self.path = library_path(variant)
        lib = self.lib = ctypes.CDLL(str(self.path))
        c_int, c_char_p, c_float = ctypes.c_int, ctypes.c_char_p, ctypes.c_float
        sig = {
            "standin_reset": ([], None),
            "standin_calls": ([c_char_p], c_int),
            "standin_function": ([c_int], c_char_p),
            "standin_bad_handles": ([], c_int),
            "standin_bad_frees": ([], c_int),
            "standin_live_handles": ([], c_int),
            "standin_adopt": ([ctypes.c_void_p, c_int], None),
            "standin_set_recycle": ([c_int], None),
            "standin_set_shared": ([c_int], None),
            "standin_force_faces": ([c_int, c_int], None),
            "standin_force_score": ([c_int, c_int], None),
            "standin_set_texts": ([c_char_p, c_int, c_char_p, c_int], None),
            "standin_set_record": ([ctypes.POINTER(headshot.TVFaceQuality)], None),
            "standin_set_box": ([c_int, c_float, c_float, c_float, c_float], None),
            "standin_set_landmarks": ([c_int, c_int, ctypes.POINTER(headshot.TLandmark)], None),
            "standin_set_init_null": ([c_int], None),
            "standin_set_param_result": ([c_int], None),
            "standin_set_version": ([c_char_p, c_int], None),
            "standin_set_fake_result": ([c_int], None),
            "standin_set_delay_us": ([c_int], None),
            "standin_set_meeting": ([c_int, c_int], None),
            "standin_meeting_met": ([], c_int),
            "standin_last": ([c_char_p], ctypes.c_long),
            "standin_last_fake": ([], c_float),
            "standin_last_handle": ([], ctypes.c_void_p),
            "standin_last_model": ([c_int, c_char_p, c_int], c_int),
            "standin_last_pixels": ([c_char_p, c_int], c_int),
        }
        for name, (argtypes, restype) in sig.items():
            fn = getattr(lib, name)
            fn.argtypes, fn.restype = argtypes, restype

    def reset(self):
        self.lib.standin_reset()

    def calls(self, name):
        return self.lib.standin_calls(name.encode())

    def functions(self):
        """The names of the library's functions, as the library lists them."""
        names = []
        while (name := self.lib.standin_function(len(names))) is not None:
            names.append(name.decode())
        return names

    def all_calls(self):
        return {n: self.calls(n) for n in self.functions() if self.calls(n)}

    def bad_handles(self):
        return self.lib.standin_bad_handles()

    def bad_frees(self):
        return self.lib.standin_bad_frees()

    def live_handles(self):
        return self.lib.standin_live_handles()

    def adopt(self, address, on=True):
        """Lets the library take a record the host owns, at `address`, as a
        handle (on), or counts that address as a bad handle from now on (off)."""
        self.lib.standin_adopt(address, int(on))

    def recycle(self, on=True):
        """qualityFree keeps the block it frees for the next qualityInit, which
        so hands out the freed address again."""
        self.lib.standin_set_recycle(int(on))

    def shared(self, on=True):
        """qualityInit hands out the one live record again while it is live
        (a single context the library shares); it goes back once each handing
        out of it is freed."""
        self.lib.standin_set_shared(int(on))

    def faces(self, count):
        self.lib.standin_force_faces(1, count)

    def score(self, value):
        self.lib.standin_force_score(1, value)

    def texts(self, reason=None, error=None):
        """Bytes the scorer writes into its reason and error-code buffers."""
        self.lib.standin_set_texts(reason or b"", -1 if reason is None else len(reason),
                                   error or b"", -1 if error is None else len(error))

    def record(self, rec):
        self.lib.standin_set_record(ctypes.byref(rec) if rec is not None else None)

    def box(self, x, y, width, height):
        self.lib.standin_set_box(1, x, y, width, height)

    def landmarks(self, points=None, count=None, null=False):
        if null:
            self.lib.standin_set_landmarks(2, count, None)
            return
        arr = (headshot.TLandmark * max(len(points), 1))(*points)
        self.lib.standin_set_landmarks(1, len(points) if count is None else count, arr)

    def init_null(self, on=True):
        self.lib.standin_set_init_null(int(on))

    def param_result(self, value):
        self.lib.standin_set_param_result(value)

    def version(self, raw):
        self.lib.standin_set_version(raw, int(raw is None))

    def fake_result(self, value):
        self.lib.standin_set_fake_result(value)

    def delay(self, microseconds):
        self.lib.standin_set_delay_us(microseconds)

    def meeting(self, target, timeout_ms):
        self.lib.standin_set_meeting(target, timeout_ms)

    def meeting_met(self):
        return bool(self.lib.standin_meeting_met())

    def last(self, what):
        return self.lib.standin_last(what.encode())

    def last_fake(self):
        return self.lib.standin_last_fake()

    def last_handle(self):
        return self.lib.standin_last_handle()

    def last_model(self, which):
        """The model file (0) or name (1) given to facedetattriInit; None for NULL."""
        buf = ctypes.create_string_buffer(256)
        n = self.lib.standin_last_model(which, buf, 256)
        return None if n < 0 else buf.raw[:n]

    def last_pixels(self, n=64):
        buf = ctypes.create_string_buffer(64)
        got = self.lib.standin_last_pixels(buf, min(n, 64))
        return buf.raw[:got]


class LegacyControls:
    def __init__(self):
        self.path = library_path("legacy")
        lib = self.lib = ctypes.CDLL(str(self.path))
        lib.legacy_calls.argtypes, lib.legacy_calls.restype = [ctypes.c_char_p], ctypes.c_int
        lib.legacy_last.argtypes, lib.legacy_last.restype = [ctypes.c_int], ctypes.c_char_p

    def calls(self, name):
        return self.lib.legacy_calls(name.encode())

    def last(self, which):
        return self.lib.legacy_last({"model": 0, "source": 1, "target": 2}[which])


def handle_address(handle):
    return ctypes.cast(handle, ctypes.c_void_p).value


@pytest.fixture
def quality():
    """Controls of the full stand-in library, reset before and after the test."""
    controls = QualityControls("full")
    controls.reset()
    yield controls
    controls.reset()


@pytest.fixture
def detector(quality):
    """A quality-mode detector on the full stand-in; counters reset after construction."""
    det = headshot.XjFaceDet(dll_path=str(folder("full")))
    quality.reset()
    yield det
    det.close()


@pytest.fixture
def filepath(tmp_path, settings):
    """An empty FILEPATH folder, set in the host's settings."""
    base = tmp_path / "filepath"
    base.mkdir()
    settings.FILEPATH = str(base)
    return base


@pytest.fixture(autouse=True)
def keep_environment(monkeypatch):
    """Detector construction extends LD_LIBRARY_PATH (PATH on Windows) for the
    whole process; each test gets the variables back as they were."""
    for name in ("LD_LIBRARY_PATH", "PATH"):
        if name in os.environ:
            monkeypatch.setenv(name, os.environ[name])
        else:
            monkeypatch.delenv(name, raising=False)


@pytest.fixture
def no_library_path(monkeypatch):
    monkeypatch.delenv("LD_LIBRARY_PATH", raising=False)


def run_python(code, env=None, timeout=120):
    """Runs `code` in a fresh interpreter (the test's own, its environment
    plus `env`); the last line it prints is read as JSON."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=standin.environment(env), timeout=timeout)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])
