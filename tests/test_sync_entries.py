"""The sync front doors: which employee sync call each one makes, which host
wake-up follows, and what reaches the caller when something fails.

The module's siblings and host bindings are replaced by recorders in the
module namespace, which is where the entry points look them up when they run.
"""

import pytest
from django.utils.functional import Promise

import devorders
from signatures import rows, shown


class Record:
    """A plain record object: attributes as given, nothing else."""

    def __init__(self, **fields):
        self.__dict__.update(fields)

    def __repr__(self):
        return f"Record({self.__dict__})"


class Calls:
    """Records every call in one shared log, in call order."""

    def __init__(self):
        self.log = []

    def recorder(self, name, answer=None, error=None):
        def record(*args, **kwargs):
            self.log.append((name, args, kwargs))
            if error is not None and error(*args):
                raise RuntimeError(f"{name} failed")
            return answer(*args) if callable(answer) else answer

        return record

    def of(self, name):
        return [(args, kwargs) for n, args, kwargs in self.log if n == name]

    def names(self):
        return [n for n, _, _ in self.log]


@pytest.fixture
def calls(monkeypatch):
    calls = Calls()
    for name in ("xj_set_user_data", "deviceHasCmd", "sendRecCMD"):
        monkeypatch.setattr(devorders, name, calls.recorder(name), raising=False)
    monkeypatch.setattr(devorders, "getDevice", calls.recorder("getDevice", answer=lambda sn: Record(sn=sn, id=f"id-{sn}")))
    return calls


@pytest.mark.parametrize(
    "name, params",
    rows("devorders", "xj_set_data", "xj_set_all_data", "appendEmpToDevNew", "deptEmptoDev",
         "enrollAEmp").items(),
)
def test_parameters_and_defaults(name, params):
    assert shown(getattr(devorders, name)) == params


def test_append_doc_names_the_list_of_devices():
    assert devorders.appendEmpToDevNew.__doc__ == "#下发人员到设备，建议使用的函数dev为list"


@pytest.mark.parametrize(
    "call",
    [
        lambda: devorders.xj_set_data(1, "userinfo", [], 4),
        lambda: devorders.xj_set_data(1, "userinfo"),
        lambda: devorders.xj_set_all_data(1, "userinfo", [], 1, 1, 1, 1, 1, 9),
        lambda: devorders.appendEmpToDevNew([]),
        lambda: devorders.appendEmpToDevNew([], 1, None, False, None, 0, 0, 0, 1, 9),
        lambda: devorders.deptEmptoDev([], [], None, 0, 0, 0, 1, 1, 9),
        lambda: devorders.deptEmptoDev([], [], cmdTime="now"),
        lambda: devorders.enrollAEmp(None),
        lambda: devorders.enrollAEmp(None, 1, 2),
    ],
)
def test_wrong_arguments_fail_before_anything_runs(calls, call):
    with pytest.raises(TypeError):
        call()
    assert calls.log == []


# --- xj_set_data -------------------------------------------------------------


def test_set_data_hands_every_keyword_on(calls):
    device, objset = Record(sn="A"), ("e1", "e2")
    result = devorders.xj_set_data(
        device, "userinfo", objset, cmdTime="t", is_face=1, batch_model=True, active_async=False
    )
    assert result is None
    [(args, kwargs)] = calls.of("xj_set_user_data")
    assert args[0] is device and args[1] is objset
    assert kwargs == {"cmdTime": "t", "is_face": 1, "batch_model": True, "active_async": False}
    assert calls.names() == ["xj_set_user_data"]


def test_set_data_takes_its_three_parameters_by_keyword(calls):
    devorders.xj_set_data(objset=[], tablename="userinfo", device="d", is_pic=0)
    assert calls.of("xj_set_user_data") == [(("d", []), {"is_pic": 0})]


@pytest.mark.parametrize("table", ["info", "", "USERINFO", "userinfo ", None, 0, b"userinfo"])
def test_set_data_other_tables_do_nothing(calls, table):
    assert devorders.xj_set_data(Record(), table, [1], cmdTime="t") is None
    assert calls.log == []


def test_set_data_result_is_none_whatever_the_sync_answers(calls, monkeypatch):
    monkeypatch.setattr(devorders, "xj_set_user_data", calls.recorder("sync", answer=True))
    assert devorders.xj_set_data(Record(id=1), "userinfo", []) is None
    assert calls.names() == ["sync"]


# --- xj_set_all_data ---------------------------------------------------------


@pytest.mark.parametrize(
    "answer, told",
    [(True, True), (1, True), ("yes", True), (False, False), (0, False), (None, False)],
)
def test_set_all_data_tells_the_host_only_when_the_sync_queued(calls, monkeypatch, answer, told):
    monkeypatch.setattr(devorders, "xj_set_user_data", calls.recorder("sync", answer=answer))
    device = Record(id=17, pk=99)
    assert devorders.xj_set_all_data(device, "userinfo", ["e"]) is None
    expected = [("deviceHasCmd", (17,), {})] if told else []
    assert [entry for entry in calls.log if entry[0] == "deviceHasCmd"] == expected


def test_set_all_data_passes_exactly_the_five_flags(calls, monkeypatch):
    monkeypatch.setattr(devorders, "xj_set_user_data", calls.recorder("sync", answer=False))
    objset = ["e"]
    devorders.xj_set_all_data("dev", "userinfo", objset)
    devorders.xj_set_all_data("dev", "userinfo", objset, 0, "1", 2, 0, True)
    first, second = calls.of("sync")
    assert first[0][1] is objset
    assert first == (("dev", objset), dict(is_finger=1, is_face=1, is_pic=1, is_pv=1, is_fv=1))
    assert second == (
        ("dev", objset),
        dict(is_finger=0, is_face="1", is_pic=2, is_pv=0, is_fv=True),
    )


@pytest.mark.parametrize("table", ["info", "user", None])
def test_set_all_data_other_tables_do_nothing(calls, table):
    assert devorders.xj_set_all_data(Record(id=1), table, ["e"]) is None
    assert calls.log == []


def test_set_all_data_reads_the_device_id_only_after_a_sync(calls, monkeypatch):
    # A device record without `id` is fine as long as nothing was queued.
    monkeypatch.setattr(devorders, "xj_set_user_data", calls.recorder("sync", answer=False))
    devorders.xj_set_all_data(Record(), "userinfo", [])
    monkeypatch.setattr(devorders, "xj_set_user_data", calls.recorder("sync", answer=True))
    with pytest.raises(AttributeError):
        devorders.xj_set_all_data(Record(), "userinfo", [])


# --- appendEmpToDevNew -------------------------------------------------------


def test_append_serves_each_device_with_a_one_employee_list(calls, monkeypatch):
    monkeypatch.setattr(devorders, "xj_set_data", calls.recorder("xj_set_data"))
    emp = Record(name="emp")
    devorders.appendEmpToDevNew(["S1", "S2"], emp, cmdTime="t0", finger=1, face="1", PIC=0)
    assert calls.names() == ["getDevice", "xj_set_data", "getDevice", "xj_set_data"]
    served = calls.of("xj_set_data")
    assert [args[0].sn for args, _ in served] == ["S1", "S2"]
    for args, kwargs in served:
        assert args[1:] == ("userinfo", [emp]) and args[2][0] is emp
        assert kwargs == dict(cmdTime="t0", is_finger=1, is_face="1", is_pic=0, is_pv=1, is_fv=1)
    # Each device gets a list of its own.
    assert served[0][0][2] is not served[1][0][2]


def test_append_defaults_and_palm_switch_ignored(calls, monkeypatch):
    monkeypatch.setattr(devorders, "xj_set_data", calls.recorder("xj_set_data"))
    devorders.appendEmpToDevNew(("S1",), "e", pvHand=0, cursor=object(), onlyEnrollDev=True)
    [(_, kwargs)] = calls.of("xj_set_data")
    assert kwargs == dict(cmdTime=None, is_finger=0, is_face=0, is_pic=0, is_pv=1, is_fv=1)


def test_append_reaches_the_sync_through_the_table_router(calls):
    # Without a replaced router the real xj_set_data routes to the sync.
    devorders.appendEmpToDevNew(["S9"], "e", cmdTime=None, face=1)
    [(args, kwargs)] = calls.of("xj_set_user_data")
    assert args[0].sn == "S9" and args[1] == ["e"]
    assert kwargs["is_face"] == 1 and kwargs["is_pv"] == 1
    assert "deviceHasCmd" not in calls.names() and "sendRecCMD" not in calls.names()


@pytest.mark.parametrize("dev", [[], (), ""])
def test_append_without_devices_does_nothing(calls, dev):
    assert devorders.appendEmpToDevNew(dev, "e") is None
    assert calls.log == []


def test_append_stops_at_the_first_failure(calls, monkeypatch):
    monkeypatch.setattr(
        devorders,
        "getDevice",
        calls.recorder("getDevice", answer=lambda sn: Record(sn=sn), error=lambda sn: sn == "S2"),
    )
    with pytest.raises(RuntimeError, match="getDevice failed"):
        devorders.appendEmpToDevNew(["S1", "S2", "S3"], "e")
    assert [args[0] for args, _ in calls.of("getDevice")] == ["S1", "S2"]
    assert [args[0].sn for args, _ in calls.of("xj_set_user_data")] == ["S1"]


# --- deptEmptoDev ------------------------------------------------------------


def test_dept_serves_each_device_with_the_same_set(calls, monkeypatch):
    monkeypatch.setattr(devorders, "xj_set_data", calls.recorder("xj_set_data"))
    emps = ["e1", "e2"]
    devorders.deptEmptoDev(["S1", "S2"], emps, None, 1, 0, 1, " 0 ", 1.9)
    assert calls.names() == ["getDevice", "xj_set_data", "getDevice", "xj_set_data", "sendRecCMD"]
    for args, kwargs in calls.of("xj_set_data"):
        assert args[1] == "userinfo" and args[2] is emps
        assert kwargs == dict(cmdTime=None, is_finger=1, is_face=0, is_pic=1, is_pv=0, is_fv=1)
        assert type(kwargs["is_pv"]) is int and type(kwargs["is_fv"]) is int


@pytest.mark.parametrize(
    "dev, woken",
    [
        (["S1", "S2", "S3", "S4"], True),
        (("S1", "S2", "S3", "S4"), True),
        (["S1"], True),
        ([], True),
        (["S1", "S2", "S3", "S4", "S5"], False),
    ],
)
def test_dept_wakes_small_sets_with_the_object_received(calls, dev, woken):
    assert devorders.deptEmptoDev(dev, ["e"]) is None
    wakes = calls.of("sendRecCMD")
    if woken:
        assert len(wakes) == 1 and wakes[0][0][0] is dev and wakes[0][1] == {}
        assert calls.names()[-1] == "sendRecCMD"
    else:
        assert wakes == []
    assert len(calls.of("xj_set_user_data")) == len(dev)


def test_dept_empty_list_only_wakes(calls):
    devorders.deptEmptoDev([], [])
    assert calls.log == [("sendRecCMD", ([],), {})]


@pytest.mark.parametrize("palm, vein", [("x", 1), (1, None), (1, "1.5")])
def test_dept_bad_switch_fails_after_the_first_device_lookup(calls, palm, vein):
    with pytest.raises((ValueError, TypeError)):
        devorders.deptEmptoDev(["S1", "S2"], ["e"], Palm=palm, Vein=vein)
    assert calls.names() == ["getDevice"]


def test_dept_one_shot_iterator_is_served_then_fails_at_the_length(calls):
    with pytest.raises(TypeError, match="has no len"):
        devorders.deptEmptoDev(iter(["S1", "S2"]), ["e"])
    assert [args[0].sn for args, _ in calls.of("xj_set_user_data")] == ["S1", "S2"]
    assert calls.of("sendRecCMD") == []


def test_dept_failing_sync_ends_the_loop(calls, monkeypatch):
    monkeypatch.setattr(
        devorders,
        "xj_set_user_data",
        calls.recorder("xj_set_user_data", error=lambda device, objset: device.sn == "S1"),
    )
    with pytest.raises(RuntimeError):
        devorders.deptEmptoDev(["S1", "S2"], ["e"])
    assert calls.names() == ["getDevice", "xj_set_user_data"]


# --- enrollAEmp --------------------------------------------------------------


@pytest.mark.parametrize("dev", [None, "", 0, [], False])
def test_enroll_without_device_asks_the_employee(calls, dev):
    emp_calls = []
    emp = Record(Device=lambda: emp_calls.append("Device") or "ignored")
    message = devorders.enrollAEmp(dev, emp)
    assert emp_calls == ["Device"]
    assert isinstance(message, Promise)
    assert str(message) == "All fingerprint have enrolled"
    assert calls.log == []


def test_enroll_with_device_calls_nothing(calls):
    emp = Record()  # no Device(): reaching it would fail
    message = devorders.enrollAEmp(Record(sn="S1"), emp)
    assert str(message) == "All fingerprint have enrolled"
    assert calls.log == []


def test_enroll_translates_through_the_module_binding(monkeypatch):
    monkeypatch.setattr(devorders, "_", lambda text: ("translated", text))
    assert devorders.enrollAEmp("dev", None) == ("translated", "All fingerprint have enrolled")


def test_enroll_lets_the_employee_failure_through():
    def broken():
        raise LookupError("no device")

    with pytest.raises(LookupError):
        devorders.enrollAEmp(None, Record(Device=broken))


# --- through the stand-in host -------------------------------------------------


@pytest.mark.django_db
def test_entries_reach_the_host_store_and_wake_ups():
    import datetime

    from mysite import utils as host_utils
    from mysite.devhub import utils as devhub_utils
    from mysite.devhub.models import Employee, Terminal, TerminalCommand

    devhub_utils.wake_ups.clear()
    host_utils.has_cmd_notices.clear()
    one = Terminal.objects.create(sn="ENT-1", product_type=9)
    two = Terminal.objects.create(sn="ENT-2", product_type=5)
    ann = Employee.objects.create(PIN="41", first_name="Ann")
    bo = Employee.objects.create(PIN="42", first_name="Bo")
    when = datetime.datetime(2024, 3, 4, 5, 6, 7)

    devorders.appendEmpToDevNew([one.sn, two.sn], ann, cmdTime=when)
    devorders.deptEmptoDev([two.sn], [ann, bo])
    devorders.xj_set_all_data(one, "userinfo", [bo])
    devorders.xj_set_all_data(one, "userinfo", [])

    rows = [(r.terminal.sn, r.content.split("\t")[0], r.cmd_time)
            for r in TerminalCommand.objects.all()]
    assert rows == [
        ("ENT-1", "DATA USER PIN=41", when),
        ("ENT-2", "DATA UPDATE user CardNo=", when),
        ("ENT-2", "DATA UPDATE user CardNo=", None),
        ("ENT-2", "DATA UPDATE user CardNo=", None),
        ("ENT-1", "DATA USER PIN=42", None),
    ]
    assert devhub_utils.wake_ups == ["ENT-2"]
    assert host_utils.has_cmd_notices == [one.id]
