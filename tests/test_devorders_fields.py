"""Command fields over every entry point of the device-command module.

A terminal splits a command at TAB (fields) and at CR and LF (commands). Each
entry point that stores or returns commands runs once with ordinary values,
against a host that only records what it is given and records that note
which of their fields are read. Then, one at a time, each text parameter and
each field that was read gets a value holding a TAB (then CR LF). The run is
compared with a control run in which the same value holds blanks instead, so
that both take the same branches: no command may gain a field or a line. A
ValueError that names the field and not the value, an employee, record or
photo left out, or fewer commands are all fine.

The table of entry points is checked against the module's own functions, so
a new entry point needs a row here.
"""

import datetime
import inspect
import json
import os
import re
import types
from pathlib import Path

import pytest

import devorders
import mysite.utils
from mysite.devhub import devview_ex

FUNCTION_TYPE = type(devorders.appendDevCmd)

# The texts that a caller hands over whole as its own command or filter.
EXEMPT = {
    ("appendDevCmd", "cmdStr"),
    ("appendDevCmdNew", "cmdStr"),
    ("appendDevCmdOld", "cmdStr"),
    ("delete_data", "filters"),
}

# name: (what is put in, what the control run puts in instead)
BREAKS = {"tab": ("\t", " "), "crlf": ("\r\n", "  ")}
MARK = "Z=1"
REFUSAL = re.compile(r"^[\w -]+ holds a tab, carriage return, line feed or NUL character$")


# --- the recording host ---------------------------------------------------------


class Call:
    """A record field that is a method without arguments (emp.pin())."""

    def __init__(self, value):
        self.value = value


class Run:
    """One call of an entry point: the change it makes, the fields read and
    every command text the host was given."""

    def __init__(self, tmp, change=None):
        self.tmp = tmp
        self.change = change  # None, ("param", name, value) or ("field", (label, name), value)
        self.reads = {}  # (label, field) -> value as stored, in the order first read
        self.commands = []
        self.devices = {}
        self.templates = []
        self.all_files = False  # the module's os finds every file
        self.settings = None

    def field_value(self, label, name, value):
        if isinstance(value, (str, int, float, type(None))) and (label, name) not in self.reads:
            self.reads[(label, name)] = value
        if self.change and self.change[0] == "field" and self.change[1] == (label, name):
            return self.change[2]
        return value

    def store(self, text):
        if isinstance(text, str) and text:
            self.commands.append(text)


class Rec:
    """A host record holding exactly the fields given; reading one notes it."""

    def __init__(self, run, label, **fields):
        state = object.__getattribute__(self, "__dict__")
        state.update(fields, _run=run, _label=label)

    def __getattribute__(self, name):
        if name.startswith("_"):
            return object.__getattribute__(self, name)
        run = object.__getattribute__(self, "_run")
        label = object.__getattribute__(self, "_label")
        value = object.__getattribute__(self, name)
        if isinstance(value, Call):
            return lambda: run.field_value(label, name + "()", value.value)
        if callable(value) or isinstance(value, (Rec, list, tuple, dict)):
            return value
        return run.field_value(label, name, value)

    def save(self):
        pass

    def __repr__(self):
        return f"Rec({object.__getattribute__(self, '_label')})"


class PathOf:
    """The module's os.path: the real one, except that with all_files on
    every file and folder exists."""

    def __init__(self, host):
        self.host = host

    def __getattr__(self, name):
        return getattr(os.path, name)

    def exists(self, path):
        return self.host.run.all_files or os.path.exists(path)

    def isfile(self, path):
        return self.host.run.all_files or os.path.isfile(path)


class Picture:
    size = (100, 100)

    def close(self):
        pass


class Host:
    """Stands in for every host service the module reaches; a test swaps
    `run` for each call."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.run = None
        host = self

        def saveCmd(*args, batch_cmds=None, **kwargs):
            if len(args) > 1:
                host.run.store(args[1])
            for pair in batch_cmds or ():
                host.run.store(pair[1])

        self.saveCmd = saveCmd
        self.os = types.SimpleNamespace(**{n: getattr(os, n) for n in dir(os)
                                           if not n.startswith("__")})
        self.os.path = PathOf(self)

    def getDevice(self, sn):
        devices = self.run.devices
        return devices.get(sn) or next(iter(devices.values()))

    def TerminalCommand(self, terminal, content, commit_time):
        self.run.store(content)
        return types.SimpleNamespace(save=lambda: None, id=1)


@pytest.fixture
def host(monkeypatch, tmp_path):
    h = Host(tmp_path)
    bind = {
        "saveCmd": h.saveCmd,
        "getDevice": h.getDevice,
        "sendRecCMD": lambda *a: None,
        "deviceHasCmd": lambda *a: None,
        "DevIdentity_ex": lambda version, minimum: True,
        "getTypeSupport": lambda support, kind: True,
        "OldEncodeTime": lambda when: 12345,
        "store_path": lambda kind: str(tmp_path / kind),
        "TerminalCommand": h.TerminalCommand,
        "cache": types.SimpleNamespace(set=lambda *a: None),
        "Image": types.SimpleNamespace(open=lambda path: Picture(), LANCZOS=1),
        "os": h.os,
    }
    for name, value in bind.items():
        monkeypatch.setattr(devorders, name, value)
    monkeypatch.setattr(devorders, "BioData", types.SimpleNamespace(
        objects=types.SimpleNamespace(filter=lambda employee: list(h.run.templates))))
    monkeypatch.setattr(devorders, "settings", _SettingsProxy(h))
    monkeypatch.setattr(mysite.utils, "saveCmd", h.saveCmd)
    monkeypatch.setattr(mysite.utils, "delEmpInDevice", lambda *a: None)
    monkeypatch.setattr(mysite.utils, "getNormalCard", lambda card: card)
    monkeypatch.setattr(devview_ex, "user_commands", {})
    return h


class _SettingsProxy:
    """The module's settings: the current run's settings record."""

    def __init__(self, host):
        object.__setattr__(self, "_host", host)

    def __getattr__(self, name):
        return getattr(object.__getattribute__(self, "_host").run.settings, name)


# --- records -------------------------------------------------------------------


def settings(run, **fields):
    values = dict(ADDITION_FILE_ROOT=str(run.tmp) + "/")
    values.update(fields)
    run.settings = Rec(run, "settings", **values)
    return run.settings


def device(run, label="device", **fields):
    values = dict(sn="SN1", SN="SN1", pk=11, id=11, product_type=9, style="", push_ver="2.4.1",
                  pushver="2.4.1", push_protocol="2.4.1", heartbeat=10, state=1,
                  fp_func_on=0, face_func_on=0, LockFunOn=2)
    values.update(fields)
    dev = Rec(run, label, **values)
    run.devices[values["sn"]] = dev
    return dev


def panel(run, **fields):
    return device(run, product_type=5, **fields)


def serial(run, **fields):
    """The serial number of a new device record."""
    device(run, **fields)
    return fields.get("sn", "SN1")


def emp(run, **fields):
    values = dict(pin=Call("7"), first_name="Ann", card_no="123", device_password="pw",
                  verify_mode=4, acc_group=2, dev_privilege=14, del_tag=0)
    values.update(fields)
    return Rec(run, "emp", **values)


def template(run, label, bio_type, major_ver, bio_tmp="T", **fields):
    values = dict(id=5, bio_type=bio_type, bio_no=3, bio_index=0, bio_tmp=bio_tmp,
                  major_ver=major_ver, minor_ver="0")
    values.update(fields)
    rec = Rec(run, label, **values)
    run.templates.append(rec)
    return rec


PARTS = json.dumps({"0": "abc", "1": "def"})
START, END = "2024-05-06 07:08:09", "2024-05-07 18:30:00"


# --- the entry points ------------------------------------------------------------
#
# A scenario builds the records of one run and gives (args, kwargs); `returns`
# picks the command texts out of the answer when the entry point returns
# commands rather than (or as well as) storing them.


def text_answer(result):
    return [result] if isinstance(result, str) else []


def url_answer(result):
    return [result[0]] if result else []


class Scenario:
    def __init__(self, name, build, returns=None):
        self.name, self.build, self.returns = name, build, returns

    def __repr__(self):
        return self.name


def sync_photos(url_form):
    def build(run):
        settings(run, CLOUD_VERSION=1, CACHE_PHOTO=False, SYNC_WITH_PHOTO=1)
        run.all_files = True
        company = Rec(run, "company", hex_id="C1", name="Acme")
        dev = device(run, BioPhotoFun=1, PhotoFunOn=1, company=company, fp_func_on=1,
                     fp_alg_ver=10, UserPicURLFunOn="1" if url_form else "0")
        e = emp(run)
        template(run, "finger", 1, "10")
        return (dev, [e]), dict(is_finger=1, is_face=1, is_pic=1, batch_model=url_form)
    return build


def sync_by_company_name(run):
    settings(run, CLOUD_VERSION=1, CACHE_PHOTO=False)
    run.all_files = True
    company = Rec(run, "company", hex_id="..", name="Acme")
    dev = device(run, BioPhotoFun=1, company=company)
    return (dev, [emp(run)]), dict(is_face=1)


def templates_all_kinds(run):
    settings(run, SYNC_WITH_PHOTO=0)
    dev = device(run, fp_func_on=1, fp_alg_ver=12, face_func_on=1, face_alg_ver="7",
                 MultiBioDataSupport="1", palm_alg_ver=5, FvFunOn=1, fv_alg_ver=3)
    template(run, "finger", 1, "12", bio_index=1)
    template(run, "face", 2, "7", bio_tmp=PARTS)
    template(run, "palm", 8, "5", bio_tmp=PARTS)
    template(run, "vein", 7, "3", bio_tmp=PARTS)
    template(run, "vlface", 9, "7", bio_tmp=PARTS)
    template(run, "vlpalm", 10, "1", bio_tmp=PARTS)
    return (emp(run), dev, None, 1, 1, 1, 1), {}


def templates_legacy(product_type, style=""):
    def build(run):
        settings(run)
        dev = device(run, product_type=product_type, style=style, fp_func_on=1, fp_alg_ver=10,
                     face_func_on=1, face_alg_ver="7", FvFunOn=1, fv_alg_ver=3)
        template(run, "finger", 1, "10")
        template(run, "face", 2, "7", bio_tmp=PARTS)
        template(run, "vein", 7, "3", bio_tmp=json.dumps({"9": "ghi", "0": "abc"}))
        return (emp(run), dev, None, 1, 1, 1, 1), {}
    return build


def one(build):
    """A scenario over the plain settings."""
    def wrapped(run):
        settings(run)
        return build(run)
    return wrapped


def upgrade(run):
    settings(run)
    device(run)
    (run.tmp / "firmware").mkdir(exist_ok=True)
    upload = types.SimpleNamespace(chunks=lambda: [b"abc"])
    request = Rec(run, "request", user="admin",
                  POST=types.SimpleNamespace(getlist=lambda key: ["SN1"]),
                  FILES=types.SimpleNamespace(get=lambda key, dflt: upload))
    return (request,), {}


def firmware_device(run):
    settings(run)
    run.all_files = True
    return (device(run, style="X1", FWVersion="1.0"),), {}


def holidays(run):
    holiday = Rec(run, "holiday", start_date=datetime.date(2024, 2, 28), duration_day=2)
    return ([Rec(run, "entry", holiday=holiday)],), {}


ROWS = {
    # queue
    "appendDevCmdOld": [Scenario("stored", one(lambda r: ((device(r), "INFO"), {})))],
    "delete_data": [
        Scenario("table", one(lambda r: ((serial(r), "user", "*"), {}))),
        Scenario("multi-card doors", one(lambda r: ((serial(r), "multimcard", "*"), {}))),
    ],
    "set_options": [Scenario("items", one(lambda r: ((11, "A=1,B=2"), {})))],
    "appendDevCmd": [
        Scenario("panel info", one(lambda r: ((panel(r, fp_func_on=1, fp_alg_ver="12",
                                                     face_func_on=1, BioPhotoFun=1), "INFO"), {}))),
        Scenario("push", one(lambda r: ((device(r), "REBOOT"), {}))),
    ],
    "appendDevCmdNew": [
        Scenario("user delete", one(lambda r: (([serial(r)], "DATA DELETE user Pin=7"), {}))),
    ],
    "setOptionCmd": [
        Scenario("panel", one(lambda r: ((panel(r), "COMKey", "123"), {}))),
        Scenario("push", one(lambda r: ((device(r), "Name", "abc"), {}))),
    ],
    # wipe
    "set_defaultwgfmt": [Scenario("formats", one(lambda r: (("SN1",), {})))],
    "xj_delete_all_data": [
        Scenario("door controller", one(lambda r: ((panel(r, style="26", MulCardUser=1,
                                                          fp_func_on=1, FvFunOn=1),), {}))),
        Scenario("push", one(lambda r: ((device(r, product_type=1),), {}))),
    ],
    # sync entry points
    "xj_set_data": [Scenario("userinfo", one(
        lambda r: ((device(r), "userinfo", [emp(r)]), dict(is_finger=1, is_face=0))))],
    "xj_set_all_data": [Scenario("userinfo", one(
        lambda r: ((device(r), "userinfo", [emp(r)]), {})))],
    "appendEmpToDevNew": [Scenario("one device", one(
        lambda r: (([serial(r)], emp(r)), dict(finger=1))))],
    "deptEmptoDev": [Scenario("one device", one(
        lambda r: (([serial(r)], [emp(r)]), dict(finger=1))))],
    "xj_delete_data": [
        Scenario("user", one(lambda r: ((device(r), "7", "user"), {}))),
        Scenario("finger", one(lambda r: ((device(r, fp_func_on=1, MultiBioDataSupport="1"), "7",
                                           "1"), {}))),
        Scenario("photo", one(lambda r: ((device(r, BioPhotoFun=1), "7", "vlPhoto"), {}))),
    ],
    # re-reads
    "reloadDataCmd": [
        Scenario("panel", one(lambda r: ((panel(r, style="101", MulCardUser=1, fp_func_on=1,
                                                fp_alg_ver="12", face_func_on=1, palm_func_on=1,
                                                BioPhotoFun=1, fv_func_on=1),), {}))),
        Scenario("push", one(lambda r: ((device(r, getDynState=lambda: 1),), {}))),
    ],
    "reloadLogDataCmd": [
        Scenario("push", one(lambda r: ((device(r, getDynState=lambda: 1),), {}))),
        Scenario("pos", one(lambda r: ((device(r, product_type=11),), {}))),
    ],
    "reloadLogAppointDataCmd": [
        Scenario("push", one(lambda r: ((device(r), START, END, "off"), {}))),
        Scenario("push photos", one(lambda r: ((device(r), START, END, "off"),
                                               dict(is_photo=1)))),
        Scenario("pos", one(lambda r: ((device(r, product_type=11, pushver="1,1"),
                                        START, END, "off", "55"), {}))),
        Scenario("old protocol", one(lambda r: ((device(r, push_ver="", LogStamp=99999),
                                                 START, END, "off"), {}))),
    ],
    "attdataProofCmd": [Scenario("range", one(
        lambda r: ((device(r), "2024-01-01 10:00", "2024-01-02 11:00:30"), {})))],
    # control
    "resetPwd": [
        Scenario("one user", one(lambda r: ((device(r), "5", "pw", None), {}))),
        Scenario("users 1 and 2", one(lambda r: ((device(r), "0", "pw", None), {}))),
    ],
    "getFW": [Scenario("style", firmware_device, returns=url_answer)],
    "devUpdateFirmware": [Scenario("style", firmware_device)],
    "rebootDevice": [Scenario("push", one(lambda r: ((device(r),), {})))],
    "clearDevData": [Scenario("push", one(lambda r: ((device(r),), {})))],
    # firmware upload
    "create_upgrade_cmd": [Scenario("upload", upgrade)],
    # clearing
    "xj_delete_log_data": [Scenario("range", one(lambda r: ((device(r), START, END), {})))],
    "xj_delete_photo_data": [Scenario("range", one(lambda r: ((device(r), START, END), {})))],
    # access-control tables
    "decode_holiday": [Scenario("two days", one(holidays), returns=text_answer)],
    "getEmpTimezoneCmdStr": [Scenario("door controller", one(
        lambda r: ((Rec(r, "level", timeseg_id=3), emp(r), "1", panel(r, style="26")), {})),
        returns=text_answer)],
    # access-control settings
    "SyncACTime": [Scenario("clock", one(lambda r: ((device(r),), {})))],
    "set_antipassback": [Scenario("rule", one(
        lambda r: ((Rec(r, "rule", device=device(r), apb_rule=2),), {})))],
    "clear_antipassback": [Scenario("serial", one(lambda r: (("SN1",), {})))],
    "xj_set_door_option": [Scenario("door", one(lambda r: ((Rec(
        r, "door", door_lock_delay=3, door_sensor_delay=None, anti_passback_mode="1",
        terminal=device(r)),), {})))],
    "del_linkage_trig": [Scenario("two rows", one(
        lambda r: ((serial(r), [Rec(r, "link1", id=4), Rec(r, "link2", id=5)]), {})))],
    "clear_multimcard": [
        Scenario("door", one(lambda r: (([Rec(r, "group", id=6, door=Rec(
            r, "door", door_no=2, device=device(r)))],), {}))),
        Scenario("door controller", one(lambda r: (([Rec(r, "group", id=6, door=Rec(
            r, "door", door_no=2, device=device(r, style="26")))],), {}))),
    ],
    # personnel
    "xj_get_emp_cmd": [
        Scenario("push", one(lambda r: ((emp(r), device(r, CardProtFormat="0")), {})),
                 returns=text_answer),
        Scenario("panel 101", one(lambda r: ((emp(r), panel(r, style="101", MulCardUser=1)), {})),
                 returns=text_answer),
        Scenario("panel", one(lambda r: ((emp(r), panel(r)), {})), returns=text_answer),
    ],
    "xj_set_bio_data": [
        Scenario("all kinds", templates_all_kinds),
        Scenario("legacy push", templates_legacy(9)),
        Scenario("legacy panel", templates_legacy(5)),
        Scenario("legacy panel 101", templates_legacy(25, "101")),
    ],
    "xj_set_user_data": [
        Scenario("photos by company folder", sync_photos(url_form=True)),
        Scenario("photos by key", sync_photos(url_form=False)),
        Scenario("photo by company name", sync_by_company_name),
    ],
}

# Entry points that neither store nor return a device command.
NO_COMMANDS = {
    "DevIdentity": "answers a capability",
    "isSupportpush": "answers a capability",
    "enrollAEmp": "answers a message",
    "makeTZAdj": "formats a number",
    "logFile": "writes a log file",
    "copyFromData": "copies record fields",
    "update_pos_device_info": "forwards to an entry point that does nothing",
    "sendDoorToAcc": "forwards to an entry point that does nothing",
    **{name: "does nothing" for name in (
        "devNoAlarm", "sendTimeZonesToAcc", "sendLevelToAcc", "sendLevelToAccEx",
        "xj_send_acc_data", "SendEmpToAccDoor", "deleteEmpfromAcc", "deleteFirstCardEmpfromAcc",
        "set_dooroptions", "set_data", "set_firstcard", "sendLinkageToAcc", "sendMulCardToAcc",
        "set_pos_device_option", "set_pos_param", "set_all_pos_data", "delete_pos_device_info",
        "set_pos_device_info")},
}


def module_functions():
    return {name for name, value in vars(devorders).items()
            if type(value) is FUNCTION_TYPE and value.__module__ == devorders.__name__}


def test_every_entry_point_has_a_row():
    assert not set(ROWS) & set(NO_COMMANDS)
    unlisted = sorted(module_functions() - set(ROWS) - set(NO_COMMANDS))
    assert not unlisted, (f"{unlisted}: give each a row in ROWS, or the reason it makes no "
                          f"command in NO_COMMANDS, in tests/{Path(__file__).name}")
    assert set(ROWS) | set(NO_COMMANDS) == module_functions()


# --- running -----------------------------------------------------------------------


class Outcome:
    def __init__(self, commands, error):
        self.commands, self.error = commands, error


def run_once(host, name, scenario, change=None):
    run = Run(host.tmp, change)
    host.run = run
    args, kwargs = scenario.build(run)
    fn = getattr(devorders, name)
    bound = inspect.signature(fn).bind(*args, **kwargs)
    if change and change[0] == "param":
        bound.arguments[change[1]] = change[2]
    error = None
    try:
        result = fn(*bound.args, **bound.kwargs)
        if scenario.returns:
            for text in scenario.returns(result):
                run.store(text)
    except Exception as e:  # noqa: BLE001 -- compared with the control run
        error = e
    return run, bound, Outcome(run.commands, error)


def changed(value, brk):
    """The value with the break (or its blanks) after its first character, so
    that slices and stripping keep it inside."""
    text = format(value, "")
    return text[:1] + brk + MARK + text[1:]


def shape(command):
    head = re.split(r"[=\t\r\n]", command, maxsplit=1)[0]
    return head, command.count("\t"), command.count("\r"), command.count("\n")


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(item == other for other in it) for item in part)


def candidates(name, bound, run):
    """The changes to try: each text parameter and each plain field read."""
    out = []
    for param, value in bound.arguments.items():
        if isinstance(value, str) and (name, param) not in EXEMPT:
            out.append(("param", param, value))
    for key, value in run.reads.items():
        out.append(("field", key, value))
    return out


def problems_of(host, name, scenario, kind, key, value, brk):
    bad_text, ok_text = BREAKS[brk]
    _, _, bad = run_once(host, name, scenario, (kind, key, changed(value, bad_text)))
    _, _, ok = run_once(host, name, scenario, (kind, key, changed(value, ok_text)))
    where = f"{name}[{scenario}] {kind} {key!r} ({brk})"
    out = []
    if bad.error is not None and not (ok.error is not None and type(ok.error) is type(bad.error)):
        message = str(bad.error)
        if not isinstance(bad.error, ValueError) or not REFUSAL.match(message) or MARK in message:
            out.append(f"{where}: {type(bad.error).__name__}: {message}")
    if not is_subsequence([shape(c) for c in bad.commands], [shape(c) for c in ok.commands]):
        out.append(f"{where}: {bad.commands!r} against {ok.commands!r}")
    return out


SCENARIOS = [(name, s) for name, scenarios in ROWS.items() for s in scenarios]


@pytest.mark.parametrize("name, scenario", SCENARIOS, ids=[f"{n}-{s}" for n, s in SCENARIOS])
def test_no_value_adds_a_field_or_a_line(host, name, scenario):
    run, bound, base = run_once(host, name, scenario)
    assert base.error is None, base.error
    # The scenario reaches the commands it is meant to check.
    assert base.commands
    problems = []
    for kind, key, value in candidates(name, bound, run):
        for brk in BREAKS:
            problems += problems_of(host, name, scenario, kind, key, value, brk)
    assert problems == []


EXEMPT_SCENARIOS = [(n, s) for n, s in SCENARIOS if n in {name for name, _ in EXEMPT}]


@pytest.mark.parametrize("name, scenario", EXEMPT_SCENARIOS,
                         ids=[f"{n}-{s}" for n, s in EXEMPT_SCENARIOS])
def test_exempt_texts_are_written_as_given(host, name, scenario):
    # The exempt texts are the caller's whole command or filter: they are the
    # only ones that reach the store unchanged with a tab in them.
    _, bound, _ = run_once(host, name, scenario)
    (param,) = [p for p in bound.arguments if (name, p) in EXEMPT]
    value = changed(bound.arguments[param], "\t")
    _, _, out = run_once(host, name, scenario, ("param", param, value))
    assert out.error is None and any(value in c for c in out.commands)
