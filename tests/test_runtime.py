"""The shared runtime's function type, checked against Python defs.

Every function of `_pyrt_selftest` returns the tuple of its bound
arguments; each has a Python twin with the same signature, and a call must
bind the same way or fail with the very same TypeError message.
"""

import array
import functools
import gc
import importlib
import inspect
import operator
import os
import pickle
import re
import subprocess
import sys
import threading
import traceback
import types
import weakref
from pathlib import Path

import pytest

st = pytest.importorskip("_pyrt_selftest")


def none():
    return ()


def one(x):
    return (x,)


def two(x, y):
    return (x, y)


def three(x, y, z):
    return (x, y, z)


def defaults(a, b=1, c=[], d=None):  # noqa: B006 - mirrors the native default
    return (a, b, c, d)


def all_defaults(a=0, b=""):
    return (a, b)


def posonly(x, /, y=2):
    return (x, y)


def posonly_two(a, b, /):
    return (a, b)


def mixed(a, b, /, c, d=4):
    return (a, b, c, d)


def varkw(a, b=1, **kw):
    return (a, b, kw)


def posonly_varkw(x, /, **kw):
    return (x, kw)


TWINS = [none, one, two, three, defaults, all_defaults, posonly, posonly_two, mixed, varkw,
         posonly_varkw]

CALLS = [
    ((), {}),
    ((1,), {}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((1, 2, 3, 4), {}),
    ((1, 2, 3, 4, 5), {}),
    ((), {"x": 1}),
    ((), {"x": 1, "y": 2}),
    ((1,), {"x": 1}),
    ((1,), {"y": 2}),
    ((1, 2), {"y": 3}),
    ((), {"a": 1}),
    ((1,), {"b": 2, "c": 3}),
    ((1,), {"d": 5}),
    ((), {"z": 1}),
    ((1, 2), {"a": 1, "b": 2}),
    ((1, 2, 3, 4, 5), {"zz": 1}),
    ((), {"b": 1, "d": 2}),
    ((1, 2, 3), {"c": 4}),
]


def outcome(fn, args, kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except TypeError as e:
        return ("TypeError", str(e))


@pytest.mark.parametrize("twin", TWINS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("args,kwargs", CALLS)
def test_binding_matches_python(twin, args, kwargs):
    native = getattr(st, twin.__name__)
    assert outcome(native, args, kwargs) == outcome(twin, args, kwargs)


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: st.one(), "one() missing 1 required positional argument: 'x'"),
        (lambda: st.three(), "three() missing 3 required positional arguments: 'x', 'y', and 'z'"),
        (lambda: st.two(1, 2, 3), "two() takes 2 positional arguments but 3 were given"),
        (lambda: st.one(1, 2), "one() takes 1 positional argument but 2 were given"),
        (lambda: st.none(1), "none() takes 0 positional arguments but 1 was given"),
        (lambda: st.defaults(1, 2, 3, 4, 5),
         "defaults() takes from 1 to 4 positional arguments but 5 were given"),
        (lambda: st.one(1, z=2), "one() got an unexpected keyword argument 'z'"),
        (lambda: st.two(1, x=2), "two() got multiple values for argument 'x'"),
        (lambda: st.posonly_two(a=1, b=2),
         "posonly_two() got some positional-only arguments passed as keyword arguments: 'a, b'"),
    ],
)
def test_cpython_wording(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_defaults_are_the_objects_created_at_import():
    first = st.defaults(0)[2]
    second = st.defaults(0)[2]
    assert first is second is st.defaults.__defaults__[1]
    assert st.defaults.__defaults__ == (1, [], None)
    assert st.defaults.__kwdefaults__ is None
    assert st.one.__defaults__ is None


def test_defaults_may_name_earlier_module_bindings():
    # As for a module-level def, evaluated once when the function is made.
    assert st.default_from_module.__defaults__ == ("initial",)
    assert st.default_from_module() == ("initial",)


def test_defaults_can_be_replaced_like_a_def():
    fn = st.all_defaults
    saved = fn.__defaults__
    try:
        fn.__defaults__ = ("x",)
        assert fn(1) == (1, "x")
        with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'a'"):
            fn()
        fn.__defaults__ = None
        with pytest.raises(TypeError, match="missing 2 required positional arguments"):
            fn()
        with pytest.raises(TypeError, match="__defaults__ must be set to a tuple object"):
            fn.__defaults__ = [1]
    finally:
        fn.__defaults__ = saved
    assert fn() == (0, "")


def test_def_attributes():
    fn = st.defaults
    assert fn.__name__ == "defaults"
    assert fn.__qualname__ == "defaults"
    assert fn.__module__ == "_pyrt_selftest"
    assert fn.__doc__ == "Three defaults."
    assert st.one.__doc__ is None
    assert fn.__globals__ is vars(st)
    assert fn.__annotations__ == {}
    fn.tag = "kept"
    assert fn.__dict__ == {"tag": "kept"}
    del fn.tag
    assert repr(fn).startswith("<function defaults at 0x")
    with pytest.raises(TypeError, match="__name__ must be set to a string object"):
        fn.__name__ = 3


def test_signature():
    sig = inspect.signature(st.defaults)
    assert str(sig) == "(a, b=1, c=[], d=None)"
    assert sig.parameters["c"].default is st.defaults.__defaults__[1]
    assert str(inspect.signature(st.mixed)) == str(inspect.signature(mixed))
    assert str(inspect.signature(st.none)) == "()"


def test_functools_wraps_and_weakref():
    @functools.wraps(st.defaults)
    def wrapper(*args, **kwargs):
        return st.defaults(*args, **kwargs)

    assert wrapper.__name__ == "defaults"
    assert wrapper.__doc__ == "Three defaults."
    assert wrapper.__wrapped__ is st.defaults
    assert str(inspect.signature(wrapper)) == "(a, b=1, c=[], d=None)"
    ref = weakref.ref(st.two)
    assert ref() is st.two


def test_binds_as_a_method():
    class C:
        m = st.two

    C.m.__qualname__  # plain attribute access on the class gives the function
    assert C.m is st.two
    obj = C()
    assert obj.m(5) == (obj, 5)
    saved = st.two.__qualname__
    st.two.__qualname__ = "C.m"
    try:
        with pytest.raises(TypeError) as info:
            obj.m()
        assert str(info.value) == "C.m() missing 1 required positional argument: 'y'"
    finally:
        st.two.__qualname__ = saved


def test_pickles_by_reference():
    assert pickle.loads(pickle.dumps(st.two)) is st.two


def test_globals_are_read_at_call_time():
    saved = st.target
    try:
        st.target = "changed"
        assert st.read_global() == "changed"
        del st.target
        with pytest.raises(NameError, match="name 'target' is not defined"):
            st.read_global()
    finally:
        st.target = saved


def test_python_errors_cross_the_cpp_stack():
    def boom():
        raise KeyError("inner")

    with pytest.raises(KeyError, match="inner"):
        st.call_through(boom)


def test_calls_with_keywords():
    assert st.keywords(lambda a, b, c: (a, b, c)) == (1, 2, "three")


@pytest.mark.parametrize(
    "module,name,error,message",
    [
        ("os", "path", None, None),
        ("email", "message", None, None),  # a submodule, loaded by the import
        ("os", "no_such_name", ImportError, "cannot import name 'no_such_name' from 'os' ("),
        ("no_such_module_xyz", "x", ModuleNotFoundError, "No module named 'no_such_module_xyz'"),
    ],
)
def test_import_from_behaves_like_the_statement(module, name, error, message):
    if error is None:
        assert st.import_name(module, name) is getattr(__import__(module, fromlist=[name]), name)
    else:
        with pytest.raises(error) as info:
            st.import_name(module, name)
        assert str(info.value).startswith(message)


def _statement(module, name):
    """`from module import name` written in a function body."""
    scope = {}
    exec(f"def run():\n    from {module} import {name}\n    return {name}\n", scope)
    return scope["run"]


def _outcome(run):
    try:
        return ("ok", run())
    except ImportError as e:
        return (type(e), str(e), e.name, e.path)


def _forget_at_the_end(monkeypatch, *names):
    """Takes the modules out of sys.modules now and again after the test."""
    for name in names:
        monkeypatch.setitem(sys.modules, name, None)
        del sys.modules[name]


def _plain(monkeypatch, tmp_path):
    """A module imported from a file, as the host's are."""
    (tmp_path / "plain_mod.py").write_text("value = object()\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "plain_mod")
    return importlib.import_module("plain_mod")


def _package(monkeypatch, tmp_path):
    """A package whose submodule `sub` is not imported yet."""
    pkg = tmp_path / "pkg_mod"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("value = object()\n")
    (pkg / "sub.py").write_text("")
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "pkg_mod", "pkg_mod.sub")
    return importlib.import_module("pkg_mod")


def _stand_in(monkeypatch, module="made_mod", **attrs):
    mod = types.ModuleType(module)
    vars(mod).update(attrs)
    monkeypatch.setitem(sys.modules, module, mod)
    return mod


def _no_spec(monkeypatch, tmp_path):
    del _plain(monkeypatch, tmp_path).__spec__


def _spec_without_flag(monkeypatch, tmp_path):
    del _plain(monkeypatch, tmp_path).__spec__._initializing


def _flag_left_set(monkeypatch, tmp_path):
    # Marked as initialising with nobody importing it: the import system
    # finds its lock free and goes on.
    monkeypatch.setattr(_plain(monkeypatch, tmp_path).__spec__, "_initializing", True)


def _unbound_submodule(monkeypatch, tmp_path):
    # Imported elsewhere but not (or no longer) bound on its package.
    pkg = _package(monkeypatch, tmp_path)
    importlib.import_module("pkg_mod.sub")
    del pkg.sub


def _module_getattr(monkeypatch, tmp_path):
    mod = _plain(monkeypatch, tmp_path)
    mod.__getattr__ = lambda name: f"made {name}"


def _not_a_module(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "made_mod", types.SimpleNamespace(value=5))


def _nameless(monkeypatch, tmp_path):
    _plain(monkeypatch, tmp_path).__name__ = 5


@pytest.mark.parametrize(
    "setup,module,name",
    [
        (_plain, "plain_mod", "value"),
        (_plain, "plain_mod", "missing"),
        (_plain, "plain_mod", "__dict__"),  # found on the module's type
        (_package, "pkg_mod", "value"),
        (_package, "pkg_mod", "sub"),  # loaded by the import
        (_package, "pkg_mod", "missing"),
        (lambda mp, tmp: _stand_in(mp, value=3), "made_mod", "value"),
        (lambda mp, tmp: _stand_in(mp), "made_mod", "missing"),  # no __file__
        (lambda mp, tmp: mp.setitem(sys.modules, "made_mod", None), "made_mod", "value"),
        (lambda mp, tmp: None, "no_such_module_xyz", "value"),
        (_no_spec, "plain_mod", "value"),
        (_no_spec, "plain_mod", "missing"),
        (_spec_without_flag, "plain_mod", "value"),
        (_flag_left_set, "plain_mod", "value"),
        (_flag_left_set, "plain_mod", "missing"),
        (_unbound_submodule, "pkg_mod", "sub"),
        (_module_getattr, "plain_mod", "lazy"),
        (_not_a_module, "made_mod", "value"),
        (_not_a_module, "made_mod", "missing"),
        (_nameless, "plain_mod", "missing"),
    ],
)
def test_import_from_matches_the_statement_on_every_module_state(monkeypatch, tmp_path, setup,
                                                                 module, name):
    # The statement runs second, on what our import left: the same objects,
    # or the same error with the same name and path.
    setup(monkeypatch, tmp_path)
    ours = _outcome(lambda: st.import_name(module, name))
    assert ours == _outcome(_statement(module, name))
    if ours[0] == "ok" and name == "sub":
        assert ours[1] is sys.modules["pkg_mod.sub"]


def test_import_from_a_module_in_its_own_import(monkeypatch, tmp_path):
    # A module importing names from itself while it runs (as a circular
    # import does): what is bound so far is found, the rest is reported as
    # the statement reports it.
    (tmp_path / "circular_mod.py").write_text(
        "import _pyrt_selftest as st\n"
        "def _outcome(run):\n"
        "    try:\n"
        "        return ('ok', run())\n"
        "    except ImportError as e:\n"
        "        return (type(e), str(e), e.name, e.path)\n"
        "early = object()\n"
        "def early_statement():\n"
        "    from circular_mod import early\n"
        "    return early\n"
        "def late_statement():\n"
        "    from circular_mod import late\n"
        "    return late\n"
        "seen = [\n"
        "    _outcome(lambda: st.import_name('circular_mod', 'early')),\n"
        "    _outcome(early_statement),\n"
        "    _outcome(lambda: st.import_name('circular_mod', 'late')),\n"
        "    _outcome(late_statement),\n"
        "]\n"
        "late = 1\n"
    )
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "circular_mod")
    mod = importlib.import_module("circular_mod")
    ours_early, statement_early, ours_late, statement_late = mod.seen
    assert ours_early == statement_early == ("ok", mod.early)
    assert ours_late == statement_late
    assert "partially initialized module 'circular_mod' (most likely due to a circular import)" \
        in ours_late[1]


def test_import_from_waits_for_an_import_on_another_thread(monkeypatch, tmp_path):
    # The name is bound at the end of the module's import: a caller on
    # another thread must wait for it rather than see the module half made.
    gate = types.SimpleNamespace(started=threading.Event(), release=threading.Event())
    monkeypatch.setitem(sys.modules, "slow_gate", gate)
    (tmp_path / "slow_mod.py").write_text(
        "import slow_gate\n"
        "slow_gate.started.set()\n"
        "slow_gate.release.wait(10)\n"
        "late = 'bound at the end'\n"
    )
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "slow_mod")
    importer = threading.Thread(target=importlib.import_module, args=("slow_mod",))
    importer.start()
    assert gate.started.wait(10)
    seen = []
    caller = threading.Thread(target=lambda: seen.append(_outcome(
        lambda: st.import_name("slow_mod", "late"))))
    caller.start()
    caller.join(0.2)  # gives the caller time to reach the import
    gate.release.set()
    importer.join(10)
    caller.join(10)
    assert seen == [("ok", "bound at the end")]


def test_import_calls_a_replaced_import_function(monkeypatch):
    # As PyImport_ImportModule, the runtime's `import` goes through
    # builtins.__import__ when a host replaces it, even for a module that is
    # already imported (here: inspect, which __signature__ imports).
    import builtins

    seen = []
    original = builtins.__import__

    def recording(name, *args, **kwargs):
        seen.append(name)
        return original(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", recording)
    assert str(st.defaults.__signature__) == "(a, b=1, c=[], d=None)"
    monkeypatch.undo()
    assert "inspect" in seen
    assert str(st.defaults.__signature__) == "(a, b=1, c=[], d=None)"


def test_hasattr_only_hides_attribute_errors():
    class Odd:
        @property
        def broken(self):
            raise ValueError("not an attribute error")

        @property
        def missing(self):
            raise AttributeError("missing")

    assert st.has(Odd(), "missing") is False
    assert st.has(Odd(), "__class__") is True
    with pytest.raises(ValueError):
        st.has(Odd(), "broken")


class _Lazy:
    """Attributes made by __getattr__, which raises what it is told to."""

    def __init__(self, error=None):
        self.error = error

    def __getattr__(self, name):
        if name != "made":
            raise AttributeError(name)
        if self.error:
            raise self.error
        return name


class _Slotted:
    __slots__ = ("set_slot", "empty_slot")

    def __init__(self):
        self.set_slot = 1


@pytest.mark.parametrize(
    "obj,name",
    [
        (object(), "missing"),
        (types.SimpleNamespace(there=1), "there"),
        (types.SimpleNamespace(), "missing"),
        (_Slotted(), "set_slot"),
        (_Slotted(), "empty_slot"),  # the slot's descriptor raises AttributeError
        (_Lazy(), "made"),
        (_Lazy(AttributeError("absent")), "made"),
        (_Lazy(KeyError("not an attribute error")), "made"),
        (_Lazy(KeyboardInterrupt()), "made"),
        (os, "path"),
        (os, "missing"),
        (int, "from_bytes"),
        (int, "missing"),
    ],
)
def test_hasattr_is_pythons_hasattr(obj, name):
    def outcome(fn):
        try:
            return fn(obj, name)
        except BaseException as e:  # noqa: B036 - the very exception must pass through
            return type(e)

    assert outcome(st.has) == outcome(hasattr)


def _fresh(text):
    """A str equal to `text` that is not the interned one (as a name built
    at run time, or a key of a dict passed with **, can be)."""
    fresh = "".join([text[:1], text[1:]])
    assert fresh is not sys.intern(text)
    return fresh


def has(obj, name):
    return hasattr(obj, name)


@pytest.mark.parametrize(
    "args,kwargs",
    [
        ((), {_fresh("obj"): 5, _fresh("name"): "real"}),
        ((5,), {_fresh("name"): "imag"}),
        ((5,), {_fresh("obj"): 6}),
        ((5,), {_fresh("name"): "real", _fresh("nam"): 1}),
        ((), {_fresh("name"): "real"}),
        ((5, "real", 7), {}),
    ],
)
def test_keywords_that_are_not_interned_bind_by_value(args, kwargs):
    assert outcome(st.has, args, kwargs) == outcome(has, args, kwargs)


def test_equality_is_python_equality():
    class AlwaysEqual:
        def __eq__(self, other):
            return True

    assert st.equals(5, 5.0) is True
    assert st.equals("5", 5) is False
    assert st.equals(AlwaysEqual(), "x") is True
    nan = float("nan")
    assert st.equals(nan, nan) is False


def test_text_building_uses_format():
    assert st.text_of(None, "ü€😀") == "A=None\t42éü€😀"
    assert st.text_of(7, 2.5) == "A=7\t42é2.5"


def test_var_keyword_parameter():
    assert str(inspect.signature(st.varkw)) == "(a, b=1, **kw)"
    assert str(inspect.signature(st.posonly_varkw)) == "(x, /, **kw)"
    assert st.varkw(1, c=3, b=2) == (1, 2, {"c": 3})
    assert st.varkw(1)[2] is not st.varkw(1)[2]  # a new dict per call


def test_classes_made_by_the_runtime():
    cls = st.Sample
    assert type(cls) is type and cls.__bases__ == (object,)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Sample", "Sample", "_pyrt_selftest")
    assert cls.__doc__ == "A class made by the runtime."
    assert cls.get.__qualname__ == "Sample.get" and cls.get.__doc__ == "The value given."
    obj = cls(5)
    assert obj.get() == 5 and vars(obj) == {"value": 5}
    with pytest.raises(TypeError, match=r"^Sample.__init__\(\) takes from 1 to 2 positional"):
        cls(1, 2)


def test_no_reference_leaks_in_calls():
    obj = object()
    defaults = st.defaults.__defaults__
    before = sys.getrefcount(obj), sys.getrefcount(defaults)
    for _ in range(1000):
        st.defaults(obj, b=obj)
        st.defaults(obj, obj)
        st.defaults(obj, obj, obj, d=obj)
        try:
            st.two(obj, obj, obj)
        except TypeError:
            pass
    gc.collect()
    assert (sys.getrefcount(obj), sys.getrefcount(defaults)) == before


# ---------------------------------------------------------------------------
# The type's __module__ and each function's own


def test_type_answers_the_runtime_as_its_module():
    assert type(st.one).__module__ == "pyrt"
    assert st.one.__module__ == "_pyrt_selftest"
    # Also for a name that is not the interned one.
    assert getattr(st.one, "".join(["__mod", "ule__"])) == "_pyrt_selftest"


@pytest.mark.parametrize("fn", [st.two, two], ids=["native", "def"])
def test_module_attribute_is_set_and_deleted_like_a_def(fn):
    saved = fn.__module__
    try:
        fn.__module__ = 5
        assert fn.__module__ == 5
        del fn.__module__
        assert fn.__module__ is None
        assert "__module__" not in fn.__dict__
    finally:
        fn.__module__ = saved
    assert type(fn).__module__ != fn.__module__


TESTS = Path(__file__).resolve().parent


@pytest.mark.parametrize(
    "module,function",
    [("_pyrt_selftest", "defaults"), ("cipherkit", "xj_encrypt"), ("devorders", "appendDevCmd"),
     ("headshot", "tobytes"), ("sessiongate", "login")],
)
def test_stubgen_runs_over_the_module(tmp_path, module, function):
    # stubgen imports the module in worker processes of its own; the host's
    # modules import only once Django is set up, which a sitecustomize does
    # there as the host's start-up does.
    site = tmp_path / "site"
    site.mkdir()
    (site / "sitecustomize.py").write_text("import django\ndjango.setup()\n")
    path = [str(site), str(TESTS)] + [p for p in [os.environ.get("PYTHONPATH")] if p]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    run = subprocess.run(
        [sys.executable, "-c", "from mypy.stubgen import main; main()", "-m", module,
         "-o", str(tmp_path / "out")],
        env=env, capture_output=True, text=True, timeout=300,
    )
    assert run.returncode == 0, run.stderr
    stub = (tmp_path / "out" / f"{module}.pyi").read_text()
    assert re.search(rf"^{function}\b", stub, re.M), stub


# ---------------------------------------------------------------------------
# Traceback entries of the functions an exception passes through

ROOT = TESTS.parent


def entry_line(source, name):
    """The line of the function table entry of `name` in a source."""
    lines = (ROOT / source).read_text().splitlines()
    return next(n for n, line in enumerate(lines, 1) if line.lstrip().startswith(f'{{"{name}",'))


def frames_of(error):
    # The first entry is this test's own frame.
    return traceback.extract_tb(error.__traceback__)[1:]


def test_traceback_has_an_entry_per_function_passed():
    def boom():
        raise KeyError("inner")

    with pytest.raises(KeyError) as info:
        st.call_through(lambda: st.call_through(boom))
    frames = frames_of(info.value)
    assert [f.name for f in frames] == ["call_through", "<lambda>", "call_through", "boom"]
    line = entry_line("runtime/selftest/selftest.cpp", "call_through")
    for f in frames[0], frames[2]:
        assert (Path(f.filename), f.lineno) == (ROOT / "runtime/selftest/selftest.cpp", line)
    assert info.value.__traceback__.tb_next.tb_frame.f_globals is vars(st)


def test_error_raised_by_the_body_gets_its_entry():
    with pytest.raises(ModuleNotFoundError) as info:
        st.import_name("no_such_module_xyz", "x")
    assert [f.name for f in frames_of(info.value)] == ["import_name"]


@pytest.mark.parametrize("args", [(), (1, 2, 3)])
def test_argument_errors_leave_no_entry_as_for_a_def(args):
    # The call never started, as with a def.
    entries = []
    for fn in (st.two, two):
        with pytest.raises(TypeError) as info:
            fn(*args)
        entries.append(frames_of(info.value))
    assert entries == [[], []]


@pytest.mark.parametrize(
    "module,entry,callback,args,source",
    [
        ("cipherkit", "xjDecrypt", "xj_encrypt", ("YWJj", "key"), "cipherkit/rc4.cpp"),
        ("devorders", "appendDevCmd", "getDevice", (types.SimpleNamespace(sn="P1"), "INFO"),
         "devorders/queue.cpp"),
    ],
)
def test_host_callback_error_shows_the_module_function(monkeypatch, module, entry, callback, args,
                                                      source):
    mod = importlib.import_module(module)

    def host_callback(*args):
        raise LookupError("from the host")

    monkeypatch.setattr(mod, callback, host_callback)
    with pytest.raises(LookupError) as info:
        getattr(mod, entry)(*args)
    frames = frames_of(info.value)
    assert [f.name for f in frames] == [entry, "host_callback"]
    assert (Path(frames[0].filename), frames[0].lineno) == (ROOT / source, entry_line(source, entry))
    printed = "".join(traceback.format_exception(info.value))
    assert f'{source}", line {frames[0].lineno}, in {entry}\n' in printed
    assert printed.endswith("LookupError: from the host\n")


def test_traceback_entries_leak_nothing():
    def boom():
        raise KeyError("inner")

    def code_of_entry():
        try:
            st.call_through(boom)
        except KeyError as e:
            return e.__traceback__.tb_next.tb_frame.f_code

    code = code_of_entry()
    assert code_of_entry() is code  # made once per function
    ns = vars(st)
    gc.collect()
    before = sys.getrefcount(code), sys.getrefcount(ns), sys.getrefcount(boom)
    for _ in range(1000):
        code_of_entry()
    gc.collect()
    assert (sys.getrefcount(code), sys.getrefcount(ns), sys.getrefcount(boom)) == before


# ---------------------------------------------------------------------------
# The object layer: operators, displays, iteration, unpacking, the with
# statement, names. Each native function has a Python twin here; results and
# the interpreter's error texts must be the same.


def outcome_of(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as e:  # noqa: BLE001 - the type and text are compared
        return (type(e), str(e))


class Loud:
    """Comparisons answering objects other than bools."""

    def __lt__(self, other):
        return "truthy text"  # truth of the answer, not the answer

    def __eq__(self, other):
        return []  # falsy

    def __ne__(self, other):
        return [1]

    __hash__ = object.__hash__


class BadTruth:
    def __bool__(self):
        raise RuntimeError("no truth")


class BadCompare:
    def __lt__(self, other):
        return BadTruth()

    __gt__ = __le__ = __ge__ = __eq__ = __ne__ = __lt__
    __hash__ = object.__hash__


def arithmetic(a, b):
    return [a + b, a - b, a * b, a / b, a // b, a % b, -a]


def with_numbers(x):
    out = [x + 1, 1 + x, 2 * x, x - 0.5, 7 / x, "<%s>" % x]
    total = x
    total += 10
    out.append(total)
    return out


def comparisons(a, b):
    return [a == b, a != b, a < b, a <= b, a > b, a >= b, a == b]


def as_truth(values):
    return [bool(v) for v in values]


@pytest.mark.parametrize(
    "a,b",
    [(7, 2), (-7, 2), (7.5, -2), (2**70, 3), ("ab", 3), ("a%sb", "x"), ([1], [2]), (7, 0), (1, "x"),
     (None, 1), (1.0, 0.0), (float("inf"), 2)],
)
def test_arithmetic_is_the_interpreters(a, b):
    # repr: a NaN result equals nothing, itself included.
    assert repr(outcome_of(st.arithmetic, a, b)) == repr(outcome_of(arithmetic, a, b))


@pytest.mark.parametrize("x", [4, 2.5, -3, 2**64, "s", [1], None, 0])
def test_cpp_numbers_and_texts_on_either_side(x):
    assert outcome_of(st.with_numbers, x) == outcome_of(with_numbers, x)


@pytest.mark.parametrize(
    "a,b",
    [(1, 2), (2, 1), (1, 1.0), ("a", "b"), ((1, 2), (1, 3)), (1, "x"), (None, None),
     (float("nan"), float("nan")), (Loud(), 1)],
)
def test_comparisons_are_the_truth_of_rich_comparison(a, b):
    native = outcome_of(st.comparisons, a, b)
    twin = outcome_of(comparisons, a, b)
    if twin[0] == "ok":
        twin = ("ok", as_truth(twin[1]))
    assert native == twin


def test_nan_is_not_equal_to_itself_even_as_the_same_object():
    nan = float("nan")
    assert st.comparisons(nan, nan)[0] is False
    assert st.comparisons(nan, nan)[1] is True


def test_comparison_errors_go_on():
    with pytest.raises(RuntimeError, match="no truth"):
        st.comparisons(BadCompare(), 1)
    with pytest.raises(TypeError) as info:
        st.compared_with_int("x")
    assert str(info.value) == "'<' not supported between instances of 'str' and 'int'"


@pytest.mark.parametrize("a", [0, 1, 2, 1.0, True])
def test_cpp_integers_compare_on_either_side(a):
    assert st.compared_with_int(a) == (a < 1, 1 < a, a == 1, 1 == a, a != 1)


@pytest.mark.parametrize(
    "values",
    [(1, 2, 3), (3, 2, 1), (1, 1.0, True), (2.0, 2, 1), ("b", "a", "c"), (1, "x", 2), ([], [0], [])],
)
def test_max_and_min_keep_the_first_of_equals(values):
    native = outcome_of(st.extremes, *values)
    twin = outcome_of(lambda *v: (max(*v), min(*v)), *values)
    assert native == twin
    if native[0] == "ok":
        assert native[1][0] is twin[1][0] and native[1][1] is twin[1][1]


def crop_box(x, y, bw, bh, w, h):
    m = int(0.1 * max(bw, bh))
    return (max(0, x - m), max(0, y - m), min(w, x + bw + m), min(h, y + bh + m))


@pytest.mark.parametrize(
    "box", [(10, 5, 100, 80, 640, 480), (0, 0, 640, 480, 640, 480), (-5, 3, 7, 9, 20, 20),
            (2**70, 1, 50, 60, 100, 100), (1, 2, "w", 4, 5, 6)],
)
def test_margin_arithmetic_reads_like_its_python(box):
    assert outcome_of(st.crop_box, *box) == outcome_of(crop_box, *box)


def test_displays():
    value = object()
    d, empty, single, lst, head, back = st.displays(value, "b")
    assert d == {"a": value, "n": 1, "t": "text", "none": None, "b": "b", 2: 2.5,
                 "made": [value, "x", 3]}
    assert list(d) == ["a", "n", "t", "none", "b", 2, "made"]  # display order
    assert d["a"] is value
    # Literal keys are the interned names, the same objects as a def's.
    literal_keys = [k for k in d if k in ("a", "n", "t", "none", "b")]
    assert len(literal_keys) == 5 and all(k is sys.intern(k) for k in literal_keys)
    assert (empty, single, lst) == ((), (value,), [])
    assert (head, back) == (slice(None, 2), slice(1, None, -1))


def failing_after(n):
    def gen():
        yield from range(n)
        raise LookupError("next failed")
    return gen()


class IterRaisesTypeError:
    def __iter__(self):
        raise TypeError("my own iter error")


class GetItemSequence:
    def __getitem__(self, i):
        if i < 2:
            return i * 10
        raise IndexError(i)


@pytest.mark.parametrize(
    "make",
    [lambda: [1, 2, 3], lambda: "ab", lambda: {"k": 1, "j": 2}, lambda: iter(()), lambda: 5,
     lambda: None, lambda: failing_after(2), lambda: IterRaisesTypeError(), lambda: GetItemSequence()],
    ids=["list", "str", "dict", "empty", "int", "None", "failing-next", "own-iter-error",
         "getitem"],
)
def test_iteration_is_a_for_loop(make):
    def items(iterable):
        out = []
        for item in iterable:
            out.append(item)
        return out

    assert outcome_of(st.items, make()) == outcome_of(items, make())


def unpack_two(value):
    a, b = value
    return (a, b)


def unpack_three(value):
    a, b, c = value
    return (a, b, c)


@pytest.mark.parametrize(
    "make",
    [lambda: (1, 2), lambda: [1, 2], lambda: (1,), lambda: [1, 2, 3], lambda: "ab", lambda: "abc",
     lambda: iter([1]), lambda: iter([1, 2, 3]), lambda: 5, lambda: None, lambda: failing_after(1),
     lambda: failing_after(2), lambda: IterRaisesTypeError(), lambda: GetItemSequence(),
     lambda: {"a": 1, "b": 2}, lambda: ()],
    ids=["tuple", "list", "short-tuple", "long-list", "str", "long-str", "short-iter", "long-iter",
         "int", "None", "failing-next", "failing-after-two", "own-iter-error", "getitem", "dict",
         "empty"],
)
@pytest.mark.parametrize("native,twin", [(st.unpack_two, unpack_two),
                                         (st.unpack_three, unpack_three)], ids=["two", "three"])
def test_unpacking_is_the_interpreters(make, native, twin):
    assert outcome_of(native, make()) == outcome_of(twin, make())


def test_subscripts_and_format():
    d = {}
    assert st.subscripts(d, 5) == (5, False, "{'key': 5, 0: 0}")
    assert d == {"key": 5, 0: 0}
    with pytest.raises(TypeError, match="does not support item assignment"):
        st.subscripts((), 1)

    class Shown:
        def __format__(self, spec):
            return f"shown[{spec}]"

    assert st.formatted(Shown()) == "shown[]"
    assert st.formatted(2.5) == format(2.5, "")


# --- the with statement ------------------------------------------------------


class Manager:
    """Records what the with statement asks of it."""

    def __init__(self, suppress=False, fail_exit=False, fail_enter=False):
        self.suppress, self.fail_exit, self.fail_enter = suppress, fail_exit, fail_enter
        self.calls = []

    def __enter__(self):
        self.calls.append(("enter",))
        if self.fail_enter:
            raise KeyError("enter failed")
        return "entered"

    def __exit__(self, exc_type, exc, tb):
        handled = sys.exception()
        self.calls.append(("exit", exc_type, exc, handled is exc,
                           None if tb is None else type(tb).__name__))
        if self.fail_exit:
            raise OSError("exit failed")
        return self.suppress


class OnlyEnter:
    def __enter__(self):
        return self


class InstanceOnly:
    """Special methods on the instance are not the statement's."""

    def __init__(self):
        self.__enter__ = lambda: None
        self.__exit__ = lambda *a: None


def with_value(cm, action):
    with cm as value:
        return action(value)
    return "suppressed"


def with_no_value(cm, action):
    with cm:
        action()
    return "after"


def body_raises(value):
    raise ValueError(f"body got {value}")


@pytest.mark.parametrize(
    "make,action",
    [
        (lambda: Manager(), lambda v: v.upper()),
        (lambda: Manager(), body_raises),
        (lambda: Manager(suppress=True), body_raises),
        (lambda: Manager(suppress=1), lambda v: v),
        (lambda: Manager(fail_exit=True), lambda v: v),
        (lambda: Manager(fail_exit=True), body_raises),
        (lambda: Manager(fail_enter=True), lambda v: v),
        (lambda: OnlyEnter(), lambda v: v),
        (lambda: InstanceOnly(), lambda v: v),
        (lambda: 5, lambda v: v),
    ],
    ids=["normal", "raises", "suppressed", "suppress-normal", "exit-fails", "both-fail",
         "enter-fails", "no-exit", "instance-only", "int"],
)
def test_with_is_the_statement(make, action):
    native_cm, twin_cm = make(), make()
    native = outcome_of(st.with_value, native_cm, action)
    twin = outcome_of(with_value, twin_cm, action)
    assert native == twin
    if isinstance(native_cm, Manager):
        assert [_norm(c) for c in native_cm.calls] == [_norm(c) for c in twin_cm.calls]


def _norm(call):
    # Exceptions are compared by type and text, tracebacks by type.
    if call[0] == "enter":
        return call
    kind, exc_type, exc, handled, tb = call
    return (kind, exc_type, None if exc is None else str(exc), handled, tb)


@pytest.mark.parametrize("suppress", [False, True])
def test_with_exit_sees_the_exception_being_handled(suppress):
    cm = Manager(suppress=suppress)
    result = outcome_of(st.with_value, cm, body_raises)
    assert result == (("ok", "suppressed") if suppress else (ValueError, "body got entered"))
    (_, exc_type, exc, handled, tb) = cm.calls[1]
    assert exc_type is ValueError and isinstance(exc, ValueError) and handled is True
    assert sys.exception() is None  # nothing left handled after the block


def test_with_error_in_exit_chains_the_body_error():
    with pytest.raises(OSError, match="exit failed") as info:
        st.with_value(Manager(fail_exit=True), body_raises)
    assert isinstance(info.value.__context__, ValueError)


def test_with_without_a_target():
    cm = Manager()
    assert st.with_no_value(cm, lambda: None) == "after"
    assert [c[0] for c in cm.calls] == ["enter", "exit"]
    assert cm.calls[1][1:3] == (None, None)
    cm = Manager(suppress=True)
    assert st.with_no_value(cm, lambda: 1 / 0) == "after"


@pytest.mark.parametrize(
    "out_of_memory,error,message",
    [(False, SystemError, "not a Python error"), (True, MemoryError, "")],
)
@pytest.mark.parametrize("suppress", [False, True])
def test_with_cpp_exceptions_reach_exit_as_python_errors(out_of_memory, error, message, suppress):
    cm = Manager(suppress=suppress)
    if suppress:
        assert st.with_cxx_error(cm, out_of_memory) == "suppressed"
    else:
        with pytest.raises(error) as info:
            st.with_cxx_error(cm, out_of_memory)
        assert str(info.value) == message
    assert cm.calls[1][1] is error and cm.calls[1][3] is True


def test_with_releases_a_real_lock_on_error():
    import threading

    lock = threading.Lock()
    with pytest.raises(ValueError):
        st.with_value(lock, body_raises)
    assert not lock.locked()


# --- names and calls of module globals ---------------------------------------


def test_call_of_a_module_global_reads_it_at_each_call(monkeypatch):
    monkeypatch.setattr(st, "target_fn", lambda x, k: ("first", x, k), raising=False)
    assert st.call_global(1) == ("first", 1, 2)
    assert st.call_handle(1) == ("first", 1, 3)
    monkeypatch.setattr(st, "target_fn", lambda x, k: ("second", x, k))
    assert st.call_global(1) == ("second", 1, 2)
    monkeypatch.delattr(st, "target_fn")
    with pytest.raises(NameError) as info:
        st.call_global(1)
    assert str(info.value) == "name 'target_fn' is not defined"


def test_slotted_names_are_the_same_interned_names():
    name, real, called = st.slotted_names(2.5, lambda key: key)
    assert name is st.literal_name() is sys.intern("literal_name")
    assert (real, called) == (2.5, 1)


def test_keyword_names_follow_each_call():
    def inner(x, second):
        return ("inner", x, second)

    def outer(x, first):
        # The same call shape with other names, while outer's call is on.
        return ("outer", x, first, st.keyword_pairs(inner, False))

    for _ in range(3):
        assert st.keyword_pairs(outer, True) == ("outer", 1, 2, ("inner", 1, 3))
        assert st.keyword_pairs(inner, False) == ("inner", 1, 3)
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'first'"):
        st.keyword_pairs(inner, True)


def test_keyword_calls_leak_nothing():
    def take(x, first=None, second=None):
        return x

    # The names are interned for good at their first use, and the tuple of
    # the last call's names is kept for the next: both are made here.
    st.keyword_pairs(take, True)
    st.keyword_pairs(take, False)
    gc.collect()
    before = sys.getrefcount(take), sys.getrefcount("first"), sys.getrefcount("second")
    for i in range(1000):  # ends with the names of the last call above
        st.keyword_pairs(take, i % 2 == 0)
    gc.collect()
    assert (sys.getrefcount(take), sys.getrefcount("first"), sys.getrefcount("second")) == before


def test_module_helpers_keep_their_unqualified_calls():
    # A helper slice(o, 1, 3) beside the runtime's pyrt::slice(start, stop).
    assert st.own_slice("abcdef") == "bc"


def test_names_are_interned():
    assert st.literal_name() is sys.intern("literal_name")
    made = "".join(["run", "_time"])
    assert st.interned(made) is sys.intern("run_time")
    assert st.interned("é" + "x") == "éx"


NAME_USE = r"""
#include "pyrt/pyrt.h"
#include <cstdlib>
void use(pyrt::Frame& f)
{
    %s
}
"""


@pytest.mark.parametrize(
    "body,compiles",
    [
        ('f.call("target", 1);', True),
        ('static const char* const table[] = {"a"}; (void)table; pyrt::Name n = "a"; (void)n;', True),
        ('const char* s = std::getenv("X"); pyrt::Name n = s; (void)n;', False),
        ('std::string s = "x"; f.call(s.c_str());', False),
        ('std::string s = "x"; pyrt::Dict().set(s.c_str(), 1);', False),
        ('std::string s = "x"; pyrt::Dict().set(s, 1);', True),
        ('f[0].attr("real"); f[0].method("save"); f.global("os"); (void)pyrt::kw("k", 1);', True),
        ('using namespace pyrt::literals; f[0].attr("real"_name); (void)pyrt::kw("k"_name, 1);',
         True),
        ('std::string s = "x"; f[0].attr(s.c_str());', False),
        ('std::string s = "x"; f[0].method(s.c_str());', False),
        ('std::string s = "x"; f.global(s.c_str());', False),
        ('std::string s = "x"; (void)pyrt::kw(s.c_str(), 1);', False),
        ('std::string s = "x"; (void)pyrt::id(s.c_str());', False),
        ('std::string s = "x"; pyrt::import_from("os", s.c_str());', False),
        ('std::string s = "x"; pyrt::FunctionDef d{s.c_str(), "", nullptr}; (void)d;', False),
        ('pyrt::import_from(pyrt::intern("os"), pyrt::intern("path"));', True),
    ],
)
def test_names_can_only_be_made_from_literals(tmp_path, body, compiles):
    import sysconfig

    source = tmp_path / "use.cpp"
    source.write_text(NAME_USE % body)
    run = subprocess.run(
        ["g++", "-std=c++20", "-fsyntax-only", f"-I{ROOT / 'runtime' / 'include'}",
         f"-I{sysconfig.get_paths()['include']}", str(source)],
        capture_output=True, text=True, timeout=120,
    )
    assert (run.returncode == 0) == compiles, run.stderr
    if not compiles:
        assert "constant expression" in run.stderr, run.stderr


def test_object_layer_leaks_nothing():
    obj = float("1234.5")  # a new object, comparable
    lst = [obj, obj]
    cm = Manager(suppress=True)
    d = {}
    gc.collect()
    before = sys.getrefcount(obj), sys.getrefcount(lst), sys.getrefcount(cm)
    for _ in range(1000):
        st.comparisons(obj, obj)
        st.extremes(obj, obj, obj)
        st.displays(obj, obj)
        st.items(lst)
        st.unpack_two(lst)
        st.unpack_two(iter(lst))
        outcome_of(st.unpack_three, lst)
        outcome_of(st.unpack_two, [obj, obj, obj])
        st.with_value(cm, lambda v: obj)
        st.with_value(cm, body_raises)
        st.subscripts(d, obj)
        st.with_numbers(3)
    d.clear()
    gc.collect()
    assert (sys.getrefcount(obj), sys.getrefcount(lst), sys.getrefcount(cm)) == before


# --- builtins: type tests, str(), format(o, spec), float(), buffers ------------


class IntSub(int):
    pass


class StrSub(str):
    def __str__(self):
        return "from __str__"

    def __format__(self, spec):
        return f"from __format__[{spec}]"


class ListSub(list):
    pass


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


def type_tests_twin(o):
    return (
        isinstance(o, int),
        type(o) is int,
        isinstance(o, str),
        type(o) is str,
        isinstance(o, bytes),
        isinstance(o, list),
        type(o) is list,
        isinstance(o, dict),
        hasattr(type(o), "__index__") or hasattr(type(o), "__int__") or hasattr(type(o), "__float__"),
        type(o).__name__,
    )


@pytest.mark.parametrize(
    "value",
    [0, True, IntSub(3), "a", StrSub("b"), b"c", bytearray(b"d"), [], ListSub(), {}, 1.5,
     Floaty(), Indexy(), None, object()],
    ids=repr,
)
def test_type_tests_match_isinstance_and_type(value):
    assert st.type_tests(value) == type_tests_twin(value)


@pytest.mark.parametrize(
    ("native", "twin", "args"),
    [
        (st.str_of, str, (StrSub("x"),)),
        (st.str_of, str, (b"raw",)),
        (st.str_of, str, (2.5,)),
        (st.format_with, format, (StrSub("x"), "^5")),
        (st.format_with, format, (42, "08d")),
        (st.format_with, format, (42, "q")),
        (st.float_of, lambda x: (float(x), float(x)), (Floaty(),)),
        (st.float_of, lambda x: (float(x), float(x)), (Indexy(),)),
        (st.float_of, lambda x: (float(x), float(x)), (3,)),
        (st.float_of, lambda x: (float(x), float(x)), (2**1100,)),
        (st.float_of, lambda x: (float(x), float(x)), (object(),)),
        (st.index_of, operator.index, (Indexy(),)),
        (st.index_of, operator.index, (2.5,)),
        (st.index_of, operator.index, (True,)),
        (st.apply_kwargs, lambda fn, a, k: fn(*a, **(k or {})), (dict, (), {"a": 1})),
        (st.apply_kwargs, lambda fn, a, k: fn(*a, **(k or {})), (sorted, ([3, 1],), {"reverse": True})),
        (st.apply_kwargs, lambda fn, a, k: fn(*a, **(k or {})), (sorted, ([3, 1],), None)),
        (st.apply_kwargs, lambda fn, a, k: fn(*a, **(k or {})), (sorted, ([3, 1],), {"bad": 1})),
    ],
)
def test_conversions_match_the_builtins(native, twin, args):
    assert outcome_of(native, *args) == outcome_of(twin, *args)


def test_str_is_not_format():
    assert st.str_of(StrSub("x")) == "from __str__"
    assert st.format_with(StrSub("x"), "") == "from __format__[]"


@pytest.mark.parametrize(
    ("value", "expected"),
    [(0, 0), (-(2**63), -(2**63)), (2**63 - 1, 2**63 - 1), (2**63, None), (-(2**63) - 1, None),
     (IntSub(5), 5), (True, 1)],
)
def test_fits_long(value, expected):
    assert st.long_fits(value) == expected


@pytest.mark.parametrize("value", [2.0, "1", Indexy()])
def test_fits_long_takes_ints_only(value):
    with pytest.raises(TypeError):
        st.long_fits(value)


@pytest.mark.parametrize(
    ("value", "expected"),
    [(b"", (True, b"", 0)), (b"a\0b", (True, b"a\0b", 3)), (bytearray(b"x"), (False, None, None)),
     ("text", (False, None, None))],
)
def test_bytes_view_reads_bytes_in_place(value, expected):
    assert st.bytes_view(value) == expected


@pytest.mark.parametrize(
    "value",
    [b"abc", bytearray(b"\0\1"), memoryview(b"xyz")[1:], array.array("B", [1, 2]), "text", 5],
    ids=repr,
)
def test_buffer_reads_what_memoryview_reads(value):
    try:
        expected = (True, bytes(memoryview(value)))
    except TypeError:
        expected = (False, None)
    assert st.buffer_of(value) == expected


def test_buffer_is_released():
    data = bytearray(b"abc")
    st.buffer_of(data)
    data.extend(b"d")  # a held export would refuse the resize
    assert data == b"abcd"


@pytest.mark.parametrize(
    ("make", "key"),
    [(lambda: {"key": 1, 2: 3}, 2), (lambda: {"key": 1}, 2), (lambda: {2: 3}, 2),
     (lambda: [1, 2], 0), (lambda: (1,), 0)],
)
def test_del_items_as_the_statement(make, key):
    def twin(o, k):
        del o["key"]
        del o[k]
        return o

    assert outcome_of(st.del_items, make(), key) == outcome_of(twin, make(), key)


@pytest.mark.parametrize(("data", "key"), [(b"", 1), (b"abc", 0x20), (bytes(range(256)), 0xFF)])
def test_new_bytes_filled_in_place(data, key):
    assert st.xored(data, key) == bytes(b ^ key for b in data)


@pytest.mark.parametrize(("a", "b"), [(6, 3), (True, False), ({1}, {2}), (0, "x"), (2**70, 1)])
def test_xor_operator(a, b):
    assert outcome_of(st.xor_of, a, b) == outcome_of(operator.xor, a, b)
