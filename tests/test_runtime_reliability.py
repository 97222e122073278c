"""The runtime against hosts that misbehave: host code that runs in the
middle of the runtime's own work (a key's __eq__ met in a namespace search,
a spec's attribute code, a Parameter class, a replaced __import__) and
cycles of module functions. The answer must be a result or a Python error,
never a memory error.

Cases that would take the interpreter down run in a fresh one, with a time
limit and the debugging allocator (freed memory is overwritten, so a read of
it shows)."""

import builtins
import functools
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

st = pytest.importorskip("_pyrt_selftest")

TESTS = Path(__file__).resolve().parent


def run_fresh(code, timeout=120):
    """Runs `code` in a fresh interpreter that finds the stand-in host;
    answers its last line of output. A crash or a hang fails the test."""
    script = f"import sys\nsys.path.insert(0, {str(TESTS)!r})\n" + textwrap.dedent(code)
    env = dict(os.environ, PYTHONMALLOC="malloc_debug", PYTHONFAULTHANDLER="1")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=timeout, env=env)
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout.splitlines()[-1]


# ---------------------------------------------------------------------------
# Borrowed references across host code: what the runtime found is held while
# the host's code runs, and the work goes on.

# A module whose namespace holds a key of the same hash as "__getattr__": a
# from-import that searches the namespace for it runs the key's __eq__, which
# drops the module from sys.modules (its last other reference).
MODULE_DROPPED_IN_SEARCH = """
    import sys, types, _pyrt_selftest as st

    class Key:
        def __hash__(self):
            return hash("__getattr__")

        def __eq__(self, other):
            sys.modules.pop("victim_mod", None)
            return False

    mod = types.ModuleType("victim_mod")
    mod.value = 42
    vars(mod)[Key()] = 1
    sys.modules["victim_mod"] = mod
    del mod
    print(st.import_name("victim_mod", "value"))
"""

# A module whose __spec__ removes itself from the module when _initializing
# is read on it, then touches itself in its __getattr__.
SPEC_REMOVED_IN_READ = """
    import sys, types, _pyrt_selftest as st

    class Spec:
        def __getattribute__(self, name):
            if name == "_initializing":
                del sys.modules["victim_mod"].__spec__
                raise AttributeError(name)
            return object.__getattribute__(self, name)

        def __getattr__(self, name):
            self.touched = [0] * 64
            raise AttributeError(name)

    mod = types.ModuleType("victim_mod")
    mod.value = 42
    mod.__spec__ = Spec()
    sys.modules["victim_mod"] = mod
    del mod
    print(st.import_name("victim_mod", "value"))
"""

@pytest.mark.parametrize("code", [MODULE_DROPPED_IN_SEARCH, SPEC_REMOVED_IN_READ],
                         ids=["module dropped", "spec removed"])
def test_from_import_holds_what_it_found(code):
    assert run_fresh(code) == "42"
