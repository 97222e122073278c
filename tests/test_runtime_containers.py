"""Tuple, list and dict displays, slices, iteration and fixed-count
unpacking as the runtime builds them. Each native function has a Python twin
here; results and the interpreter's error texts must be the same.
"""

import sys

import pytest

from runtime_support import outcome_of

st = pytest.importorskip("_pyrt_selftest")


def test_displays():
    value = object()
    d, empty, single, lst, head, back = st.displays(value, "b")
    assert d == {"a": value, "n": 1, "t": "text", "none": None, "b": "b", 2: 2.5,
                 "made": [value, "x", 3]}
    assert list(d) == ["a", "n", "t", "none", "b", 2, "made"]  # display order
    assert d["a"] is value
    # Literal keys are the interned names, the same objects as a def's.
    literal_keys = [k for k in d if k in ("a", "n", "t", "none", "b")]
    assert len(literal_keys) == 5 and all(k is sys.intern(k) for k in literal_keys)
    assert (empty, single, lst) == ((), (value,), [])
    assert (head, back) == (slice(None, 2), slice(1, None, -1))


def failing_after(n):
    def gen():
        yield from range(n)
        raise LookupError("next failed")
    return gen()


class IterRaisesTypeError:
    def __iter__(self):
        raise TypeError("my own iter error")


class GetItemSequence:
    def __getitem__(self, i):
        if i < 2:
            return i * 10
        raise IndexError(i)


@pytest.mark.parametrize(
    "make",
    [lambda: [1, 2, 3], lambda: "ab", lambda: {"k": 1, "j": 2}, lambda: iter(()), lambda: 5,
     lambda: None, lambda: failing_after(2), lambda: IterRaisesTypeError(), lambda: GetItemSequence()],
    ids=["list", "str", "dict", "empty", "int", "None", "failing-next", "own-iter-error",
         "getitem"],
)
def test_iteration_is_a_for_loop(make):
    def items(iterable):
        out = []
        for item in iterable:
            out.append(item)
        return out

    assert outcome_of(st.items, make()) == outcome_of(items, make())


def unpack_two(value):
    a, b = value
    return (a, b)


def unpack_three(value):
    a, b, c = value
    return (a, b, c)


@pytest.mark.parametrize(
    "make",
    [lambda: (1, 2), lambda: [1, 2], lambda: (1,), lambda: [1, 2, 3], lambda: "ab", lambda: "abc",
     lambda: iter([1]), lambda: iter([1, 2, 3]), lambda: 5, lambda: None, lambda: failing_after(1),
     lambda: failing_after(2), lambda: IterRaisesTypeError(), lambda: GetItemSequence(),
     lambda: {"a": 1, "b": 2}, lambda: ()],
    ids=["tuple", "list", "short-tuple", "long-list", "str", "long-str", "short-iter", "long-iter",
         "int", "None", "failing-next", "failing-after-two", "own-iter-error", "getitem", "dict",
         "empty"],
)
@pytest.mark.parametrize("native,twin", [(st.unpack_two, unpack_two),
                                         (st.unpack_three, unpack_three)], ids=["two", "three"])
def test_unpacking_is_the_interpreters(make, native, twin):
    assert outcome_of(native, make()) == outcome_of(twin, make())


def test_module_helpers_keep_their_unqualified_calls():
    # A helper slice(o, 1, 3) beside the runtime's pyrt::slice(start, stop).
    assert st.own_slice("abcdef") == "bc"


# --- set displays -----------------------------------------------------------------


class BadHash:
    def __hash__(self):
        raise LookupError("no hash")


@pytest.mark.parametrize(
    "a,b",
    [(2, "y"), (1, "x"), (1.0, True), ((1, 2), None), ([1], 2), (2, {}), (BadHash(), 1)],
    ids=repr,
)
def test_set_display_is_the_interpreters(a, b):
    ours = outcome_of(st.set_display, a, b)
    twin = outcome_of(lambda a, b: {a, b, 1, "x"}, a, b)
    assert ours == twin
    if ours[0] == "ok":
        # The first of equal items is the one kept, as the display keeps it.
        assert sorted(map(repr, ours[1])) == sorted(map(repr, twin[1]))


class OwnAppend(list):
    def append(self, item):
        super().append(("own", item))


class Appender:
    def __init__(self):
        self.items = []

    def append(self, item):
        self.items.append(item)


@pytest.mark.parametrize("make", [list, OwnAppend, Appender, tuple])
def test_pair_appended_as_batch_append(make):
    """batch.append([a, b]): an exact list takes the pair itself, anything
    else is asked by its own append()."""
    batch, twin = make(), make()
    got = outcome_of(st.pair_appended, batch, 1, "x")
    want = outcome_of(lambda b: (b.append([1, "x"]), b)[1], twin)
    assert got[0] == want[0]
    if got[0] == "ok":
        assert got[1] is batch
        assert getattr(batch, "items", batch) == getattr(twin, "items", twin)
    else:
        assert got == want
