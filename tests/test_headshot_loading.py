"""Detector construction: modes, the library folder, the process
environment, loading, and the declarations put on the library's functions."""

import ctypes
import os
import subprocess
import sys
import textwrap
import types

import pytest

import headshot
from headshot_native import (  # noqa: F401
    LegacyControls, QualityControls, detector, filepath, folder, handle_address,
    keep_environment, library_path, no_library_path, quality, run_python,
)

QUALITY_ATTRIBUTES = ["ver", "lazy_init", "fake_value", "_lib", "_quality_ptr", "bgr_input",
                      "_model_file", "_model_name", "_lock", "q_ptr"]
LEGACY_ATTRIBUTES = ["ver", "lazy_init", "fake_value", "headshot"]


def link(base, name, variant):
    (base / name).symlink_to(folder(variant), target_is_directory=True)
    return base / name


@pytest.fixture
def legacy():
    return LegacyControls()


# --- quality mode on Linux ------------------------------------------------

def test_default_construction_from_the_filepath_setting(filepath, quality, no_library_path):
    lumen = link(filepath, "lumen_dlls", "full")
    det = headshot.XjFaceDet()
    assert list(vars(det)) == QUALITY_ATTRIBUTES
    # An unset variable gets the folder alone: no empty entry after a colon.
    assert os.environ["LD_LIBRARY_PATH"] == str(lumen)
    assert det._lib._name == str(lumen / "libxjffacedet.so")
    assert det.lazy_init is True and det.bgr_input is True and det.fake_value == 70
    assert det.ver == 3
    assert det.q_ptr is det._quality_ptr
    assert handle_address(det.q_ptr) is not None
    assert quality.calls("qualityInit") == 1
    assert quality.calls("facedetattriInit") == 1
    assert quality.last_model(0) is None and quality.last_model(1) is None
    assert isinstance(det._lock, type(headshot.threading.RLock()))
    det.close()


def test_dll_path_names_the_folder_and_leads_the_variable(quality, monkeypatch, settings):
    del settings.FILEPATH  # not consulted when dll_path is given
    monkeypatch.setenv("LD_LIBRARY_PATH", "/old/one:/old/two")
    det = headshot.XjFaceDet(str(folder("full")))
    assert os.environ["LD_LIBRARY_PATH"] == f"{folder('full')}:/old/one:/old/two"
    assert det._lib._name == str(library_path("full"))
    det.close()


@pytest.mark.parametrize("old", [None, ""])
def test_no_empty_entry_is_added(old, quality, monkeypatch):
    if old is None:
        monkeypatch.delenv("LD_LIBRARY_PATH", raising=False)
    else:
        monkeypatch.setenv("LD_LIBRARY_PATH", old)
    det = headshot.XjFaceDet(str(folder("full")))
    assert os.environ["LD_LIBRARY_PATH"] == str(folder("full"))
    det.close()


def test_a_second_construction_keeps_one_copy_of_the_folder(filepath, quality, no_library_path):
    lumen = link(filepath, "lumen_dlls", "full")
    first, second = headshot.XjFaceDet(), headshot.XjFaceDet()
    assert os.environ["LD_LIBRARY_PATH"] == str(lumen)
    assert handle_address(first.q_ptr) != handle_address(second.q_ptr)
    first.close()
    second.close()


# {F} stands for the detector's folder.
@pytest.mark.parametrize("old,expected", [
    ("{F}", "{F}"),
    ("/a:{F}", "{F}:/a"),
    ("{F}:/a:{F}:/b:{F}", "{F}:/a:/b"),
    ("/a::/b:", "{F}:/a::/b:"),            # the variable's own empty entries stay
    ("{F}-old:/a:{F}/", "{F}:{F}-old:/a:{F}/"),  # only the very same text is the folder
])
def test_the_folder_already_in_the_variable_is_moved_to_the_front(old, expected, quality,
                                                                  monkeypatch):
    here = str(folder("full"))
    monkeypatch.setenv("LD_LIBRARY_PATH", old.format(F=here))
    for _ in range(3):
        headshot.XjFaceDet(here).close()
    assert os.environ["LD_LIBRARY_PATH"] == expected.format(F=here)


def test_repeated_constructions_leave_the_variable_as_long_as_it_was(quality, monkeypatch):
    """The variable once grew by the folder on every construction, until
    starting a process failed with "Argument list too long"."""
    here = str(folder("full"))
    monkeypatch.setenv("LD_LIBRARY_PATH", "/old/one:/old/two")
    for _ in range(200):
        headshot.XjFaceDet(here).close()
    assert os.environ["LD_LIBRARY_PATH"] == f"{here}:/old/one:/old/two"
    show = "import os; print(os.environ['LD_LIBRARY_PATH'])"
    child = subprocess.run([sys.executable, "-c", show], capture_output=True, text=True,
                           check=True)
    assert child.stdout.strip() == f"{here}:/old/one:/old/two"


def test_empty_dll_path_counts_as_not_given(filepath, quality, no_library_path):
    lumen = link(filepath, "lumen_dlls", "full")
    det = headshot.XjFaceDet(dll_path="")
    assert det._lib._name == str(lumen / "libxjffacedet.so")
    det.close()


def test_linux_quality_mode_does_not_look_for_dlls(filepath, quality, no_library_path):
    link(filepath, "dlls", "nofree")
    lumen = link(filepath, "lumen_dlls", "full")
    det = headshot.XjFaceDet()
    assert det._lib._name == str(lumen / "libxjffacedet.so")
    det.close()


def test_arguments_are_stored_as_the_attribute_table_says(quality):
    fake = ["any", "object"]
    det = headshot.XjFaceDet(str(folder("full")), 0, "model.bin", "the-model", 1, fake, 3)
    assert det.bgr_input is False and det.lazy_init is True
    assert det.fake_value is fake
    assert det._model_file == "model.bin" and det._model_name == "the-model"
    assert quality.last_model(0) == b"model.bin" and quality.last_model(1) == b"the-model"
    det.close()


def test_model_arguments_reach_the_library_as_utf8(quality):
    det = headshot.XjFaceDet(str(folder("full")), model_file="modèle.bin", model_name="")
    assert quality.last_model(0) == "modèle.bin".encode()
    assert quality.last_model(1) is None
    det.close()


def test_lazy_init_false_defers_the_handle(quality):
    det = headshot.XjFaceDet(str(folder("full")), lazy_init=0)
    assert det.lazy_init is False
    assert det.q_ptr is None and det._quality_ptr is None
    assert quality.calls("qualityInit") == 0


@pytest.mark.parametrize("ver", [3, 4, 10, 2.5, True + 2])
def test_ver_above_two_is_quality_mode(ver, quality):
    det = headshot.XjFaceDet(str(folder("full")), ver=ver)
    assert list(vars(det)) == QUALITY_ATTRIBUTES
    assert det.ver is ver
    det.close()


@pytest.mark.parametrize("ver", ["3", None, object()])
def test_ver_that_does_not_compare_with_an_integer_fails(ver, quality):
    with pytest.raises(TypeError):
        headshot.XjFaceDet(str(folder("full")), ver=ver)
    assert quality.all_calls() == {}


class Text(str):
    pass


@pytest.mark.parametrize("kwargs,name,got", [
    ({"dll_path": b"/lib"}, "dll_path", "bytes"),
    ({"dll_path": 3}, "dll_path", "int"),
    ({"model_file": b"model"}, "model_file", "bytes"),
    ({"model_name": ["x"]}, "model_name", "list"),
    ({"model_file": Text("model")}, "model_file", "Text"),
])
def test_text_arguments_are_checked_first(kwargs, name, got, quality, no_library_path):
    with pytest.raises(TypeError) as info:
        headshot.XjFaceDet(**kwargs)
    assert str(info.value) == f"Argument '{name}' has incorrect type (expected str, got {got})"
    assert "LD_LIBRARY_PATH" not in os.environ
    assert quality.all_calls() == {}


class Guarded(str):
    """A text of the host whose own methods must not be asked: what counts
    are its characters."""

    def _refused(self, *args, **kwargs):
        raise AssertionError("a method of the text was asked")

    __eq__ = __ne__ = __lt__ = __hash__ = __len__ = __bool__ = __fspath__ = __str__ = _refused
    __format__ = __add__ = __radd__ = __getitem__ = __iter__ = __contains__ = _refused
    split = encode = startswith = endswith = _refused


def test_dll_path_may_be_a_subclass_of_text(quality, no_library_path):
    det = headshot.XjFaceDet(Guarded(str(folder("full"))))
    assert os.environ["LD_LIBRARY_PATH"] == str(folder("full"))
    assert det._lib._name == str(library_path("full"))
    det.close()


def test_an_empty_subclass_of_text_counts_as_not_given(filepath, quality, no_library_path):
    lumen = link(filepath, "lumen_dlls", "full")
    det = headshot.XjFaceDet(dll_path=Guarded(""))
    assert os.environ["LD_LIBRARY_PATH"] == str(lumen)
    det.close()


def construct(dll_path):
    """A construction for its environment update; the library behind a
    folder text that is not one folder may not be found."""
    try:
        headshot.XjFaceDet(dll_path).close()
    except OSError:
        pass


# {F} stands for a library folder; the folder text may hold the separator.
@pytest.mark.parametrize("given,old,expected", [
    ("{F}:", None, "{F}"),
    ("{F}:", "", "{F}"),
    ("{F}:", "/a", "{F}:/a"),
    ("{F}:/b", "/a:/b", "{F}:/b:/a"),
    (":{F}::/b:", "/a", "{F}:/b:/a"),
    ("{F}:{F}", "/a:{F}", "{F}:/a"),
])
def test_a_folder_text_holding_the_separator_is_compared_entry_by_entry(given, old, expected,
                                                                         quality, monkeypatch):
    here = str(folder("full"))
    if old is None:
        monkeypatch.delenv("LD_LIBRARY_PATH", raising=False)
    else:
        monkeypatch.setenv("LD_LIBRARY_PATH", old.format(F=here))
    for _ in range(3):
        construct(given.format(F=here))
        assert os.environ["LD_LIBRARY_PATH"] == expected.format(F=here)


def test_missing_filepath_setting_is_the_settings_error(settings, no_library_path):
    del settings.FILEPATH
    with pytest.raises(AttributeError):
        headshot.XjFaceDet()
    assert "LD_LIBRARY_PATH" not in os.environ


def test_a_library_without_optional_functions_constructs(quality):
    bare = QualityControls("bare")
    bare.reset()
    det = headshot.XjFaceDet(str(folder("nosettings")))
    assert handle_address(det.q_ptr) is not None
    det.close()
    det = headshot.XjFaceDet(str(folder("bare")), lazy_init=False)
    assert det.q_ptr is None
    assert bare.calls("Quality_evaluation_buffer") == 0


def test_a_library_without_the_required_function_is_refused(no_library_path):
    with pytest.raises(RuntimeError) as info:
        headshot.XjFaceDet(str(folder("noeval")))
    assert str(info.value) == "Quality_evaluation_buffer not found in the DLL"
    # The environment change made before the failure stays.
    assert os.environ["LD_LIBRARY_PATH"] == str(folder("noeval"))


c = ctypes
DECLARATIONS = {
    "facedetattriInit": ([c.c_char_p, c.c_char_p], None),
    "qualityInit": ([], "handle"),
    "qualityFree": ([c.c_void_p], None),
    "Quality_evaluation_buffer": ([c.POINTER(c.c_ubyte), "handle", c.c_int, c.c_int], c.c_int),
    "QualitySetParam": ([c.c_int, c.POINTER(c.c_int), c.POINTER(c.c_int)], c.c_int),
    "Sdk_version": ([], c.c_char_p),
    "setFakeFlag": ([c.c_float], c.c_int),
    "setQualityFlag": ([c.c_bool], c.c_bool),
    "face_score_buffer": (["handle", c.c_char_p, c.c_char_p, c.POINTER(c.c_ubyte), c.c_int,
                           c.c_int, c.c_int, c.c_int], c.c_int),
}


def resolve(kind):
    return ctypes.POINTER(headshot.TVFaceQuality) if kind == "handle" else kind


def test_functions_are_declared_for_ctypes_callers(detector):
    for name, (argtypes, restype) in DECLARATIONS.items():
        fn = getattr(detector._lib, name)
        assert list(fn.argtypes) == [resolve(a) for a in argtypes], name
        assert fn.restype is resolve(restype), name


def test_a_host_can_call_the_declared_functions_itself(detector, quality):
    import numpy as np
    img = np.zeros((4, 5, 3), np.uint8)
    img[1:3, 1:4] = (0, 0, 255)
    buf = (ctypes.c_ubyte * img.size).from_buffer_copy(img.tobytes())
    count = detector._lib.Quality_evaluation_buffer(buf, detector.q_ptr, 5, 4)
    assert count == 1
    assert detector.q_ptr.contents.facebox.box.width == 3.0


def test_binding_stops_at_the_missing_required_function():
    det = headshot.XjFaceDet.__new__(headshot.XjFaceDet)
    det._lib = ctypes.CDLL(str(library_path("noeval")))
    with pytest.raises(RuntimeError, match="^Quality_evaluation_buffer not found in the DLL$"):
        det._bind_functions()
    for name in ["facedetattriInit", "qualityInit", "qualityFree"]:
        assert getattr(det._lib, name).argtypes is not None, name
    for name in ["QualitySetParam", "Sdk_version", "setFakeFlag", "setQualityFlag",
                 "face_score_buffer"]:
        assert getattr(det._lib, name).argtypes is None, name


def test_binding_skips_absent_optional_functions():
    det = headshot.XjFaceDet.__new__(headshot.XjFaceDet)
    det._lib = ctypes.CDLL(str(library_path("bare")))
    assert det._bind_functions() is None
    assert det._lib.Quality_evaluation_buffer.restype is ctypes.c_int
    assert not hasattr(det._lib, "qualityInit")


def test_library_folder_is_loaded_by_full_path_before_the_bare_name(tmp_path):
    """With the library on the loader's own path and a dll_path folder that
    does not hold it, the bare name is the fallback; a folder that holds it
    wins over the loader's path."""
    result = run_python(f"""
        import json, os, headshot
        bare = headshot.XjFaceDet({str(tmp_path)!r})
        own = headshot.XjFaceDet({str(folder("nofree"))!r})
        print(json.dumps([bare._lib._name, own._lib._name, os.environ["LD_LIBRARY_PATH"]]))
    """, env={"LD_LIBRARY_PATH": str(folder("full"))})
    assert result == ["libxjffacedet.so", str(library_path("nofree")),
                      f"{folder('nofree')}:{tmp_path}:{folder('full')}"]


def load_errors(library, folder, prelude=""):
    """What the loader says of `library`, and the error of a detector built
    on `folder`, in a fresh interpreter: [type name, message, loader's text]."""
    return run_python("import ctypes, json, os, types, headshot\n"
                      + textwrap.dedent(prelude) + textwrap.dedent(f"""
        try:
            ctypes.CDLL({library!r})
        except OSError as e:
            loader = str(e)
        try:
            headshot.XjFaceDet({str(folder)!r})
        except OSError as e:
            print(json.dumps([type(e).__name__, str(e), loader]))
    """), env={"LD_LIBRARY_PATH": ""})


@pytest.mark.parametrize("held", [None, b"not a library"])
def test_a_library_that_cannot_be_loaded_is_the_loaders_error_naming_the_folder(held,
                                                                                 tmp_path):
    """The folder is named whether it held no library or one that the loader
    refused; what the loader said stays as it said it."""
    lib = tmp_path / "libxjffacedet.so"
    if held:
        lib.write_bytes(held)
    kind, message, loader = load_errors(str(lib) if held else "libxjffacedet.so", tmp_path)
    assert kind == "OSError"
    assert message.startswith(loader)
    assert str(tmp_path) in message[len(loader):]


def test_the_settings_folder_is_named_when_the_library_is_missing(tmp_path):
    kind, message = run_python(f"""
        import json, headshot
        from django.conf import settings
        settings.FILEPATH = {str(tmp_path)!r}
        try:
            headshot.XjFaceDet()
        except OSError as e:
            print(json.dumps([type(e).__name__, str(e)]))
    """, env={"LD_LIBRARY_PATH": ""})
    assert kind == "OSError"
    assert "libxjffacedet.so" in message
    assert str(tmp_path / "lumen_dlls") in message


# --- the environment update and the host's code -------------------------------

@pytest.mark.parametrize("hook", ["settrace", "setprofile"])
@pytest.mark.parametrize("where", ["get", "__getitem__", "__setitem__", "encode"])
def test_a_construction_inside_the_environment_update_finishes(hook, where):
    """Host code that the update of the variable runs (here a trace or
    profile hook) constructs a detector on the same thread: both finish and
    both folders are in the variable."""
    first, second = str(folder("full")), str(folder("nofree"))
    try:
        fired, value = run_python(f"""
            import json, os, sys, headshot
            modules = ("os", "collections.abc")  # where os.environ's code lives
            fired = []

            def hook(frame, event, arg):
                code = frame.f_code
                if (event == "call" and code.co_name == {where!r}
                        and frame.f_globals.get("__name__") in modules and not fired):
                    fired.append(event)
                    headshot.XjFaceDet({second!r}).close()

            sys.{hook}(hook)
            det = headshot.XjFaceDet({first!r})
            sys.{hook}(None)
            det.close()
            print(json.dumps([fired, os.environ["LD_LIBRARY_PATH"]]))
        """, env={"LD_LIBRARY_PATH": "/old"}, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the construction inside the environment update never returned")
    assert fired == ["call"]
    entries = value.split(":")
    assert sorted(entries) == sorted([first, second, "/old"])


@pytest.mark.parametrize("where", ["get", "__getitem__", "__setitem__", "encode"])
def test_a_construction_handed_to_another_thread_inside_the_environment_update_finishes(where):
    """Host code that the update of the variable runs (here a trace hook)
    hands a construction to another thread and waits for it: both finish,
    and the variable holds each folder once."""
    first, second = str(folder("full")), str(folder("nofree"))
    try:
        fired, finished, value = run_python(f"""
            import json, os, sys, threading, headshot
            modules = ("os", "collections.abc")  # where os.environ's code lives
            fired, finished = [], []

            def construct():
                headshot.XjFaceDet({second!r}).close()
                finished.append(True)

            def hook(frame, event, arg):
                code = frame.f_code
                if (event == "call" and code.co_name == {where!r}
                        and frame.f_globals.get("__name__") in modules and not fired):
                    fired.append(event)
                    other = threading.Thread(target=construct)
                    other.start()
                    other.join()

            sys.settrace(hook)
            det = headshot.XjFaceDet({first!r})
            sys.settrace(None)
            det.close()
            print(json.dumps([fired, finished, os.environ["LD_LIBRARY_PATH"]]))
        """, env={"LD_LIBRARY_PATH": "/old"}, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the construction handed to another thread never returned")
    assert fired == ["call"]
    assert finished == [True]
    assert sorted(value.split(":")) == sorted([first, second, "/old"])


def test_two_threads_do_not_lose_each_others_update():
    """Each thread, once it has read the variable, waits for the other to
    read it too: were the updates not one at a time, both would write what
    they made of the same old value."""
    first, second = str(folder("full")), str(folder("nofree"))
    waited, met, value = run_python(f"""
        import json, os, sys, threading, headshot
        met, waited = [], []
        barrier = threading.Barrier(2, timeout=2)

        def on_return(frame, event, arg):
            if event == "return":
                waited.append(True)
                try:
                    barrier.wait()
                    met.append(True)
                except threading.BrokenBarrierError:
                    pass

        def hook(frame, event, arg):
            code = frame.f_code
            if code.co_name == "get" and frame.f_globals.get("__name__") == "collections.abc":
                return on_return

        threading.settrace(hook)
        threads = [threading.Thread(target=lambda path=path: headshot.XjFaceDet(path).close())
                   for path in ({first!r}, {second!r})]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(json.dumps([len(waited), met, os.environ["LD_LIBRARY_PATH"]]))
    """, env={"LD_LIBRARY_PATH": "/old"}, timeout=60)
    assert waited == 2
    assert met == []
    assert sorted(value.split(":")) == sorted([first, second, "/old"])



# The host's mapping in place of os.environ for the tests below: it passes
# reads and writes on to the real one, and the first read or write of thread
# A (the constructing thread that applies the updates) waits until the other
# constructions have returned, which left their updates to A.
ENVIRON_STAND_IN = textwrap.dedent("""
    import json, os, sys, threading, headshot

    class Environ:
        def __init__(self, real, where, first_error, refused):
            self.real, self.where, self.first_error, self.refused = real, where, first_error, refused
            self.thread_a = None
            self.a_writing, self.others_returned = threading.Event(), threading.Event()
            self.waited = False

        def stop_once(self, where):
            if threading.current_thread() is not self.thread_a or self.waited or where != self.where:
                return
            self.waited = True
            self.a_writing.set()
            if not self.others_returned.wait(30):
                raise AssertionError("the other constructions did not return")
            if self.first_error is not None:
                raise self.first_error

        def get(self, key, default=None):
            self.stop_once("get")
            return self.real.get(key, default)

        def __setitem__(self, key, value):
            self.stop_once("__setitem__")
            lead = value.split(":")[0]
            if lead in self.refused:
                raise ValueError("the host refuses " + self.refused[lead])
            self.real[key] = value

    def construct_in_turn(environ, folders, others):
        # Thread A (the main thread, where signal handlers run) constructs
        # with folders[0]; once A reads or writes, the constructions of
        # `others` run one after another on a second thread.
        real = os.environ
        os.environ = environ
        outcome, returned = [], []

        def a():
            try:
                headshot.XjFaceDet(folders[0]).close()
                outcome.append(None)
            except BaseException as e:
                outcome.append([type(e).__name__, str(e)])
                environ.raised = e

        def b():
            if not environ.a_writing.wait(30):
                return
            for folder in others:
                headshot.XjFaceDet(folder).close()
                returned.append(folder)
            environ.others_returned.set()

        thread_b = threading.Thread(target=b)
        environ.thread_a = threading.current_thread()
        thread_b.start()
        a()
        thread_b.join()
        os.environ = real
        return outcome[0], returned, real["LD_LIBRARY_PATH"]
""")


@pytest.mark.parametrize("error", ["ValueError('the host refuses it')", "KeyboardInterrupt()"],
                         ids=["refused", "interrupted"])
@pytest.mark.parametrize("where", ["get", "__setitem__"])
@pytest.mark.parametrize("same", [False, True], ids=["another folder", "the same folder"])
def test_an_update_left_to_a_thread_whose_own_update_fails_is_applied(error, where, same):
    """Thread B constructs while thread A updates the variable, so B leaves
    its update to A and returns; then A's own read or write fails. B's folder
    is in the variable all the same, once, and A's construction raises A's
    error."""
    first = str(folder("full"))
    second = first if same else str(folder("nofree"))
    outcome, returned, value = run_python(ENVIRON_STAND_IN + textwrap.dedent(f"""
        environ = Environ(os.environ, {where!r}, {error}, {{}})
        print(json.dumps(construct_in_turn(environ, [{first!r}], [{second!r}])))
    """), env={"LD_LIBRARY_PATH": "/old"}, timeout=120)
    assert returned == [second]
    assert outcome == [error.split("(")[0], "" if error.startswith("Keyboard") else
                       "the host refuses it"]
    assert value.split(":") == [second, "/old"]


# Thread A constructs with folder A; B and C leave their updates to A. The
# host refuses the values that lead with the folders listed: A's own error
# goes on to A's caller, the error of a queued update is reported as an
# unraisable error of its folder, and every folder whose value the host takes
# is in the variable.
@pytest.mark.parametrize("refused,raised,reported,present", [
    ("A", "A", [], ["C", "B"]),
    ("AB", "A", ["B"], ["C"]),
    ("B", None, ["B"], ["C", "A"]),
    ("ABC", "A", ["B", "C"], []),
])
def test_a_queued_update_that_fails_too_does_not_stop_the_others(refused, raised, reported,
                                                                   present):
    folders = {"A": str(folder("full")), "B": str(folder("nofree")), "C": str(folder("noscore"))}
    outcome, returned, value, unraisable = run_python(ENVIRON_STAND_IN + textwrap.dedent(f"""
        folders = {folders!r}
        unraisable = []
        sys.unraisablehook = lambda u: unraisable.append([str(u.exc_value), u.object])
        refused = {{folders[name]: name for name in {refused!r}}}
        environ = Environ(os.environ, "__setitem__", None, refused)
        outcome, returned, value = construct_in_turn(
            environ, [folders["A"]], [folders["B"], folders["C"]])
        print(json.dumps([outcome, returned, value, unraisable]))
    """), env={"LD_LIBRARY_PATH": "/old"}, timeout=120)
    assert returned == [folders["B"], folders["C"]]
    assert outcome == (raised and ["ValueError", "the host refuses " + raised])
    assert unraisable == [["the host refuses " + name, folders[name]] for name in reported]
    assert value.split(":") == [folders[name] for name in present] + ["/old"]


# The host's mapping for the table below: on thread A, the read or write of
# the queued update B (A's own update makes the first of each) first
# constructs a detector with folder D, which is queued too (`reenter`), and
# then fails: the host refuses it, raises KeyboardInterrupt itself, or a
# SIGINT arrives, whose handler raises it on A. The folders each successful
# write leads with are listed.
QUEUED_FAILURE = ENVIRON_STAND_IN + textwrap.dedent("""
    import signal

    class FailingQueued(Environ):
        def __init__(self, real, step, action, reenter, own_refused):
            super().__init__(real, "get", None, own_refused)
            self.step, self.action, self.reenter = step, action, reenter
            self.calls = {"get": 0, "__setitem__": 0}
            self.written, self.raised = [], None

        def fail(self, step):
            if threading.current_thread() is not self.thread_a:
                return
            self.calls[step] += 1
            if step != self.step or self.calls[step] != 2:
                return
            if self.reenter:
                headshot.XjFaceDet(self.reenter).close()
            if self.action == "refused":
                raise ValueError("the host refuses it")
            if self.action == "interrupted":
                raise KeyboardInterrupt()
            signal.raise_signal(signal.SIGINT)

        def get(self, key, default=None):
            self.stop_once("get")
            self.fail("get")
            return self.real.get(key, default)

        def __setitem__(self, key, value):
            self.fail("__setitem__")
            super().__setitem__(key, value)
            self.written.append(value.split(":")[0])
""")


@pytest.mark.parametrize("own", ["applied", "refused"], ids=["A applied", "A refused"])
@pytest.mark.parametrize("reenter", [False, True], ids=["", "re-entered"])
@pytest.mark.parametrize("action", ["refused", "interrupted", "signal"])
@pytest.mark.parametrize("step", ["get", "__setitem__"])
def test_a_queued_update_that_fails_reaches_no_other_caller_and_loses_no_folder_to_an_interrupt(
        step, action, reenter, own):
    """Thread A applies its own update, then the queued B, C (and D, which
    the host's mapping queues when it re-enters): B's read or write fails. A's
    caller sees A's own error and the interrupt, which belongs to A's thread,
    never B's refusal; the interrupted update is applied again, so each
    folder reaches the variable once; a refusal of B goes to the unraisable
    hook, naming the variable and B's folder."""
    folders = {"A": str(folder("full")), "B": str(folder("nofree")),
               "C": str(folder("noscore")), "D": str(folder("nosettings"))}
    outcome, context, returned, value, written, unraisable = run_python(
        QUEUED_FAILURE + textwrap.dedent(f"""
        folders = {folders!r}
        unraisable = []
        sys.unraisablehook = lambda u: unraisable.append(
            [type(u.exc_value).__name__, u.err_msg, u.object])
        environ = FailingQueued(os.environ, {step!r}, {action!r},
                                {folders["D"] if reenter else None!r},
                                {{folders["A"]: "A"}} if {own == "refused"} else {{}})
        outcome, returned, value = construct_in_turn(
            environ, [folders["A"]], [folders["B"], folders["C"]])
        context = environ.raised and environ.raised.__context__
        context = context and [type(context).__name__, str(context)]
        print(json.dumps([outcome, context, returned, value, environ.written, unraisable]))
    """), env={"LD_LIBRARY_PATH": "/old"}, timeout=120)
    assert returned == [folders["B"], folders["C"]]
    own_error = ["ValueError", "the host refuses A"] if own == "refused" else None
    applied = [name for name in "ABCD" if name != "D" or reenter]
    applied = [name for name in applied if not (name == "A" and own_error)]
    if action == "refused":
        applied.remove("B")
        assert outcome == own_error
        assert unraisable == [["ValueError",
                               "Exception ignored while adding a library folder to LD_LIBRARY_PATH",
                               folders["B"]]]
    else:
        assert outcome == ["KeyboardInterrupt", ""]
        assert context == own_error
        assert unraisable == []
    assert written == [folders[name] for name in applied]
    assert value.split(":") == [folders[name] for name in reversed(applied)] + ["/old"]


def test_a_host_that_refuses_every_value_and_constructs_again_ends_the_turn():
    """Each write of the host's mapping constructs a detector with the same
    folder, which is left to the writing thread, and then refuses the value:
    the construction still ends, with the refusal."""
    here = str(folder("full"))
    try:
        outcome, value = run_python(f"""
            import json, os, headshot

            class Environ:
                def __init__(self, real):
                    self.real = real

                def get(self, key, default=None):
                    return self.real.get(key, default)

                def __setitem__(self, key, value):
                    headshot.XjFaceDet({here!r}).close()
                    raise ValueError("refused")

            real = os.environ
            os.environ = Environ(real)
            try:
                headshot.XjFaceDet({here!r})
                outcome = None
            except ValueError as e:
                outcome = str(e)
            os.environ = real
            print(json.dumps([outcome, real["LD_LIBRARY_PATH"]]))
        """, env={"LD_LIBRARY_PATH": "/old"}, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the construction never returned")
    assert outcome == "refused"
    assert value == "/old"

# --- legacy mode -----------------------------------------------------------

def test_legacy_mode_loads_the_crop_library(filepath, legacy, no_library_path, quality):
    lumen = link(filepath, "lumen_dlls", "legacy")
    before = legacy.calls("detector_init")
    det = headshot.XjFaceDet(dll_path="/ignored/in/legacy/mode", ver=2, lazy_init=0)
    assert list(vars(det)) == LEGACY_ATTRIBUTES
    assert det.lazy_init is False
    assert det.headshot._name == str(lumen / "libheadshot.so")
    assert os.environ["LD_LIBRARY_PATH"] == str(lumen)
    assert legacy.calls("detector_init") == before + 1
    assert legacy.last("model") == str(lumen / "xjdnn_fd_linux.bin").encode()
    assert quality.all_calls() == {}


def test_legacy_mode_prefers_dlls(filepath, legacy, no_library_path):
    link(filepath, "lumen_dlls", "full")
    dlls = link(filepath, "dlls", "legacy")
    det = headshot.XjFaceDet(ver=2)
    assert det.headshot._name == str(dlls / "libheadshot.so")


def test_legacy_mode_without_the_library_is_the_loaders_error(filepath, no_library_path):
    (filepath / "lumen_dlls").mkdir()
    with pytest.raises(OSError):
        headshot.XjFaceDet(ver=1)


def test_legacy_model_path_must_be_latin1(tmp_path, settings, legacy, no_library_path):
    base = tmp_path / "€uro"
    base.mkdir()
    link(base, "lumen_dlls", "legacy")
    settings.FILEPATH = str(base)
    before = legacy.calls("detector_init")
    with pytest.raises(UnicodeEncodeError):
        headshot.XjFaceDet(ver=2)
    assert legacy.calls("detector_init") == before


# --- the Windows form --------------------------------------------------------

@pytest.fixture
def windows(monkeypatch):
    """The module sees a Windows system with a DLL directory list; the
    directories it adds are recorded."""
    added = []
    monkeypatch.setattr(headshot, "platform", types.SimpleNamespace(system=lambda: "Windows"))
    monkeypatch.setattr(os, "add_dll_directory", added.append, raising=False)
    monkeypatch.setenv("PATH", r"C:\old")
    return added


def dll_folder(base, name, variant):
    """A folder holding the stand-in under its Windows file name."""
    path = base / name
    path.mkdir()
    if variant == "legacy":
        (path / "headshot.dll").symlink_to(library_path("legacy"))
    else:
        (path / "xjffacedet.dll").symlink_to(library_path(variant))
    return path


def test_windows_quality_mode_with_dll_path(windows, tmp_path, quality):
    dll = dll_folder(tmp_path, "mine", "full")
    det = headshot.XjFaceDet(str(dll))
    assert windows == [str(dll)]
    assert os.environ["PATH"] == f"{dll};C:\\old"
    assert det._lib._name == str(dll / "xjffacedet.dll")
    assert list(vars(det)) == QUALITY_ATTRIBUTES
    det.close()


@pytest.mark.parametrize("present,chosen", [
    (["lumen_dlls"], "lumen_dlls"),
    (["lumen_dlls", "dlls"], "dlls"),
])
def test_windows_quality_mode_prefers_dlls(present, chosen, windows, filepath, quality):
    for name in present:
        dll_folder(filepath, name, "full")
    det = headshot.XjFaceDet()
    assert windows == [str(filepath / chosen)]
    assert os.environ["PATH"] == f"{filepath / chosen};C:\\old"
    assert det._lib._name == str(filepath / chosen / "xjffacedet.dll")
    det.close()


@pytest.mark.parametrize("old,expected", [
    (r"C:\old", r"{F};C:\old"),
    (r"C:\old;{F};C:\x;{F}", r"{F};C:\old;C:\x"),
])
def test_windows_path_keeps_one_copy_of_the_folder(old, expected, windows, monkeypatch,
                                                   tmp_path, quality):
    dll = dll_folder(tmp_path, "mine", "full")
    monkeypatch.setenv("PATH", old.format(F=dll))
    for _ in range(3):
        headshot.XjFaceDet(str(dll)).close()
    assert os.environ["PATH"] == expected.format(F=dll)
    assert windows == [str(dll)] * 3


@pytest.mark.parametrize("given,old,expected", [
    ("{F};", None, "{F}"),
    ("{F};", r"C:\old", r"{F};C:\old"),
    (r"{F};C:\b", r"C:\old;C:\b", r"{F};C:\b;C:\old"),
    (";{F};;", r"C:\old", r"{F};C:\old"),
])
def test_windows_folder_text_holding_the_separator(given, old, expected, windows, monkeypatch,
                                                   tmp_path, quality):
    here = str(dll_folder(tmp_path, "mine", "full"))
    if old is None:
        monkeypatch.delenv("PATH")
    else:
        monkeypatch.setenv("PATH", old)
    for _ in range(3):
        construct(given.format(F=here))
        assert os.environ["PATH"] == expected.format(F=here)


def test_windows_dll_path_may_be_a_subclass_of_text(windows, tmp_path, quality):
    dll = dll_folder(tmp_path, "mine", "full")
    det = headshot.XjFaceDet(Guarded(str(dll)))
    assert windows == [str(dll)] and type(windows[0]) is str
    assert os.environ["PATH"] == f"{dll};C:\\old"
    assert det._lib._name == str(dll / "xjffacedet.dll")
    det.close()


def test_windows_library_that_cannot_be_found_names_the_folder(tmp_path):
    kind, message, loader = load_errors("xjffacedet.dll", tmp_path, prelude="""
        headshot.platform = types.SimpleNamespace(system=lambda: "Windows")
        os.add_dll_directory = lambda folder: None
    """)
    assert kind == "OSError"
    assert message.startswith(loader)
    assert str(tmp_path) in message


def test_windows_without_a_dll_directory_list(windows, monkeypatch, tmp_path, quality):
    monkeypatch.delattr(os, "add_dll_directory")
    monkeypatch.delenv("PATH")
    dll = dll_folder(tmp_path, "mine", "full")
    det = headshot.XjFaceDet(str(dll))
    assert os.environ["PATH"] == str(dll)
    det.close()


def test_windows_legacy_mode(windows, filepath, legacy):
    dlls = dll_folder(filepath, "dlls", "legacy")
    before = legacy.calls("detector_init")
    det = headshot.XjFaceDet(ver=2)
    assert windows == [str(dlls)]
    assert os.environ["PATH"] == "C:\\old"  # legacy mode leaves PATH alone
    assert det.headshot._name == str(dlls / "headshot.dll")
    assert legacy.calls("detector_init") == before + 1
    assert legacy.last("model") == str(dlls / "xjdnn_fd.bin").encode()


def test_windows_legacy_mode_without_the_library(windows, filepath, legacy):
    (filepath / "lumen_dlls").mkdir()
    det = headshot.XjFaceDet(ver=2)
    assert list(vars(det)) == ["ver", "lazy_init", "fake_value"]
    assert windows == [str(filepath / "lumen_dlls")]
    assert det.crop("in.jpg", "out.jpg") == (-1, False)


def test_windows_dlls_may_be_any_entry_and_the_bare_name_is_the_fallback(tmp_path):
    """`dlls` as a plain file still wins; the library it cannot hold is then
    found by its bare name, here through the loader's own path."""
    base = tmp_path / "base"
    base.mkdir()
    (base / "dlls").write_text("not a folder")
    loader = dll_folder(tmp_path, "loader", "full")
    result = run_python(f"""
        import json, os, types, headshot
        added = []
        headshot.platform = types.SimpleNamespace(system=lambda: "Windows")
        os.add_dll_directory = added.append
        from django.conf import settings
        settings.FILEPATH = {str(base)!r}
        det = headshot.XjFaceDet()
        print(json.dumps([added, det._lib._name, os.environ["PATH"].split(";")[0]]))
    """, env={"LD_LIBRARY_PATH": str(loader)})
    assert result == [[str(base / "dlls")], "xjffacedet.dll", str(base / "dlls")]
