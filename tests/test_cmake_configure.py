"""The build's configuration step: PYRT_MODULES narrows the build to some
modules, and a name that is not a module folder stops it, rather than
leaving a misspelt module out of the build without a word."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# The cmake the build runs (make installs it where it is missing).
CMAKE = shutil.which("cmake")


def configure(build, modules):
    return subprocess.run(
        [CMAKE, "-S", str(ROOT), "-B", str(build), f"-DPYRT_MODULES={modules}",
         f"-DPython_EXECUTABLE={sys.executable}"],
        capture_output=True, text=True, timeout=300,
    )


@pytest.mark.parametrize(
    "modules,missing",
    [
        ("cipherkit;cipherkti", "cipherkti"),
        ("nosuch", "nosuch"),
        ("sessiongate;tests", "tests"),  # a folder, but no module
    ],
)
def test_module_without_a_folder_stops_the_configuration(tmp_path, modules, missing):
    run = configure(tmp_path, modules)
    assert run.returncode != 0
    assert f"PYRT_MODULES names '{missing}'" in run.stderr, run.stderr


def test_modules_named_are_configured_alone(tmp_path):
    run = configure(tmp_path, "cipherkit;sessiongate")
    assert run.returncode == 0, run.stderr
    configured = {p.name for p in tmp_path.iterdir() if (p / "cmake_install.cmake").exists()}
    assert configured == {"cipherkit", "sessiongate", "runtime"}
