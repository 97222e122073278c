"""The runtime's errors: a Python error crossing the C++ stack, errors raised
by type and the pending error set aside, through `_pyrt_selftest`.

Each error raised by type from C++ is compared with the Python exception its
Python twin raises: the same type, arguments and file name.
"""

import errno
import importlib.machinery
import os
import sys
import traceback

import pytest

from runtime_support import outcome_of, syntax_check

st = pytest.importorskip("_pyrt_selftest")


def same_exception(a, b):
    return type(a) is type(b) and a.args == b.args


class Shown:
    """An object whose str() and repr() differ."""

    def __str__(self):
        return "as str"

    def __repr__(self):
        return "as repr"


# --- raising by type -----------------------------------------------------------

INNER = ValueError("inner")


@pytest.mark.parametrize(
    "kind,obj,expected",
    [
        ("value", None, ValueError("PIN holds a tab")),
        ("refused", None, ValueError("PIN holds a tab")),
        ("type", 1.5, TypeError("tobytes() returned float, not bytes")),
        ("objects", "é", RuntimeError("é|é|'é'|-5|7|made|%")),
        ("objects", Shown(), RuntimeError("as str|as str|as repr|-5|7|made|%")),
        ("text", None, IndexError("taken as it stands: 100% %s")),
        ("literal", None, IndexError("a literal alone is a message: 100% %s")),
        ("object", (1, 2), KeyError((1, 2))),
        ("object", "key", KeyError("key")),
        ("object", INNER, KeyError(INNER)),
        ("attribute", 5, AttributeError("'int' object has no attribute 'missing'")),
        ("name", None, NameError("name 'target' is not defined")),
        ("overflow", 2**40, OverflowError("1099511627776 does not fit a 32-bit signed integer")),
        ("zero", None, ZeroDivisionError("integer modulo by zero")),
        ("system", None, SystemError("unreachable")),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_each_type_sets_exactly_its_python_error(kind, obj, expected):
    with pytest.raises(BaseException) as info:
        st.raise_by_type(kind, obj)
    raised = info.value
    assert same_exception(raised, expected), repr(raised)
    if kind == "object":
        # KeyError(key) for any key: a tuple is not spread over the arguments
        # and an exception object is wrapped, not raised itself.
        assert raised.args[0] is obj
    # The function's traceback entry, as for any error leaving it.
    assert traceback.extract_tb(raised.__traceback__)[-1].name == "raise_by_type"


def test_raised_in_an_except_clause_it_takes_the_handled_one_as_context():
    try:
        raise KeyError("handled")
    except KeyError as e:
        handled = e
        with pytest.raises(ValueError) as info:
            st.raise_by_type("value")
    assert info.value.__context__ is handled


@pytest.mark.parametrize(
    "kind,err",
    [("os", errno.ENOENT), ("os_denied", errno.EACCES), ("os_no_file", errno.EISDIR)],
)
def test_os_error_is_what_the_interpreter_raises_for_the_errno(tmp_path, kind, err):
    name = str(tmp_path / "absent")
    with pytest.raises(OSError) as info:
        st.raise_by_type(kind, name)
    twin = OSError(err, os.strerror(err), name) if kind != "os_no_file" else OSError(err, os.strerror(err))
    raised = info.value
    assert type(raised) is type(twin) and type(raised) is not OSError
    assert (raised.errno, raised.strerror, raised.filename, raised.args) == (
        twin.errno, twin.strerror, twin.filename, twin.args)


def test_os_error_matches_a_failing_open(tmp_path):
    name = str(tmp_path / "absent")
    with pytest.raises(FileNotFoundError) as from_open:
        open(name)
    with pytest.raises(FileNotFoundError) as ours:
        st.raise_by_type("os", name)
    assert str(ours.value) == str(from_open.value)


@pytest.mark.parametrize(
    "kind,expected",
    [
        ("refused", ("Refused", "PIN")),
        ("value", ("ValueError",)),
        # Neither handler's type: the `except Exception` clause takes it.
        ("type", ("Error", TypeError("tobytes() returned function, not bytes"))),
        # A ValueError that Python raised is no C++ ValueError.
        ("python", ("Error", ValueError("invalid literal for int() with base 10: 'x'"))),
    ],
)
def test_cpp_handlers_catch_by_type(kind, expected):
    answer = st.caught_as(kind, lambda: int("x"))
    assert answer[0] == expected[0]
    if answer[0] == "Error":
        assert same_exception(answer[1], expected[1])
    else:
        assert answer == expected


def test_a_rethrow_keeps_the_cpp_type_and_the_exception_object():
    taken = []
    again, what = st.rethrown(False, taken)
    assert what == "card"
    assert taken == [again] and again is taken[0]
    assert same_exception(again, ValueError("card holds a comma"))


def test_a_rethrown_error_leaves_the_function_as_the_same_object():
    taken = []
    with pytest.raises(ValueError) as info:
        st.rethrown(True, taken)
    assert info.value is taken[0]
    assert str(info.value) == "card holds a comma"
    assert traceback.extract_tb(info.value.__traceback__)[-1].name == "rethrown"


class Manager:
    def __init__(self, suppress):
        self.suppress = suppress
        self.exits = []

    def __enter__(self):
        return self

    def __exit__(self, typ, value, tb):
        self.exits.append((typ, value, tb))
        return self.suppress


@pytest.mark.parametrize("suppress,answer", [(False, "Refused"), (True, "suppressed")])
def test_with_exit_sees_the_error_raised_by_type(suppress, answer):
    cm = Manager(suppress)
    assert st.with_refused(cm) == answer
    [(typ, value, tb)] = cm.exits
    assert typ is ValueError and same_exception(value, ValueError("name holds a line feed"))
    assert tb is value.__traceback__


def test_a_module_exec_slot_raises_by_type():
    spec = importlib.machinery.ModuleSpec("failing", None)
    with pytest.raises(RuntimeError) as info:
        st.exec_failing(spec)
    assert same_exception(info.value, RuntimeError("failing cannot start (7)"))


FORMAT_USE = r"""
#include "pyrt/pyrt.h"
#include <cstdlib>
#include <string>
#include <string_view>
void use(pyrt::Handle o)
{
    %s
}
"""


@pytest.mark.parametrize(
    "body,refused_with",
    [
        ('throw pyrt::ValueError("%s %S %zd", std::string("a"), o, Py_ssize_t(1));', None),
        ('throw pyrt::ValueError(std::string("as it stands"));', None),
        # A text read at run time is a message, never a format.
        ('const char* s = std::getenv("X"); throw pyrt::ValueError(s);', None),
        ('const char* s = std::getenv("X"); throw pyrt::ValueError(s, 1);', "constant expression"),
        # Not NUL-terminated: never handed to a %s.
        ('throw pyrt::ValueError("%s", std::string_view("a"));', "deleted"),
        ('struct S {} s; throw pyrt::ValueError("%s", s);', "no matching function"),
    ],
)
def test_messages_take_only_what_the_format_can(tmp_path, body, refused_with):
    run = syntax_check(tmp_path, FORMAT_USE % body)
    if refused_with is None:
        assert run.returncode == 0, run.stderr
    else:
        assert run.returncode != 0 and refused_with in run.stderr, run.stderr


# --- the pending error set aside -------------------------------------------------


class Closing:
    def __init__(self, fails):
        self.fails = fails
        self.closed = 0

    def close(self):
        self.closed += 1
        if self.fails:
            raise RuntimeError("close failed")


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((u.exc_value, u.object)))
    return seen


@pytest.mark.parametrize("pending", [True, False], ids=["pending", "no-pending"])
@pytest.mark.parametrize(
    "how,fails,reported",
    [
        ("python", False, None),
        ("python", True, RuntimeError("close failed")),
        ("typed", False, ValueError("closing the handle failed")),
        ("native", False, SystemError("native close failed")),
        ("none", False, None),
    ],
)
def test_saved_error_is_put_back_after_a_clean_up(unraisable, pending, how, fails, reported):
    obj = Closing(fails)
    clear_inside, after = st.kept_error(obj, pending, how)
    assert clear_inside
    if pending:
        assert same_exception(after, KeyError("pending"))
    else:
        assert after is None
    assert obj.closed == (how == "python")
    if reported is None:
        assert unraisable == []
    else:
        [(value, where)] = unraisable
        assert same_exception(value, reported) and where is obj


def test_an_error_leaving_the_scope_takes_the_saved_one_as_context():
    with pytest.raises(RuntimeError) as info:
        st.kept_error_left(Closing(fails=True))
    assert same_exception(info.value.__context__, KeyError("pending"))


def test_without_a_new_error_the_scope_gives_the_saved_one_back():
    assert same_exception(st.kept_error_left(Closing(fails=False)), KeyError("pending"))


# --- a Python error crossing the C++ stack ---------------------------------------


def test_python_errors_cross_the_cpp_stack():
    def boom():
        raise KeyError("inner")

    with pytest.raises(KeyError, match="inner"):
        st.call_through(boom)


# --- caught by the runtime's type names, raised again with text added -----------

class LoaderError(FileNotFoundError):
    """A library's own subclass of OSError."""


def fails_with(exc):
    def fn():
        raise exc
    return fn


@pytest.mark.parametrize("exc", [
    OSError(5, "io"), LoaderError(2, "gone"), AttributeError("a"), UnicodeDecodeError("utf-8", b"\xff", 0, 1, "bad"),
    ValueError("v"), KeyError("k"),
])
def test_caught_matches_the_runtimes_type_names(exc):
    assert st.caught_types(fails_with(exc)) == (
        isinstance(exc, OSError), isinstance(exc, AttributeError), isinstance(exc, UnicodeDecodeError))


@pytest.mark.parametrize("exc", [OSError("plain"), LoaderError("gone"), ValueError("v"), KeyError("k")])
def test_raised_again_with_text_added(exc):
    with pytest.raises(BaseException) as info:
        st.raised_with(fails_with(exc), " (and more)")
    got = info.value
    assert type(got) is type(exc)
    assert got.args == (str(exc) + " (and more)",)
    assert got.__cause__ is None and got.__context__ is None
