"""The keyed text cipher with its expiry stamp."""

import base64
import binascii
import hashlib
import re

import pytest

import cipherkit
from cipherkit import auth_code
from references import auth_code_frame

ENCODED = re.compile(r"^[0-9a-f]{4}[A-Za-z0-9_-]*={0,2}$")


def h(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


@pytest.mark.parametrize("data", ["", "a", "ab", "hello world", "x" * 1000, "héllo €", "日本語"])
@pytest.mark.parametrize("key", ["secret", "clé 键"])
def test_round_trip(data, key):
    encoded = auth_code(data, "ENCODE", key)
    assert ENCODED.match(encoded)
    assert auth_code(encoded, "DECODE", key) == data
    assert auth_code(encoded.encode(), key=key) == data


@pytest.mark.parametrize("data,length,padding", [("", 40, "="), ("a", 40, ""), ("ab", 44, "==")])
def test_lengths(data, length, padding):
    encoded = auth_code(data, "ENCODE", "k")
    assert len(encoded) == length
    assert encoded.endswith(padding) and not encoded.endswith(padding + "=")


def test_two_encodings_differ_but_both_decode():
    a = auth_code("same", "ENCODE", "k")
    b = auth_code("same", "ENCODE", "k")
    assert a != b
    assert auth_code(a, key="k") == auth_code(b, key="k") == "same"


@pytest.mark.parametrize("operation", ["decode", "encode", None, b"DECODE", 0])
def test_anything_but_DECODE_encodes(operation):
    encoded = auth_code("data", operation, "k")
    assert auth_code(encoded, "DECODE", "k") == "data"


def test_default_key_spellings():
    encoded = auth_code("data", "ENCODE")
    for key in ("", None, cipherkit._auth_key):
        assert auth_code(encoded, "DECODE", key) == "data"
    assert auth_code(auth_code("data", "ENCODE", None)) == "data"
    assert auth_code() == ""


def test_frame_layout():
    encoded = auth_code("payload", "ENCODE", "k")
    frame = auth_code_frame(encoded, "k")
    keyb = h(h("k".encode())[16:].encode())
    assert frame[:10] == b"0000000000"
    assert frame[10:26].decode() == h(b"payload" + keyb.encode())[:16]
    assert frame[26:] == b"payload"


def test_expiry_stamp(monkeypatch):
    monkeypatch.setattr(cipherkit, "time", lambda: 1_700_000_000.75)
    encoded = auth_code("x", "ENCODE", "k", 3600)
    assert auth_code_frame(encoded, "k")[:10] == b"1700003600"
    assert auth_code(encoded, key="k") == "x"
    # Once the instant has passed the text is refused.
    monkeypatch.setattr(cipherkit, "time", lambda: 1_700_003_600.0)
    assert auth_code(encoded, key="k") == ""
    # A text without a lifetime never expires.
    forever = auth_code("y", "ENCODE", "k", 0.0)
    monkeypatch.setattr(cipherkit, "time", lambda: 9_999_999_999.0)
    assert auth_code(forever, key="k") == "y"


def test_non_ascii_key_is_hashed_in_gb18030():
    encoded = auth_code("x", "ENCODE", "键")
    frame = auth_code_frame(encoded, "键")
    assert frame[26:] == b"x"
    assert h("键".encode("gb18030")) != h("键".encode("utf-8"))


def test_tampering():
    encoded = auth_code("important", "ENCODE", "k")
    body = bytearray(base64.urlsafe_b64decode(encoded[4:]))
    body[-1] ^= 1  # the data part
    altered = encoded[:4] + base64.urlsafe_b64encode(bytes(body)).decode()
    assert auth_code(altered, key="k") == ""


def test_wrong_key_fails_or_gives_empty_text():
    encoded = auth_code("important", "ENCODE", "k")
    try:
        assert auth_code(encoded, key="other") == ""
    except UnicodeDecodeError:
        pass


@pytest.mark.parametrize(
    "args,error",
    [
        (("x", "ENCODE", b"key"), AttributeError),
        ((b"bytes", "ENCODE", "k"), TypeError),
        (("x", "ENCODE", "k", None), TypeError),
        (("x", "ENCODE", "k", "soon"), TypeError),
        (("0000" + "abc", "DECODE", "k"), binascii.Error),
        (("\udcff" + "abc", "DECODE", "k"), UnicodeEncodeError),
        ((b"\xff\xfe\xfd\xfc" + b"AAAA", "DECODE", "k"), UnicodeDecodeError),
    ],
)
def test_errors(args, error):
    with pytest.raises(error):
        auth_code(*args)


def test_missing_padding_is_refused():
    encoded = auth_code("", "ENCODE", "k")
    assert encoded.endswith("=")
    with pytest.raises(binascii.Error):
        auth_code(encoded.rstrip("="), key="k")


@pytest.mark.parametrize("text", ["", "abc", "abcd"])
def test_short_texts_decode_to_empty(text):
    assert auth_code(text, key="k") == ""


# The md5 and base64 of the namespace may be replaced by the host; what they
# answer is checked before its characters or bytes are read. Run in a child
# interpreter, since reading a non-text as text could crash.
@pytest.mark.parametrize(
    "replacement,operation,expected",
    [
        ("cipherkit.md5 = lambda data: Fake(hexdigest=lambda: 5)", "DECODE",
         "TypeError: hexdigest() returned int, not str"),
        ("cipherkit.md5 = lambda data: Fake(hexdigest=lambda: 5)", "ENCODE",
         "TypeError: hexdigest() returned int, not str"),
        # A digest shorter than the check field matches no check.
        ("cipherkit.md5 = lambda data: Fake(hexdigest=lambda: 'ab' if data.startswith(b'pay') "
         "else hashlib.md5(data).hexdigest())", "DECODE", "''"),
        ("cipherkit.base64 = Fake(urlsafe_b64decode=lambda s: 'text')", "DECODE",
         "TypeError: urlsafe_b64decode() returned str, not bytes"),
        ("cipherkit.base64 = Fake(urlsafe_b64encode=lambda b: bytearray(b))", "ENCODE",
         "TypeError: urlsafe_b64encode() returned bytearray, not bytes"),
    ],
)
def test_replaced_services_answering_other_types(replacement, operation, expected):
    import subprocess
    import sys
    import textwrap

    script = textwrap.dedent(f"""
        import hashlib
        import cipherkit
        from types import SimpleNamespace as Fake
        encoded = cipherkit.auth_code("payload", "ENCODE", "key")
        {replacement}
        text = encoded if "{operation}" == "DECODE" else "payload"
        try:
            print(repr(cipherkit.auth_code(text, "{operation}", "key")))
        except Exception as e:
            print(f"{{type(e).__name__}}: {{e}}")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == expected


# A replaced md5 decides the lengths of the derived keys: auth_code then
# follows the steps of the def, errors included (an empty cipher key is the
# ZeroDivisionError of its modulo, not a crash). Each case runs ours and the
# plain-Python steps in a child interpreter under the same md5 and clock.
REAL = "hashlib.md5(data).hexdigest()"


@pytest.mark.parametrize("operation", ["ENCODE", "DECODE"])
@pytest.mark.parametrize(
    "answer",
    [
        '""',                                                      # every key empty
        f'"" if len(data) == 16 else {REAL}',                      # keya and keyb empty
        f'"12345678" if data == b"1700000000.25" else {REAL}',     # a short salt digest
        f'"\\u00e9\\u20ac" * 16 if len(data) == 36 else {REAL}',   # key characters > 255
        f'"abc" if len(data) == 36 else {REAL}',                   # a key of 35 characters
    ],
)
def test_replaced_md5_decides_the_key_lengths(answer, operation):
    from standin import run_fresh

    run = run_fresh(f"""
        import hashlib
        import cipherkit
        from types import SimpleNamespace as Fake
        from references import auth_code_steps

        clock = lambda: 1700000000.25
        encoded = auth_code_steps("payload", "ENCODE", "key", hashlib.md5, clock)
        cipherkit.md5 = lambda data: Fake(hexdigest=lambda: {answer})
        cipherkit.time = clock
        text = encoded if "{operation}" == "DECODE" else "payload"

        def outcome(fn):
            try:
                return repr(fn(text, "{operation}", "key"))
            except Exception as e:
                return repr(e)

        print(outcome(cipherkit.auth_code))
        print(outcome(lambda *a: auth_code_steps(*a, cipherkit.md5, clock)))
    """, timeout=60)
    assert run.returncode == 0, run.stderr
    ours, steps = run.stdout.splitlines()
    assert ours == steps


@pytest.mark.parametrize("check_digest, decoded", [
    ("\u00e9" * 8, "payload"),   # the field's 8 characters: a match
    ("\u00e9" * 32, ""),         # 16 characters there, whose first 8 fill the field
])
def test_check_digest_outside_ascii_matches_by_its_characters(check_digest, decoded,
                                                               monkeypatch):
    # The check field's 16 bytes hold 8 two-byte characters; the check is
    # the text comparison of the def with the digest's first 16 characters.
    from references import rc4

    digest = h(b"key")
    keya, keyb = h(digest[:16].encode()), h(digest[16:32].encode())
    cryptkey = keya + h((keya + "abcd").encode())
    frame = b"0" * 10 + ("\u00e9" * 8).encode() + b"payload"
    encoded = "abcd" + base64.urlsafe_b64encode(rc4(frame, cryptkey)).decode()

    class Fake:
        def __init__(self, data):
            self.data = data

        def hexdigest(self):
            if self.data == b"payload" + keyb.encode():
                return check_digest
            return h(self.data)

    monkeypatch.setattr(cipherkit, "md5", Fake)
    assert auth_code(encoded, "DECODE", "key") == decoded
