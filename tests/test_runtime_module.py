"""What a module built by the runtime holds besides its functions: the
classes it makes.
"""

import gc
import types
import weakref

import pytest

from runtime_support import outcome_of

st = pytest.importorskip("_pyrt_selftest")


def test_classes_made_by_the_runtime():
    cls = st.Sample
    assert type(cls) is type and cls.__bases__ == (object,)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Sample", "Sample", "_pyrt_selftest")
    assert cls.__doc__ == "A class made by the runtime."
    assert cls.get.__qualname__ == "Sample.get" and cls.get.__doc__ == "The value given."
    # Two tables, in the order given: the class declares their methods so.
    assert [name for name, value in vars(cls).items() if callable(value)] == [
        "__init__", "get", "put"]
    assert cls.put.__qualname__ == "Sample.put"
    obj = cls(5)
    assert obj.get() == 5 and vars(obj) == {"value": 5}
    obj.put(6)
    assert obj.get() == 6
    with pytest.raises(TypeError, match=r"^Sample.__init__\(\) takes from 1 to 2 positional"):
        cls(1, 2)


def fresh_module(**values):
    m = types.ModuleType("fresh")
    vars(m).update(values)
    return m


class ModuleSub(types.ModuleType):
    @property
    def value(self):
        return "from the subclass"


def answering_getattr(name):
    return f"__getattr__({name})"


@pytest.mark.parametrize("make", [
    lambda: fresh_module(value=1),
    lambda: fresh_module(),
    lambda: fresh_module(__getattr__=answering_getattr),
    lambda: fresh_module(value=2, __getattr__=answering_getattr),
    lambda: ModuleSub("sub"),
    lambda: fresh_module(__dict__=42),
])
def test_module_attributes_read_as_getattr(make):
    """A module's attribute by a literal name: its namespace first, then
    __getattr__; a subclass and the dunders keep the generic look-up (the
    type's __dict__ wins over a namespace entry of that name)."""
    assert outcome_of(st.module_value, make()) == outcome_of(getattr, make(), "value")
    m = make()
    assert st.module_dunder(m) is getattr(m, "__dict__")


class BadKey(str):
    """A namespace key whose comparison fails."""

    def __eq__(self, other):
        raise RuntimeError("compared")

    def __hash__(self):
        return hash("value")


def test_a_failed_key_comparison_in_a_module_namespace_is_raised():
    m = fresh_module()
    vars(m)[BadKey("x")] = 1
    assert outcome_of(st.module_value, m) == outcome_of(getattr, m, "value")


class Holder:
    pass


def test_a_kept_reference_outlives_every_other():
    holder = Holder()
    assert st.kept(holder) is holder
    assert st.kept(object()) is holder  # the first one kept stays
    probe = weakref.ref(holder)
    del holder
    gc.collect()
    assert probe() is not None
