"""Traceback entries of the runtime's functions an exception passes through:
the function's name, the C++ source of its table entry and that line.
"""

import gc
import importlib
import sys
import traceback
import types
from pathlib import Path

import pytest

from runtime_support import ROOT, two

st = pytest.importorskip("_pyrt_selftest")


def entry_line(source, name):
    """The line of the function table row of `name` in a source: where the
    row's call opens, after its template arguments."""
    lines = (ROOT / source).read_text().splitlines()
    start = next(n for n, line in enumerate(lines, 1)
                 if line.lstrip().startswith(f'pyrt::def<"{name}",'))
    return next(n for n, line in enumerate(lines[start - 1:], start) if ">(" in line)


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
