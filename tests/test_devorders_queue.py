"""The command queue entry points: what reaches the host's command store,
under which device key, with which call shape, and which devices are woken."""

import datetime

import pytest

import devorders
import mysite.utils
from devorders_fakes import Record, host  # noqa: F401  (fixture)

T = datetime.datetime(2024, 5, 1, 8, 30)


def panel(product_type=5, **fields):
    base = dict(sn="P1", pk=101, id=7, product_type=product_type, style="101",
                fp_func_on=0, fp_alg_ver="10", face_func_on=0, VisilightFun=0, LockFunOn=0)
    base.update(fields)
    return Record(**base)


def wakes(host):
    return host.named("sendRecCMD")


# ---------------------------------------------------------------------------
# appendDevCmd


@pytest.mark.parametrize("product_type", [5, 15, 25])
@pytest.mark.parametrize(
    "word, stored, woken",
    [
        ("AC_UNLOCK", "CONTROL DEVICE 0100010A", True),
        ("AC_UNALARM", "CONTROL DEVICE 0200", False),
        ("CLEAR LOG", "DATA DELETE transaction *", False),
        ("REBOOT", "REBOOT", True),
        ("CONTROL DEVICE 0300", "CONTROL DEVICE 0300", False),
        ("CONTROL DEVICE 0100010A", "CONTROL DEVICE 0100010A", True),
        ("info", "info", False),
        ("Clear Data", "Clear Data", False),
    ],
)
def test_panel_translation(host, product_type, word, stored, woken):
    dev = host.add(panel(product_type))
    devorders.appendDevCmd(Record(sn="P1"), word, None, T)
    assert host.saved() == [(101, stored, T)]
    assert wakes(host) == ([(dev,)] if woken else [])


@pytest.mark.parametrize("product_type", [9, "5", "15", None, 0, 1])
@pytest.mark.parametrize(
    "word, woken",
    [("INFO", True), ("CLEAR DATA", True), ("REBOOT", True), ("AC_UNLOCK", True),
     ("AC_UNALARM", False), ("CLEAR LOG", False), ("CONTROL DEVICE 0300", False)],
)
def test_other_devices_store_words_unchanged(host, product_type, word, woken):
    dev = host.add(panel(product_type))
    devorders.appendDevCmd(Record(sn="P1"), word, cmdTime=T)
    assert host.saved() == [(101, word, T)]
    assert wakes(host) == ([(dev,)] if woken else [])


class Loose(str):
    "A text equal to any text of the same letters in either case."

    def __eq__(self, other):
        return isinstance(other, str) and self.lower() == other.lower()

    __hash__ = str.__hash__


@pytest.mark.parametrize(
    "word, stored, woken",
    [
        # A subclass's own == decides, as in Python: "info" is "INFO" here,
        # which a panel answers with its count queries.
        (Loose("info"), "counts", False),
        (Loose("ac_unlock"), "CONTROL DEVICE 0100010A", True),
        # Texts with other characters, narrow and wide, are none of the words.
        ("INFO\u00e9", "INFO\u00e9", False),
        ("AC_UNLOCK\u20ac", "AC_UNLOCK\u20ac", False),
        ("REBOO", "REBOO", False),
        ("REBOOTS", "REBOOTS", False),
    ],
)
def test_panel_words_compared_as_python_does(host, word, stored, woken):
    dev = host.add(panel(5))
    devorders.appendDevCmd(Record(sn="P1"), word, None, T)
    if stored == "counts":
        assert host.saved() == [(101, c) for c in COUNTS]
    else:
        assert host.saved() == [(101, stored, T)]
    assert wakes(host) == ([(dev,)] if woken else [])


def test_command_time_defaults_to_none(host):
    host.add(panel(9))
    devorders.appendDevCmd(Record(sn="P1"), "REBOOT")
    assert host.saved() == [(101, "REBOOT", None)]


def test_device_is_read_again_by_serial(host):
    # The record handed in is only asked for its serial number.
    host.add(panel(9, pk=55))
    given = Record(sn="P1", pk=1, id=1, product_type=5)
    devorders.appendDevCmd(given, "AC_UNLOCK", cmdTime=T)
    assert host.calls[0] == ("getDevice", ("P1",), {})
    assert host.saved() == [(55, "AC_UNLOCK", T)]


COUNTS = ["DATA COUNT user", "DATA COUNT transaction",
          "GET OPTIONS IPAddress,FirmVer,~DeviceName,CommType"]


@pytest.mark.parametrize(
    "fields, tail",
    [
        (dict(fp_func_on=1, fp_alg_ver="12", face_func_on=1, style="101", VisilightFun=0),
         [(101, "DATA COUNT biodata Type=1"), (101, "DATA COUNT facev7")]),
        (dict(fp_func_on=1, fp_alg_ver=12, face_func_on=1, style="101", VisilightFun=0),
         [(101, "DATA COUNT templatev10"), (101, "DATA COUNT facev7")]),
        (dict(fp_func_on=1, fp_alg_ver="10"), [(101, "DATA COUNT templatev10")]),
        (dict(face_func_on=1, style="101", VisilightFun=1), [(101, "DATA COUNT biophoto")]),
        (dict(face_func_on=1, style="102", BioPhotoFun="1"), [(7, "DATA COUNT biophoto")]),
        (dict(face_func_on=1, style="102", BioPhotoFun=1), [(7, "DATA COUNT biophoto")]),
        (dict(face_func_on=1, style="102", BioPhotoFun=" 1 "), [(7, "DATA COUNT biophoto")]),
        (dict(face_func_on=1, style="102"), []),
        (dict(face_func_on=1, style="102", BioPhotoFun=0), []),
        (dict(face_func_on=1, style=101, VisilightFun=1, BioPhotoFun=1),
         [(7, "DATA COUNT biophoto")]),
        (dict(face_func_on="1", style="101"), []),
        (dict(face_func_on=2, style="101"), []),
        (dict(face_func_on=True, style="101"), [(101, "DATA COUNT facev7")]),
        (dict(fp_func_on="", face_func_on=0), []),
    ],
)
def test_panel_info_queries(host, fields, tail):
    host.add(panel(25, **fields))
    devorders.appendDevCmd(Record(sn="P1"), "INFO", cmdTime=T)
    # Two-argument stores: the queries carry no command time.
    assert host.saved() == [(101, c) for c in COUNTS] + tail
    assert wakes(host) == []


@pytest.mark.parametrize("value, error", [(None, TypeError), ("yes", ValueError),
                                          ("1.0", ValueError)])
def test_panel_info_bad_photo_flag(host, value, error):
    host.add(panel(5, fp_func_on=1, face_func_on=1, style="102", BioPhotoFun=value))
    with pytest.raises(error):
        devorders.appendDevCmd(Record(sn="P1"), "INFO")
    # The queries before the photo count stay stored.
    assert host.saved() == [(101, c) for c in COUNTS] + [(101, "DATA COUNT templatev10")]


def test_panel_clear_data_wipes_through_module(host, monkeypatch):
    dev = host.add(panel(15))
    wipes = []
    monkeypatch.setattr(devorders, "xj_delete_all_data", lambda *a, **k: wipes.append((a, k)))
    devorders.appendDevCmd(Record(sn="P1"), "CLEAR DATA", cmdTime=T)
    assert wipes == [((dev,), {})]
    assert host.saved() == []
    assert wakes(host) == []


def test_panel_clear_data_queues_the_wipe(host):
    host.add(panel(5, style="101", fp_func_on=1))
    devorders.appendDevCmd(Record(sn="P1"), "CLEAR DATA", cmdTime=T)
    tables = ["transaction", "user", "userauthorize", "holiday", "templatev10"]
    assert host.saved() == [(7, f"DATA DELETE {t} *") for t in tables]
    assert wakes(host) == []


@pytest.mark.parametrize("word", ["", None, 0])
def test_empty_command_stores_nothing(host, word):
    host.add(panel(9))
    devorders.appendDevCmd(Record(sn="P1"), word)
    assert host.calls == [("getDevice", ("P1",), {})]


def test_unknown_device_fails_before_storing(host):
    with pytest.raises(AttributeError):
        devorders.appendDevCmd(Record(sn="nope"), "REBOOT")
    assert host.saved() == []


def test_failing_store_wakes_nothing(host, monkeypatch):
    host.add(panel(9))

    def refuse(*args):
        raise RuntimeError("store down")

    monkeypatch.setattr(mysite.utils, "saveCmd", refuse)
    with pytest.raises(RuntimeError, match="store down"):
        devorders.appendDevCmd(Record(sn="P1"), "REBOOT")
    assert wakes(host) == []


def test_store_is_imported_from_host_at_each_call(host, monkeypatch):
    host.add(panel(9))
    module_level = []
    monkeypatch.setattr(devorders, "saveCmd", lambda *a: module_level.append(a))
    devorders.appendDevCmd(Record(sn="P1"), "REBOOT")
    assert module_level == []
    assert host.saved() == [(101, "REBOOT", None)]

    later = []
    monkeypatch.setattr(mysite.utils, "saveCmd", lambda *a: later.append(a))
    devorders.appendDevCmd(Record(sn="P1"), "INFO")
    assert later == [(101, "INFO", None)]


def test_host_without_store_fails_before_reading(host, monkeypatch):
    host.add(panel(9))
    monkeypatch.delattr(mysite.utils, "saveCmd")
    with pytest.raises(ImportError, match="cannot import name 'saveCmd'"):
        devorders.appendDevCmd(Record(sn="P1"), "REBOOT")
    assert host.calls == []


def _lazy_module_attr(monkeypatch, store):
    monkeypatch.delattr(mysite.utils, "saveCmd")

    def module_getattr(name):
        if name == "saveCmd":
            return store
        raise AttributeError(name)

    monkeypatch.setattr(mysite.utils, "__getattr__", module_getattr, raising=False)


def _replaced_module(monkeypatch, store):
    import sys
    import types

    monkeypatch.setitem(sys.modules, "mysite.utils", types.SimpleNamespace(saveCmd=store))


@pytest.mark.parametrize("install", [_lazy_module_attr, _replaced_module])
def test_store_import_behaves_like_the_statement(host, monkeypatch, install):
    # A module-level __getattr__ and a non-module entry of sys.modules both
    # answer `from mysite.utils import saveCmd`.
    host.add(panel(9))
    seen = []
    install(monkeypatch, lambda *a: seen.append(a))
    devorders.appendDevCmd(Record(sn="P1"), "CHECK LOG")
    assert seen == [(101, "CHECK LOG", None)]


# ---------------------------------------------------------------------------
# appendDevCmdNew


def test_new_reports_user_deletes_per_device(host):
    a = host.add(panel(9, sn="A", id=11))
    b = host.add(panel(5, sn="B", id=12))
    cmd = "DATA DEL_USER PIN=1234"
    devorders.appendDevCmdNew(["A", "B"], cmd, None, T)
    assert host.calls == [
        ("delEmpInDevice", ("1234", "A"), {}),
        ("getDevice", ("A",), {}),
        ("saveCmd", (a.id, cmd, T), {}),
        ("delEmpInDevice", ("1234", "B"), {}),
        ("getDevice", ("B",), {}),
        ("saveCmd", (b.id, cmd, T), {}),
    ]


@pytest.mark.parametrize(
    "cmd, pin",
    [
        ("DATA DEL_USER PIN=55", "55"),
        ("DATA DELETE user Pin=55", "55"),
        ("DATA DELETE user Pin=55\tName=Ann", "55"),
        ("DATA DELETE user Pin=55\r\nDATA DELETE user Pin=56", "55"),
        ("DATA DELETE user Pin=55\nX", "55"),
        ("DATA DEL_USER PIN=55=66", "55"),
        ("DATA DEL_USER PIN=", ""),
        ("C:1:DATA DEL_USER PIN=9", "9"),
        ("DATA UPDATE user CardNo=\tPin=1=DATA DELETE user Pin", ""),
    ],
)
def test_new_pin_of_user_delete(host, cmd, pin):
    host.add(panel(9, sn="A"))
    devorders.appendDevCmdNew(["A"], cmd)
    assert host.named("delEmpInDevice") == [(pin, "A")]
    assert host.saved() == [(7, cmd, None)]


@pytest.mark.parametrize("cmd", ["DATA UPDATE user PIN=5", "DATA DELETE USER Pin=5",
                                 "data del_user pin=5", "REBOOT"])
def test_new_other_commands_report_nothing(host, cmd):
    host.add(panel(9, sn="A"))
    devorders.appendDevCmdNew(("A",), cmd, cmdTime=T)
    assert host.named("delEmpInDevice") == []
    assert host.saved() == [(7, cmd, T)]


def test_new_user_delete_without_pin_fails_first(host):
    host.add(panel(9, sn="A"))
    with pytest.raises(IndexError):
        devorders.appendDevCmdNew(["A", "B"], "DATA DEL_USER PIN")
    assert host.calls == []


def test_new_empty_list_still_imports(host, monkeypatch):
    devorders.appendDevCmdNew([], "REBOOT")
    assert host.calls == []
    monkeypatch.delattr(mysite.utils, "delEmpInDevice")
    with pytest.raises(ImportError, match="delEmpInDevice"):
        devorders.appendDevCmdNew([], "REBOOT")


def test_new_unknown_device_keeps_earlier_commands(host):
    host.add(panel(9, sn="A", id=3))
    with pytest.raises(AttributeError):
        devorders.appendDevCmdNew(["A", "zz", "A"], "DATA DEL_USER PIN=8")
    assert host.saved() == [(3, "DATA DEL_USER PIN=8", None)]
    assert host.named("delEmpInDevice") == [("8", "A"), ("8", "zz")]


def test_new_takes_any_iterable_in_order(host):
    for sn, i in [("A", 1), ("B", 2), ("C", 3)]:
        host.add(panel(9, sn=sn, id=i))
    devorders.appendDevCmdNew(iter(["C", "A", "B"]), "INFO")
    assert host.saved() == [(3, "INFO", None), (1, "INFO", None), (2, "INFO", None)]


# ---------------------------------------------------------------------------
# appendDevCmdOld


class FakeCommand:
    made = []

    def __init__(self, *args, **kwargs):
        assert args == ()
        self.kwargs = kwargs
        self.id = None
        FakeCommand.made.append(self)

    def save(self):
        self.id = 900 + len(FakeCommand.made)


class FrozenClock:
    class datetime:
        @staticmethod
        def now():
            return T


@pytest.mark.parametrize("cmd_time, expected", [(None, T), (0, T), ("", T), (False, T),
                                                ("2020-01-02 03:04:05", "2020-01-02 03:04:05")])
def test_old_writes_one_record(monkeypatch, cmd_time, expected):
    FakeCommand.made = []
    monkeypatch.setattr(devorders, "TerminalCommand", FakeCommand)
    monkeypatch.setattr(devorders, "datetime", FrozenClock)
    dev = Record(sn="A")
    assert devorders.appendDevCmdOld(dev, "CHECK LOG", cmd_time) == 901
    (made,) = FakeCommand.made
    assert made.kwargs == {"terminal": dev, "content": "CHECK LOG", "commit_time": expected}


@pytest.mark.django_db
def test_old_with_host_model_uses_local_time():
    from mysite.devhub.models import Terminal, TerminalCommand

    dev = Terminal.objects.create(sn="OLD1", product_type=9)
    before = datetime.datetime.now()
    new_id = devorders.appendDevCmdOld(dev, "CHECK LOG")
    after = datetime.datetime.now()
    row = TerminalCommand.objects.get(id=new_id)
    assert (row.terminal_id, row.content) == (dev.pk, "CHECK LOG")
    assert before <= row.commit_time <= after
    assert devorders.appendDevCmdOld(dev, "INFO", T) == new_id + 1
    assert TerminalCommand.objects.get(id=new_id + 1).commit_time == T


# ---------------------------------------------------------------------------
# set_options and setOptionCmd


@pytest.mark.parametrize(
    "key, items, stored",
    [
        (7, "AntiPassback=0", "SET OPTIONS AntiPassback=0"),
        ("SN9", "A=1,B=2", "SET OPTIONS A=1,B=2"),
        (101, 5, "SET OPTIONS 5"),
        (None, None, "SET OPTIONS None"),
        (1, "", "SET OPTIONS "),
    ],
)
def test_set_options(host, key, items, stored):
    assert devorders.set_options(key, items) is None
    assert host.saved() == [(key, stored)]


@pytest.mark.parametrize("bad", ["A=1\tB=2", "A=1\r", "A=1\nREBOOT", "A=\x00", "\n",
                                 "Ω=1\tB=2", "A=😀\r\nREBOOT", "A=\x00😀"])
def test_set_options_refuses_field_and_line_breaks(host, bad):
    with pytest.raises(ValueError, match="option list"):
        devorders.set_options(7, bad)
    assert host.saved() == []


def test_set_options_ignores_its_extra_parameters(host):
    devorders.set_options(7, "X=1", Op="anything", immediate=True, timeout=99)
    assert host.saved() == [(7, "SET OPTIONS X=1")]


@pytest.mark.parametrize(
    "product_type, name, value, stored",
    [
        (15, "COMKey", "123", (7, "SET OPTIONS ComPwd=123")),
        (5, "COMKey", 0, (7, "SET OPTIONS ComPwd=0")),
        (25, "IPAddress", "10.0.0.2", (7, "SET OPTIONS IPAddress=10.0.0.2")),
        (9, "COMKey", "123", (101, "SET OPTION COMKey=123")),
        ("15", "COMKey", "123", (101, "SET OPTION COMKey=123")),
        (0, "Volume", 7, (101, "SET OPTION Volume=7")),
        (None, "Volume", None, (101, "SET OPTION Volume=None")),
        (15, "comkey", "1", (7, "SET OPTIONS comkey=1")),
    ],
)
def test_set_option_cmd(host, product_type, name, value, stored):
    dev = panel(product_type)
    devorders.setOptionCmd(dev, name, value)
    assert host.saved() == [stored]
    # The record is used as given: no lookup.
    assert host.named("getDevice") == []


@pytest.mark.parametrize("product_type", [5, 9])
@pytest.mark.parametrize("name, value", [("COMKey", "12\t34"), ("A\r", "1"), ("A", "1\n2"),
                                         ("A", "x\x00"), ("A\tB", 1)])
def test_set_option_cmd_refuses_breaks(host, product_type, name, value):
    with pytest.raises(ValueError) as info:
        devorders.setOptionCmd(panel(product_type), name, value)
    assert host.saved() == []
    # A device password is not repeated in the message.
    assert "12" not in str(info.value)


class Formatted:
    """A value whose text form the host makes."""

    def __init__(self, text):
        self.text = text

    def __format__(self, spec):
        return self.text


# A panel's SET OPTIONS takes a comma-separated list: a "," in the name or the
# value would set a further option. The push device's SET OPTION takes one
# option and is written as given.
@pytest.mark.parametrize("product_type", [5, 15, 25])
@pytest.mark.parametrize("name, value, what", [
    ("COMKey", "5,ComPwd=0", "option value"),
    ("IPAddress", "10.0.0.2,AutoServerMode=1", "option value"),
    ("Volume", ",", "option value"),
    ("A,ComPwd", "0", "option name"),
    (",", 1, "option name"),
    ("X", Formatted("1,ComPwd=0"), "option value"),
])
def test_set_option_cmd_on_a_panel_refuses_a_comma(host, product_type, name, value, what):
    with pytest.raises(ValueError) as info:
        devorders.setOptionCmd(panel(product_type), name, value)
    assert str(info.value) == f"{what} holds a comma, which separates the items of the list"
    assert host.calls == []


@pytest.mark.parametrize("product_type", [9, "15", None])
@pytest.mark.parametrize("name, value", [("COMKey", "5,ComPwd=0"), ("A,B", "1")])
def test_set_option_on_other_devices_keeps_commas(host, product_type, name, value):
    devorders.setOptionCmd(panel(product_type), name, value)
    assert host.saved() == [(101, f"SET OPTION {name}={value}")]


# ---------------------------------------------------------------------------
# delete_data


@pytest.mark.parametrize("table", ["user\tINJ=1", "user\r\nCLEAR DATA", "user\x00"])
def test_delete_refuses_a_table_that_breaks_the_command(host, table):
    host.add(panel(9, sn="S1", pk=101, id=7))
    with pytest.raises(ValueError, match="^table holds a tab"):
        devorders.delete_data("S1", table)
    assert host.calls == []  # not even the device is asked for


def test_delete_keys_by_id_of_fresh_record(host):
    host.add(panel(9, sn="S1", pk=101, id=7))
    devorders.delete_data("S1", "user")
    assert host.calls == [("getDevice", ("S1",), {}), ("saveCmd", (7, "DATA DELETE user *"), {})]


@pytest.mark.parametrize(
    "table, filters, style, doors, options",
    [
        ("multimcard", "*", "101", 2,
         ["Door1MultiCardOpenDoor=0", "Door2MultiCardOpenDoor=0"]),
        ("multimcard", "*", 26, 1, ["Door1MultiCardOpenDoor=0"]),
        ("multimcard", "*", "26", 2, []),
        ("multimcard", "*", "28", 2, []),
        ("multimcard", "*", "101", 0, []),
        ("multimcard", "Index=3", "101", 2, []),
        ("firstcard", "*", "101", 2, ["Door1FirstCardOpenDoor=0", "Door2FirstCardOpenDoor=0"]),
        ("firstcard", "*", "27", 2, []),
        ("firstcard", "Index=1\r\nIndex=2", "101", 2, []),
        ("user", "*", "101", 2, []),
        ("MultiMCard", "*", "101", 2, []),
    ],
)
def test_delete_door_option_resets(host, table, filters, style, doors, options):
    host.add(panel(5, sn="S1", style=style, LockFunOn=doors))
    devorders.delete_data("S1", table, filters)
    assert host.saved() == [(7, f"DATA DELETE {table} {filters}")] + [
        (7, "SET OPTIONS " + o) for o in options]


def test_delete_firstcard_reads_device_twice(host):
    host.add(panel(5, sn="S1", LockFunOn=1))
    devorders.delete_data("S1", "firstcard")
    assert host.named("getDevice") == [("S1",), ("S1",)]


def test_delete_second_read_failure_keeps_delete(host, monkeypatch):
    dev = panel(5, sn="S1", LockFunOn=1)
    answers = iter([dev, None])
    monkeypatch.setattr(devorders, "getDevice", lambda sn: next(answers))
    with pytest.raises(AttributeError):
        devorders.delete_data("S1", "firstcard")
    assert host.saved() == [(7, "DATA DELETE firstcard *")]


# range(1, LockFunOn + 1) in the interpreter's integers: a count below any
# 64-bit one has no doors, and a count that is an int in another form counts
# as that int.
@pytest.mark.parametrize(
    "doors, options",
    [
        (-10**30, []),
        (-2**64, []),
        (True, ["Door1MultiCardOpenDoor=0"]),
    ],
)
def test_delete_door_count_of_any_int(host, doors, options):
    host.add(panel(5, sn="S1", LockFunOn=doors))
    devorders.delete_data("S1", "multimcard")
    assert host.saved() == [(7, "DATA DELETE multimcard *")] + [
        (7, "SET OPTIONS " + o) for o in options]


@pytest.mark.parametrize("doors", ["2", 2.0, None])
def test_delete_door_count_must_be_integer(host, doors):
    host.add(panel(5, sn="S1", LockFunOn=doors))
    with pytest.raises(TypeError):
        devorders.delete_data("S1", "multimcard")
    assert host.saved() == [(7, "DATA DELETE multimcard *")]


def test_delete_text_forms(host):
    host.add(panel(5, sn=3))
    devorders.delete_data(3, 12, None)
    assert host.saved() == [(7, "DATA DELETE 12 None")]


def test_delete_reaches_set_options_through_module(host, monkeypatch):
    host.add(panel(5, sn="S1", LockFunOn=2))
    seen = []
    monkeypatch.setattr(devorders, "set_options", lambda *a, **k: seen.append((a, k)))
    devorders.delete_data("S1", "multimcard")
    assert seen == [((7, "Door1MultiCardOpenDoor=0"), {}), ((7, "Door2MultiCardOpenDoor=0"), {})]


def test_module_store_is_looked_up_when_called(host, monkeypatch):
    later = []
    monkeypatch.setattr(devorders, "saveCmd", lambda *a: later.append(a))
    devorders.set_options(1, "A=1")
    assert later == [(1, "SET OPTIONS A=1")]
    assert host.saved() == []


# ---------------------------------------------------------------------------
# The stand-in host's own store, end to end.


@pytest.mark.django_db
def test_commands_reach_the_host_store_in_order():
    from mysite.devhub import utils as devhub_utils
    from mysite.devhub.models import Terminal, TerminalCommand

    devhub_utils.wake_ups.clear()
    pnl = Terminal.objects.create(sn="ACC1", product_type=5, style="101", fp_func_on=1,
                                  LockFunOn=2)
    clock = Terminal.objects.create(sn="TA1", product_type=9)
    devorders.appendDevCmd(pnl, "AC_UNLOCK", cmdTime=T)
    devorders.appendDevCmd(clock, "INFO")
    devorders.delete_data("ACC1", "multimcard")
    rows = [(r.terminal_id, r.content, r.cmd_time) for r in TerminalCommand.objects.all()]
    assert rows == [
        (pnl.pk, "CONTROL DEVICE 0100010A", T),
        (clock.pk, "INFO", None),
        (pnl.pk, "DATA DELETE multimcard *", None),
        (pnl.pk, "SET OPTIONS Door1MultiCardOpenDoor=0", None),
        (pnl.pk, "SET OPTIONS Door2MultiCardOpenDoor=0", None),
    ]
    assert devhub_utils.wake_ups == ["ACC1", "TA1"]
