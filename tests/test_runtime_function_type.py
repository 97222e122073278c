"""The runtime's function type as the tools that meet its functions see it:
the type's `__module__` and each function's own, pickling, weak references
and functools.wraps, and stub generation over every module built on it.
"""

import functools
import inspect
import os
import pickle
import re
import subprocess
import sys
import weakref

import pytest

from runtime_support import TESTS, two

st = pytest.importorskip("_pyrt_selftest")


def test_functools_wraps_and_weakref():
    @functools.wraps(st.defaults)
    def wrapper(*args, **kwargs):
        return st.defaults(*args, **kwargs)

    assert wrapper.__name__ == "defaults"
    assert wrapper.__doc__ == "Three defaults."
    assert wrapper.__wrapped__ is st.defaults
    assert str(inspect.signature(wrapper)) == "(a, b=1, c=[], d=None)"
    ref = weakref.ref(st.two)
    assert ref() is st.two


def test_pickles_by_reference():
    assert pickle.loads(pickle.dumps(st.two)) is st.two


def test_type_answers_the_runtime_as_its_module():
    assert type(st.one).__module__ == "pyrt"
    assert st.one.__module__ == "_pyrt_selftest"
    # Also for a name that is not the interned one.
    assert getattr(st.one, "".join(["__mod", "ule__"])) == "_pyrt_selftest"


@pytest.mark.parametrize("fn", [st.two, two], ids=["native", "def"])
def test_module_attribute_is_set_and_deleted_like_a_def(fn):
    saved = fn.__module__
    try:
        fn.__module__ = 5
        assert fn.__module__ == 5
        del fn.__module__
        assert fn.__module__ is None
        assert "__module__" not in fn.__dict__
    finally:
        fn.__module__ = saved
    assert type(fn).__module__ != fn.__module__


@pytest.mark.parametrize(
    "module,function",
    [("_pyrt_selftest", "defaults"), ("cipherkit", "xj_encrypt"), ("devorders", "appendDevCmd"),
     ("headshot", "tobytes"), ("sessiongate", "login")],
)
def test_stubgen_runs_over_the_module(tmp_path, module, function):
    # stubgen imports the module in worker processes of its own; the host's
    # modules import only once Django is set up, which a sitecustomize does
    # there as the host's start-up does.
    site = tmp_path / "site"
    site.mkdir()
    (site / "sitecustomize.py").write_text("import django\ndjango.setup()\n")
    path = [str(site), str(TESTS)] + [p for p in [os.environ.get("PYTHONPATH")] if p]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    run = subprocess.run(
        [sys.executable, "-c", "from mypy.stubgen import main; main()", "-m", module,
         "-o", str(tmp_path / "out")],
        env=env, capture_output=True, text=True, timeout=300,
    )
    assert run.returncode == 0, run.stderr
    stub = (tmp_path / "out" / f"{module}.pyi").read_text()
    assert re.search(rf"^{function}\b", stub, re.M), stub
