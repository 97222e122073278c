"""The stand-in host, set up for whoever drives the modules through it: the
tests (through conftest), the demo, the benchmarks and the fresh
interpreters that tests start.

The stand-in host is the small Django project `mysite` in this folder. Before
it is imported, the built `cipherkit` extension file is copied into its
package folder, so `import mysite.cipherkit` loads the real extension under
that name, as it is deployed in a host.

A script outside this folder puts the folder on sys.path first:

    sys.path.insert(0, str(ROOT / "tests"))
    import standin
    standin.start(CIPHERKIT_AUTH_KEY="...")
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

TESTS = Path(__file__).resolve().parent
ROOT = TESTS.parent
SETTINGS = "mysite.settings"


def prepare(**environ):
    """Makes the stand-in host importable with its own settings and places
    the built cipherkit in it. `environ` gives defaults for environment
    variables the host or the modules read (CIPHERKIT_AUTH_KEY, MYSITE_DB,
    MYSITE_FILE_ROOT): a value already set wins."""
    if str(TESTS) not in sys.path:
        sys.path.insert(0, str(TESTS))
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", SETTINGS)
    for name, value in environ.items():
        os.environ.setdefault(name, value)
    place_cipherkit()


def start(*, migrate=False, **environ):
    """prepare(), then the framework set up; with `migrate`, the database
    tables made as well (a fresh database: the demo's, a benchmark's)."""
    prepare(**environ)
    import django

    django.setup()
    if migrate:
        from django.core.management import call_command

        call_command("migrate", verbosity=0, run_syncdb=True)


def place_cipherkit():
    """Copies the installed cipherkit extension into mysite/, unless the
    same file is there already."""
    spec = importlib.util.find_spec("cipherkit")
    if spec is None or not spec.origin:
        raise RuntimeError("cipherkit is not installed; run `make test`")
    source = Path(spec.origin)
    target = TESTS / "mysite" / source.name
    if target.exists() and target.read_bytes() == source.read_bytes():
        return
    # Copy next to the target, then rename: other test runs may be loading it.
    fd, tmp = tempfile.mkstemp(dir=target.parent, suffix=".tmp")
    os.close(fd)
    shutil.copyfile(source, tmp)
    os.replace(tmp, target)


def environment(extra=None, base=None):
    """The environment of a fresh interpreter that finds the stand-in host
    and this module: `base` (default: this process's environment) with this
    folder leading PYTHONPATH and the host's settings named, then `extra`."""
    env = dict(os.environ if base is None else base)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(TESTS)] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    env.setdefault("DJANGO_SETTINGS_MODULE", SETTINGS)
    env.update(extra or {})
    return env


def run_fresh(script, timeout=120):
    """Runs `script` in a fresh interpreter that finds this folder's modules
    (fault handler on); the completed process, its output as text."""
    text = f"import sys\nsys.path.insert(0, {str(TESTS)!r})\n" + textwrap.dedent(script)
    env = dict(os.environ, PYTHONFAULTHANDLER="1")
    return subprocess.run([sys.executable, "-c", text], capture_output=True, text=True,
                          timeout=timeout, env=env)
