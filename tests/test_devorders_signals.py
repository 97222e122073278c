"""Loops over host-sized input answer signals: a handler that raises ends the
call with its exception while the loop runs, as it ends a `for` loop in
Python, even when each round runs no Python code that would run the handler
itself (host services and records made of C callables and plain objects;
signal_support.py)."""

import textwrap

import pytest

from signal_support import run_interrupted

SETUP = """
import itertools
import devorders
"""


@pytest.mark.parametrize("setup, call, function", [
    # for name in fields: a C iterator of many names
    ("src, obj = SimpleNamespace(a=1), SimpleNamespace(save=list)",
     "devorders.copyFromData(None, obj, src, itertools.repeat('a', 10 ** 8))",
     "copyFromData"),
    # for n in range(1, dev.LockFunOn + 1): a large door count
    ("""
        dev = SimpleNamespace(id=1, style="1", LockFunOn=3 * 10 ** 7)
        devorders.getDevice = {"SN1": dev}.get
        devorders.saveCmd = slice
     """,
     "devorders.delete_data('SN1', 'multimcard')", "delete_data"),
], ids=["copyFromData", "delete_data"])
def test_handler_exception_ends_a_long_loop(setup, call, function):
    assert run_interrupted(SETUP + textwrap.dedent(setup), call) == [f"raised in {function}"]
