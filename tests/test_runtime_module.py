"""What a module built by the runtime holds besides its functions: the
classes it makes.
"""

import pytest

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
