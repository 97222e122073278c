"""Access-control panel settings: which option and delete texts reach the
queue entry points, under which device key, in which order."""

from types import SimpleNamespace as NS

import pytest

import devorders
from devorders_fakes import Record, host  # noqa: F401  (fixture)


@pytest.fixture
def entries(monkeypatch):
    """set_options, delete_data and set_dooroptions replaced by recorders
    that note every call in one list."""
    calls = []

    def recorder(name):
        return lambda *a, **k: calls.append((name, a, k))

    for name in ("set_options", "delete_data", "set_dooroptions"):
        monkeypatch.setattr(devorders, name, recorder(name))
    return calls


def test_clock_command_left_for_the_host(host):
    assert devorders.SyncACTime(Record(id=7, pk=1, sn="X")) is None
    assert host.saved() == [(7, "SET OPTIONS DateTime=%s,MachineTZ=%s")]


@pytest.mark.parametrize("rule, text", [(2, "AntiPassback=2"), (0, "AntiPassback=0"),
                                        (3.7, "AntiPassback=3"), (True, "AntiPassback=1")])
def test_antipassback(entries, rule, text):
    obj = NS(device=NS(SN="S1"), apb_rule=rule)
    assert devorders.set_antipassback(obj) is None
    assert entries == [("set_options", ("S1", text), {})]


def test_clear_antipassback_matches_rule_zero(entries):
    devorders.clear_antipassback("S1")
    devorders.set_antipassback(NS(device=NS(SN="S1"), apb_rule=0))
    assert entries[0] == entries[1] == ("set_options", ("S1", "AntiPassback=0"), {})


@pytest.mark.parametrize("rule", ["2", None])
def test_antipassback_rule_not_a_number(entries, rule):
    with pytest.raises(TypeError):
        devorders.set_antipassback(NS(device=NS(SN="S1"), apb_rule=rule))
    assert entries == []


def test_antipassback_through_queue(host):
    devorders.set_antipassback(NS(device=NS(SN="S1"), apb_rule=4))
    assert host.saved() == [("S1", "SET OPTIONS AntiPassback=4")]


def door(lock=None, sensor=None, mode=0, pk=33, door_no=3):
    return NS(door_lock_delay=lock, door_sensor_delay=sensor, anti_passback_mode=mode,
              terminal=NS(pk=pk), door_no=door_no)


@pytest.mark.parametrize(
    "record, text",
    [
        (door(), "Door1Drivertime=5,Door1Detectortime=15,DoorInOutAntiPassback=0"),
        (door(0, 0), "Door1Drivertime=0,Door1Detectortime=0,DoorInOutAntiPassback=0"),
        (door(8, None, 2), "Door1Drivertime=8,Door1Detectortime=15,DoorInOutAntiPassback=2"),
        (door(None, 30, "1"), "Door1Drivertime=5,Door1Detectortime=30,DoorInOutAntiPassback=1"),
        (door(2.9, 4.2, None),
         "Door1Drivertime=2,Door1Detectortime=4,DoorInOutAntiPassback=None"),
        (door(door_no=4), "Door1Drivertime=5,Door1Detectortime=15,DoorInOutAntiPassback=0"),
    ],
)
def test_door_options(entries, record, text):
    assert devorders.xj_set_door_option(record) is None
    assert entries == [("set_options", (33, text), {})]


@pytest.mark.parametrize("record", [door(lock="5"), door(sensor="x")])
def test_door_delay_not_a_number(entries, record):
    with pytest.raises(TypeError):
        devorders.xj_set_door_option(record)
    assert entries == []


@pytest.mark.parametrize("mode", ["1,Door1Drivertime=0", "1\t", "1\r\nREBOOT", "\x00"])
def test_door_mode_that_breaks_the_list(entries, mode):
    with pytest.raises(ValueError):
        devorders.xj_set_door_option(door(mode=mode))
    assert entries == []


def test_door_options_through_queue(host):
    devorders.xj_set_door_option(door(pk=101))
    assert host.saved() == [
        (101, "SET OPTIONS Door1Drivertime=5,Door1Detectortime=15,DoorInOutAntiPassback=0")]


@pytest.mark.parametrize(
    "ids, rows",
    [([4, 9], "Index=4\r\nIndex=9"), ([12], "Index=12"),
     ([1, 2, 3], "Index=1\r\nIndex=2\r\nIndex=3")],
)
def test_linkage_rows(entries, ids, rows):
    assert devorders.del_linkage_trig("S1", [NS(id=i) for i in ids]) is None
    assert entries == [("delete_data", ("S1", "inoutfun", rows), {})]


@pytest.mark.parametrize("objs", [[], (), iter([])])
def test_linkage_none_given(entries, objs):
    assert devorders.del_linkage_trig("S1", objs) is None
    assert entries == []


def test_linkage_failing_row_queues_nothing(entries):
    with pytest.raises(TypeError):
        devorders.del_linkage_trig("S1", [NS(id=1), NS(id="2")])
    with pytest.raises(AttributeError):
        devorders.del_linkage_trig("S1", [NS(id=1), NS()])
    assert entries == []


def group(gid, door_no, style, sn="S1"):
    return NS(id=gid, door=NS(door_no=door_no, device=NS(SN=sn, style=style)))


@pytest.mark.parametrize(
    "style, option",
    [("101", "Door2MultiCardOpenDoor=0"), ("", "Door2MultiCardOpenDoor=0"),
     (27, "Door2MultiCardOpenDoor=0"), ("26", "UserWithMulCardOn=1"),
     ("27", "UserWithMulCardOn=1"), ("28", "UserWithMulCardOn=1")],
)
def test_multicard_group(entries, style, option):
    assert devorders.clear_multimcard([group(7, 2, style)]) is None
    assert entries == [("delete_data", ("S1", "multimcard", "Index=7"), {}),
                       ("set_options", ("S1", option), {})]


def test_multicard_groups_each_get_their_pair(entries):
    devorders.clear_multimcard([group(1, 1, "101", "A"), group(2, 1, "101", "A"),
                                group(3, "B", "26", "B")])
    assert entries == [
        ("delete_data", ("A", "multimcard", "Index=1"), {}),
        ("set_options", ("A", "Door1MultiCardOpenDoor=0"), {}),
        ("delete_data", ("A", "multimcard", "Index=2"), {}),
        ("set_options", ("A", "Door1MultiCardOpenDoor=0"), {}),
        ("delete_data", ("B", "multimcard", "Index=3"), {}),
        ("set_options", ("B", "UserWithMulCardOn=1"), {}),
    ]


def test_multicard_later_failure_keeps_earlier_groups(entries):
    with pytest.raises(TypeError):
        devorders.clear_multimcard([group(1, 1, "101"), group("x", 1, "101")])
    assert [e[0] for e in entries] == ["delete_data", "set_options"]


@pytest.mark.parametrize("door_no", ["1,AutoServerMode=1", "1\t", "2\n", "\r"])
def test_multicard_door_number_that_breaks_the_list(entries, door_no):
    with pytest.raises(ValueError):
        devorders.clear_multimcard([group(1, 1, "101"), group(2, door_no, "101")])
    # The earlier group stays queued; nothing of the refused group is.
    assert entries == [("delete_data", ("S1", "multimcard", "Index=1"), {}),
                       ("set_options", ("S1", "Door1MultiCardOpenDoor=0"), {})]


def test_multicard_door_number_unused_on_door_controllers(entries):
    devorders.clear_multimcard([group(1, "1,2", "27")])
    assert entries[1] == ("set_options", ("S1", "UserWithMulCardOn=1"), {})


@pytest.mark.parametrize("objs", [[], iter([])])
def test_multicard_none_given(entries, objs):
    assert devorders.clear_multimcard(objs) is None
    assert entries == []


def test_multicard_through_queue(host):
    host.add(Record(sn="S1", id=70, style="101", LockFunOn=4))
    devorders.clear_multimcard([group(5, 3, "101")])
    # A filter other than "*" resets no per-door options.
    assert host.saved() == [(70, "DATA DELETE multimcard Index=5"),
                            ("S1", "SET OPTIONS Door3MultiCardOpenDoor=0")]


@pytest.mark.parametrize("args", [(None, None), ([NS(id=1)], ["S1", "S2"])])
def test_doors_forwarded_unchanged(entries, host, args):
    assert devorders.sendDoorToAcc(*args) is None
    assert entries == [("set_dooroptions", args, {})]


def test_doors_queue_nothing(host):
    assert devorders.sendDoorToAcc(recordset=[NS(id=1)], sns=["S1"]) is None
    assert host.calls == []


def test_parameters():
    with pytest.raises(TypeError):
        devorders.del_linkage_trig("S1")
    with pytest.raises(TypeError):
        devorders.clear_multimcard()
    with pytest.raises(TypeError):
        devorders.SyncACTime(device=1, dev=2)
