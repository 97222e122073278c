"""The runtime's with statement, checked against the statement itself: the
same calls of __enter__ and __exit__, the same results and errors.
"""

import sys

import pytest

from runtime_support import Manager, body_raises, outcome_of

st = pytest.importorskip("_pyrt_selftest")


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
