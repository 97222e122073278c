"""MD5 digests of byte strings and files."""

import hashlib
import os

import pytest

from cipherkit import Get_Md5_Of_File, Get_Md5_Of_String

EMPTY = hashlib.md5(b"").hexdigest()


def test_string_digest():
    assert Get_Md5_Of_String(b"") == EMPTY
    assert Get_Md5_Of_String(bytearray(b"abc")) == Get_Md5_Of_String(b"abc") == hashlib.md5(b"abc").hexdigest()
    with pytest.raises(TypeError):
        Get_Md5_Of_String("text")


@pytest.mark.parametrize("size", [0, 1, 8095, 8096, 8097, 2 * 8096, 100_000])
def test_file_digest_matches_content(tmp_path, size):
    data = os.urandom(size)
    path = tmp_path / "f.bin"
    path.write_bytes(data)
    digest = Get_Md5_Of_File(str(path))
    assert digest == Get_Md5_Of_String(data)
    assert len(digest) == 32 and digest == digest.lower()
    assert Get_Md5_Of_File(path) == digest
    assert Get_Md5_Of_File(os.fsencode(path)) == digest


def test_not_a_regular_file(tmp_path):
    (tmp_path / "target").write_bytes(b"x")
    os.symlink(tmp_path / "target", tmp_path / "good")
    os.symlink(tmp_path / "nowhere", tmp_path / "broken")
    assert Get_Md5_Of_File(str(tmp_path)) is None
    assert Get_Md5_Of_File(str(tmp_path / "missing")) is None
    assert Get_Md5_Of_File(str(tmp_path / "broken")) is None
    assert Get_Md5_Of_File(str(tmp_path / "good")) == hashlib.md5(b"x").hexdigest()


@pytest.mark.parametrize("value", [None, 0, 1, True, 3.5])
def test_no_path_at_all(value):
    with pytest.raises(TypeError):
        Get_Md5_Of_File(value)


def test_descriptor_is_not_read_or_closed(tmp_path):
    path = tmp_path / "f"
    path.write_bytes(b"data")
    fd = os.open(path, os.O_RDONLY)
    try:
        with pytest.raises(TypeError):
            Get_Md5_Of_File(fd)
        assert os.read(fd, 4) == b"data"
    finally:
        os.close(fd)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_unreadable_file_raises(tmp_path):
    path = tmp_path / "secret"
    path.write_bytes(b"x")
    path.chmod(0)
    with pytest.raises(PermissionError):
        Get_Md5_Of_File(str(path))


@pytest.mark.parametrize("close_fails", [False, True])
def test_read_error_closes_the_file(tmp_path, monkeypatch, close_fails):
    import builtins
    import cipherkit

    path = tmp_path / "f"
    path.write_bytes(b"x" * 20000)
    opened = []
    real_open = builtins.open

    class Failing:
        """A file whose second read fails; its context manager closes it as
        a real file's does."""

        def __init__(self, f):
            self.f = f
            self.closed = False
            self.reads = 0

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()

        def readinto(self, buf):
            self.reads += 1
            if self.reads == 2:
                raise OSError(5, "Input/output error")
            return self.f.readinto(buf)

        def close(self):
            self.closed = True
            self.f.close()
            if close_fails:
                raise OSError(9, "close failed")

    def fake_open(*args, **kwargs):
        f = Failing(real_open(*args, **kwargs))
        opened.append(f)
        return f

    monkeypatch.setitem(vars(builtins), "open", fake_open)
    with pytest.raises(OSError) as raised:
        cipherkit.Get_Md5_Of_File(str(path))
    assert opened and opened[0].closed
    # As a with statement: a failing close is raised, the read's error being
    # its context.
    if close_fails:
        assert raised.value.strerror == "close failed"
        assert raised.value.__context__.strerror == "Input/output error"
    else:
        assert raised.value.strerror == "Input/output error"
