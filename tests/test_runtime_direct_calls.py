"""Calls that module code makes of our own functions: the runtime runs them
without the interpreter's generic call in between, and they must behave as
the same call made from Python does -- the binding and its errors, the
defaults, the callee's traceback entry, and one recursion level per call."""

import traceback
from pathlib import Path

import pytest

import standin

st = pytest.importorskip("_pyrt_selftest")


class Entering:
    """A context manager whose value is given and that lets every exception
    go on."""

    def __init__(self, value):
        self.value = value

    def __enter__(self):
        return self.value

    def __exit__(self, *exc):
        return False


# The self-test functions that call what they are given, from C++, each with
# its Python twin making the same call.
def py_call_through(fn):
    return fn()


def py_with_value(cm, action):
    with cm as value:
        return action(value)


def py_keywords(fn):
    return fn(1, b=2, c="three")


CALLERS = {
    "no arguments": (lambda fn: st.call_through(fn), lambda fn: py_call_through(fn)),
    "one by position": (lambda fn: st.with_value(Entering("v"), fn),
                        lambda fn: py_with_value(Entering("v"), fn)),
    "by position and keyword": (lambda fn: st.keywords(fn), lambda fn: py_keywords(fn)),
}

# Our functions of each parameter shape; read_global's body raises NameError
# (its global is taken away below).
CALLEES = ["none", "one", "two", "defaults", "all_defaults", "posonly", "mixed", "varkw",
           "posonly_varkw", "read_global", "call_through"]


def outcome(call, fn):
    """What the call gives -- its result, or its error's type and text -- and
    the traceback entries below the caller's own."""
    try:
        return ("returned", call(fn)), []
    except Exception as e:
        entries = [(Path(f.filename).name, f.name) for f in traceback.extract_tb(e.__traceback__)]
        return (type(e).__name__, str(e)), entries[3:]


@pytest.mark.parametrize("callee", CALLEES)
@pytest.mark.parametrize("ours, twin", CALLERS.values(), ids=CALLERS.keys())
def test_a_call_from_module_code_is_the_call_from_python(monkeypatch, ours, twin, callee):
    monkeypatch.delattr(st, "target", raising=False)
    fn = getattr(st, callee)
    assert outcome(ours, fn) == outcome(twin, fn)


def test_an_error_leaving_the_callee_has_its_entry(monkeypatch):
    monkeypatch.delattr(st, "target", raising=False)
    with pytest.raises(NameError) as caught:
        st.call_through(st.read_global)
    entries = [(Path(f.filename).name, f.name) for f in traceback.extract_tb(caught.tb)]
    assert entries[-2:] == [("selftest.cpp", "call_through"), ("selftest.cpp", "read_global")]


# A cycle of direct calls alone: call_through's default is call_through, so
# each level calls the next from C++ with no frame of the interpreter between.
# It must end in the RecursionError of a def that does the same, at the same
# depth (one traceback entry per level that was entered), not in a C stack
# overflow.
DIRECT_CYCLE = """
    import traceback
    import _pyrt_selftest as st

    def call_through(fn):
        return fn()

    def ending(fn):
        fn.__defaults__ = (fn,)
        try:
            fn()
        except RecursionError as e:
            return len(traceback.extract_tb(e.__traceback__)), str(e)

    ours, twin = ending(st.call_through), ending(call_through)
    print(ours == twin, *ours)
"""


def test_a_cycle_of_direct_calls_ends_as_a_cycle_of_defs():
    out = standin.run_fresh(DIRECT_CYCLE)
    assert out.returncode == 0, out.stderr[-3000:]
    same, depth, *message = out.stdout.split()
    assert same == "True", out.stdout
    assert " ".join(message) == "maximum recursion depth exceeded"
