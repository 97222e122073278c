"""Access-control table texts: holiday rows, time-zone offsets and the
authorisation row of one employee on one door."""

import datetime
from types import SimpleNamespace as NS

import pytest

import devorders
from devorders_fakes import Record


def holiday(start, days):
    return NS(holiday=NS(start_date=start, duration_day=days))


def row(key):
    return f"Holiday={key}\tHolidayType=0\tLoop=2"


D = datetime.date


@pytest.mark.parametrize(
    "entries, keys",
    [
        ([], []),
        ([holiday(D(2024, 5, 1), 1)], [20240501]),
        ([holiday(D(2024, 5, 1), 3)], [20240501, 20240502, 20240503]),
        ([holiday(D(2024, 12, 30), 3)], [20241230, 20241231, 20250101]),
        ([holiday(D(2024, 2, 28), 2)], [20240228, 20240229]),
        ([holiday(D(2024, 5, 1), 0), holiday(D(2024, 6, 1), -2), holiday(D(2024, 7, 1), 1)],
         [20240701]),
        # Overlaps: each date once, where it first appears.
        ([holiday(D(2024, 5, 3), 3), holiday(D(2024, 5, 1), 4)],
         [20240503, 20240504, 20240505, 20240501, 20240502]),
        ([holiday(D(2024, 5, 1), 2), holiday(D(2024, 5, 1), 2)], [20240501, 20240502]),
        ([holiday(datetime.datetime(999, 1, 2, 23, 59), 1)], [9990102]),
    ],
)
def test_holiday_rows(entries, keys):
    assert devorders.decode_holiday(entries) == "\r\n".join(row(k) for k in keys)


def test_holiday_set_read_once_in_its_order():
    entries = (holiday(D(2024, 1, d), 1) for d in (9, 3, 5))
    assert devorders.decode_holiday(entries).split("\r\n") == [
        row(20240109), row(20240103), row(20240105)]


def test_holiday_arithmetic_is_the_interpreters(monkeypatch):
    # The module's `datetime` provides the day offsets.
    offsets = []

    class Day:
        def __init__(self, n):
            self.year, self.month, self.day = 2000, 1, 1 + n

        def __add__(self, delta):
            offsets.append(delta)
            return Day(delta.days)

    devorders.decode_holiday([holiday(Day(0), 2)])
    assert offsets == [datetime.timedelta(0), datetime.timedelta(1)]


@pytest.mark.parametrize(
    "entries, rows",
    [
        ([], ""),
        ([holiday(D(2024, 5, 1), 0)], ""),
        ([holiday(D(2024, 5, 1), -1)], ""),
    ],
)
def test_holiday_without_days_needs_no_date_arithmetic(monkeypatch, entries, rows):
    # The module's `datetime` is reached only when a day offset is computed.
    monkeypatch.setattr(devorders, "datetime", NS())
    assert devorders.decode_holiday(entries) == rows


def test_holiday_day_offsets_looked_up_per_day(monkeypatch):
    # A host that rebinds the module's `datetime` while the rows are built
    # has the later days computed with the new binding.
    made = []

    def offset(name):
        def make(i):
            made.append((name, i))
            if name == "first":
                monkeypatch.setattr(devorders, "datetime", NS(timedelta=offset("later")))
            return datetime.timedelta(i)
        return make

    monkeypatch.setattr(devorders, "datetime", NS(timedelta=offset("first")))
    assert devorders.decode_holiday([holiday(D(2024, 5, 1), 3)]) == "\r\n".join(
        row(k) for k in (20240501, 20240502, 20240503))
    assert made == [("first", 0), ("later", 1), ("later", 2)]


@pytest.mark.parametrize(
    "entry, error",
    [
        (NS(), AttributeError),
        (NS(holiday=NS(duration_day=1)), AttributeError),
        (NS(holiday=NS(start_date=D(2024, 1, 1))), AttributeError),
        (holiday(D(2024, 1, 1), 1.5), TypeError),
        (holiday(D(2024, 1, 1), "2"), TypeError),
        (holiday(None, 1), TypeError),
        (holiday("2024-01-01", 1), TypeError),
    ],
)
def test_holiday_errors(entry, error):
    with pytest.raises(error):
        devorders.decode_holiday([holiday(D(2024, 1, 1), 1), entry])


class Day:
    """A date-like host object: its fields are whatever the host keeps."""

    def __init__(self, year, month, day):
        self.year, self.month, self.day = year, month, day

    def __add__(self, delta):
        return Day(self.year, self.month, self.day + delta.days)


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:
        return repr(e)


# The key is the interpreter's sum of the fields, of any size, written with
# "%d" and compared with == against the keys written before.
@pytest.mark.parametrize(
    "entries",
    [
        [holiday(Day(10**15, 1, 1), 2)],              # past 64 bits
        [holiday(Day(922337203685477, 57, 108), 1)],  # the last sum passes 2**63 - 1
        [holiday(Day(-10**15, 1, 1), 1)],
        [holiday(Day(10**30, 12, 31), 1)],
        [holiday(Day(2024.0, 5, 1), 2)],              # float fields
        [holiday(Day(2024, 5, 1), 1), holiday(Day(2024.0, 5, 1), 2)],  # 20240501 == 20240501.0
        [holiday(Day(True, 5, 1), 1)],
        [holiday(D(2024, 5, 1), -10**30), holiday(D(2024, 6, 1), 1)],  # no days
        [holiday(D(9999, 12, 30), 10**30)],           # runs until the date overflows
    ],
)
def test_holiday_keys_are_the_interpreters_numbers(entries):
    from references import holiday_rows

    assert outcome(devorders.decode_holiday, entries) == outcome(holiday_rows, entries)


@pytest.mark.parametrize(
    "tz, text",
    [
        (8, "+0800"), (12, "+1200"), (13, "+0013"), (90, "+0130"), (330, "+0530"),
        (345, "+0545"), (0, "-0000"), (-5, "-0500"), (-12, "-1200"), (-13, "-0013"),
        (-330, "-0530"), (-345, "-0545"), (5.5, "+0500"), (0.5, "+0000"), (6000, "+10000"),
        (-6000, "-10000"), (345.5, "+0545"), (-0.5, "-0000"), (True, "+0100"),
    ],
)
def test_time_zone_offsets(tz, text):
    assert devorders.makeTZAdj(tz) == text


@pytest.mark.parametrize("tz", ["8", None, [1]])
def test_time_zone_offset_not_a_number(tz):
    with pytest.raises(TypeError):
        devorders.makeTZAdj(tz)


class Emp:
    def __init__(self, pin, log=None):
        self._pin, self._log = pin, log

    def pin(self):
        if self._log is not None:
            self._log.append("pin")
        return self._pin


@pytest.mark.parametrize(
    "device, tail",
    [
        (None, ""),
        (Record(style="101", id=15), ""),
        (Record(style="27", id=15), "\tDevID=15"),
        (Record(style="28", id="A9"), "\tDevID=A9"),
        (Record(style="26", id=None), "\tDevID=1"),
        (Record(style="26", id=0), "\tDevID=1"),
        (Record(style=26, id=15), ""),
        (0, ""),
    ],
)
def test_authorisation_row(device, tail):
    text = devorders.getEmpTimezoneCmdStr(NS(timeseg_id=3), Emp("1001"), 2, device)
    assert text == "\r\nPin=1001\tAuthorizeTimezoneId=3\tAuthorizeDoorId=2" + tail


def test_authorisation_row_device_omitted():
    text = devorders.getEmpTimezoneCmdStr(lvl=NS(timeseg_id=None), emp=Emp(7), AuthorizeDoorId="1")
    assert text == "\r\nPin=7\tAuthorizeTimezoneId=None\tAuthorizeDoorId=1"


def test_authorisation_row_asks_pin_first():
    log = []

    class Level:
        @property
        def timeseg_id(self):
            log.append("timeseg_id")
            return 1

    devorders.getEmpTimezoneCmdStr(Level(), Emp("1", log), 1)
    assert log == ["pin", "timeseg_id"]


@pytest.mark.parametrize("pin, door", [("10\t01", 1), ("1001", "1\r\n2"), ("1\n", 1),
                                       ("1001", "\x00")])
def test_authorisation_row_refuses_field_breaks(pin, door):
    with pytest.raises(ValueError):
        devorders.getEmpTimezoneCmdStr(NS(timeseg_id=1), Emp(pin), door)


@pytest.mark.parametrize("timeseg, dev_id, what", [
    ("3\tAuthorizeDoorId=9", 5, "time segment id"),
    ("3\r\nPin=1", 5, "time segment id"),
    (3, "5\tDevID=6", "device id"),
    (3, "5\n", "device id"),
])
def test_authorisation_row_refuses_level_and_device_breaks(timeseg, dev_id, what):
    with pytest.raises(ValueError, match=f"^{what} holds a tab"):
        devorders.getEmpTimezoneCmdStr(NS(timeseg_id=timeseg), Emp("1"), 1,
                                       Record(style="26", id=dev_id))


@pytest.mark.parametrize(
    "lvl, emp, device",
    [(NS(), Emp("1"), None), (NS(timeseg_id=1), NS(), None),
     (NS(timeseg_id=1), Emp("1"), Record(id=1)), (NS(timeseg_id=1), Emp("1"), Record(style="27"))],
)
def test_authorisation_row_missing_fields(lvl, emp, device):
    with pytest.raises(AttributeError):
        devorders.getEmpTimezoneCmdStr(lvl, emp, 1, device)
