"""What the runtime's tests (test_runtime_*.py) share: the Python twins of
the `_pyrt_selftest` functions, the checkout's folders, the outcome of a
call as a comparable value, and a context manager that records what the
with statement asks of it."""

import sys
from pathlib import Path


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


TESTS = Path(__file__).resolve().parent
ROOT = TESTS.parent


def outcome_of(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as e:  # noqa: BLE001 - the type and text are compared
        return (type(e), str(e))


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


def body_raises(value):
    raise ValueError(f"body got {value}")


def syntax_check(folder, source_text):
    """Runs the compiler's syntax check over `source_text` with the runtime's
    headers, as a module source includes them."""
    import subprocess
    import sysconfig

    source = folder / "use.cpp"
    source.write_text(source_text)
    return subprocess.run(
        ["g++", "-std=c++20", "-fsyntax-only", f"-I{ROOT / 'runtime' / 'include'}",
         f"-I{sysconfig.get_paths()['include']}", str(source)],
        capture_output=True, text=True, timeout=120,
    )
