"""Re-read requests: which queries and check commands a device gets by its
family, which upload stamps are reset and saved first, which device is woken,
and how time ranges are cut into command fields."""

import datetime
import sys
import types

import pytest

import devorders
import mysite.utils
from devorders_fakes import Record, host, versions  # noqa: F401  (fixtures)
from mysite.core.xjtools import OldEncodeTime

USER_Q = "DATA QUERY tablename=user,fielddesc=*,filter=*"
EXTUSER_Q = "DATA QUERY tablename=extuser,fielddesc=*,filter=*"
FV_Q = "DATA QUERY tablename=fvtemplate,fielddesc=*,filter=*"
BIODATA_Q = "DATA QUERY tablename=biodata,fielddesc=*,filter=*"
TPL10_Q = "DATA QUERY tablename=templatev10,fielddesc=*,filter=*"
FACE_Q = "DATA QUERY tablename=facev7,fielddesc=*,filter=*"
PALM_Q = "DATA QUERY tablename=biodata,fielddesc=*,filter=Type=8"
PHOTO_Q = "DATA QUERY tablename=biophoto,fielddesc=*,filter=*"
TRANS_Q = "DATA QUERY tablename=transaction,fielddesc=*,filter=*"
NEWREC_Q = "DATA QUERY tablename=transaction,fielddesc=*,filter=NewRecord"


class Device(Record):
    """A device record whose saves and online state the test controls; each
    save is also logged in the host's call list, so its order against the
    host calls shows."""

    def __init__(self, log, dyn=0, **fields):
        super().__init__(**fields)
        object.__setattr__(self, "_log", log)
        object.__setattr__(self, "_dyn", dyn)

    def getDynState(self):
        return self._dyn

    def save(self):
        self._saves.append({k: v for k, v in vars(self).items() if not k.startswith("_")})
        self._log.append(("save", (), {}))


class Cache:
    def __init__(self):
        self.calls = []

    def set(self, *args, **kwargs):
        self.calls.append((args, kwargs))


@pytest.fixture
def cache(monkeypatch):
    c = Cache()
    monkeypatch.setattr(devorders, "cache", c)
    return c


def device(host, **fields):
    base = dict(sn="D1", SN="D1", pk=101, id=7, product_type=9, style="",
                fp_func_on=0, face_func_on=0, palm_func_on=0, pushver="", LogStamp=0,
                log_stamp=5, op_log_stamp=5, capture_stamp=5, last_activity=None)
    base.update(fields)
    return host.add(Device(host.calls, **base))


def order(host):
    """The host calls and saves by name, in order."""
    return [name for name, _, _ in host.calls]


# ---------------------------------------------------------------------------
# reloadDataCmd on access-control panels


@pytest.mark.parametrize(
    "fields, expected",
    [
        (dict(MulCardUser=1), [USER_Q, EXTUSER_Q]),
        (dict(MulCardUser=True), [USER_Q, EXTUSER_Q]),
        # With the multi-card test holding, the support list is not read.
        (dict(MulCardUser=1, AccSupportFunList=None), [USER_Q, EXTUSER_Q]),
        (dict(MulCardUser=0, AccSupportFunList="000001000"), [USER_Q, EXTUSER_Q]),
        (dict(AccSupportFunList="000001"), [USER_Q, EXTUSER_Q]),
        (dict(MulCardUser="1", AccSupportFunList="0000010"), [USER_Q, EXTUSER_Q]),
        (dict(MulCardUser="1"), [USER_Q]),
        (dict(MulCardUser=0, AccSupportFunList="000010"), [USER_Q]),
        (dict(AccSupportFunList="00001"), [USER_Q]),
        (dict(AccSupportFunList=""), [USER_Q]),
        (dict(), [USER_Q]),
    ],
)
def test_panel_user_queries(host, fields, expected):
    device(host, product_type=5, style="102", **fields)
    devorders.reloadDataCmd(Record(sn="D1"))
    assert host.saved() == [(101, q) for q in expected]
    assert host.named("sendRecCMD") == []


FULL_101 = dict(product_type=15, style="101", fv_func_on=1, fp_func_on=1, fp_alg_ver="12",
                face_func_on=1, palm_func_on=1, BioPhotoFun="1")


@pytest.mark.parametrize(
    "changes, expected",
    [
        ({}, [USER_Q, FV_Q, BIODATA_Q, FACE_Q, PALM_Q, PHOTO_Q]),
        (dict(MulCardUser=1), [USER_Q, EXTUSER_Q, FV_Q, BIODATA_Q, FACE_Q, PALM_Q, PHOTO_Q]),
        (dict(fp_alg_ver=12), [USER_Q, FV_Q, TPL10_Q, FACE_Q, PALM_Q, PHOTO_Q]),
        (dict(fp_alg_ver="10"), [USER_Q, FV_Q, TPL10_Q, FACE_Q, PALM_Q, PHOTO_Q]),
        # A text "0" is a true value; fv_func_on counts only as the number 1.
        (dict(fv_func_on="1", fp_func_on="0"), [USER_Q, BIODATA_Q, FACE_Q, PALM_Q, PHOTO_Q]),
        (dict(fv_func_on=0, face_func_on=0, palm_func_on=None, BioPhotoFun=" 0 "),
         [USER_Q, BIODATA_Q]),
        (dict(style="102"), [USER_Q]),
        (dict(style=101), [USER_Q]),
    ],
)
def test_panel_biometric_queries(host, changes, expected):
    device(host, **{**FULL_101, **changes})
    devorders.reloadDataCmd(Record(sn="D1"))
    assert host.saved() == [(101, q) for q in expected]


def test_panel_absent_optional_fields_count_as_off(host):
    # No fv_func_on, no BioPhotoFun; fp off, so fp_alg_ver is never read.
    dev = Device(host.calls, sn="D1", pk=3, product_type=25, style="101", fp_func_on=0,
                 face_func_on=1, palm_func_on=0)
    host.add(dev)
    devorders.reloadDataCmd(dev)
    assert host.saved() == [(3, USER_Q), (3, FACE_Q)]


@pytest.mark.parametrize("value, error", [("x", ValueError), ("", ValueError),
                                          (None, TypeError)])
def test_panel_bad_photo_flag_keeps_earlier_queries(host, value, error):
    device(host, **{**FULL_101, "BioPhotoFun": value})
    with pytest.raises(error):
        devorders.reloadDataCmd(Record(sn="D1"))
    assert host.saved() == [(101, q) for q in [USER_Q, FV_Q, BIODATA_Q, FACE_Q, PALM_Q]]


def test_panel_support_list_that_cannot_be_cut(host):
    device(host, product_type=5, AccSupportFunList=None)
    with pytest.raises(TypeError):
        devorders.reloadDataCmd(Record(sn="D1"))
    assert host.saved() == [(101, USER_Q)]


# ---------------------------------------------------------------------------
# reloadDataCmd on other devices


@pytest.mark.parametrize("product_type", [9, 11, "5", None])
def test_ordinary_device_rereads_operations(host, cache, product_type):
    dev = device(host, product_type=product_type, dyn=0)
    devorders.reloadDataCmd(Record(sn="D1"))
    assert dev._saves == [{**dev._saves[0], "op_log_stamp": 0}]
    assert dev.last_activity is None and dev.log_stamp == 5
    assert cache.calls == [(("devhub_D1", dev), {})]
    assert host.saved() == [(101, "CHECK OP", None)]
    assert host.named("sendRecCMD") == [(dev,)]
    # Saved before the check command is queued, woken after it.
    assert order(host) == ["getDevice", "save", "getDevice", "saveCmd", "sendRecCMD"]


def test_ordinary_device_online_gets_activity_time(host, cache):
    dev = device(host, dyn=1)
    before = datetime.datetime.now()
    devorders.reloadDataCmd(Record(sn="D1"))
    after = datetime.datetime.now()
    stamped = dev._saves[0]["last_activity"]
    assert stamped.tzinfo is None and before <= stamped <= after


def test_serial_not_text_fails_at_cache_key(host, cache):
    dev = Device(host.calls, sn=12, pk=1, product_type=9, op_log_stamp=3)
    host.devices[12] = dev
    with pytest.raises(TypeError):
        devorders.reloadDataCmd(dev)
    assert dev.op_log_stamp == 0 and len(dev._saves) == 1
    assert cache.calls == [] and host.saved() == []


def test_store_imported_from_host_at_each_call(host, monkeypatch):
    device(host, product_type=5)
    seen = []
    monkeypatch.setattr(mysite.utils, "saveCmd", lambda *a: seen.append(a))
    devorders.reloadDataCmd(Record(sn="D1"))
    devorders.reloadLogDataCmd(Record(sn="D1"))
    assert seen == [(101, USER_Q), (101, TRANS_Q)]
    assert host.saved() == []


@pytest.mark.parametrize("func", ["reloadDataCmd", "reloadLogDataCmd"])
def test_host_without_store_fails_first(host, monkeypatch, func):
    device(host, product_type=5)
    # A host utility module without the store (the real one is left as it is).
    stub = types.ModuleType("mysite.utils")
    stub.__dict__.update({k: v for k, v in vars(mysite.utils).items() if k != "saveCmd"})
    monkeypatch.setitem(sys.modules, "mysite.utils", stub)
    with pytest.raises(ImportError):
        getattr(devorders, func)(Record(sn="D1"))
    assert host.calls == []


def test_unknown_device_raises_attribute_error(host):
    with pytest.raises(AttributeError):
        devorders.reloadDataCmd(Record(sn="nope"))
    assert host.saved() == []


# ---------------------------------------------------------------------------
# reloadLogDataCmd


@pytest.mark.parametrize("is_photo", [0, 1])
def test_log_panel_queries_transactions(host, is_photo):
    dev = device(host, product_type=25)
    devorders.reloadLogDataCmd(Record(sn="D1"), is_photo)
    assert host.saved() == [(101, TRANS_Q)]
    assert dev._saves == [] and host.named("sendRecCMD") == []


@pytest.mark.parametrize(
    "product_type, stamps, check",
    [
        (11, ("PosLogStamp", "PosLogStampId"), "CHECK POSLOG"),
        (12, ("FullLogStamp", "FullLogStampId"), "CHECK FULLLOG"),
        (13, ("AllowLogStamp", "AllowLogStampId"), "CHECK ALLOWLOG"),
        (13.0, ("AllowLogStamp", "AllowLogStampId"), "CHECK ALLOWLOG"),
    ],
)
@pytest.mark.parametrize("is_photo", [0, 1])
def test_log_pos_devices(host, product_type, stamps, check, is_photo):
    dev = device(host, product_type=product_type, dyn=1,
                 **{name: 9 for name in stamps})
    devorders.reloadLogDataCmd(Record(sn="D1"), is_photo=is_photo)
    saved = dev._saves[0]
    assert [saved[name] for name in stamps] == [0, 0]
    assert saved["log_stamp"] == 5 and saved["capture_stamp"] == 5
    assert saved["last_activity"] is None
    assert host.saved() == [(101, check, None)]
    assert host.named("sendRecCMD") == []


@pytest.mark.parametrize(
    "is_photo, reset",
    [(1, "capture_stamp"), (True, "capture_stamp"), (1.0, "capture_stamp"),
     (0, "log_stamp"), ("1", "log_stamp"), (2, "log_stamp")],
)
def test_log_ordinary_device(host, is_photo, reset):
    dev = device(host, product_type="11", dyn=1)
    devorders.reloadLogDataCmd(Record(sn="D1"), is_photo)
    saved = dev._saves[0]
    kept = "log_stamp" if reset == "capture_stamp" else "capture_stamp"
    assert saved[reset] == 0 and saved[kept] == 5
    assert saved["last_activity"] is not None
    assert host.saved() == [(101, "CHECK LOG", None)]
    assert host.named("sendRecCMD") == [(dev,)]
    assert order(host) == ["getDevice", "save", "getDevice", "saveCmd", "sendRecCMD"]


@pytest.mark.django_db
def test_log_request_through_stand_in_host():
    from mysite.devhub import utils as hub
    from mysite.devhub.models import Terminal, TerminalCommand

    t = Terminal.objects.create(sn="REAL1", product_type=9, log_stamp=77)
    hub.wake_ups.clear()
    devorders.reloadLogDataCmd(t)
    t.refresh_from_db()
    assert t.log_stamp == 0
    assert list(TerminalCommand.objects.values_list("terminal_id", "content")) == [
        (t.pk, "CHECK LOG")]
    assert hub.wake_ups == ["REAL1"]


# ---------------------------------------------------------------------------
# reloadLogAppointDataCmd


def test_range_all_hands_over_to_full_reread(host, monkeypatch):
    seen = []
    monkeypatch.setattr(devorders, "reloadLogDataCmd", lambda *a, **k: seen.append((a, k)))
    given = Record(sn="D1")
    assert devorders.reloadLogAppointDataCmd(given, None, None, "on", "9", 1) is None
    assert seen == [((given, 1), {})]
    assert host.calls == []


def test_range_all_answers_none_whatever_the_full_reread_answers(host, monkeypatch):
    # The hand-over is a call, not a return of the other function's answer.
    monkeypatch.setattr(devorders, "reloadLogDataCmd", lambda *a: "queued")
    assert devorders.reloadLogAppointDataCmd(Record(sn="D1"), None, None, "on") is None


def test_range_all_same_effects_as_full_reread(host):
    dev = device(host, dyn=0)
    devorders.reloadLogAppointDataCmd(Record(sn="D1"), None, None, "on", is_photo=1)
    assert dev._saves[0]["capture_stamp"] == 0
    assert host.saved() == [(101, "CHECK LOG", None)]


@pytest.fixture
def push(monkeypatch, host, versions):
    """Every device counts as a push device; DevIdentity records its calls."""
    def identity(dev, kind):
        host.calls.append(("DevIdentity", (dev, kind), {}))
        return True

    monkeypatch.setattr(devorders, "DevIdentity", identity)


@pytest.mark.parametrize("is_all", ["ON", True, 1, "", None])
def test_range_other_is_all_values_use_the_range(host, push, is_all):
    dev = device(host)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-02 09:00",
                                      is_all)
    assert host.named("getDevice") == [("D1",), ("D1",)]
    assert host.named("DevIdentity") == [(dev, "push")]
    assert host.saved() == [
        (101, "DATA QUERY ATTLOG StartTime=2024-05-01 08:30:00\tEndTime=2024-05-02 09:00:59",
         None)]


@pytest.mark.parametrize(
    "sdate, enddate, start, end",
    [
        ("2024-05-01T08:30:15", "2024-05-31 17:45", "2024-05-01 08:30:00", "2024-05-31 17:45:59"),
        ("2024-05-01", "2024-05-02", "2024-05-01 :00", "2024-05-02 :59"),
        ("2024-5-1 8:3", "2024-05-02 07:00:00+08:00", "2024-5-1 8 3:00", "2024-05-02 07:00:59"),
        ("", "x", " :00", "x :59"),
    ],
)
def test_range_bounds_cut_by_position(host, push, sdate, enddate, start, end):
    device(host)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), sdate, enddate, "off")
    assert host.saved() == [(101, f"DATA QUERY ATTLOG StartTime={start}\tEndTime={end}", None)]


@pytest.mark.parametrize("is_photo", [0, 1])
def test_range_panel_asks_for_new_records(host, push, is_photo):
    dev = device(host, product_type=15)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "bad", "",
                                      "123", is_photo)
    assert host.saved() == [(101, NEWREC_Q)]
    assert host.named("DevIdentity") == [] and dev._saves == []


@pytest.mark.parametrize(
    "pushver, cardno, stored",
    [
        ("2.4.1,1", "7788", "7788"),
        ("2.4.1,3,9", 42, "42"),
        ("x,1", None, "None"),
        ("2.4.1,1", "", ""),
    ],
)
@pytest.mark.parametrize("product_type", [11, 12, 13])
def test_range_pos_collects_logs(host, push, product_type, pushver, cardno, stored):
    device(host, product_type=product_type, pushver=pushver)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-02 18:00",
                                      "", cardno, 1)
    assert host.saved() == [
        (101, "COLL POSLOG START=2024-05-01 08:30:00\tEND=2024-05-02 18:00:59\tCARDNO=" + stored)]
    assert host.named("DevIdentity") == []


def test_range_pos_card_number_defaults_to_empty(host, push):
    device(host, product_type=11, pushver="1,1")
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-02 18:00",
                                      "")
    assert host.saved()[0][1].endswith("\tCARDNO=")


@pytest.mark.parametrize("pushver", ["2.4.1,0", "2.4.1,-1", "2.4.1", "", None])
def test_range_pos_without_ranged_collection(host, push, pushver):
    dev = device(host, product_type=12, pushver=pushver)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-02 18:00",
                                      "")
    assert host.saved() == [] and dev._saves == []


def test_range_pos_version_item_not_a_number(host, push):
    device(host, product_type=11, pushver="1,a")
    with pytest.raises(ValueError):
        devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30",
                                          "2024-05-02 18:00", "")
    assert host.saved() == []


@pytest.mark.parametrize(
    "is_photo, pushver, words",
    [
        (0, "old", "DATA QUERY ATTLOG"),
        (False, "old", "DATA QUERY ATTLOG"),
        (0.0, "new", "DATA QUERY ATTLOG"),
        (1, "new", "DATA QUERY ATTPHOTO"),
        ("0", "new", "DATA QUERY ATTPHOTO"),
        (1, "old", None),
    ],
)
def test_range_push_device(host, push, is_photo, pushver, words):
    dev = device(host, pushver=pushver)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-02 18:00",
                                      "", "", is_photo)
    expected = [] if words is None else [
        (101, f"{words} StartTime=2024-05-01 08:30:00\tEndTime=2024-05-02 18:00:59", None)]
    assert host.saved() == expected
    asked = host.named("DevIdentity_ex")
    assert asked == ([] if is_photo == 0 else [(pushver, "2.3.0")])
    assert host.named("sendRecCMD") == [] and dev._saves == []


@pytest.mark.parametrize(
    "sdate, enddate",
    [("2024-05-01 08:30", "2024-05-02 1\t:00"), ("2024-05-01 08:30", "2024-05-02 1\n:00"),
     ("2024-05-01 0\r:30", "2024-05-02 18:00"), ("2024-05-0\x00 08:30", "2024-05-02 18:00")],
)
@pytest.mark.parametrize("is_photo", [0, 1])
def test_range_bounds_that_break_fields_are_refused(host, push, sdate, enddate, is_photo):
    device(host, pushver="new")
    with pytest.raises(ValueError):
        devorders.reloadLogAppointDataCmd(Record(SN="D1"), sdate, enddate, "", "", is_photo)
    assert host.saved() == []


def test_range_separator_position_never_reaches_the_command(host, push):
    # The character between date and time is replaced by the blank.
    device(host)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01\t08:30", "2024-05-02\n18:00",
                                      "")
    assert host.saved() == [
        (101, "DATA QUERY ATTLOG StartTime=2024-05-01 08:30:00\tEndTime=2024-05-02 18:00:59",
         None)]


@pytest.mark.parametrize(
    "bad_cardno", ["12\t34", "12\r\n", "\x00", "1\nCLEAR DATA"],
)
def test_range_pos_card_number_that_breaks_fields(host, push, bad_cardno):
    device(host, product_type=11, pushver="1,1")
    with pytest.raises(ValueError):
        devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30",
                                          "2024-05-02 18:00", "", bad_cardno)
    assert host.saved() == []


def test_range_old_device_rewinds_log_stamp(host, monkeypatch):
    monkeypatch.setattr(devorders, "DevIdentity", lambda dev, kind: False)
    stamp = OldEncodeTime("2024-05-01 08:30:00")
    dev = device(host, LogStamp=stamp + 1)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30:45",
                                      "not a date at all", "")
    assert [s["LogStamp"] for s in dev._saves] == [stamp]
    assert host.saved() == [(101, "REBOOT", None)]
    assert host.named("sendRecCMD") == [(dev,)]
    assert order(host) == ["getDevice", "save", "getDevice", "saveCmd", "sendRecCMD"]


@pytest.mark.parametrize("delta", [0, -1, -1000])
def test_range_old_device_newer_range_does_nothing(host, monkeypatch, delta):
    monkeypatch.setattr(devorders, "DevIdentity", lambda dev, kind: False)
    stamp = OldEncodeTime("2024-05-01 08:30:00")
    dev = device(host, LogStamp=stamp + delta)
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30", "2024-05-01 09:00",
                                      "")
    assert dev.LogStamp == stamp + delta and dev._saves == [] and host.saved() == []


def test_range_old_device_stamp_that_cannot_be_compared(host, monkeypatch):
    monkeypatch.setattr(devorders, "DevIdentity", lambda dev, kind: False)
    device(host, LogStamp=None)
    with pytest.raises(TypeError):
        devorders.reloadLogAppointDataCmd(Record(SN="D1"), "2024-05-01 08:30",
                                          "2024-05-01 09:00", "")


@pytest.mark.parametrize("sdate", [None, datetime.datetime(2024, 5, 1), 20240501])
def test_range_bound_not_text(host, push, sdate):
    device(host)
    with pytest.raises(TypeError):
        devorders.reloadLogAppointDataCmd(Record(SN="D1"), sdate, "2024-05-02 18:00", "")
    assert host.saved() == []


def test_range_uses_module_store_binding(host, monkeypatch):
    device(host, product_type=5)
    seen = []
    monkeypatch.setattr(devorders, "saveCmd", lambda *a: seen.append(a))
    devorders.reloadLogAppointDataCmd(Record(SN="D1"), "a", "b", "")
    assert seen == [(101, NEWREC_Q)]


# ---------------------------------------------------------------------------
# attdataProofCmd


@pytest.mark.parametrize(
    "sdate, enddate, start, end",
    [
        ("2024-05-01 08:30", "2024-05-01 09:30", "2024-05-01 08:30:00", "2024-05-01 09:30:00"),
        ("2024-05-01 08:30:15", "2024-05-01 09:30", "2024-05-01 08:30:15", "2024-05-01 09:30:00"),
        ("2024-5-1 8:3", "2024-12-31 23:59:59", "2024-05-01 08:03:00", "2024-12-31 23:59:59"),
    ],
)
def test_proof_command(host, sdate, enddate, start, end):
    dev = device(host)
    given = Record(sn="D1")
    devorders.attdataProofCmd(given, sdate, enddate)
    assert host.saved() == [(101, f"VERIFY SUM ATTLOG StartTime={start}\tEndTime={end}", None)]
    assert host.named("getDevice") == [("D1",)]
    assert dev._saves == []


@pytest.mark.parametrize(
    "sdate, enddate, error",
    [
        ("2024-05-01", "2024-05-01 09:30", ValueError),
        ("2024-05-01T08:30", "2024-05-01 09:30", ValueError),
        ("2024-05-01 08:30", "2024-05-01 09:30Z", ValueError),
        ("2024-05-01 08:30", "2024-05-01 09:30:00+08:00", ValueError),
        ("2024-05-01 08:30", None, AttributeError),
        (datetime.datetime(2024, 5, 1), "2024-05-01 09:30", AttributeError),
        # Both texts are completed before either is parsed.
        ("2024-05-01", None, AttributeError),
    ],
)
def test_proof_bad_times_queue_nothing(host, sdate, enddate, error):
    device(host)
    with pytest.raises(error):
        devorders.attdataProofCmd(Record(sn="D1"), sdate, enddate)
    assert host.calls == []


def test_parameters_and_defaults():
    assert devorders.reloadLogDataCmd.__defaults__ == (0,)
    assert devorders.reloadLogAppointDataCmd.__defaults__ == ("", 0)
    with pytest.raises(TypeError):
        devorders.reloadDataCmd()
    with pytest.raises(TypeError):
        devorders.attdataProofCmd(1, 2)
    with pytest.raises(TypeError):
        devorders.reloadLogAppointDataCmd(1, 2, 3, 4, is_foto=1)
