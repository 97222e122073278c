"""Face evaluation: the full, no-face and score-only results, the score
rule, record parsing, the pixel buffer and evaluations on several threads."""

import ctypes
import os
import threading

import numpy as np
import pytest
from PIL import Image

import headshot
from headshot_native import (  # noqa: F401
    QualityControls, detector, filepath, folder, handle_address, keep_environment, quality,
    run_python,
)

FULL_KEYS = ["face_count", "score", "reason", "clarity", "exposure", "noise", "stretch",
             "integral_exposure", "left_eye_open", "right_eye_open", "color", "det", "facebox",
             "attri"]
FACE_KEYS = ["class_id", "box", "landmarks", "landmark_count", "yaw", "roll", "pitch", "score",
             "track_id", "state"]
ATTRIBUTE_KEYS = ["exp", "gender", "race", "lips", "glass", "hat", "breathmask", "cover", "age",
                  "liveface", "is_covered"]


def face_image(height=40, width=60, box=(10, 5, 20, 15)):
    """A BGR array with a marker face at (x, y, width, height)."""
    img = np.full((height, width, 3), 90, np.uint8)
    x, y, w, h = box
    img[y:y + h, x:x + w] = (0, 0, 255)
    return img


def record(**values):
    """A quality record as the host builds one, with the given top-level values."""
    rec = headshot.TVFaceQuality()
    for name, value in values.items():
        setattr(rec, name, value)
    return rec


# --- results -------------------------------------------------------------------

@pytest.mark.parametrize("count", [0, -1, -1000, -5019])
def test_no_face_form(count, detector, quality):
    quality.faces(count)
    assert detector.evaluate_buffer(face_image()) == {
        "face_count": 0, "score": 0, "reason": "No face detected", "error_code": count}
    assert quality.calls("face_score_buffer") == 0


def test_full_form_carries_the_record_the_library_filled(detector, quality):
    rec = record(clarity=0.5, exposure=0.25, noise=1.5, stretch=2.0, integral_exposure=0.125,
                 left_eye_open=0.75, right_eye_open=0.875, color=3, det=7)
    fb = rec.facebox
    fb.class_id, fb.yaw, fb.roll, fb.pitch, fb.score, fb.track_id, fb.state = 9, 1.5, -2.5, 0.25, \
        0.5, 12, -4
    fb.box.x, fb.box.y, fb.box.width, fb.box.height = 10.9, -0.5, 30.2, 40.99
    at = rec.attri
    at.exp, at.gender, at.race, at.lips, at.glass = b"smile", b"male", b"any", b"open", b"dark"
    at.hat, at.breathmask, at.cover, at.age, at.liveface, at.is_covered = \
        b"cap", b"mask", b"none", 44, 0.625, 0.0625
    quality.record(rec)
    quality.landmarks([(10.9, -0.5), (3.0, 4.75)])
    quality.faces(2)
    quality.score(88)
    quality.texts(reason="looks good".encode())

    result = detector.evaluate_buffer(face_image())
    assert list(result) == FULL_KEYS
    assert result["face_count"] == 2 and result["score"] == 88
    assert result["reason"] == "looks good"
    assert [result[k] for k in FULL_KEYS[3:12]] == [0.5, 0.25, 1.5, 2.0, 0.125, 0.75, 0.875, 3, 7]
    face = result["facebox"]
    assert list(face) == FACE_KEYS
    assert face == {
        "class_id": 9, "box": {"x": 10, "y": 0, "width": 30, "height": 40},
        "landmarks": [{"x": 10, "y": 0}, {"x": 3, "y": 4}], "landmark_count": 2,
        "yaw": 1.5, "roll": -2.5, "pitch": 0.25, "score": 0.5, "track_id": 12, "state": -4}
    assert list(face["box"]) == ["x", "y", "width", "height"]
    attri = result["attri"]
    assert list(attri) == ATTRIBUTE_KEYS
    assert attri == {"exp": "smile", "gender": "male", "race": "", "lips": "open",
                     "glass": "dark", "hat": "cap", "breathmask": "mask", "cover": "none",
                     "age": 44, "liveface": 0.625, "is_covered": 0.0625}
    # The values are the record's, read where the library wrote them.
    assert detector.q_ptr.contents.facebox.box.width == pytest.approx(30.2)
    assert handle_address(detector.q_ptr) == quality.last_handle()


def test_floats_are_the_records_32_bit_values(detector, quality):
    quality.record(record(clarity=0.1))
    result = detector.evaluate_buffer(face_image())
    assert result["clarity"] == float(np.float32(0.1))
    assert isinstance(result["color"], int) and isinstance(result["clarity"], float)


@pytest.mark.parametrize("faces,score,error,threshold,expected", [
    (2, 58, None, 59, 0),       # below the threshold
    (2, 59, None, 59, 2),       # equal keeps the count
    (3, 90, b"E_many", 59, 0),  # an error-code text zeroes it too
    (1, 59, None, 60, 0),       # crop's threshold
    (1, -5, None, 59, 0),       # a negative score is passed on
    (1, 10, None, 9.5, 1),      # any value that compares with an integer
])
def test_score_rule(faces, score, error, threshold, expected, detector, quality):
    quality.faces(faces)
    quality.score(score)
    quality.texts(error=error)
    result = detector.evaluate_buffer(face_image(), score=threshold)
    assert result["face_count"] == expected
    assert result["score"] == score
    assert "error_code" not in result
    # The scorer itself is always told 60 and the library's face count.
    assert quality.last("threshold") == 60
    assert quality.last("num") == faces


def test_a_threshold_that_does_not_compare_fails(detector, quality):
    with pytest.raises(TypeError):
        detector.evaluate_buffer(face_image(), score="59")


@pytest.mark.parametrize("raw,text", [
    (b"", ""),
    (b"\xff\xfe bad", ""),
    ("güt".encode(), "güt"),
    (b"first\x00second", "first"),
    (b"r" * 200, "r" * 200),  # a full buffer without a terminating zero
])
def test_reason_text(raw, text, detector, quality):
    quality.texts(reason=raw)
    assert detector.evaluate_buffer(face_image())["reason"] == text


@pytest.mark.parametrize("kind,count,expected", [
    ("null", 5, []),
    ("given", 0, []),
    ("given", -3, []),
    ("given", 1, [{"x": 1, "y": 2}]),
])
def test_landmarks_are_read_only_behind_a_pointer_with_a_count(kind, count, expected, detector,
                                                               quality):
    if kind == "null":
        quality.landmarks(null=True, count=count)
    else:
        quality.landmarks([(1.5, 2.5), (3.5, 4.5)], count=count)
    face = detector.evaluate_buffer(face_image())["facebox"]
    assert face["landmarks"] == expected
    assert face["landmark_count"] == count


@pytest.mark.parametrize("field,raw,text", [
    ("exp", b"abcdefghij", "abcdefghij"),        # fills its ten bytes
    ("glass", b"ABCDEFGHIJK", "ABCDEFGHIJK"),    # eleven
    ("hat", b"", ""),
    ("lips", b"word\x00tail", "word"),
    ("cover", b"a\xffb", "ab"),                  # undecodable bytes dropped
    ("gender", "女".encode(), "女"),
])
def test_attribute_texts(field, raw, text, detector, quality):
    rec = record()
    ctypes.memmove(ctypes.addressof(rec.attri) + getattr(headshot.TVFaceAttributedetect,
                                                          field).offset, raw, len(raw))
    rec.attri.race = b"kept out"
    quality.record(rec)
    attri = detector.evaluate_buffer(face_image())["attri"]
    assert attri[field] == text
    assert attri["race"] == ""
    others = [k for k in ATTRIBUTE_KEYS[:8] if k not in (field, "race")]
    assert all(attri[k] == "" for k in others)


def test_a_face_found_in_the_image(detector, quality):
    result = detector.evaluate_buffer(face_image(box=(7, 3, 11, 13)))
    assert result["face_count"] == 1
    assert result["facebox"]["box"] == {"x": 7, "y": 3, "width": 11, "height": 13}


def test_the_fake_flag_is_set_to_zero_each_time(detector, quality):
    detector.setFakeFlag(35)
    result = detector.evaluate_buffer(face_image())
    assert quality.last_fake() == 0.0
    assert result["attri"]["liveface"] == 0.0  # the stand-in echoes the flag
    assert quality.calls("setFakeFlag") == 2


# --- the pixel buffer ---------------------------------------------------------

def test_pixels_width_and_height_reach_the_library_unchanged(detector, quality):
    img = np.arange(5 * 7 * 3, dtype=np.uint8).reshape(5, 7, 3)
    detector.evaluate_buffer(img)
    assert (quality.last("width"), quality.last("height")) == (7, 5)
    assert quality.last_pixels() == img.tobytes()[:64]


@pytest.mark.parametrize("view", [
    lambda a: a[:, ::-1],            # columns reversed
    lambda a: a[::2],                # every other row
    lambda a: a.transpose(1, 0, 2),  # rows and columns swapped
    lambda a: a[:, :, ::-1],         # channels reversed
])
def test_strided_arrays_are_gathered_row_by_row(view, detector, quality):
    base = np.arange(6 * 6 * 3, dtype=np.uint8).reshape(6, 6, 3)
    img = view(base)
    detector.evaluate_buffer(img)
    assert (quality.last("height"), quality.last("width")) == img.shape[:2]
    assert quality.last_pixels() == np.ascontiguousarray(img).tobytes()[:64]


@pytest.mark.parametrize("img", [
    np.zeros((20, 20), np.uint8),      # one channel: a third of what is read
    np.zeros((20, 20, 2), np.uint8),
    np.zeros((4, 4, 0), np.uint8),
])
def test_too_few_bytes_are_refused_before_any_native_call(img, detector, quality):
    with pytest.raises(ValueError, match="fewer than width x height x 3"):
        detector.evaluate_buffer(img)
    assert quality.all_calls() == {}


def test_more_bytes_than_needed_are_handed_over(detector, quality):
    img = np.zeros((3, 4, 4), np.uint8)
    img[0, 0] = (1, 2, 3, 4)
    assert detector.evaluate_buffer(img)["face_count"] == 0
    assert quality.last_pixels(4) == bytes([1, 2, 3, 4])


def box_of(result):
    return tuple(result["facebox"]["box"].values()) if result["face_count"] else None


# Images evaluated one after the other on one thread: larger, smaller, empty,
# beyond what a thread keeps between calls, and back; each is seen whole.
SEQUENCE = [
    ((40, 60), (10, 5, 20, 15)),
    ((200, 300), (250, 150, 30, 40)),   # the marker beyond the first image's bytes
    ((12, 12), (2, 3, 4, 5)),
    ((200, 300), None),                 # no marker: nothing left from before
    ((0, 0), None),
    ((1800, 1700), (1600, 1700, 90, 80)),
    ((40, 60), (30, 20, 5, 6)),
]


def test_successive_images_are_each_seen_whole(detector, quality):
    for (height, width), box in SEQUENCE:
        img = np.full((height, width, 3), 90, np.uint8)
        if box:
            x, y, w, h = box
            img[y:y + h, x:x + w] = (0, 0, 255)
        assert box_of(detector.evaluate_buffer(img)) == box, (height, width)


def test_an_evaluation_nested_inside_another_has_pixels_of_its_own(detector, quality):
    """The inner evaluation runs after the outer one has copied its image and
    before the library reads it."""
    outer, inner = face_image(box=(1, 2, 3, 4)), face_image(box=(30, 20, 10, 9))
    nested = []

    def set_fake_flag(value):
        if not nested:
            nested.append(None)
            nested[0] = detector.evaluate_buffer(inner)

    detector.setFakeFlag = set_fake_flag
    result = detector.evaluate_buffer(outer)
    del detector.setFakeFlag
    assert box_of(nested[0]) == (30, 20, 10, 9)
    assert box_of(result) == (1, 2, 3, 4)


def test_evaluations_on_two_threads_see_their_own_images(quality):
    first = headshot.XjFaceDet(str(folder("full")))
    second = headshot.XjFaceDet(str(folder("full")))
    quality.meeting(2, 10_000)  # both inside the library at once
    boxes = {first: (1, 2, 3, 4), second: (40, 30, 15, 5)}
    seen = {first: [], second: []}

    def work(det):
        def run():
            for _ in range(20):
                seen[det].append(box_of(det.evaluate_buffer(face_image(box=boxes[det]))))
        return run

    run_threads(work(first), work(second))
    assert quality.meeting_met()
    assert seen == {first: [boxes[first]] * 20, second: [boxes[second]] * 20}
    first.close()
    second.close()


class MallocInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


@pytest.mark.skipif(bool(os.environ.get("PYRT_SANITIZED")),
                    reason="the sanitizer's allocator keeps no such figures")
@pytest.mark.skipif(not hasattr(ctypes.CDLL(None), "mallinfo2"), reason="needs glibc")
def test_a_huge_image_is_not_held_after_its_evaluation(detector, quality):
    mallinfo2 = ctypes.CDLL(None).mallinfo2
    mallinfo2.restype = MallocInfo

    def in_use():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    huge = np.zeros((2000, 2000, 3), np.uint8)  # 12 MB
    detector.evaluate_buffer(face_image())
    before = in_use()
    detector.evaluate_buffer(huge)
    assert in_use() - before < 1 << 20


class Shaped:
    def __init__(self, shape):
        self.shape = shape
        self.read = False

    def tobytes(self):
        self.read = True
        return b"\0" * 12


@pytest.mark.parametrize("shape,error", [
    ((2**31, 1, 3), OverflowError),
    ((2, -(2**31) - 1, 3), OverflowError),
    ((4,), ValueError),
    ((1.5, 2, 3), TypeError),
])
def test_dimensions_must_fit_the_native_int(shape, error, detector, quality):
    im = Shaped(shape)
    with pytest.raises(error):
        detector.evaluate_buffer(im)
    assert not im.read
    assert quality.all_calls() == {}


@pytest.mark.parametrize("shape", [
    (2**31 - 1, 2**31 - 1, 3),       # width x height x 3 beyond 64 bits
    (1431655766, 2**31 - 1, 3),
])
def test_huge_sides_with_few_bytes_are_refused(shape, detector, quality):
    with pytest.raises(ValueError, match="fewer than width x height x 3"):
        detector.evaluate_buffer(Shaped(shape))
    assert quality.all_calls() == {}


@pytest.mark.parametrize("method,image", [
    ("evaluate_buffer", "shape=(3, -1, 3)"),
    ("evaluate_buffer", "shape=(-1, 3, 3)"),
    ("evaluate_buffer", "shape=(-1, -1, 3)"),          # a positive product
    ("evaluate_buffer", "shape=(-(2**31), -(2**31), 3)"),
    ("get_face_score_buffer", "size=(-1, 3)"),
    ("get_face_score_buffer", "size=(3, -1)"),
])
def test_a_negative_side_is_refused_before_the_lock(method, image):
    """A one-byte image with a negative side once reached the library, which
    read past it: run apart, as that may bring the interpreter down."""
    outcome = run_python(f"""
        import json, headshot
        from headshot_native import QualityControls, folder

        class Image:
            {image}
            def tobytes(self):
                return b"\\0"

        class Lock:
            taken = 0
            def __enter__(self):
                Lock.taken += 1
            def __exit__(self, *exc):
                pass

        quality = QualityControls("full")
        det = headshot.XjFaceDet(str(folder("full")))
        det.score = 60
        det._lock = Lock()
        quality.reset()
        try:
            det.{method}(Image())
            error = None
        except ValueError as e:
            error = str(e)
        print(json.dumps([error, Lock.taken, quality.all_calls()]))
    """)
    error, locked, calls = outcome
    assert error is not None and "negative" in error
    assert locked == 0
    assert calls == {}


def test_a_pillow_image_is_not_an_array(detector, quality):
    with pytest.raises(AttributeError):
        detector.evaluate_buffer(Image.new("RGB", (4, 4)))
    assert quality.all_calls() == {}


def test_lazy_init_false_creates_the_handle_on_first_use(quality):
    det = headshot.XjFaceDet(str(folder("full")), lazy_init=False)
    assert det.evaluate_buffer(face_image())["face_count"] == 1
    assert quality.calls("qualityInit") == 1
    assert handle_address(det.q_ptr) == quality.last_handle()
    det.close()


def test_a_missing_scorer_fails_only_when_a_face_is_found(quality):
    noscore = QualityControls("noscore")
    noscore.reset()
    det = headshot.XjFaceDet(str(folder("noscore")))
    assert det.evaluate_buffer(np.zeros((4, 4, 3), np.uint8))["face_count"] == 0
    with pytest.raises(AttributeError, match="face_score_buffer"):
        det.evaluate_buffer(face_image())
    with pytest.raises(AttributeError, match="face_score_buffer"):
        det.get_face_score_buffer(Image.new("RGB", (4, 4)))
    det.close()
    noscore.reset()


def test_an_error_leaves_the_lock_free(detector, quality):
    with pytest.raises(TypeError):
        detector.evaluate_buffer(face_image(), score=object())
    assert detector._lock.acquire(blocking=False)
    detector._lock.release()


class ExitFails:
    """The detector's lock, whose outermost release fails once it has
    released the lock (quality_init takes it again inside)."""

    def __init__(self, lock):
        self.lock, self.depth = lock, 0

    def __enter__(self):
        self.lock.acquire()
        self.depth += 1

    def __exit__(self, *exc):
        self.depth -= 1
        self.lock.release()
        if self.depth == 0:
            raise RuntimeError("release failed")


@pytest.mark.parametrize("method,image,fails", [
    ("evaluate_buffer", face_image(), False),
    ("evaluate_buffer", face_image(), True),
    ("get_face_score_buffer", Image.new("RGB", (4, 4)), False),
])
def test_the_lock_is_left_as_a_with_statement_leaves_it(method, image, fails, detector, quality):
    # The release's error is raised, with the evaluation's own error (a score
    # that does not compare) as its context.
    lock = detector._lock
    detector._lock = ExitFails(lock)
    detector.score = 60
    try:
        with pytest.raises(RuntimeError, match="release failed") as info:
            getattr(detector, method)(image, **({"score": object()} if fails else {}))
    finally:
        detector._lock = lock
    assert isinstance(info.value.__context__, TypeError if fails else type(None))
    assert lock.acquire(blocking=False)
    lock.release()


# --- get_face_score_buffer ---------------------------------------------------------

def test_score_only_form(detector, quality):
    quality.score(77)
    quality.texts(reason=b"unused", error=b"unused too")
    img = Image.new("RGB", (9, 4), (255, 0, 0))  # red in RGB byte order, not BGR
    result = detector.get_face_score_buffer(img, num=3)
    assert list(result) == ["face_count", "score"] + FULL_KEYS[3:]
    assert result["face_count"] == 3 and result["score"] == 77
    assert quality.last("num") == 3
    assert (quality.last("width"), quality.last("height")) == (9, 4)
    assert quality.last_pixels(6) == bytes([255, 0, 0, 255, 0, 0])
    assert quality.calls("Quality_evaluation_buffer") == 0
    assert quality.calls("setFakeFlag") == 0


def test_score_threshold_is_60_until_crop_sets_one(detector, quality):
    img = Image.new("RGB", (4, 4))
    detector.get_face_score_buffer(img)
    assert quality.last("threshold") == 60
    detector.score = 45
    detector.get_face_score_buffer(img)
    assert quality.last("threshold") == 45


def test_score_only_takes_a_pillow_image(detector, quality):
    with pytest.raises(TypeError):
        detector.get_face_score_buffer(face_image())
    with pytest.raises(ValueError, match="fewer than"):
        detector.get_face_score_buffer(Image.new("L", (4, 4)))
    assert quality.all_calls() == {}


def test_evaluations_after_close_use_a_fresh_handle(detector, quality):
    old = handle_address(detector.q_ptr)
    detector.close()
    detector.get_face_score_buffer(Image.new("RGB", (4, 4)))
    assert quality.bad_handles() == 0
    assert handle_address(detector.q_ptr) == quality.last_handle()
    detector.close()
    detector.evaluate_buffer(face_image())
    assert quality.bad_handles() == 0
    assert quality.calls("qualityInit") == 2
    assert old is not None


def test_legacy_detector_does_not_evaluate(filepath, quality):
    (filepath / "lumen_dlls").symlink_to(folder("legacy"), target_is_directory=True)
    det = headshot.XjFaceDet(ver=2)
    with pytest.raises(AttributeError, match="_lock"):
        det.evaluate_buffer(face_image())
    with pytest.raises(AttributeError, match="_lock"):
        det.get_face_score_buffer(Image.new("RGB", (4, 4)))
    assert quality.all_calls() == {}


# --- evaluate_file --------------------------------------------------------------

def test_evaluate_file_reads_the_photo_as_bgr(tmp_path, detector, quality):
    rgb = np.full((30, 40, 3), 200, np.uint8)
    rgb[0, 0] = (1, 2, 3)
    rgb[10:20, 5:15] = (255, 0, 0)  # red, in RGB order
    path = tmp_path / "face.png"
    Image.fromarray(rgb).save(path)
    result = detector.evaluate_file(str(path))
    assert result["face_count"] == 1
    assert result["facebox"]["box"] == {"x": 5, "y": 10, "width": 10, "height": 10}
    assert quality.last_pixels(3) == bytes([3, 2, 1])


def test_evaluate_file_hands_on_its_keywords(tmp_path, detector, quality):
    path = tmp_path / "face.png"
    Image.fromarray(face_image()[:, :, ::-1]).save(path)
    assert detector.evaluate_file(str(path), score=95)["face_count"] == 0  # the stand-in says 90
    assert detector.evaluate_file(filepath=str(path), attr=False)["face_count"] == 1
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        detector.evaluate_file(str(path), colour=True)


class Guarded(str):
    """A text of the host whose own methods must not be asked."""

    def _refused(self, *args, **kwargs):
        raise AssertionError("a method of the text was asked")

    __eq__ = __ne__ = __hash__ = __len__ = __bool__ = __fspath__ = __str__ = _refused
    __format__ = __add__ = __getitem__ = __iter__ = encode = split = endswith = _refused


def test_evaluate_file_takes_a_subclass_of_text(tmp_path, detector, quality):
    path = tmp_path / "face.png"
    Image.fromarray(face_image()[:, :, ::-1]).save(path)
    expected = detector.evaluate_file(str(path))
    assert detector.evaluate_file(Guarded(str(path))) == expected
    assert expected["face_count"] == 1


@pytest.mark.parametrize("value,got", [(b"face.png", "bytes"), (None, "NoneType")])
def test_evaluate_file_takes_a_text_path(value, got, detector, quality):
    with pytest.raises(TypeError) as info:
        detector.evaluate_file(value)
    assert str(info.value) == \
        f"Argument 'filepath' has incorrect type (expected str, got {got})"


def test_evaluate_file_of_a_missing_file(tmp_path, detector, quality):
    with pytest.raises(FileNotFoundError):
        detector.evaluate_file(str(tmp_path / "none.png"))
    assert quality.all_calls() == {}


# --- the parsers ------------------------------------------------------------------

def test_parse_tobject_of_a_host_record(detector):
    points = (headshot.TLandmark * 3)((1.9, 2.1), (-0.5, 0.5), (7, 8))
    obj = headshot.TObject(class_id=4, landmark_count=3, yaw=0.5, track_id=2, state=1)
    obj.box = headshot.TBox(10.9, -0.5, 3.99, 4.0)
    obj.landmarks = ctypes.cast(points, ctypes.POINTER(headshot.TLandmark))
    face = detector._parse_tobject(obj)
    assert face["box"] == {"x": 10, "y": 0, "width": 3, "height": 4}
    assert face["landmarks"] == [{"x": 1, "y": 2}, {"x": 0, "y": 0}, {"x": 7, "y": 8}]
    assert (face["class_id"], face["yaw"], face["track_id"], face["state"]) == (4, 0.5, 2, 1)
    assert detector._parse_tobject(headshot.TObject(landmark_count=5))["landmarks"] == []


@pytest.mark.parametrize("value", [{"box": {}}, headshot.TBox(), None])
def test_parse_tobject_takes_a_face_record(value, detector):
    with pytest.raises(TypeError, match="Argument 'obj' has incorrect type"):
        detector._parse_tobject(value)


@pytest.mark.parametrize("raw,text", [
    (b"", ""),
    (b"\x00\x00\x00", ""),
    (b"word\x00more", "word"),
    (b"caf\xc3\xa9", "café"),
    (b"a\xffb\x80c", "abc"),
])
def test_parse_attr_str(raw, text, detector):
    assert detector._parse_attr_str(raw) == text


@pytest.mark.parametrize("value", ["text", bytearray(b"x"), None])
def test_parse_attr_str_takes_bytes(value, detector):
    with pytest.raises(TypeError, match="Argument 'b' has incorrect type .expected bytes"):
        detector._parse_attr_str(value)


# --- threads --------------------------------------------------------------------

def run_threads(*targets):
    errors = []

    def guarded(fn):
        def run():
            try:
                fn()
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(e)
        return run

    threads = [threading.Thread(target=guarded(t)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_two_detectors_run_their_native_calls_at_the_same_time(quality):
    """Each call waits inside the library until both are there: possible only
    when neither thread holds the interpreter lock meanwhile."""
    first = headshot.XjFaceDet(str(folder("full")))
    second = headshot.XjFaceDet(str(folder("full")))
    quality.meeting(2, 10_000)
    run_threads(lambda: first.evaluate_buffer(face_image()),
                lambda: second.evaluate_buffer(face_image()))
    assert quality.meeting_met()
    first.close()
    second.close()


def test_one_detector_serialises_its_evaluations(detector, quality):
    results = []
    quality.meeting(2, 300)
    run_threads(lambda: results.append(detector.evaluate_buffer(face_image())),
                lambda: results.append(detector.evaluate_buffer(face_image())))
    assert not quality.meeting_met()
    assert [r["face_count"] for r in results] == [1, 1]
    assert quality.bad_handles() == 0


def test_the_lock_is_reentrant(detector, quality):
    with detector._lock:
        assert detector.evaluate_buffer(face_image())["face_count"] == 1
