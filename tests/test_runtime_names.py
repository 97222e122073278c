"""Names in the runtime: module globals read and called by name at each call,
names made once from a literal and interned, and no name made from a text
built at run time (a compile test).
"""

import subprocess
import sys

import pytest

from runtime_support import ROOT

st = pytest.importorskip("_pyrt_selftest")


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
