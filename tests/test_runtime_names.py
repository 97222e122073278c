"""Names in the runtime: module globals read and called by name at each call,
names made once from a literal and interned, and no name made from a text
built at run time (a compile test).
"""

import subprocess
import sys

import pytest

from runtime_support import syntax_check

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


def test_a_constant_text_is_one_str_kept_for_every_use():
    handed, value = st.constant_text(lambda text: text)
    again, _ = st.constant_text(lambda text: text)
    assert type(value) is str and value == "a constant text"
    assert handed is value is again


def test_names_are_interned():
    assert st.literal_name() is sys.intern("literal_name")


NAME_USE = r"""
#include "pyrt/pyrt.h"
#include <cstdlib>
void use(pyrt::Frame& f, pyrt::Handle o)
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
        ('o.attr("real"); o.method("save"); f.global("os"); (void)pyrt::kw("k", 1);', True),
        ('(void)pyrt::object(pyrt::Constant("a text"));', True),
        ('std::string s = "x"; (void)pyrt::object(pyrt::Constant(s.c_str()));', False),
        ('std::string s = "x"; o.attr(s.c_str());', False),
        ('std::string s = "x"; o.method(s.c_str());', False),
        ('std::string s = "x"; f.global(s.c_str());', False),
        ('std::string s = "x"; (void)pyrt::kw(s.c_str(), 1);', False),
        ('std::string s = "x"; (void)pyrt::id(s.c_str());', False),
        ('std::string s = "x"; pyrt::import_from("os", s.c_str());', False),
        # A row's function name is a template argument: only a literal is one.
        ('std::string s = "x"; (void)pyrt::def<s.c_str(), "", pyrt::Ref::none>();', False),
    ],
)
def test_names_can_only_be_made_from_literals(tmp_path, body, compiles):
    run = syntax_check(tmp_path, NAME_USE % body)
    assert (run.returncode == 0) == compiles, run.stderr
    if not compiles:
        reason = "FixedString(const char*)" if "pyrt::def<" in body else "constant expression"
        assert reason in run.stderr.replace("\u2018", "'").replace("\u2019", "'"), run.stderr


# --- names ------------------------------------------------------------------------


CROWDED = ["crowded_4142", "crowded_6355", "crowded_12287", "crowded_14196", "crowded_14682",
           "crowded_15098", "crowded_16700", "crowded_17822", "crowded_18861", "crowded_19050",
           "crowded_19481", "crowded_22142", "crowded_24468", "crowded_25020", "crowded_27670",
           "crowded_28130", "crowded_30490", "crowded_31592", "crowded_34422", "crowded_34817"]

CROWDED_RUN = """
import gc, sys
import _pyrt_selftest as st
order = {order!r}
names = [{crowded!r}[i] for i in order]
first = st.crowded_names(order)
assert all(got is sys.intern(text) for got, text in zip(first, names)), first
again = list(reversed(order))
gc.collect()
counts = [sys.getrefcount(sys.intern(t)) for t in names]
for _ in range(100):
    got = st.crowded_names(again)
    assert all(g is sys.intern(t) for g, t in zip(got, reversed(names))), got
del got
gc.collect()
assert [sys.getrefcount(sys.intern(t)) for t in names] == counts, "a name was interned again"
print("ok")
"""


@pytest.mark.parametrize(
    "order",
    [list(range(20)), list(range(19, -1, -1)), [i for pair in zip(range(10), range(19, 9, -1))
                                                for i in pair]],
    ids=["forward", "backward", "interleaved"],
)
def test_literals_sharing_one_home_each_get_their_own_name(order):
    # Twenty literals hashing to one home slot: more than its window holds, so
    # some are kept in the overflow table. Each order of first use starts from
    # an empty table, in an interpreter of its own.
    code = CROWDED_RUN.format(order=order, crowded=CROWDED)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "ok\n"
