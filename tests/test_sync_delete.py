"""Per-user delete commands: the form each table key and device give, the
capability asked first, the guards that send nothing, and refused PINs."""

import datetime
import sys

import pytest

import devorders
from mysite.admin.models import STATUS_INVALID
from mysite.devhub.const import TERMINAL_DISABLE
from signatures import parameter_lists, shown

ABSENT = object()


class Record:
    """A plain device record: only the attributes given exist."""

    def __init__(self, **fields):
        self.__dict__.update({k: v for k, v in fields.items() if v is not ABSENT})


def device(**fields):
    fields.setdefault("state", 1)
    fields.setdefault("pk", 501)
    fields.setdefault("product_type", 3)
    return Record(**fields)


@pytest.fixture
def host(monkeypatch):
    """Recorders for the capability probe, the support test and the store."""

    class Host:
        capable = True
        supports = True

    h = Host()
    h.probes, h.support_calls, h.stored = [], [], []

    def probe(dev, kind):
        h.probes.append((dev, kind))
        return h.capable

    def support(text, kind):
        h.support_calls.append((text, kind))
        return h.supports

    def save(*args, **kwargs):
        h.stored.append((args, kwargs))

    monkeypatch.setattr(devorders, "DevIdentity", probe)
    monkeypatch.setattr(devorders, "getTypeSupport", support)
    monkeypatch.setattr(devorders, "saveCmd", save)
    return h


def test_parameters_and_defaults():
    assert shown(devorders.xj_delete_data) == parameter_lists("devorders")["xj_delete_data"]


@pytest.mark.parametrize(
    "fields, command",
    [
        (dict(product_type=5), "DATA DELETE user Pin=77"),
        (dict(product_type=15, MultiBioDataSupport="1:1"), "DATA DELETE user Pin=77"),
        (dict(product_type=25), "DATA DELETE user Pin=77"),
        (dict(product_type=3, MultiBioDataSupport=""), "DATA DELETE USERINFO PIN=77"),
        (dict(product_type=3, MultiBioDataSupport=None), "DATA DELETE USERINFO PIN=77"),
        (dict(product_type=3), "DATA DEL_USER PIN=77"),
        (dict(product_type="5"), "DATA DEL_USER PIN=77"),
        (dict(product_type=None, MultiBioDataSupport="x"), "DATA DELETE USERINFO PIN=77"),
    ],
)
def test_user_delete_forms_ask_no_capability(host, fields, command):
    host.capable = False
    dev = device(**fields)
    assert devorders.xj_delete_data(dev, "77", "user") is None
    assert host.stored == [((501, command, None), {})]
    assert host.probes == []


@pytest.mark.parametrize(
    "table, kind, fields, command",
    [
        ("finger", "fp", dict(MultiBioDataSupport="0:1"), "DATA DELETE BIODATA Pin=77\tType=1"),
        ("1", "fp", dict(MultiBioDataSupport="0:1"), "DATA DELETE BIODATA Pin=77\tType=1"),
        ("finger", "fp", {}, "DATA DELETE FINGERTMP PIN=77"),
        ("face", "face", dict(face_alg_ver="12"), "DATA DELETE BIODATA Pin=77\tType=2"),
        ("2", "face", dict(face_alg_ver=8), "DATA DELETE BIODATA Pin=77\tType=2"),
        ("face", "face", dict(face_alg_ver=" 7 "), "DATA DELETE FACE PIN=77"),
        ("face", "face", dict(face_alg_ver=7.9), "DATA DELETE FACE PIN=77"),
        ("face", "face", {}, "DATA DELETE FACE PIN=77"),
        ("palm", "palm", {}, "DATA DELETE BIODATA Pin=77\tType=8"),
        ("8", "palm", {}, "DATA DELETE BIODATA Pin=77\tType=8"),
        ("10", "VLPALM", {}, "DATA DELETE BIODATA Pin=77\tType=10"),
        (10, "VLPALM", {}, "DATA DELETE BIODATA Pin=77\tType=10"),
        ("vein", "vein", {}, "DATA DELETE FVEIN Pin=77"),
        ("6", "vein", {}, "DATA DELETE FVEIN Pin=77"),
        ("vlFace", "VLFACE", {}, "DATA DELETE BIODATA Pin=77\tType=9"),
        ("9", "VLFACE", {}, "DATA DELETE BIODATA Pin=77\tType=9"),
        ("vlPhoto", "bio_photo", {}, "DATA DELETE BIOPHOTO PIN=77\tType=9"),
    ],
)
def test_biometric_keys_ask_their_capability_then_store(host, table, kind, fields, command):
    dev = device(**fields)
    devorders.xj_delete_data(dev, "77", table, "T")
    assert [(d is dev, k) for d, k in host.probes] == [(True, kind)]
    assert host.stored == [((501, command, "T"), {})]


@pytest.mark.parametrize(
    "table", ["finger", "face", "palm", "10", 10, "vein", "vlFace", "vlPhoto"]
)
def test_without_the_capability_nothing_is_stored(host, table):
    host.capable = False
    # A face version that would fail is never read when the probe says no.
    dev = device(MultiBioDataSupport="1", face_alg_ver="7.5")
    devorders.xj_delete_data(dev, "77", table)
    assert len(host.probes) == 1
    assert host.stored == [] and host.support_calls == []


@pytest.mark.parametrize(
    "support, supported, asked, command",
    [
        ("1:0", True, True, "DATA DELETE BIODATA Pin=9\tType=1"),
        ("1:0", False, True, "DATA DELETE FINGERTMP PIN=9"),
        ("", True, False, "DATA DELETE FINGERTMP PIN=9"),
        (None, True, False, "DATA DELETE FINGERTMP PIN=9"),
        (ABSENT, True, False, "DATA DELETE FINGERTMP PIN=9"),
    ],
)
def test_fingerprint_form_follows_the_type_support(host, support, supported, asked, command):
    host.supports = supported
    devorders.xj_delete_data(device(MultiBioDataSupport=support), 9, "finger")
    assert host.support_calls == ([(support, 1)] if asked else [])
    assert host.stored[0][0][1] == command


@pytest.mark.parametrize(
    "version, error", [(None, TypeError), ("", ValueError), ("7.5", ValueError), ("x", ValueError)]
)
def test_face_version_that_does_not_convert_fails(host, version, error):
    with pytest.raises(error):
        devorders.xj_delete_data(device(face_alg_ver=version), "77", "face")
    assert host.stored == []


@pytest.mark.parametrize(
    "table",
    ["Photo", "vl", "vlphoto", "USER", "fingers", "7", 1, 2, 9, None, "", "10 "],
)
def test_keys_that_match_no_row_store_nothing(host, table):
    devorders.xj_delete_data(device(), "77", table)
    assert host.probes == [] and host.stored == []


@pytest.mark.parametrize(
    "dev, pin",
    [
        (None, "77"),
        ("", "77"),
        (device(), ""),
        (device(), None),
        (device(), 0),
        (device(state=TERMINAL_DISABLE), "77"),
        (device(state=STATUS_INVALID), "77"),
    ],
)
@pytest.mark.parametrize("table", ["user", "finger"])
def test_guards_send_nothing(host, dev, pin, table):
    assert devorders.xj_delete_data(dev, pin, table) is None
    assert host.probes == [] and host.stored == [] and host.support_calls == []


def test_guard_does_not_read_the_state_of_a_missing_device(host):
    # Neither None nor an empty PIN needs a state to be refused.
    devorders.xj_delete_data(Record(pk=1), "", "user")
    with pytest.raises(AttributeError):
        devorders.xj_delete_data(Record(pk=1), "77", "user")


@pytest.mark.parametrize("when", [None, "2024-01-02 03:04:05", datetime.datetime(2024, 1, 2)])
def test_command_time_reaches_the_store_unchanged(host, when):
    devorders.xj_delete_data(device(pk="key-7"), "77", "vein", cmdTime=when, No=3)
    [(args, kwargs)] = host.stored
    assert args[0] == "key-7" and args[2] is when and kwargs == {}


@pytest.mark.parametrize("pin, text", [(123, "123"), ("007", "007"), ("a b", "a b")])
def test_pin_enters_in_its_text_form(host, pin, text):
    devorders.xj_delete_data(device(), pin, "user")
    assert host.stored[0][0][1] == "DATA DEL_USER PIN=" + text


@pytest.mark.parametrize("pin", ["7\t8", "7\r", "\n7", "7\x00", "1\r\n"])
@pytest.mark.parametrize("table", ["user", "face", "vlPhoto", "no-such-key"])
def test_pin_with_field_breaks_is_refused(host, pin, table):
    with pytest.raises(ValueError, match="PIN"):
        devorders.xj_delete_data(device(product_type=5), pin, table)
    assert host.stored == [] and host.probes == []


def test_probe_and_store_failures_reach_the_caller(host, monkeypatch):
    def broken(*args):
        raise RuntimeError("host down")

    monkeypatch.setattr(devorders, "DevIdentity", broken)
    with pytest.raises(RuntimeError):
        devorders.xj_delete_data(device(), "77", "palm")
    monkeypatch.setattr(devorders, "saveCmd", broken)
    with pytest.raises(RuntimeError):
        devorders.xj_delete_data(device(), "77", "user")


@pytest.mark.parametrize(
    "module, name", [("mysite.admin.models", "STATUS_INVALID"), ("mysite.devhub.const", "TERMINAL_DISABLE")]
)
def test_constants_are_imported_at_every_call(host, monkeypatch, module, name):
    monkeypatch.delattr(sys.modules[module], name)
    # The import comes before every guard, so even a call without a device fails.
    with pytest.raises(ImportError, match=name):
        devorders.xj_delete_data(None, "77", "user")
    assert host.stored == []


@pytest.mark.django_db
def test_deletes_reach_the_host_store():
    from mysite.devhub.models import Terminal, TerminalCommand

    panel = Terminal.objects.create(sn="DEL-ACC", product_type=5)
    clock = Terminal.objects.create(
        sn="DEL-TA", product_type=9, fp_func_on=1, MultiBioDataSupport="0:1", face_func_on=1,
        face_alg_ver="12", FvFunOn=0,
    )
    retired = Terminal.objects.create(sn="DEL-OFF", product_type=9, state=TERMINAL_DISABLE)
    when = datetime.datetime(2024, 5, 6, 7, 8, 9)
    devorders.xj_delete_data(panel, "55", "user", when)
    devorders.xj_delete_data(clock, "55", "user")
    devorders.xj_delete_data(clock, "55", "finger")
    devorders.xj_delete_data(clock, "55", "face")
    devorders.xj_delete_data(clock, "55", "vein")  # no finger-vein capability
    devorders.xj_delete_data(retired, "55", "user")
    rows = [(r.terminal_id, r.content, r.cmd_time) for r in TerminalCommand.objects.all()]
    assert rows == [
        (panel.pk, "DATA DELETE user Pin=55", when),
        (clock.pk, "DATA DELETE USERINFO PIN=55", None),
        (clock.pk, "DATA DELETE BIODATA Pin=55\tType=1", None),
        (clock.pk, "DATA DELETE BIODATA Pin=55\tType=2", None),
    ]
