"""A Python error raised in code the runtime calls unwinds the C++ stack as
an exception and reaches the caller as the very error raised.
"""

import pytest

st = pytest.importorskip("_pyrt_selftest")


def test_python_errors_cross_the_cpp_stack():
    def boom():
        raise KeyError("inner")

    with pytest.raises(KeyError, match="inner"):
        st.call_through(boom)
