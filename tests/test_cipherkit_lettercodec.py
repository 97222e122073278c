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


# ---------------------------------------------------------------------------
# Keys that are not exact ints: each byte is mixed as `byte ^ key` is in
# Python, so a key gives what the interpreter's `^` makes of it. The
# references below are the two functions as a def writes them.


def py_encryption(s, key=DEFAULT_KEY):
    if not s:
        return ""
    data = str(s.strip()).encode("utf-8")
    out = bytearray(2 * len(data))
    for i, b in enumerate(data):
        v = b ^ key
        out[2 * i] = 65 + v % 16
        out[2 * i + 1] = 65 + v // 16
    return out.decode("utf-8")


def py_decryption(s, key=DEFAULT_KEY):
    if not s:
        return ""
    data = str(s.strip()).encode("utf-8")
    if len(data) % 2:
        return None
    out = bytearray(len(data) // 2)
    for k in range(len(data) // 2):
        out[k] = ((data[2 * k + 1] - 65) * 16 + (data[2 * k] - 65)) ^ key
    try:
        return out.decode("utf-8")
    except Exception:
        return None


class SubInt(int):
    pass


class FlipInt(int):
    """An int whose reflected ^ comes first and ignores its own value."""

    def __rxor__(self, other):
        return other ^ 0x33


class XorOnly:
    def __init__(self, key, answer=int):
        self.key, self.answer = key, answer

    def __rxor__(self, other):
        return self.answer(other ^ self.key)


def outcome(fn, *args):
    try:
        return "result", fn(*args)
    except Exception as e:  # the type and the whole message
        return type(e), str(e)


def int_keys():
    np = pytest.importorskip("numpy")
    return {
        "int64": np.int64(7),
        "uint8": np.uint8(200),
        "int8": np.int8(-3),  # 0x80 and up do not fit its type
        "uint64 huge": np.uint64(2**40),
        "negative int64": np.int64(-1),
        "bool": True,
        "int subclass": SubInt(90),
        "int subclass with __rxor__": FlipInt(7),
        "__rxor__": XorOnly(5),
        "__rxor__ to a float": XorOnly(5, float),
        "__rxor__ to an object": XorOnly(5, lambda v: object()),
        "float": 1.5,
        "str": "key",
        "None": None,
        "int 255": 255,
        "int 256": 256,
        "negative int": -1,
        "int past 2**40": 2**41 + 5,
        "int past 64 bits": 2**64 + 7,
        "negative int past 64 bits": -2**70,
    }


KEY_NAMES = ["int 255", "int 256", "negative int", "int past 2**40", "int past 64 bits",
             "negative int past 64 bits",
             "int64", "uint8", "int8", "uint64 huge", "negative int64", "bool", "int subclass",
             "int subclass with __rxor__", "__rxor__", "__rxor__ to a float",
             "__rxor__ to an object", "float", "str", "None"]


@pytest.mark.parametrize("name", KEY_NAMES)
@pytest.mark.parametrize("text", ["hello", "ünï €", "\x7f~"])
def test_encryption_with_other_keys_is_as_python(name, text):
    key = int_keys()[name]
    assert outcome(encryption, text, key) == outcome(py_encryption, text, key)


@pytest.mark.parametrize("name", KEY_NAMES)
@pytest.mark.parametrize("letters", ["IGJGMGMGPG", "ABCD", "APPP", "QA", "AQ"])
def test_decryption_with_other_keys_is_as_python(name, letters):
    key = int_keys()[name]
    assert outcome(decryption, letters, key) == outcome(py_decryption, letters, key)


@pytest.mark.parametrize("name, expected_key", [("int64", 7), ("uint8", 200), ("bool", 1),
                                                ("int subclass", 90),
                                                ("int subclass with __rxor__", 0x33),
                                                ("__rxor__", 5)])
def test_other_integer_keys_round_trip(name, expected_key):
    key = int_keys()[name]
    encoded = encryption("héllo", key)
    assert encoded == letter_codec("héllo".encode(), expected_key)
    assert decryption(encoded, key) == "héllo"


@pytest.mark.parametrize("key, operand", [(1.5, "float"), ("key", "str"), (None, "NoneType")])
def test_non_integer_key_message(key, operand):
    message = f"unsupported operand type(s) for ^: 'int' and '{operand}'"
    for fn in (encryption, decryption):
        with pytest.raises(TypeError) as info:
            fn("ABCD", key)
        assert str(info.value) == message


@pytest.mark.parametrize("name", ["float", "str", "__rxor__ to a float"])
def test_other_keys_are_not_used_without_a_byte(name):
    key = int_keys()[name]
    assert encryption("   ", key) == decryption("", key) == ""
    assert decryption("ABC", key) is None
