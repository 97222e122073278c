"""Calls made by the runtime with keyword arguments: the names given are the
ones the callee sees, call after call and in calls made meanwhile, and
nothing is leaked.
"""

import gc
import sys

import pytest

st = pytest.importorskip("_pyrt_selftest")


def test_calls_with_keywords():
    assert st.keywords(lambda a, b, c: (a, b, c)) == (1, 2, "three")


def test_keyword_names_follow_each_call():
    def inner(x, second):
        return ("inner", x, second)

    def outer(x, first):
        # The same call shape with other names, while outer's call is on.
        return ("outer", x, first, st.keyword_pairs(inner, False))

    for _ in range(3):
        assert st.keyword_pairs(outer, True) == ("outer", 1, 2, ("inner", 1, 3))
        assert st.keyword_pairs(inner, False) == ("inner", 1, 3)
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'first'"):
        st.keyword_pairs(inner, True)


def test_keyword_calls_leak_nothing():
    def take(x, first=None, second=None):
        return x

    # The names are interned for good at their first use, and the tuple of
    # the last call's names is kept for the next: both are made here.
    st.keyword_pairs(take, True)
    st.keyword_pairs(take, False)
    gc.collect()
    before = sys.getrefcount(take), sys.getrefcount("first"), sys.getrefcount("second")
    for i in range(1000):  # ends with the names of the last call above
        st.keyword_pairs(take, i % 2 == 0)
    gc.collect()
    assert (sys.getrefcount(take), sys.getrefcount("first"), sys.getrefcount("second")) == before
