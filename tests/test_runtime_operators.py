"""Python's operators on the runtime's objects: arithmetic, comparisons,
max and min. Each native function has a Python twin here; results and the
interpreter's error texts must be the same.
"""

import operator

import pytest

from runtime_support import outcome_of

st = pytest.importorskip("_pyrt_selftest")


class Loud:
    """Comparisons answering objects other than bools."""

    def __lt__(self, other):
        return "truthy text"  # truth of the answer, not the answer

    def __eq__(self, other):
        return []  # falsy

    def __ne__(self, other):
        return [1]

    __hash__ = object.__hash__


class BadTruth:
    def __bool__(self):
        raise RuntimeError("no truth")


class BadCompare:
    def __lt__(self, other):
        return BadTruth()

    __gt__ = __le__ = __ge__ = __eq__ = __ne__ = __lt__
    __hash__ = object.__hash__


def arithmetic(a, b):
    return [a + b, a - b, a * b, a / b, a // b, a % b, -a]


def with_numbers(x):
    out = [x + 1, 1 + x, 2 * x, x - 0.5, 7 / x, "<%s>" % x]
    total = x
    total += 10
    out.append(total)
    return out


def comparisons(a, b):
    return [a == b, a != b, a < b, a <= b, a > b, a >= b, a == b]


def as_truth(values):
    return [bool(v) for v in values]


@pytest.mark.parametrize(
    "a,b",
    [(7, 2), (-7, 2), (7.5, -2), (2**70, 3), ("ab", 3), ("a%sb", "x"), ([1], [2]), (7, 0), (1, "x"),
     (None, 1), (1.0, 0.0), (float("inf"), 2)],
)
def test_arithmetic_is_the_interpreters(a, b):
    # repr: a NaN result equals nothing, itself included.
    assert repr(outcome_of(st.arithmetic, a, b)) == repr(outcome_of(arithmetic, a, b))


@pytest.mark.parametrize("x", [4, 2.5, -3, 2**64, "s", [1], None, 0])
def test_cpp_numbers_and_texts_on_either_side(x):
    assert outcome_of(st.with_numbers, x) == outcome_of(with_numbers, x)


@pytest.mark.parametrize(
    "a,b",
    [(1, 2), (2, 1), (1, 1.0), ("a", "b"), ((1, 2), (1, 3)), (1, "x"), (None, None),
     (float("nan"), float("nan")), (Loud(), 1)],
)
def test_comparisons_are_the_truth_of_rich_comparison(a, b):
    native = outcome_of(st.comparisons, a, b)
    twin = outcome_of(comparisons, a, b)
    if twin[0] == "ok":
        twin = ("ok", as_truth(twin[1]))
    assert native == twin


def test_nan_is_not_equal_to_itself_even_as_the_same_object():
    nan = float("nan")
    assert st.comparisons(nan, nan)[0] is False
    assert st.comparisons(nan, nan)[1] is True


def test_comparison_errors_go_on():
    with pytest.raises(RuntimeError, match="no truth"):
        st.comparisons(BadCompare(), 1)
    with pytest.raises(TypeError) as info:
        st.compared_with_int("x")
    assert str(info.value) == "'<' not supported between instances of 'str' and 'int'"


@pytest.mark.parametrize("a", [0, 1, 2, 1.0, True])
def test_cpp_integers_compare_on_either_side(a):
    assert st.compared_with_int(a) == (a < 1, 1 < a, a == 1, 1 == a, a != 1)


@pytest.mark.parametrize(
    "values",
    [(1, 2, 3), (3, 2, 1), (1, 1.0, True), (2.0, 2, 1), ("b", "a", "c"), (1, "x", 2), ([], [0], [])],
)
def test_max_and_min_keep_the_first_of_equals(values):
    native = outcome_of(st.extremes, *values)
    twin = outcome_of(lambda *v: (max(*v), min(*v)), *values)
    assert native == twin
    if native[0] == "ok":
        assert native[1][0] is twin[1][0] and native[1][1] is twin[1][1]


def crop_box(x, y, bw, bh, w, h):
    m = int(0.1 * max(bw, bh))
    return (max(0, x - m), max(0, y - m), min(w, x + bw + m), min(h, y + bh + m))


@pytest.mark.parametrize(
    "box", [(10, 5, 100, 80, 640, 480), (0, 0, 640, 480, 640, 480), (-5, 3, 7, 9, 20, 20),
            (2**70, 1, 50, 60, 100, 100), (1, 2, "w", 4, 5, 6)],
)
def test_margin_arithmetic_reads_like_its_python(box):
    assert outcome_of(st.crop_box, *box) == outcome_of(crop_box, *box)


@pytest.mark.parametrize(("a", "b"), [(6, 3), (True, False), ({1}, {2}), (0, "x"), (2**70, 1)])
def test_xor_operator(a, b):
    assert outcome_of(st.xor_of, a, b) == outcome_of(operator.xor, a, b)


class Twelve(int):
    """An int subclass whose == is its own."""

    def __eq__(self, other):
        return True

    __ne__ = __eq__
    __hash__ = int.__hash__


class Info(str):
    """A str subclass whose == answers otherwise than its characters."""

    def __eq__(self, other):
        return other == "INFO"

    def __ne__(self, other):
        return other != "INFO"

    __hash__ = str.__hash__


class Recorded:
    """Records the comparisons asked of it; equal to 15 and "27" only."""

    def __init__(self):
        self.asked = []

    def __eq__(self, other):
        self.asked.append(other)
        return other in (15, "27")

    __hash__ = object.__hash__


def literal_compares(a):
    return (a == 5, 5 == a, a != 5, a == -1, a == 0, a == 9223372036854775807,
            a == 18446744073709551615, a == "INFO", "INFO" == a, a != "INFO", a == "", a == "Zoë",
            a == 5 or a == 15 or a == 25, a == "26" or a == "27" or a == "INFO")


# Exact ints and ASCII strs are compared by value; every other object must
# still be asked (a subclass's own ==, a float, a wide text, a big int).
@pytest.mark.parametrize("a", [
    5, 15, -1, 0, 2**30 - 1, 2**30, -(2**30), 2**30 + 5, 2**63 - 1, 2**64 - 1, 2**70, -(2**70),
    True, False, 5.0, float("nan"),
    "INFO", "INFO ", "info", "", "5", "Zoë", "ZoëINFO", "\U0001f600", b"INFO", None,
    Twelve(3), Info("nope"), Info("INFO"), [5],
])
def test_comparisons_with_literals_are_pythons(a):
    assert outcome_of(st.literal_compares, a) == outcome_of(literal_compares, a)


def test_an_object_is_asked_each_comparison_in_order():
    native, twin = Recorded(), Recorded()
    assert st.literal_compares(native) == literal_compares(twin)
    assert native.asked == twin.asked
    assert native.asked[-4:] == [5, 15, "26", "27"]  # each stops at the first equal one


@pytest.mark.parametrize("x", [
    7, -7, 0, 2**53 - 1, 2**53 + 1, -(2**53) - 1, 2**80, True, Twelve(9), "42", "007", "0",
    "123456789012345", "1234567890123456", "999999999999999999", "9999999999999999999",
    "", " 4", "4 ", "1_000", "+4", "-4", "٤", "4.5", "1e3", 4.9, -4.9, "abc", None, [1],
])
def test_int_forms_are_pythons(x):
    got = outcome_of(st.int_forms, x)
    assert got == outcome_of(lambda v: (int(v), int(float(v))), x)
    if got[0] == "ok":
        assert all(type(v) is int for v in got[1])
