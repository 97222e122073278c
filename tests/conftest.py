"""Test set-up shared by every test module.

The modules under test are the ones installed in the running interpreter.
Before the stand-in host is imported, the built `cipherkit` extension file is
copied into the stand-in package folder, so `import mysite.cipherkit` loads
the real extension under that name, as it is deployed in a host.
"""

import importlib.util
import os
import shutil
import sys
import tempfile
from pathlib import Path

TESTS = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS))
os.environ.setdefault("DJANGO_SETTINGS_MODULE", "mysite.settings")
# auth_code's default key comes from the deployment; the tests bring their own.
os.environ.setdefault("CIPHERKIT_AUTH_KEY", "TestKey0123456789abcdef")


def _place_cipherkit():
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


_place_cipherkit()
