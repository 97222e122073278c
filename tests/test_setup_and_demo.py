"""The set-up script of the system packages and the demonstration: the demo's
set-up asks for no browser, a machine where apt-get cannot run is told what
to install, and the demo leaves no temporary folder behind."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SYSTEM_DEPS = ROOT / ".ci" / "system-deps"
BASH = "/bin/bash"


def fake_system(folder, tools, uid, apt):
    """A PATH holding only stand-ins: the given tools, `id` answering `uid`,
    and (when `apt`) an apt-get that records its arguments."""
    bin_dir = folder / "bin"
    bin_dir.mkdir()
    for name in tools:
        tool = bin_dir / name
        tool.write_text("#!/bin/sh\nexit 0\n")
        tool.chmod(0o755)
    (bin_dir / "id").write_text(f"#!/bin/sh\necho {uid}\n")
    (bin_dir / "id").chmod(0o755)
    if apt:
        log = folder / "apt.log"
        (bin_dir / "apt-get").write_text(f'#!/bin/sh\necho "$*" >> {log}\n')
        (bin_dir / "apt-get").chmod(0o755)
    return str(bin_dir)


BUILD_TOOLS = ["g++", "cmake", "make"]
BROWSER = ["chromium", "chromedriver"]


@pytest.mark.parametrize(
    "args, tools, uid, apt, rc, installed, told",
    [
        # The demo's set-up: build tools present, no browser, nothing to do.
        ([], BUILD_TOOLS, 1000, False, 0, None, None),
        ([], BUILD_TOOLS, 0, True, 0, None, None),
        # Root on Debian installs only what is missing.
        (["--browser"], BUILD_TOOLS, 0, True, 0, "install -y -qq --no-install-recommends chromium chromium-driver", None),
        ([], ["g++", "make"], 0, True, 0, "install -y -qq --no-install-recommends cmake", None),
        # Not root, or no apt-get: the missing packages are named instead.
        (["--browser"], BUILD_TOOLS, 1000, True, 1, None, "sudo apt-get install --no-install-recommends chromium chromium-driver"),
        ([], ["make"], 1000, True, 1, None, "Missing system packages: g++ cmake"),
        ([], ["g++", "make"], 0, False, 1, None, "package manager"),
        (["--browser"], BUILD_TOOLS + BROWSER, 1000, False, 0, None, None),
        # The formatter the layout check runs, alone or with the browser.
        (["--formatter"], BUILD_TOOLS, 0, True, 0, "install -y -qq --no-install-recommends clang-format", None),
        (["--browser", "--formatter"], BUILD_TOOLS + BROWSER, 1000, True, 1, None,
         "sudo apt-get install --no-install-recommends clang-format"),
        (["--formatter"], BUILD_TOOLS + ["clang-format"], 1000, False, 0, None, None),
        (["--fast"], BUILD_TOOLS, 1000, False, 2, None, "unknown option --fast"),
    ],
)
def test_system_deps(tmp_path, args, tools, uid, apt, rc, installed, told):
    path = fake_system(tmp_path, tools, uid, apt)
    done = subprocess.run([BASH, str(SYSTEM_DEPS), *args], env={"PATH": path},
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == rc, done.stderr
    log = tmp_path / "apt.log"
    calls = log.read_text().splitlines() if log.exists() else []
    if installed:
        assert calls == ["update -qq", installed]
    else:
        assert calls == []
    if told:
        assert told in done.stderr
    else:
        assert done.stderr == ""


def test_demo_leaves_no_temporary_folder(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    for name in ("MYSITE_DB", "MYSITE_FILE_ROOT", "DJANGO_SETTINGS_MODULE"):
        env.pop(name, None)
    done = subprocess.run([sys.executable, str(ROOT / "demo" / "demo.py")], env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "== sessiongate" in done.stdout
    assert list(tmp_path.iterdir()) == []
