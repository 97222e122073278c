"""headshot against ctypes calls from Python, in one run, on the stand-in
face-quality library (built with the test pieces, `make bench` has them).

- evaluate_buffer on a 640 x 480 photo against the two bare native calls
  (face count and score) made through ctypes from Python with the buffers
  ready: the difference is the module's own cost per evaluation;
- the same against the whole evaluation written in Python over ctypes
  (copies, lock, handle, calls, result dictionaries);
- throughput of two threads with a detector each against one thread doing
  the same number of evaluations, with the stand-in's own work (a scan of
  the image) and with 5 ms of simulated library work per call.
"""

import ctypes
import sys
import sysconfig
import threading
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import best, detail, heading, report, speedup  # noqa: E402

import headshot  # noqa: E402

LEGEND = (
    ("evaluate_buffer vs the bare native calls",
     "the library's calls of one evaluation made through ctypes from Python, buffers ready"),
    ("evaluate_buffer vs the evaluation in Python",
     "the whole evaluation written in Python over ctypes (copies, lock, calls, dictionaries)"),
    ("two threads, two detectors",
     "one thread doing the same evaluations with one detector; ours is two threads with a "
     "detector each, so the speed-up is baseline / ours"),
)

FOLDER = Path(sysconfig.get_path("platlib")) / "_headshot_stand_ins" / "full"


def photo():
    img = np.full((480, 640, 3), 110, np.uint8)
    img[120:300, 240:400] = (0, 0, 255)  # the stand-in's face marker, in BGR
    return img


def py_evaluate(det, im, score=59):
    """evaluate_buffer written in Python over the declared ctypes functions."""
    height, width = im.shape[:2]
    buf = (ctypes.c_ubyte * im.nbytes).from_buffer_copy(im.tobytes())
    reason = ctypes.create_string_buffer(200)
    error = ctypes.create_string_buffer(200)
    lib = det._lib
    with det._lock:
        lib.setQualityFlag(True)
        lib.setFakeFlag(0)
        q = det.quality_init()
        count = lib.Quality_evaluation_buffer(buf, q, width, height)
        if count < 1:
            return {"face_count": 0, "score": 0, "reason": "No face detected", "error_code": count}
        s = lib.face_score_buffer(q, reason, error, buf, width, height, 60, count)
        r = q.contents
        fb = r.facebox
        face = {"class_id": fb.class_id,
                "box": {"x": int(fb.box.x), "y": int(fb.box.y), "width": int(fb.box.width),
                        "height": int(fb.box.height)},
                "landmarks": [{"x": int(fb.landmarks[i].x), "y": int(fb.landmarks[i].y)}
                              for i in range(fb.landmark_count)] if fb.landmarks else [],
                "landmark_count": fb.landmark_count, "yaw": fb.yaw, "roll": fb.roll,
                "pitch": fb.pitch, "score": fb.score, "track_id": fb.track_id,
                "state": fb.state}
        a = r.attri

        def text(b):
            return b.split(b"\0", 1)[0].decode("utf-8", "ignore")

        attri = {"exp": text(a.exp), "gender": text(a.gender), "race": "", "lips": text(a.lips),
                 "glass": text(a.glass), "hat": text(a.hat), "breathmask": text(a.breathmask),
                 "cover": text(a.cover), "age": a.age, "liveface": a.liveface,
                 "is_covered": a.is_covered}
        if s < score or error.value:
            count = 0
        try:
            reason_text = reason.value.decode("utf-8")
        except UnicodeDecodeError:
            reason_text = ""
        return {"face_count": count, "score": s, "reason": reason_text, "clarity": r.clarity,
                "exposure": r.exposure, "noise": r.noise, "stretch": r.stretch,
                "integral_exposure": r.integral_exposure, "left_eye_open": r.left_eye_open,
                "right_eye_open": r.right_eye_open, "color": r.color, "det": r.det,
                "facebox": face, "attri": attri}


def throughput(detectors, im, total):
    """Seconds for `total` evaluations spread over one thread per detector."""
    share = total // len(detectors)

    def work(det):
        for _ in range(share):
            det.evaluate_buffer(im)

    threads = [threading.Thread(target=work, args=(d,)) for d in detectors]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def main():
    if not FOLDER.is_dir():
        sys.exit(f"stand-in library missing under {FOLDER}; build with the test pieces")
    controls = ctypes.CDLL(str(FOLDER / "libxjffacedet.so"))
    controls.standin_reset()
    det = headshot.XjFaceDet(str(FOLDER))
    im = photo()
    assert det.evaluate_buffer(im) == py_evaluate(det, im)

    heading("headshot (stand-in library, 640 x 480 BGR photo)")
    lib = det._lib
    buf = (ctypes.c_ubyte * im.nbytes).from_buffer_copy(im.tobytes())
    reason, error = ctypes.create_string_buffer(200), ctypes.create_string_buffer(200)
    q = det.q_ptr

    def bare():
        lib.Quality_evaluation_buffer(buf, q, 640, 480)
        lib.face_score_buffer(q, reason, error, buf, 640, 480, 60, 1)

    ours = best(lambda: det.evaluate_buffer(im), rounds=7, number=200)
    native = best(bare, rounds=7, number=200)
    report("evaluate_buffer vs the bare native calls via ctypes", ours, native)
    detail("  the module's own cost per evaluation (ours - baseline)", ours - native)
    python = best(lambda: py_evaluate(det, im), rounds=7, number=200)
    report("evaluate_buffer vs the evaluation in Python over ctypes", ours, python)

    second = headshot.XjFaceDet(str(FOLDER))
    for delay, total in ((0, 2000), (5000, 200)):
        controls.standin_set_delay_us(delay)
        one = min(throughput([det], im, total) for _ in range(3))
        two = min(throughput([det, second], im, total) for _ in range(3))
        label = "library work: image scan" if not delay else "library work: scan + 5 ms"
        speedup(f"two threads, two detectors vs one thread ({label})", one / total, two / total,
                at_least=1.8)
    controls.standin_reset()
    det.close()
    second.close()


if __name__ == "__main__":
    main()
