"""The runtime's imports in function bodies, checked against the `import`
and `from ... import` statements: the same objects, or the same error with
the same name and path, on every state a module can be in.
"""

import importlib
import sys
import threading
import types

import pytest

st = pytest.importorskip("_pyrt_selftest")


@pytest.mark.parametrize(
    "module,name,error,message",
    [
        ("os", "path", None, None),
        ("email", "message", None, None),  # a submodule, loaded by the import
        ("os", "no_such_name", ImportError, "cannot import name 'no_such_name' from 'os' ("),
        ("no_such_module_xyz", "x", ModuleNotFoundError, "No module named 'no_such_module_xyz'"),
    ],
)
def test_import_from_behaves_like_the_statement(module, name, error, message):
    if error is None:
        assert st.import_name(module, name) is getattr(__import__(module, fromlist=[name]), name)
    else:
        with pytest.raises(error) as info:
            st.import_name(module, name)
        assert str(info.value).startswith(message)


def _statement(module, name):
    """`from module import name` written in a function body."""
    scope = {}
    exec(f"def run():\n    from {module} import {name}\n    return {name}\n", scope)
    return scope["run"]


def _outcome(run):
    try:
        return ("ok", run())
    except ImportError as e:
        return (type(e), str(e), e.name, e.path)


def _forget_at_the_end(monkeypatch, *names):
    """Takes the modules out of sys.modules now and again after the test."""
    for name in names:
        monkeypatch.setitem(sys.modules, name, None)
        del sys.modules[name]


def _plain(monkeypatch, tmp_path):
    """A module imported from a file, as the host's are."""
    (tmp_path / "plain_mod.py").write_text("value = object()\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "plain_mod")
    return importlib.import_module("plain_mod")


def _package(monkeypatch, tmp_path):
    """A package whose submodule `sub` is not imported yet."""
    pkg = tmp_path / "pkg_mod"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("value = object()\n")
    (pkg / "sub.py").write_text("")
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "pkg_mod", "pkg_mod.sub")
    return importlib.import_module("pkg_mod")


def _stand_in(monkeypatch, module="made_mod", **attrs):
    mod = types.ModuleType(module)
    vars(mod).update(attrs)
    monkeypatch.setitem(sys.modules, module, mod)
    return mod


def _no_spec(monkeypatch, tmp_path):
    del _plain(monkeypatch, tmp_path).__spec__


def _spec_without_flag(monkeypatch, tmp_path):
    del _plain(monkeypatch, tmp_path).__spec__._initializing


def _flag_left_set(monkeypatch, tmp_path):
    # Marked as initialising with nobody importing it: the import system
    # finds its lock free and goes on.
    monkeypatch.setattr(_plain(monkeypatch, tmp_path).__spec__, "_initializing", True)


def _unbound_submodule(monkeypatch, tmp_path):
    # Imported elsewhere but not (or no longer) bound on its package.
    pkg = _package(monkeypatch, tmp_path)
    importlib.import_module("pkg_mod.sub")
    del pkg.sub


def _module_getattr(monkeypatch, tmp_path):
    mod = _plain(monkeypatch, tmp_path)
    mod.__getattr__ = lambda name: f"made {name}"


def _not_a_module(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "made_mod", types.SimpleNamespace(value=5))


def _nameless(monkeypatch, tmp_path):
    _plain(monkeypatch, tmp_path).__name__ = 5


@pytest.mark.parametrize(
    "setup,module,name",
    [
        (_plain, "plain_mod", "value"),
        (_plain, "plain_mod", "missing"),
        (_plain, "plain_mod", "__dict__"),  # found on the module's type
        (_package, "pkg_mod", "value"),
        (_package, "pkg_mod", "sub"),  # loaded by the import
        (_package, "pkg_mod", "missing"),
        (lambda mp, tmp: _stand_in(mp, value=3), "made_mod", "value"),
        (lambda mp, tmp: _stand_in(mp), "made_mod", "missing"),  # no __file__
        (lambda mp, tmp: mp.setitem(sys.modules, "made_mod", None), "made_mod", "value"),
        (lambda mp, tmp: None, "no_such_module_xyz", "value"),
        (_no_spec, "plain_mod", "value"),
        (_no_spec, "plain_mod", "missing"),
        (_spec_without_flag, "plain_mod", "value"),
        (_flag_left_set, "plain_mod", "value"),
        (_flag_left_set, "plain_mod", "missing"),
        (_unbound_submodule, "pkg_mod", "sub"),
        (_module_getattr, "plain_mod", "lazy"),
        (_not_a_module, "made_mod", "value"),
        (_not_a_module, "made_mod", "missing"),
        (_nameless, "plain_mod", "missing"),
    ],
)
def test_import_from_matches_the_statement_on_every_module_state(monkeypatch, tmp_path, setup,
                                                                 module, name):
    # The statement runs second, on what our import left: the same objects,
    # or the same error with the same name and path.
    setup(monkeypatch, tmp_path)
    ours = _outcome(lambda: st.import_name(module, name))
    assert ours == _outcome(_statement(module, name))
    if ours[0] == "ok" and name == "sub":
        assert ours[1] is sys.modules["pkg_mod.sub"]


def test_import_from_a_module_in_its_own_import(monkeypatch, tmp_path):
    # A module importing names from itself while it runs (as a circular
    # import does): what is bound so far is found, the rest is reported as
    # the statement reports it.
    (tmp_path / "circular_mod.py").write_text(
        "import _pyrt_selftest as st\n"
        "def _outcome(run):\n"
        "    try:\n"
        "        return ('ok', run())\n"
        "    except ImportError as e:\n"
        "        return (type(e), str(e), e.name, e.path)\n"
        "early = object()\n"
        "def early_statement():\n"
        "    from circular_mod import early\n"
        "    return early\n"
        "def late_statement():\n"
        "    from circular_mod import late\n"
        "    return late\n"
        "seen = [\n"
        "    _outcome(lambda: st.import_name('circular_mod', 'early')),\n"
        "    _outcome(early_statement),\n"
        "    _outcome(lambda: st.import_name('circular_mod', 'late')),\n"
        "    _outcome(late_statement),\n"
        "]\n"
        "late = 1\n"
    )
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "circular_mod")
    mod = importlib.import_module("circular_mod")
    ours_early, statement_early, ours_late, statement_late = mod.seen
    assert ours_early == statement_early == ("ok", mod.early)
    assert ours_late == statement_late
    assert "partially initialized module 'circular_mod' (most likely due to a circular import)" \
        in ours_late[1]


def test_import_from_waits_for_an_import_on_another_thread(monkeypatch, tmp_path):
    # The name is bound at the end of the module's import: a caller on
    # another thread must wait for it rather than see the module half made.
    gate = types.SimpleNamespace(started=threading.Event(), release=threading.Event())
    monkeypatch.setitem(sys.modules, "slow_gate", gate)
    (tmp_path / "slow_mod.py").write_text(
        "import slow_gate\n"
        "slow_gate.started.set()\n"
        "slow_gate.release.wait(10)\n"
        "late = 'bound at the end'\n"
    )
    monkeypatch.syspath_prepend(str(tmp_path))
    _forget_at_the_end(monkeypatch, "slow_mod")
    importer = threading.Thread(target=importlib.import_module, args=("slow_mod",))
    importer.start()
    assert gate.started.wait(10)
    seen = []
    caller = threading.Thread(target=lambda: seen.append(_outcome(
        lambda: st.import_name("slow_mod", "late"))))
    caller.start()
    caller.join(0.2)  # gives the caller time to reach the import
    gate.release.set()
    importer.join(10)
    caller.join(10)
    assert seen == [("ok", "bound at the end")]


def test_import_calls_a_replaced_import_function(monkeypatch):
    # As PyImport_ImportModule, the runtime's `import` goes through
    # builtins.__import__ when a host replaces it, even for a module that is
    # already imported (here: inspect, which __signature__ imports).
    import builtins

    seen = []
    original = builtins.__import__

    def recording(name, *args, **kwargs):
        seen.append(name)
        return original(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", recording)
    assert str(st.defaults.__signature__) == "(a, b=1, c=[], d=None)"
    monkeypatch.undo()
    assert "inspect" in seen
    assert str(st.defaults.__signature__) == "(a, b=1, c=[], d=None)"
