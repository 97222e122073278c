"""One path element: a name taken from a record that must name exactly one
entry inside a folder, in the POSIX and the Windows form. Seen through the
firmware folder of a device style, which holds no firmware for a style that
is no such element."""

import os

import pytest

import devorders
from devorders_fakes import Record

# name, accepted on POSIX, accepted on Windows
NAMES = [
    ("26", True, True),
    ("fw-1.2", True, True),
    (".hidden", True, True),
    (" lead", True, True),
    ("x" * 200, True, True),
    (".", False, False),
    ("..", False, False),
    ("a/b", False, False),
    ("a\\b", False, False),
    ("/", False, False),
    ("x\x00", False, False),
    # A drive prefix, bare or with a name, and a stream of another file.
    ("C:evil", True, False),
    ("c:", True, False),
    ("name:stream", True, False),
    # The Windows file system drops a trailing dot or space.
    ("name.", True, False),
    ("name ", True, False),
    ("...", True, False),
    ("26 . ", True, False),
]


@pytest.fixture
def root(settings, tmp_path):
    settings.ADDITION_FILE_ROOT = str(tmp_path) + "/"
    return tmp_path


@pytest.mark.parametrize("os_name", ["posix", "nt"])
@pytest.mark.parametrize("name, posix, windows", NAMES)
def test_style_is_one_path_element(root, monkeypatch, os_name, name, posix, windows):
    # The form follows what the interpreter reports as its system.
    with monkeypatch.context() as m:
        m.setattr(os, "name", os_name)
        found = devorders.getFW(Record(style=name))
    accepted = windows if os_name == "nt" else posix
    expected = (f"file/fw/{name}/main.gz", f"{root}/fw/{name}/main.gz") if accepted else None
    assert found == expected
