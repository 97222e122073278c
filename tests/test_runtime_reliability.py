"""The runtime against hosts that misbehave: host code that runs in the
middle of the runtime's own work (a key's __eq__ met in a namespace search,
a spec's attribute code, a Parameter class, a replaced __import__) and
cycles of module functions. The answer must be a result or a Python error,
never a memory error.

Cases that would take the interpreter down run in a fresh one, with a time
limit and the debugging allocator (freed memory is overwritten, so a read of
it shows)."""

import builtins
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

st = pytest.importorskip("_pyrt_selftest")

TESTS = Path(__file__).resolve().parent


def run_fresh(code, timeout=120):
    """Runs `code` in a fresh interpreter that finds the stand-in host;
    answers its last line of output. A crash or a hang fails the test."""
    script = f"import sys\nsys.path.insert(0, {str(TESTS)!r})\n" + textwrap.dedent(code)
    env = dict(os.environ, PYTHONMALLOC="malloc_debug", PYTHONFAULTHANDLER="1")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=timeout, env=env)
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout.splitlines()[-1]


# ---------------------------------------------------------------------------
# Borrowed references across host code: what the runtime found is held while
# the host's code runs, and the work goes on.

# A module whose namespace holds a key of the same hash as "__getattr__": a
# from-import that searches the namespace for it runs the key's __eq__, which
# drops the module from sys.modules (its last other reference).
MODULE_DROPPED_IN_SEARCH = """
    import sys, types, _pyrt_selftest as st

    class Key:
        def __hash__(self):
            return hash("__getattr__")

        def __eq__(self, other):
            sys.modules.pop("victim_mod", None)
            return False

    mod = types.ModuleType("victim_mod")
    mod.value = 42
    vars(mod)[Key()] = 1
    sys.modules["victim_mod"] = mod
    del mod
    print(st.import_name("victim_mod", "value"))
"""

# A module whose __spec__ removes itself from the module when _initializing
# is read on it, then touches itself in its __getattr__.
SPEC_REMOVED_IN_READ = """
    import sys, types, _pyrt_selftest as st

    class Spec:
        def __getattribute__(self, name):
            if name == "_initializing":
                del sys.modules["victim_mod"].__spec__
                raise AttributeError(name)
            return object.__getattribute__(self, name)

        def __getattr__(self, name):
            self.touched = [0] * 64
            raise AttributeError(name)

    mod = types.ModuleType("victim_mod")
    mod.value = 42
    mod.__spec__ = Spec()
    sys.modules["victim_mod"] = mod
    del mod
    print(st.import_name("victim_mod", "value"))
"""

# Code whose globals name a __builtins__ dict holding a key of the same hash
# as "__import__" (met first in the search), whose __eq__ rebinds
# __builtins__ and so frees the dict being searched. __signature__ imports
# inspect, seen from that code.
BUILTINS_REBOUND_IN_SEARCH = """
    import builtins, _pyrt_selftest as st

    scope = {"st": st}
    exec("def run():\\n    return str(st.defaults.__signature__)\\n", scope)
    armed = False

    class Key:
        def __hash__(self):
            return hash("__import__")

        def __eq__(self, other):
            if armed:
                scope["__builtins__"] = builtins.__dict__
            return False

    own = {Key(): 1}
    own.update(builtins.__dict__)
    scope["__builtins__"] = own
    del own
    armed = True
    print(scope["run"]())
"""


@pytest.mark.parametrize("code", [MODULE_DROPPED_IN_SEARCH, SPEC_REMOVED_IN_READ],
                         ids=["module dropped", "spec removed"])
def test_from_import_holds_what_it_found(code):
    assert run_fresh(code) == "42"


def test_import_holds_the_builtins_it_searches():
    assert run_fresh(BUILTINS_REBOUND_IN_SEARCH) == "(a, b=1, c=[], d=None)"


# A piece of text_pieces' list (a (number, width) pair) whose item reads
# empty the list, the piece's only other holder.
PIECE_DROPPED_WHILE_READ = """
    import _pyrt_selftest as st

    class Pair(tuple):
        def __getitem__(self, i):
            pieces.clear()
            return tuple.__getitem__(self, i)

    pieces = [Pair((7, 3))]
    print(st.text_pieces(pieces) == format(7, "03d"))
"""


def test_a_list_item_is_held_while_it_is_read():
    assert run_fresh(PIECE_DROPPED_WHILE_READ) == "True"


# The defaults change while the signature is built: each Parameter made runs
# the host's code. A def's signature shows the defaults it started from.
SIGNATURE_WHILE_DEFAULTS_CHANGE = """
    import inspect, _pyrt_selftest as st

    def defaults(a, b=1, c=[], d=None):
        pass

    class Changing(inspect.Parameter):
        def __init__(self, *args, **kwargs):
            {change}
            super().__init__(*args, **kwargs)

    inspect.Parameter = inspect.Signature._parameter_cls = Changing
    seen = []
    for fn in st.defaults, defaults:
        saved = fn.__defaults__
        seen.append(str(inspect.signature(fn)))
        fn.__defaults__ = saved
    print(seen[0] == seen[1], seen[0])
"""


@pytest.mark.parametrize("change", [
    "fn.__defaults__ = None",
    "fn.__defaults__ = ()",
    "fn.__defaults__ = ('x',)",
    "del fn.__defaults__",
])
def test_signature_shows_the_defaults_it_started_from(change):
    code = SIGNATURE_WHILE_DEFAULTS_CHANGE.replace("{change}", change)
    assert run_fresh(code) == "True (a, b=1, c=[], d=None)"


# ---------------------------------------------------------------------------
# Recursion: each call of one of our functions counts one level, as a def's
# does, so a cycle ends in the interpreter's RecursionError.

def call_through(fn):
    return fn()


def depth_through(through):
    """How deep a def that calls itself through `through` gets, and the
    RecursionError's message: each round is the def and one call of
    `through`."""
    depth = 0

    def step():
        nonlocal depth
        depth += 1
        return through(step)

    try:
        step()
    except RecursionError as e:
        return depth, str(e)
    raise AssertionError("no RecursionError")


# A cycle of our functions with no Python frame between them: partial
# objects are called by the interpreter without one.
NATIVE_CYCLE = """
    import functools, _pyrt_selftest as st

    def call_through(fn):
        return fn()

    def outcome(through):
        loop = functools.partial(through, None)
        loop.__setstate__((through, (loop,), {}, None))
        try:
            loop()
        except RecursionError as e:
            return str(e)

    print(outcome(st.call_through) == outcome(call_through), outcome(st.call_through))
"""

# The host's saveCmd is devorders.appendDevCmd, which reaches itself again
# through the device that getDevice answers.
DEVORDERS_CYCLE = """
    import standin
    standin.start()
    import devorders, mysite.utils

    class Device:
        sn = "SN1"
        product_type = 9

    Device.pk = Device()
    mysite.utils.saveCmd = devorders.appendDevCmd
    devorders.getDevice = lambda sn: Device.pk
    try:
        devorders.appendDevCmd(Device.pk, "INFO")
    except RecursionError as e:
        print("RecursionError:", e)
"""


def test_a_cycle_of_our_functions_ends_as_a_cycle_of_defs():
    assert run_fresh(NATIVE_CYCLE) == "True maximum recursion depth exceeded"


def test_a_host_cycle_through_appenddevcmd_ends_in_recursionerror():
    assert run_fresh(DEVORDERS_CYCLE) == "RecursionError: maximum recursion depth exceeded"


def test_each_call_counts_one_level_as_a_def():
    assert depth_through(st.call_through) == depth_through(call_through)


def raise_key_error():
    raise KeyError("x")


class Passing:
    """A context manager that lets every exception go on."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


# Every way out of a call: each must give back the level it took (or never
# take one), so that nothing accumulates over more calls than the limit.
WAYS_OUT = {
    "returns": lambda: st.call_through(lambda: 1),
    "raises from the host": lambda: st.call_through(raise_key_error),
    "raises a C++ exception": lambda: st.with_cxx_error(Passing(), False),
    "binding error": lambda: st.one(),
    "binding with keywords": lambda: st.defaults(1, d=2),
    "defaults filled": lambda: st.defaults(1),
}


@pytest.mark.parametrize("way", WAYS_OUT.values(), ids=WAYS_OUT.keys())
def test_every_way_out_gives_the_level_back(way):
    before = depth_through(call_through)
    for _ in range(3 * sys.getrecursionlimit()):
        try:
            way()
        except (KeyError, TypeError, SystemError):
            pass
    assert depth_through(call_through) == before
    assert depth_through(st.call_through) == before


# After the limit was reached through our functions alone, a def recurses
# as deep as before: the refused calls gave their levels back.
REFUSED_CALLS = """
    import functools, _pyrt_selftest as st
    from test_runtime_reliability import call_through, depth_through

    before = depth_through(call_through)
    loop = functools.partial(st.call_through, None)
    loop.__setstate__((st.call_through, (loop,), {}, None))
    for _ in range(3):
        try:
            loop()
        except RecursionError:
            pass
    print(depth_through(call_through) == before)
"""


def test_refused_calls_give_their_levels_back():
    assert run_fresh(REFUSED_CALLS) == "True"


# ---------------------------------------------------------------------------
# A replaced builtins.__import__ is called as the statement calls it; the
# interpreter's own leaves the fast path in place.

class Recorder:
    """A replacement __import__: records each call, answers `stand_ins` for
    the modules it names, imports the rest as the interpreter would."""

    def __init__(self, stand_ins=None, error=None):
        self.calls = []
        self.stand_ins = stand_ins or {}
        self.error = error
        self.original = builtins.__import__

    def __call__(self, name, globals=None, locals=None, fromlist=(), level=0):
        self.calls.append((name, tuple(fromlist or ()), level, locals,
                           (globals or {}).get("__name__")))
        if self.error:
            raise self.error
        if name in self.stand_ins:
            return self.stand_ins[name]
        return self.original(name, globals, locals, fromlist, level)


def statement(module, name):
    """`from module import name` written in a function body of this module."""
    scope = {"__name__": __name__}
    exec(f"def run():\n    from {module} import {name}\n    return {name}\n", scope)
    return scope["run"]


def outcome(run, replacement):
    """What run() answers with `replacement` as builtins.__import__ (set
    directly: nothing else may import meanwhile)."""
    saved = builtins.__import__
    builtins.__import__ = replacement
    try:
        return ("ok", run())
    except Exception as e:  # noqa: BLE001 - the outcome is compared whole
        return (type(e), str(e))
    finally:
        builtins.__import__ = saved


@pytest.mark.parametrize("module, name, recorder", [
    ("os", "path", lambda: Recorder({"os": types.SimpleNamespace(path="stand-in")})),
    ("os", "path", lambda: Recorder()),
    ("email", "message", lambda: Recorder()),
    ("os", "no_such_name", lambda: Recorder()),
    ("made_mod", "missing", lambda: Recorder({"made_mod": types.ModuleType("made_mod")})),
    ("os", "path", lambda: Recorder(error=ImportError("refused by the host"))),
], ids=["stand-in module", "passed on", "submodule", "missing name", "stand-in without it",
        "refused"])
def test_from_import_calls_a_replaced_import_as_the_statement(module, name, recorder):
    ours, theirs = recorder(), recorder()
    got = outcome(lambda: st.import_name(module, name), ours)
    assert got == outcome(statement(module, name), theirs)
    assert ours.calls == theirs.calls == [(module, (name,), 0, None, __name__)]


def test_a_replacement_made_after_an_import_is_called():
    # The interpreter's own __import__ was seen from this code just before.
    assert st.import_name("os", "path") is os.path
    recorder = Recorder({"os": types.SimpleNamespace(path="stand-in")})
    assert outcome(lambda: st.import_name("os", "path"), recorder) == ("ok", "stand-in")
    assert st.import_name("os", "path") is os.path
    assert len(recorder.calls) == 1


def rebind_builtins(scope, replacement):
    scope["__builtins__"] = dict(vars(builtins), __import__=replacement)


def replace_in_own_builtins(scope, replacement):
    scope["__builtins__"]["__import__"] = replacement


@pytest.mark.parametrize("replace", [rebind_builtins, replace_in_own_builtins])
def test_the_import_of_the_calling_codes_builtins_is_called(replace):
    # Code that has imported through the interpreter's own __import__ gets a
    # replacement in its own __builtins__; other code keeps the interpreter's.
    recorder = Recorder({"os": types.SimpleNamespace(path="stand-in")})
    scope = {"st": st, "__builtins__": dict(vars(builtins))}
    exec("def run():\n    return st.import_name('os', 'path')\n", scope)
    assert scope["run"]() is os.path
    earlier = scope["__builtins__"]  # kept: a new dict may not take its place
    replace(scope, recorder)
    assert scope["run"]() == "stand-in"
    assert st.import_name("os", "path") is os.path
    assert [c[0] for c in recorder.calls] == ["os"]
    assert isinstance(earlier, dict)


def test_a_module_function_imports_the_host_through_a_replaced_import(monkeypatch):
    # appendDevCmd takes the host's saveCmd with `from mysite.utils import
    # saveCmd` when it runs.
    import devorders
    import mysite.utils
    from devorders_fakes import Record

    saved = []
    utils = types.SimpleNamespace(saveCmd=lambda *args: saved.append(args))
    recorder = Recorder({"mysite.utils": utils})
    device = Record(sn="SN1", pk=7, product_type=9)
    monkeypatch.setattr(devorders, "getDevice", lambda sn: device)
    monkeypatch.setattr(devorders, "sendRecCMD", lambda dev: None)
    monkeypatch.setattr(mysite.utils, "saveCmd", lambda *args: pytest.fail("the host's own"))
    assert outcome(lambda: devorders.appendDevCmd(device, "CHECK"), recorder) == ("ok", None)
    assert saved == [(7, "CHECK", None)]
    assert [c[:2] for c in recorder.calls] == [("mysite.utils", ("saveCmd",))]
