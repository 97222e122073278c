"""The letter codec and the pair decoder."""

import pytest

from cipherkit import decryption, decryption_usb, encryption
from references import letter_codec, usb_pairs

DEFAULT_KEY = 90


@pytest.mark.parametrize("text", ["hello", "  padded\t", "ünïcødé €", "😀", "a" * 500])
@pytest.mark.parametrize("key", [0, 1, DEFAULT_KEY, 200, 255])
def test_round_trip(text, key):
    encoded = encryption(text, key)
    assert encoded == letter_codec(text.strip().encode(), key)
    assert set(encoded) <= set("ABCDEFGHIJKLMNOP")
    assert decryption(encoded, key) == text.strip()


def test_default_key_is_shared():
    assert encryption.__defaults__ == decryption.__defaults__ == (DEFAULT_KEY,)
    assert encryption("x") == letter_codec(b"x", DEFAULT_KEY)
    assert decryption(encryption("x")) == "x"


@pytest.mark.parametrize("value", [None, "", b"", 0, "   "])
def test_empty(value):
    assert encryption(value) == ""
    assert decryption(value) == ""


def test_bytes_are_encoded_in_their_printed_form():
    assert decryption(encryption(b"ab", 7), 7) == "b'ab'"


@pytest.mark.parametrize(
    "text,key,expected",
    [
        ("A", 0, None),
        ("ABC", 0, None),
        ("QA", 0, decryption("AB", 0)),
        ("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0, None),
        ("APPP", 0, None),  # 0xF0 0xFF: not UTF-8
        ("IF", 0, "X"),
    ],
)
def test_decryption_results(text, key, expected):
    assert decryption(text, key) == expected


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda: decryption("AQ", 0), ValueError),
        (lambda: encryption(5), AttributeError),
        (lambda: encryption("x", "key"), TypeError),
        (lambda: decryption("AB", "key"), TypeError),
        (lambda: encryption("\udc80"), UnicodeEncodeError),
        (lambda: encryption("x", -4096), ValueError),
    ],
)
def test_errors(call, error):
    with pytest.raises(error):
        call()


def test_decryption_out_of_range_message():
    with pytest.raises(ValueError, match=r"byte must be in range\(0, 256\)"):
        decryption("AQ", 0)


def test_usb_pairs():
    assert decryption_usb(usb_pairs("héllo".encode())) == "héllo"
    assert decryption_usb(bytearray(usb_pairs(b"ok"))) == "ok"
    assert decryption_usb(list(usb_pairs(b"ok"))) == "ok"
    # zero bytes and line feeds are dropped
    assert decryption_usb(usb_pairs(b"a\nb\x00c")) == "abc"
    assert decryption_usb(b"\x00\x00" + usb_pairs(b"\n")) == ""


@pytest.mark.parametrize(
    "value,expected",
    [(b"", ""), (None, ""), (0, ""), (b"abc", None), (usb_pairs(b"\xe9"), None), (4, "")],
)
def test_usb_results(value, expected):
    assert decryption_usb(value) == expected


@pytest.mark.parametrize(
    "value,error",
    [("text", TypeError), (bytes([0x41 + 16, 0x61]), ValueError), (object(), TypeError)],
)
def test_usb_errors(value, error):
    with pytest.raises(error):
        decryption_usb(value)
