"""RC4 and its Base64 wrappers."""

import base64
import binascii
import hashlib

import pytest

from cipherkit import bufferDecrypt, xj_encrypt, xjDecrypt, xjEncrypt, xjURLDecrypt


def reference_rc4(data: bytes, key: str) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + ord(key[i % len(key)])) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for x in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(x ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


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
        assert xj_encrypt(data, key) == reference_rc4(data, key)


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
    assert enc == base64.b64encode(reference_rc4(b"hello world", "token"))
    assert xjDecrypt(enc, "token") == b"hello world"
    assert xjDecrypt(enc.decode(), "token") == b"hello world"
    assert xjDecrypt(b" " + enc + b"\n", "token") == b"hello world"

    cipher = bytes(range(250, 256)) * 3
    std = base64.b64encode(cipher)
    url = base64.urlsafe_b64encode(cipher)
    assert std != url
    assert xjDecrypt(std, "k") == xjURLDecrypt(url, "k") == reference_rc4(cipher, "k")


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
