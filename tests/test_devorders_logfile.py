"""The size-limited log file, the record copy and the POS update forwarder."""

import os
import textwrap
from types import SimpleNamespace

import pytest

import devorders
import standin

LIMIT = 4 * 1024 * 1024


@pytest.fixture
def root(settings, tmp_path):
    settings.ADDITION_FILE_ROOT = str(tmp_path)
    return tmp_path


def test_entries_appended(root):
    path = devorders.logFile("app.log", "first")
    assert path == f"{root}/app.log"
    assert devorders.logFile("app.log", "zweite Zeile ü", True) == path
    assert (root / "app.log").read_bytes() == "first\nzweite Zeile ü\n".encode()


def test_replace_contents(root):
    (root / "app.log").write_text("old\nentries\n")
    devorders.logFile("app.log", "new", append=False)
    assert (root / "app.log").read_text() == "new\n"


@pytest.mark.parametrize("append", [0, "", None, []])
def test_false_append_values_replace(root, append):
    (root / "x.log").write_text("old\n")
    devorders.logFile("x.log", "new", append)
    assert (root / "x.log").read_text() == "new\n"


@pytest.mark.parametrize("size, kept", [(LIMIT - 1, True), (LIMIT, False), (LIMIT + 10, False)])
def test_size_limit(root, size, kept):
    (root / "big.log").write_bytes(b"a" * size)
    devorders.logFile("big.log", "new")
    assert (root / "big.log").read_bytes() == b"a" * size * kept + b"new\n"


@pytest.mark.parametrize("exists, size, kept", [(True, LIMIT, False), (True, LIMIT - 1, True),
                                                (False, LIMIT, True)])
def test_size_check_through_module_os(root, monkeypatch, exists, size, kept):
    # The presence and size of the file are asked of the module's `os`.
    (root / "x.log").write_text("old\n")
    asked = []

    def present(path):
        asked.append(("exists", path))
        return exists

    def getsize(path):
        asked.append(("getsize", path))
        return size

    monkeypatch.setattr(devorders, "os", SimpleNamespace(
        path=SimpleNamespace(exists=present, getsize=getsize)))
    devorders.logFile("x.log", "new")
    assert (root / "x.log").read_text() == "old\n" * kept + "new\n"
    path = f"{root}/x.log"
    assert asked == [("exists", path)] + [("getsize", path)] * exists


@pytest.mark.parametrize("text", [12, b"bytes", None, "lone \udc80 surrogate", ["x"]])
def test_entry_that_cannot_be_written_leaves_a_line_feed(root, text):
    (root / "x.log").write_text("before\n")
    assert devorders.logFile("x.log", text) == f"{root}/x.log"
    assert (root / "x.log").read_text() == "before\n\n"


def test_missing_file_created(root):
    devorders.logFile("fresh.log", "x")
    assert (root / "fresh.log").read_text() == "x\n"


def test_name_inside_folder(root):
    (root / "logs").mkdir()
    assert devorders.logFile("logs/a.log", "x") == f"{root}/logs/a.log"
    assert (root / "logs" / "a.log").read_text() == "x\n"


def test_missing_folder_raises(root):
    with pytest.raises(FileNotFoundError) as err:
        devorders.logFile("nowhere/a.log", "x")
    assert err.value.filename == f"{root}/nowhere/a.log"


def test_directory_in_the_way(root):
    (root / "d.log").mkdir()
    with pytest.raises(IsADirectoryError):
        devorders.logFile("d.log", "x")


def test_root_with_separator_and_text_forms(settings, tmp_path):
    settings.ADDITION_FILE_ROOT = str(tmp_path) + "/"
    assert devorders.logFile(5, "x") == f"{tmp_path}//5"
    assert (tmp_path / "5").read_text() == "x\n"


def test_root_missing(settings):
    del settings.ADDITION_FILE_ROOT
    with pytest.raises(AttributeError):
        devorders.logFile("a.log", "x")


def test_name_with_nul(root):
    with pytest.raises(ValueError):
        devorders.logFile("a\x00b", "x")


# ---------------------------------------------------------------------------
# Special files and signals: each case runs in a fresh interpreter with a time
# limit, beside the same steps in Python (the def below), because the fault is
# a call that never returns.

FRESH = """
import os, signal, sys, threading, traceback
from types import SimpleNamespace
import standin
standin.start()
import devorders

ROOT = {root!r}
devorders.settings = SimpleNamespace(ADDITION_FILE_ROOT=ROOT)
os_ = os

def py_logFile(name, text, append=True):
    path = "%s/%s" % (ROOT, name)
    if os_.path.exists(path) and os_.path.getsize(path) >= 0x400000:
        open(path, "w").close()
    with open(path, "a+" if append else "w+", encoding="utf-8") as f:
        try:
            f.write(text)
        except Exception:
            pass
        f.write("\\n")
    return path

class Alarm(Exception):
    pass

def outcome(call):
    try:
        return "returned " + repr(call())
    except BaseException as e:
        return f"{{type(e).__module__}}.{{type(e).__name__}}: {{e}}"

def compare(*calls):
    for call in calls:
        for name, logfile in (("ours", devorders.logFile), ("python", py_logFile)):
            print(name, outcome(lambda: call(logfile)), flush=True)
"""


def run_fresh(root, code, timeout=60):
    script = FRESH.format(root=str(root)) + textwrap.dedent(code)
    out = standin.run_fresh(script, timeout=timeout)
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout.splitlines()


def pairs(lines):
    """The outcome lines of compare(), as (ours, python) pairs."""
    return [(ours.removeprefix("ours "), python.removeprefix("python "))
            for ours, python in zip(lines[::2], lines[1::2])]


def test_fifo_at_the_path_fails_at_once_as_open_does(tmp_path):
    # An open for reading and writing does not wait for the FIFO's other end:
    # the buffered file refuses a stream that cannot seek.
    os.mkfifo(tmp_path / "pipe.log")
    lines = run_fresh(tmp_path, """
        compare(lambda logFile: logFile("pipe.log", "x"),
                lambda logFile: logFile("pipe.log", "x", append=False))
    """)
    results = pairs(lines)
    assert len(results) == 2
    for ours, python in results:
        assert ours == python
        assert ours.startswith("io.UnsupportedOperation")


@pytest.mark.parametrize("raise_on", [1, 3])
def test_blocked_open_ends_with_the_signal_handlers_exception(tmp_path, raise_on):
    # The host's os reports a FIFO as full, so the file is opened for
    # truncation: an open that waits for a reader. Each interruption runs
    # the handler; the open is tried again until the handler raises.
    os.mkfifo(tmp_path / "pipe.log")
    lines = run_fresh(tmp_path, f"""
        os_ = devorders.os = SimpleNamespace(path=SimpleNamespace(
            exists=os.path.exists, getsize=lambda path: 0x400000))
        calls = []

        def handler(signum, frame):
            calls.append(signum)
            if len(calls) == {raise_on}:
                signal.setitimer(signal.ITIMER_REAL, 0)
                raise Alarm(f"handler call {{len(calls)}}")

        signal.signal(signal.SIGALRM, handler)

        def blocked(logFile):
            calls.clear()
            signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
            try:
                logFile("pipe.log", "x")
            except Alarm as e:
                names = [entry.name for entry in traceback.extract_tb(e.__traceback__)]
                print("raised in", "logFile" in names, flush=True)
                raise

        compare(blocked)
    """)
    assert lines == [
        "raised in True",
        f"ours __main__.Alarm: handler call {raise_on}",
        "raised in False",
        f"python __main__.Alarm: handler call {raise_on}",
    ]


def test_blocked_open_lets_other_threads_run(tmp_path):
    # Another thread comes to read the FIFO while the truncating open waits
    # for it: it can, because the open does not hold the interpreter lock.
    os.mkfifo(tmp_path / "pipe.log")
    lines = run_fresh(tmp_path, """
        os_ = devorders.os = SimpleNamespace(path=SimpleNamespace(
            exists=os.path.exists, getsize=lambda path: 0x400000))

        def with_reader(logFile):
            read = []
            reader = threading.Thread(
                target=lambda: read.append(open(ROOT + "/pipe.log", "rb").read()))
            reader.start()
            try:
                return logFile("pipe.log", "x")
            finally:
                reader.join()
                print("reader read", read, flush=True)

        compare(with_reader)
    """)
    assert lines[0] == lines[2] == "reader read [b'']"
    assert lines[1].removeprefix("ours ") == lines[3].removeprefix("python ")
    assert lines[1].startswith("ours io.UnsupportedOperation")


# ---------------------------------------------------------------------------
# copyFromData


class Source:
    a, b = 1, "two"

    def __getattr__(self, name):
        # Not used by the copy: only the record's own attributes count.
        return "fallback"


class Target:
    def __init__(self, log):
        self.log = log

    def __setattr__(self, name, value):
        if name != "log":
            self.log.append(("set", name, value))
        object.__setattr__(self, name, value)

    def save(self):
        self.log.append(("save",))


def test_copy_fields_then_save():
    log = []
    target = Target(log)
    assert devorders.copyFromData(None, target, Source(), iter(["a", "b"])) is None
    assert log == [("set", "a", 1), ("set", "b", "two"), ("save",)]


def test_copy_nothing_still_saves():
    log = []
    devorders.copyFromData("Model", Target(log), Source(), [])
    assert log == [("save",)]


def test_copy_missing_field_saves_nothing():
    log = []
    with pytest.raises(AttributeError):
        devorders.copyFromData(None, Target(log), Source(), ["a", "missing"])
    assert log == [("set", "a", 1)]


def test_copy_save_error_passes_through():
    class Broken(Target):
        def save(self):
            raise RuntimeError("db down")

    with pytest.raises(RuntimeError):
        devorders.copyFromData(None, Broken([]), Source(), ["a"])


# ---------------------------------------------------------------------------
# update_pos_device_info


def test_pos_update_forwarded(monkeypatch, capsys):
    seen = []
    monkeypatch.setattr(devorders, "set_pos_device_info", lambda *a, **k: seen.append((a, k)))
    devs, data = ["P1"], [object()]
    assert devorders.update_pos_device_info(devs, data, "pos_card") is None
    assert seen == [((devs, data, "DATA UPDATE pos_card", "pos_card"), {})]
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("table, text", [(5, "DATA UPDATE 5"), (None, "DATA UPDATE None"),
                                         (("a", "b"), "DATA UPDATE ('a', 'b')")])
def test_pos_update_table_text(monkeypatch, table, text):
    seen = []
    monkeypatch.setattr(devorders, "set_pos_device_info", lambda *a: seen.append(a[2]))
    devorders.update_pos_device_info(None, None, table)
    assert seen == [text]


def test_pos_update_with_inert_entry_point(capsys):
    assert devorders.update_pos_device_info([], [], "T") is None
    assert capsys.readouterr() == ("", "")


def test_pos_update_failure_reported(monkeypatch, capsys):
    def broken(*args):
        raise KeyError("device gone")

    monkeypatch.setattr(devorders, "set_pos_device_info", broken)
    assert devorders.update_pos_device_info([], [], "T") is None
    out, err = capsys.readouterr()
    assert out == "update_pos_device_info 'device gone'\n"
    assert err.startswith("Traceback (most recent call last):")
    assert err.rstrip().endswith("KeyError: 'device gone'")


def test_pos_update_text_error_not_caught(monkeypatch):
    class Bad:
        def __str__(self):
            raise RuntimeError("no text")

    with pytest.raises(RuntimeError):
        devorders.update_pos_device_info([], [], Bad())


def test_pos_update_base_exceptions_pass(monkeypatch):
    def stop(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(devorders, "set_pos_device_info", stop)
    with pytest.raises(KeyboardInterrupt):
        devorders.update_pos_device_info([], [], "T")


def test_parameters():
    assert devorders.logFile.__defaults__ == (True,)
    with pytest.raises(TypeError):
        devorders.copyFromData(1, 2, 3)
    with pytest.raises(TypeError):
        devorders.update_pos_device_info(1, 2, 3, 4)
