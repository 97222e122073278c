"""The builtins module code reads objects through: type tests, str(),
format(o, spec), float(), operator.index(), range()'s stop, ints that may not
fit a C++ long long, calls with ** keywords, and bytes and buffers read in
place. Each is compared with the builtin it stands for.
"""

import array
import operator
import os

import pytest

from runtime_support import outcome_of

st = pytest.importorskip("_pyrt_selftest")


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


def range_stop_twin(x):
    """range(x)'s stop where a loop of 64-bit steps can count to it: a loop
    never reaches 2**63 steps, and one below -2**63 has none."""
    range(x)
    return max(-(2**63), min(operator.index(x), 2**63 - 1))


@pytest.mark.parametrize(
    "value",
    [0, 5, -3, 2**63 - 1, 2**63, 10**30, -(2**63), -(2**63) - 1, -(10**30), True, IntSub(4),
     Indexy(), 2.5, "3", None],
)
def test_range_stop(value):
    assert outcome_of(st.stop_of, value) == outcome_of(range_stop_twin, value)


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


@pytest.mark.parametrize(("data", "key"), [(b"", 1), (b"abc", 0x20), (bytes(range(256)), 0xFF)])
def test_new_bytes_filled_in_place(data, key):
    assert st.xored(data, key) == bytes(b ^ key for b in data)


class PathLike:
    def __fspath__(self):
        return "/tmp/from-fspath"


@pytest.mark.parametrize("path", [
    "/tmp/plain", "Zoë", b"/raw/bytes", PathLike(), StrSub("/sub"), "a\0b", b"a\0b", "\udcff", 7,
])
def test_fsencode_is_the_file_functions(path):
    def twin(p):
        b = os.fsencode(p)
        if b"\0" in b:
            raise ValueError("embedded null byte")
        return b
    assert outcome_of(st.fs_bytes, path) == outcome_of(twin, path)


class ListSubclass(list):
    pass


class TupleSub(tuple):
    pass


class DictSub(dict):
    pass


class SetSub(set):
    pass


@pytest.mark.parametrize("o", [
    (), (1,), TupleSub(), set(), frozenset(), SetSub(), {}, DictSub(), [], ListSubclass(), os,
    type(os)("fresh"), "x", None,
])
def test_exact_type_tests(o):
    assert st.exact_types(o) == (type(o) is tuple, type(o) in (set, frozenset), type(o) is dict,
                                 type(o) is type(os))


class ClaimingMeta(type):
    """A metaclass whose isinstance() is host code that must not run."""

    def __instancecheck__(cls, obj):
        raise AssertionError("host code asked")


class Claimed(metaclass=ClaimingMeta):
    pass


class ClaimedChild(Claimed):
    pass


class Pretender:
    """Claims to be a Claimed through __class__."""

    @property
    def __class__(self):
        return Claimed


@pytest.mark.parametrize(("o", "cls", "want"), [
    (ClaimedChild(), Claimed, (True, True)), (Claimed(), ClaimedChild, (True, False)),
    (Pretender(), Claimed, (True, False)), (3, int, (True, True)), (True, int, (True, True)),
    (3, Claimed(), (False, None)), (3, (int, str), (False, None)),
])
def test_type_check_asks_no_host_code(o, cls, want):
    assert st.type_check(o, cls) == want
