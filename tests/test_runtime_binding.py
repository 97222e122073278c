"""Argument binding of the runtime's function type, checked against Python defs.

Every function of `_pyrt_selftest` returns the tuple of its bound
arguments; each has a Python twin with the same signature, and a call must
bind the same way or fail with the very same TypeError message. Defaults,
the def attributes, the signature and binding as a method follow the def's
rules too.
"""

import gc
import inspect
import sys

import pytest

from runtime_support import (all_defaults, defaults, mixed, none, one, posonly, posonly_two,
                             posonly_varkw, three, two, varkw)

st = pytest.importorskip("_pyrt_selftest")


TWINS = [none, one, two, three, defaults, all_defaults, posonly, posonly_two, mixed, varkw,
         posonly_varkw]

CALLS = [
    ((), {}),
    ((1,), {}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((1, 2, 3, 4), {}),
    ((1, 2, 3, 4, 5), {}),
    ((), {"x": 1}),
    ((), {"x": 1, "y": 2}),
    ((1,), {"x": 1}),
    ((1,), {"y": 2}),
    ((1, 2), {"y": 3}),
    ((), {"a": 1}),
    ((1,), {"b": 2, "c": 3}),
    ((1,), {"d": 5}),
    ((), {"z": 1}),
    ((1, 2), {"a": 1, "b": 2}),
    ((1, 2, 3, 4, 5), {"zz": 1}),
    ((), {"b": 1, "d": 2}),
    ((1, 2, 3), {"c": 4}),
]


def outcome(fn, args, kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except TypeError as e:
        return ("TypeError", str(e))


@pytest.mark.parametrize("twin", TWINS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("args,kwargs", CALLS)
def test_binding_matches_python(twin, args, kwargs):
    native = getattr(st, twin.__name__)
    assert outcome(native, args, kwargs) == outcome(twin, args, kwargs)


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: st.one(), "one() missing 1 required positional argument: 'x'"),
        (lambda: st.three(), "three() missing 3 required positional arguments: 'x', 'y', and 'z'"),
        (lambda: st.two(1, 2, 3), "two() takes 2 positional arguments but 3 were given"),
        (lambda: st.one(1, 2), "one() takes 1 positional argument but 2 were given"),
        (lambda: st.none(1), "none() takes 0 positional arguments but 1 was given"),
        (lambda: st.defaults(1, 2, 3, 4, 5),
         "defaults() takes from 1 to 4 positional arguments but 5 were given"),
        (lambda: st.one(1, z=2), "one() got an unexpected keyword argument 'z'"),
        (lambda: st.two(1, x=2), "two() got multiple values for argument 'x'"),
        (lambda: st.posonly_two(a=1, b=2),
         "posonly_two() got some positional-only arguments passed as keyword arguments: 'a, b'"),
    ],
)
def test_cpython_wording(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_defaults_are_the_objects_created_at_import():
    first = st.defaults(0)[2]
    second = st.defaults(0)[2]
    assert first is second is st.defaults.__defaults__[1]
    assert st.defaults.__defaults__ == (1, [], None)
    assert st.defaults.__kwdefaults__ is None
    assert st.one.__defaults__ is None


def test_defaults_may_name_earlier_module_bindings():
    # As for a module-level def, evaluated once when the function is made.
    assert st.default_from_module.__defaults__ == ("initial",)
    assert st.default_from_module() == ("initial",)


def test_defaults_can_be_replaced_like_a_def():
    fn = st.all_defaults
    saved = fn.__defaults__
    try:
        fn.__defaults__ = ("x",)
        assert fn(1) == (1, "x")
        with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'a'"):
            fn()
        fn.__defaults__ = None
        with pytest.raises(TypeError, match="missing 2 required positional arguments"):
            fn()
        with pytest.raises(TypeError, match="__defaults__ must be set to a tuple object"):
            fn.__defaults__ = [1]
    finally:
        fn.__defaults__ = saved
    assert fn() == (0, "")


def test_def_attributes():
    fn = st.defaults
    assert fn.__name__ == "defaults"
    assert fn.__qualname__ == "defaults"
    assert fn.__module__ == "_pyrt_selftest"
    assert fn.__doc__ == "Three defaults."
    assert st.one.__doc__ is None
    assert fn.__globals__ is vars(st)
    assert fn.__annotations__ == {}
    fn.tag = "kept"
    assert fn.__dict__ == {"tag": "kept"}
    del fn.tag
    assert repr(fn).startswith("<function defaults at 0x")
    with pytest.raises(TypeError, match="__name__ must be set to a string object"):
        fn.__name__ = 3


def test_signature():
    sig = inspect.signature(st.defaults)
    assert str(sig) == "(a, b=1, c=[], d=None)"
    assert sig.parameters["c"].default is st.defaults.__defaults__[1]
    assert str(inspect.signature(st.mixed)) == str(inspect.signature(mixed))
    assert str(inspect.signature(st.none)) == "()"


def test_binds_as_a_method():
    class C:
        m = st.two

    C.m.__qualname__  # plain attribute access on the class gives the function
    assert C.m is st.two
    obj = C()
    assert obj.m(5) == (obj, 5)
    saved = st.two.__qualname__
    st.two.__qualname__ = "C.m"
    try:
        with pytest.raises(TypeError) as info:
            obj.m()
        assert str(info.value) == "C.m() missing 1 required positional argument: 'y'"
    finally:
        st.two.__qualname__ = saved


def _fresh(text):
    """A str equal to `text` that is not the interned one (as a name built
    at run time, or a key of a dict passed with **, can be)."""
    fresh = "".join([text[:1], text[1:]])
    assert fresh is not sys.intern(text)
    return fresh


def has(obj, name):
    return hasattr(obj, name)


@pytest.mark.parametrize(
    "args,kwargs",
    [
        ((), {_fresh("obj"): 5, _fresh("name"): "real"}),
        ((5,), {_fresh("name"): "imag"}),
        ((5,), {_fresh("obj"): 6}),
        ((5,), {_fresh("name"): "real", _fresh("nam"): 1}),
        ((), {_fresh("name"): "real"}),
        ((5, "real", 7), {}),
    ],
)
def test_keywords_that_are_not_interned_bind_by_value(args, kwargs):
    assert outcome(st.has, args, kwargs) == outcome(has, args, kwargs)


def test_var_keyword_parameter():
    assert str(inspect.signature(st.varkw)) == "(a, b=1, **kw)"
    assert str(inspect.signature(st.posonly_varkw)) == "(x, /, **kw)"
    assert st.varkw(1, c=3, b=2) == (1, 2, {"c": 3})
    assert st.varkw(1)[2] is not st.varkw(1)[2]  # a new dict per call


def test_no_reference_leaks_in_calls():
    obj = object()
    defaults = st.defaults.__defaults__
    before = sys.getrefcount(obj), sys.getrefcount(defaults)
    for _ in range(1000):
        st.defaults(obj, b=obj)
        st.defaults(obj, obj)
        st.defaults(obj, obj, obj, d=obj)
        try:
            st.two(obj, obj, obj)
        except TypeError:
            pass
    gc.collect()
    assert (sys.getrefcount(obj), sys.getrefcount(defaults)) == before
