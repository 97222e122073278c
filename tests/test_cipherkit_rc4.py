"""RC4 and its Base64 wrappers."""

import base64
import binascii
import hashlib
import subprocess
import sys
import textwrap

import pytest

from cipherkit import bufferDecrypt, xj_encrypt, xjDecrypt, xjEncrypt, xjURLDecrypt
from references import rc4


@pytest.mark.parametrize(
    "key,plain,cipher",
    [
        ("Key", b"Plaintext", "bbf316e8d940af0ad3"),
        ("Wiki", b"pedia", "1021bf0420"),
        ("Secret", b"Attack at dawn", "45a01f645fc35b383552544b9bf5"),
    ],
)
def test_published_vectors(key, plain, cipher):
    assert xj_encrypt(plain, key).hex() == cipher
    assert xj_encrypt(plain.decode(), key).hex() == cipher


def test_against_reference_for_long_data_and_latin1_keys():
    data = bytes(range(256)) * 9
    for key in ("k", "a much longer key than usual", "clé", "\x00\xff"):
        assert xj_encrypt(data, key) == rc4(data, key)


def test_round_trip_and_types():
    assert xj_encrypt(xj_encrypt(b"abc", "k"), "k") == b"abc"
    assert xj_encrypt(xj_encrypt("\xe9t\xe9", "k"), "k") == "\xe9t\xe9".encode("latin-1")
    assert xj_encrypt(bytearray(b"abc"), "k") == xj_encrypt("abc", "k")
    assert xj_encrypt(b"", "k") == b""
    assert xj_encrypt("x", chr(ord("a") + 256)) == xj_encrypt("x", "a")


@pytest.mark.parametrize(
    "data,key,error",
    [
        (b"", "", ZeroDivisionError),
        (b"abc", "", ZeroDivisionError),
        (b"abc", b"key", TypeError),
        (b"abc", 5, TypeError),
        (5, "key", TypeError),
        ("ab\u0100", "key", UnicodeEncodeError),
    ],
)
def test_errors(data, key, error):
    with pytest.raises(error):
        xj_encrypt(data, key)


def test_base64_wrappers():
    enc = xjEncrypt("hello world", "token")
    assert enc == base64.b64encode(rc4(b"hello world", "token"))
    assert xjDecrypt(enc, "token") == b"hello world"
    assert xjDecrypt(enc.decode(), "token") == b"hello world"
    assert xjDecrypt(b" " + enc + b"\n", "token") == b"hello world"

    cipher = bytes(range(250, 256)) * 3
    std = base64.b64encode(cipher)
    url = base64.urlsafe_b64encode(cipher)
    assert std != url
    assert xjDecrypt(std, "k") == xjURLDecrypt(url, "k") == rc4(cipher, "k")


@pytest.mark.parametrize(
    "buffer,error",
    [("abc", binascii.Error), ("ab=c", binascii.Error), ("é", ValueError), (5, TypeError)],
)
def test_base64_errors(buffer, error):
    with pytest.raises(error):
        xjDecrypt(buffer, "k")


def test_buffer_decrypt_uses_the_serial_digest():
    serial = b"DEV0001"
    body = base64.b64encode(b"\x01\x02payload")
    key = hashlib.md5(serial).hexdigest()
    assert bufferDecrypt(body, serial) == xjDecrypt(body, key)
    with pytest.raises(TypeError):
        bufferDecrypt(body, "DEV0001")


def test_wrappers_read_module_globals_at_call_time(monkeypatch):
    import cipherkit

    calls = []
    monkeypatch.setattr(cipherkit, "xj_encrypt", lambda d, k: calls.append((d, k)) or b"X")
    assert cipherkit.xjDecrypt("YWJj", "k") == b"X"
    assert calls == [(b"abc", "k")]


# A key whose len() answers other than the characters it holds: the schedule
# reads key[i % len(key)] and must never read past the text. Run in a child
# interpreter, since reading past it crashed.
COUNTED = """
class Counted(str):
    \"\"\"A text whose len() answers `length`, whatever it holds.\"\"\"

    def __new__(cls, text, length):
        self = super().__new__(cls, text)
        self.length = length
        return self

    def __len__(self):
        return self.length
"""
exec(COUNTED)

DATA = b"Attack at dawn"


def outcome(call):
    try:
        return repr(call())
    except Exception as e:
        return f"{type(e).__name__}: {e}"


@pytest.mark.parametrize("entry", ["xj_encrypt", "xjDecrypt"])
@pytest.mark.parametrize(
    "text,length",
    [
        ("key", 1 << 28),
        ("key", 1 << 20),
        ("key", 4),
        ("k" * 300, 1 << 20),  # every position the schedule reads is there
        ("abcdef", 3),  # fewer than it holds
        ("abc", 257),
    ],
)
def test_key_whose_len_is_not_its_text(entry, text, length):
    arg = base64.b64encode(DATA) if entry == "xjDecrypt" else DATA
    script = COUNTED + textwrap.dedent(f"""
        import cipherkit
        try:
            print(repr(cipherkit.{entry}({arg!r}, Counted({text!r}, {length}))))
        except Exception as e:
            print(f"{{type(e).__name__}}: {{e}}")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == outcome(lambda: rc4(DATA, Counted(text, length)))
