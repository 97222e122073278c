"""Native work with the interpreter lock released (pyrt::without_gil and
pyrt::GilReleased), through `_pyrt_selftest`.
"""

import subprocess
import sys
import threading
import time

import pytest

st = pytest.importorskip("_pyrt_selftest")


def test_other_threads_run_while_the_lock_is_released():
    done = threading.Event()

    def signal():
        # Needs the lock for every call: only gets it while the waiter has
        # released it.
        while not done.is_set():
            st.release_signal()
            time.sleep(0.001)

    thread = threading.Thread(target=signal)
    thread.start()
    try:
        assert st.wait_released() is True
    finally:
        done.set()
        thread.join()


@pytest.mark.parametrize("how", ["call", "guard"])
def test_the_body_result_comes_back(how):
    assert st.released_throws(how, False, False) == 42


RELEASED_THROWS = """
import _pyrt_selftest as st
print(st.released_throws({how!r}, True, False))
try:
    st.released_throws({how!r}, True, True)
except SystemError as e:
    print("boundary:", e)
"""


@pytest.mark.parametrize("how", ["call", "guard"])
def test_the_lock_is_held_again_when_the_body_throws(how):
    # A handler running without the lock would crash the interpreter: the
    # check runs in an interpreter of its own.
    run = subprocess.run([sys.executable, "-c", RELEASED_THROWS.format(how=how)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["(True, 'native failure')", "boundary: native failure"]
