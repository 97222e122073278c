"""The object operations module code is written in (attributes, items,
equality, text forms), each compared with the Python it stands for, and
the object layer as a whole leaking nothing.
"""

import gc
import os
import sys
import types

import pytest

from runtime_support import Manager, body_raises, outcome_of

st = pytest.importorskip("_pyrt_selftest")


def test_hasattr_only_hides_attribute_errors():
    class Odd:
        @property
        def broken(self):
            raise ValueError("not an attribute error")

        @property
        def missing(self):
            raise AttributeError("missing")

    assert st.has(Odd(), "missing") is False
    assert st.has(Odd(), "__class__") is True
    with pytest.raises(ValueError):
        st.has(Odd(), "broken")


class _Lazy:
    """Attributes made by __getattr__, which raises what it is told to."""

    def __init__(self, error=None):
        self.error = error

    def __getattr__(self, name):
        if name != "made":
            raise AttributeError(name)
        if self.error:
            raise self.error
        return name


class _Slotted:
    __slots__ = ("set_slot", "empty_slot")

    def __init__(self):
        self.set_slot = 1


@pytest.mark.parametrize(
    "obj,name",
    [
        (object(), "missing"),
        (types.SimpleNamespace(there=1), "there"),
        (types.SimpleNamespace(), "missing"),
        (_Slotted(), "set_slot"),
        (_Slotted(), "empty_slot"),  # the slot's descriptor raises AttributeError
        (_Lazy(), "made"),
        (_Lazy(AttributeError("absent")), "made"),
        (_Lazy(KeyError("not an attribute error")), "made"),
        (_Lazy(KeyboardInterrupt()), "made"),
        (os, "path"),
        (os, "missing"),
        (int, "from_bytes"),
        (int, "missing"),
    ],
)
def test_hasattr_is_pythons_hasattr(obj, name):
    def outcome(fn):
        try:
            return fn(obj, name)
        except BaseException as e:  # noqa: B036 - the very exception must pass through
            return type(e)

    assert outcome(st.has) == outcome(hasattr)


def test_equality_is_python_equality():
    class AlwaysEqual:
        def __eq__(self, other):
            return True

    assert st.equals(5, 5.0) is True
    assert st.equals("5", 5) is False
    assert st.equals(AlwaysEqual(), "x") is True
    nan = float("nan")
    assert st.equals(nan, nan) is False


def test_subscripts_and_format():
    d = {}
    assert st.subscripts(d, 5) == (5, False, "{'key': 5, 0: 0}")
    assert d == {"key": 5, 0: 0}
    with pytest.raises(TypeError, match="does not support item assignment"):
        st.subscripts((), 1)

    class Shown:
        def __format__(self, spec):
            return f"shown[{spec}]"

    assert st.formatted(Shown()) == "shown[]"
    assert st.formatted(2.5) == format(2.5, "")


def test_object_layer_leaks_nothing():
    obj = float("1234.5")  # a new object, comparable
    lst = [obj, obj]
    cm = Manager(suppress=True)
    d = {}
    gc.collect()
    before = sys.getrefcount(obj), sys.getrefcount(lst), sys.getrefcount(cm)
    for _ in range(1000):
        st.comparisons(obj, obj)
        st.extremes(obj, obj, obj)
        st.displays(obj, obj)
        st.items(lst)
        st.unpack_two(lst)
        st.unpack_two(iter(lst))
        outcome_of(st.unpack_three, lst)
        outcome_of(st.unpack_two, [obj, obj, obj])
        st.with_value(cm, lambda v: obj)
        st.with_value(cm, body_raises)
        st.subscripts(d, obj)
        st.with_numbers(3)
    d.clear()
    gc.collect()
    assert (sys.getrefcount(obj), sys.getrefcount(lst), sys.getrefcount(cm)) == before


@pytest.mark.parametrize(
    "make",
    [lambda: {"key": 1, 2: 3}, lambda: {"key": 1}, lambda: {2: 3}, lambda: [1, 2], lambda: (1,)],
)
def test_del_items_as_the_statement(make):
    def twin(o):
        del o["key"]
        return o

    assert outcome_of(st.del_items, make()) == outcome_of(twin, make())
