"""The runtime's text builder: a text is kept one byte per character until a
wider character arrives, so what it builds must be the str the interpreter
would make of the same characters, in the same (narrowest) storage: a str
stored wider than it needs compares unequal to the same characters stored
narrowly, and one marked ASCII while holding Latin-1 answers isascii()
wrongly."""

import pytest

from runtime_support import outcome_of

st = pytest.importorskip("_pyrt_selftest")

LONG = "x" * 500  # beyond the builder's inline buffer


def expected(pieces):
    out = []
    for p in pieces:
        if isinstance(p, str):
            out.append(p)
        elif isinstance(p, int):
            out.append(str(p))
        elif isinstance(p, tuple):
            out.append(format(p[0], f"0{p[1]}d"))
        elif isinstance(p, bytes):
            out.append(p.decode())
        else:
            out.append(chr(p[0]))
    return "".join(out)


def same_str(got, want):
    assert type(got) is str
    assert got == want
    assert got.isascii() == want.isascii()
    assert hash(got) == hash(want)


@pytest.mark.parametrize("pieces", [
    [],
    ["DATA USER PIN=", "7", "\t", 42],
    ["A" * 191, "B"],
    ["A" * 192, "B", LONG],
    [LONG, LONG, LONG],
    ["Name=", "Zoë"],                       # Latin-1 after ASCII
    ["é", LONG],                            # Latin-1, then beyond the inline buffer
    ["Name=", "Ωmega", "\tx"],              # two bytes per character
    [LONG, "Ω", LONG],                      # widened after growing
    ["Zoë", "Ω", "😀", "é"],                # one, two, then four bytes
    ["😀", LONG, "Ω"],                      # four bytes first; narrower pieces follow
    ["a", [0xE9], "b"],                     # single characters
    ["a", [0x3A9], [0x1F600], [0x41]],
    ["a", [0x7F]],
    [[0x80]],
    [[0xFF], [0x100]],
    [[0xFFFF], [0x10000]],
    [b"plain ", "Ω", b"caf\xc3\xa9"],       # UTF-8 text
    ["x", "", "", "y"],
    [0, -1, 9223372036854775807, -9223372036854775808],
    [(5, 10), "_", (3, 2), (123, 2), (-5, 10), (-5, 2), (0, 0), (7, 1)],
    [(-9223372036854775808, 30)],
])
def test_built_text_is_the_interpreters_own_str(pieces):
    same_str(st.text_pieces(pieces), expected(pieces))


def test_character_beyond_unicode_is_refused():
    with pytest.raises(ValueError, match=r"U\+110000 is not in range"):
        st.text_pieces(["a", [0x110000]])


@pytest.mark.parametrize("first, rest", [
    (["short"], ["+"]),
    ([LONG], ["+", LONG]),
    (["Ω", "x"], ["é"]),
    (["é"], ["Ω"]),
    ([], []),
])
def test_copied_and_moved_texts_are_independent(first, rest):
    a, b = expected(first), expected(rest)
    copy, moved, emptied, assigned = st.text_copies(first, rest)
    same_str(copy, a + b)
    same_str(moved, a + b)
    same_str(emptied, b)
    same_str(assigned, a + b)


@pytest.mark.parametrize("prefix, text, at", [
    (["P="], "1234", -1),
    (["P="], "12\t4", 2),
    (["P="], "a,b", 1),
    (["P="], "\x00", 0),
    (["P="], "é\r\n", 1),
    (["P="], "Ω\n", 1),                     # wider text: refused without widening
    (["P="], "😀,", 1),
    (["P="], "Ωé", -1),
    (["é="], "ok", -1),
    (["Ω="], "ok\t", 2),
    (["Ω="], "zoë", -1),
    (["😀="], "zoë", -1),
    ([LONG], "tail", -1),
    ([LONG], "ta\til", 2),
])
def test_text_is_copied_only_when_it_holds_no_refused_character(prefix, text, at):
    got_at, built = st.text_unless(prefix, text)
    assert got_at == at
    same_str(built, expected(prefix) + (text if at < 0 else ""))


def test_str_subclass_is_copied_as_its_characters():
    class Loud(str):
        def __str__(self):
            return "other"

        def __format__(self, spec):
            return "other"

    same_str(st.text_pieces(["<", Loud("Zoë"), ">"]), "<Zoë>")
    assert st.text_unless(["<"], Loud("Ω,")) == (1, "<")


def test_text_building_uses_format():
    assert st.text_of(None, "ü€😀") == "A=None\t42éü€😀"
    assert st.text_of(7, 2.5) == "A=7\t42é2.5"


class Loud(str):
    """A str subclass whose methods answer otherwise than its characters."""

    def __format__(self, spec):
        return "formatted"

    def split(self, *args):
        return ["own split"]

    def __str__(self):
        return "own str"

    def encode(self, *args):
        return b"own encode"

    def lower(self):
        return "none"


class Wide(int):
    def __format__(self, spec):
        return "wide,-"


@pytest.mark.parametrize("value", [
    0, 7, -7, 2**63 - 1, -(2**63), 2**63, -(2**70), True, Wide(3), 1.5, "a,b", "plain", "t\tab",
    "Zoë", Loud("x"), None,
])
def test_format_into_text_is_the_f_string(value):
    refused = next((c for c in format(value, "") if c in ",\t-"), None)
    text = f"<{value}>"
    checked = ("<>" if refused else text)
    assert st.formatted_unless(value) == (text, (refused, checked))


@pytest.mark.parametrize(("text", "sep"), [
    ("/a:/b::/c", ":"), ("", ":"), (":", ":"), ("a;;b", ";"), ("Zoë;Ω", ";"), (Loud("x:y"), ":"),
    ("NONE", ":"), ("nOnE", ":"), ("none ", ":"), ("noné", ":"), ("ＮＯＮＥ", ":"), ("\u212a", ":"),
    (Loud("anything"), ":"),
])
def test_str_spellings_use_strs_own_methods(text, sep):
    split, exact, none = st.str_spellings(text, sep)
    assert split == str.split(text, sep) and all(type(s) is str for s in split)
    assert type(exact) is str and exact == str.__str__(text)
    assert none is (text.lower() == "none")


@pytest.mark.parametrize("text", ["", "abc", "Zoë\xff", Loud("é"), "Ω", "a\U0001f600"])
def test_latin1_encoding_is_strs_own(text):
    assert outcome_of(st.latin1_of, text) == outcome_of(str.encode, text, "latin-1")


@pytest.mark.parametrize("data", [b"", b"abc", b"Zo\xc3\xab", b"\xff\xfe", b"a\xc3", b"\xe9t\xe9"])
def test_decoding(data):
    assert st.decoded(data) == (data.decode("latin-1"), data.decode("utf-8", "ignore"))
