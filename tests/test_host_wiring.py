"""Wiring a host as the README tells it.

A host is built in a temporary folder from a fresh `django-admin
startproject` by the marked blocks of the page the README links for it,
docs/fresh-host.md (its steps, its files, its settings), so page and test
cannot drift apart. In that host, scripts then run the main path of every
public entry point of the four modules: the ciphers and digests, the
device commands, the personnel sync, a detector built from the host's
FILEPATH, and both kinds of sign-in. Each script records the entry points it
called; one that no script reached fails the test, against the module's own
list of functions, and the failure names the script to add a call to. Then both ways of placing `cipherkit` in the host's package
(the page's re-exporting module, and a copy of the built file) must give
the modules what they rely on.

Each host runs in interpreters of its own: a Django project is set up once
per process.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
ROOT = TESTS.parent
README = ROOT / "README.md"
HOST_PAGE = ROOT / "docs" / "fresh-host.md"
THIS_FILE = Path(__file__).resolve().relative_to(ROOT)
STAND_INS = Path(sysconfig.get_path("platlib")) / "_headshot_stand_ins"
FACE_LIBRARY = STAND_INS / "full" / "libxjffacedet.so"

MARK = re.compile(r"<!-- host-(steps|file|append)(?:: (\S+))? -->\n```\w*\n(.*?)```", re.S)
# The visible line before a file block: it names the file in backticks.
FILE_LINE = re.compile(r"(?:^|\n\n)([^\n]*(?:\n[^\n]+)*)\n\n<!-- host-(?:file|append): (\S+) -->")


def host_blocks():
    """The page's marked blocks in order: (kind, path, text)."""
    return [m.groups() for m in MARK.finditer(HOST_PAGE.read_text())]


def host_script():
    """The page's host steps as one shell script: step blocks as they
    stand, file blocks written (or appended) by here-documents."""
    lines = ["set -euo pipefail"]
    for kind, path, text in host_blocks():
        if kind == "steps":
            lines.append(text)
            continue
        assert "README_BLOCK_END" not in text
        redirect = ">>" if kind == "append" else ">"
        lines.append(f"cat {redirect} {path} <<'README_BLOCK_END'\n{text}README_BLOCK_END")
    return "\n".join(lines) + "\n"


def run(args, cwd, env=None, timeout=300):
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, f"{args[:2]}\n{done.stdout}\n{done.stderr}"
    return done


def host_env(**extra):
    """The environment of a host's interpreter: the test run's tools first on
    PATH (python, django-admin), nothing of the stand-in host's set-up."""
    env = dict(os.environ, **extra)
    env["PATH"] = f"{Path(sys.executable).parent}{os.pathsep}{env.get('PATH', '')}"
    for name in ("DJANGO_SETTINGS_MODULE", "PYTHONPATH", "MYSITE_DB", "MYSITE_FILE_ROOT",
                 "MYSITE_FILEPATH"):
        env.pop(name, None)
    env.update(extra)
    return env


def test_readme_links_the_page_that_builds_a_host():
    assert "(docs/fresh-host.md)" in README.read_text()


def test_page_marks_the_blocks_a_host_needs():
    kinds = [(kind, path) for kind, path, _ in host_blocks()]
    assert kinds[0] == ("steps", None)
    assert kinds[-1] == ("steps", None)
    for needed in ["mysite/cipherkit.py", "mysite/utils.py", "mysite/urls.py",
                   "mysite/accounts/models.py", "mysite/personnel/models.py",
                   "mysite/devhub/models.py", "mysite/devhub/utils.py", "mysite/devhub/const.py",
                   "mysite/devhub/datasproc.py", "mysite/core/xjtools.py",
                   "mysite/admin/utils.py", "mysite/admin/models.py"]:
        assert ("file", needed) in kinds
    assert ("append", "mysite/settings.py") in kinds
    # The one-line module is also shown where the README explains it.
    assert f"```python\n{host_cipherkit_module()}```" in README.read_text()


# The README's table of what devorders imports from the host at import: its
# rows, top to bottom, and each row's names, left to right.
def readme_import_rows(text):
    start = text.find("`devorders`, at import,")
    assert start >= 0, "the README has no table of devorders' imports"
    lines = text[start:].split("\n\n|", 1)[1].split("\n\n", 1)[0].splitlines()
    rows = []
    for line in lines[2:]:
        module, names = [cell.strip() for cell in line.strip().strip("|").split("|")]
        rows.append((module.strip("`"), re.findall(r"`(\w+)`", names.split("(")[0])))
    return rows


def test_readme_lists_the_host_names_devorders_imports_in_their_order():
    """The first name missing in the README's order is the one a failed
    import names, so the order is the host developer's to rely on."""
    import importlib

    import devorders

    rows = readme_import_rows(README.read_text())
    for module, names in rows:
        host = importlib.import_module(module)
        for name in names:
            assert getattr(devorders, name) is getattr(host, name), (module, name)
    written = [name for _, names in rows for name in names]
    bound = [name for name in vars(devorders) if name in written]
    assert written == bound


def test_each_file_block_is_named_by_the_line_before_it():
    """The markers do not show on the rendered page: the paragraph before
    each file block names its file."""
    text = HOST_PAGE.read_text()
    named = {path: paragraph for paragraph, path in FILE_LINE.findall(text)}
    files = [path for kind, path, _ in host_blocks() if kind != "steps"]
    assert set(named) == set(files)
    for path in files:
        assert f"`{path}`" in named[path], path


# ---------------------------------------------------------------------------
# The scripts that drive the modules in the built host. Each prints one JSON
# line: what it saw, the entry points it called ("reached") and the
# module's own public functions ("entry_points").

PRELUDE = textwrap.dedent(
    r"""
    import json, os, sys
    sys.path.insert(0, os.getcwd())
    os.environ["DJANGO_SETTINGS_MODULE"] = "mysite.settings"
    import django
    django.setup()

    reached = set()


    class Reach:
        # Calls the functions of `target` by name and records each name called.
        def __init__(self, target, prefix):
            self._target, self._prefix = target, prefix

        def __getattr__(self, name):
            function = getattr(self._target, name)

            def call(*args, **kwargs):
                reached.add(self._prefix + name)
                return function(*args, **kwargs)

            return call


    def entry_points(module):
        # The module's own public functions, and the public methods of its classes.
        names = []
        for name in dir(module):
            obj = getattr(module, name)
            if name.startswith("_") or getattr(obj, "__module__", None) != module.__name__:
                continue
            if isinstance(obj, type):
                names += [f"{name}.{method}" for method, value in vars(obj).items()
                          if not method.startswith("_") and callable(value)]
            elif callable(obj):
                names.append(name)
        return sorted(names)


    def finish(module, seen):
        seen["reached"] = sorted(reached)
        seen["entry_points"] = entry_points(module)
        print(json.dumps(seen, default=str))
    """
)

# Signs in through the encrypted path of the page's script and out again,
# with the framework's test client and its CSRF checks on: an operator, an
# employee, and two refusals.
SIGN_IN_AND_OUT = PRELUDE + textwrap.dedent(
    r"""
    import re
    from urllib.parse import quote
    import cipherkit, devorders, headshot, sessiongate
    from django.contrib.auth import get_user_model
    from django.test import Client
    from django.test.utils import setup_test_environment
    setup_test_environment()  # the test client's host name, as under a test runner
    from django.urls import reverse
    from mysite.cipherkit import xjEncrypt

    User = get_user_model()
    User.objects.create_user("alice", password="wonder land", is_staff=True)
    User.objects.create_user("bob", password="builder", is_staff=False)
    User.objects.create_user("erin", password="clock in", is_staff=True, is_employee=True)
    seen = {"modules": [m.__name__ for m in (cipherkit, devorders, headshot, sessiongate)]}


    def view(response):
        # The view of sessiongate that served the request.
        name = response.resolver_match.func.__name__
        assert getattr(sessiongate, name) is response.resolver_match.func
        reached.add(name)
        return response


    def sign_in(client, name, password, kind="user"):
        page = view(client.get(reverse("login")))
        token = re.search(rb'name="csrfmiddlewaretoken" value="([^"]+)"', page.content)[1]
        token = token.decode()
        text = f"username={quote(name)}&password={quote(password)}&login_user={kind}"
        sealed = quote(xjEncrypt(text, token).decode(), safe="")
        answer = view(client.post(reverse("logon"), {"csrfmiddlewaretoken": token,
                                                     "encrypt_data": sealed}))
        return page.status_code, answer.json(), client.session.get("_auth_user_id")


    def sign_out(client):
        out = view(client.get(reverse("logoff")))
        return [out.status_code, out["Location"], client.session.get("_auth_user_id")]


    browser = Client(enforce_csrf_checks=True)
    seen["page"], seen["alice"], seen["alice_session"] = sign_in(browser, "alice", "wonder land")
    seen["logout"] = sign_out(browser)
    seen["erin"] = sign_in(browser, "erin", "clock in", kind="employee")[1:]
    seen["erin_logout"] = sign_out(browser)
    other = Client(enforce_csrf_checks=True)
    seen["bob"] = sign_in(other, "bob", "builder")[1:]
    seen["wrong"] = sign_in(other, "alice", "wrong")[1:]
    seen["erin_as_operator"] = sign_in(other, "erin", "clock in")[1:]
    seen["markers"] = list(Reach(sessiongate, "").encry_sessiongate())

    # A back-end that raises (a database gone away): the page's text for
    # ret 5 shows the client nothing of the exception.
    signing_in = sessiongate.authenticate

    def database_down(**credentials):
        raise ConnectionError("connection to server at 10.0.0.5, port 5432 failed")

    sessiongate.authenticate = database_down
    seen["backend_down"] = sign_in(Client(enforce_csrf_checks=True), "alice", "wonder land")[1:]
    sessiongate.authenticate = signing_in

    # Multi-company mode: an operator's vendor sign-in takes the company of
    # the membership; an employee's takes the language of the profile.
    from django.test import override_settings
    from mysite.base.models import Membership
    from mysite.cloud.models import Company
    from mysite.personnel.models import EmployeeProfile

    works = Company.objects.create(name="Example Works")
    Membership.objects.create(user=User.objects.get(username="alice"), vendor_company=works)
    EmployeeProfile.objects.create(emp=User.objects.get(username="erin"),
                                   preferences={"language": "fr"})
    with override_settings(CLOUD_VERSION=True):
        vendor = Client(enforce_csrf_checks=True)
        seen["vendor"] = sign_in(vendor, "alice", "wonder land")[1]
        seen["vendor_session"] = [vendor.session.get("_auth_user_company_id"),
                                  vendor.session.get("_auth_is_vendor"), str(works.id)]
        employee = Client(enforce_csrf_checks=True)
        seen["profile"] = sign_in(employee, "erin", "clock in", kind="employee")[1]
        seen["profile_language"] = employee.session.get(sessiongate.LANGUAGE_SESSION_KEY)
    finish(sessiongate, seen)
    """
)

# Every public entry point of devorders, on a push terminal, an
# access-control panel (a door controller) and a POS device of the host's
# own models. Each step gives its result and the commands it stored, in
# order.
DEVICE_COMMANDS = PRELUDE + textwrap.dedent(
    r"""
    import datetime
    from pathlib import Path

    import devorders
    from django.conf import settings
    from django.core.files.uploadedfile import SimpleUploadedFile
    from django.test import RequestFactory
    from PIL import Image

    from mysite.devhub import const
    from mysite.devhub.models import (
        AccessLevel, AntiPassback, BioData, Door, Employee, Holiday, Linkage, MultiCardGroup,
        Terminal, TerminalCommand, TimeZoneHoliday)

    import mysite.utils

    do = Reach(devorders, "")
    files = Path(settings.ADDITION_FILE_ROOT)


    def store_calls(function, *args, **kwargs):
        # Calls function; answers its result and, for each call of the
        # host's saveCmd meanwhile, how many batch pairs it handed over.
        calls = []

        def profile(frame, event, arg):
            if event == "call" and frame.f_code is mysite.utils.saveCmd.__code__:
                calls.append(len(frame.f_locals["batch_cmds"] or []))

        sys.setprofile(profile)
        try:
            result = function(*args, **kwargs)
        finally:
            sys.setprofile(None)
        return result, calls
    steps = {}
    last = [0]


    def step(name, result=None):
        # The result, and the commands stored since the previous step.
        rows = TerminalCommand.objects.filter(id__gt=last[0]).order_by("id")
        commands = [row.content for row in rows]
        if rows:
            last[0] = rows.last().id
        steps[name] = {"result": result, "commands": commands}


    clock = Terminal.objects.create(
        sn="TA-100", product_type=9, push_ver="2.4.1", pushver="2.4.1", push_protocol="2.4.1",
        FWVersion="Ver 8.0.4", fp_func_on=1, fp_alg_ver="10", face_func_on=1, face_alg_ver="7",
        PhotoFunOn=1, BioPhotoFun=1, LogStamp=10**9, last_activity=datetime.datetime.now())
    panel = Terminal.objects.create(
        sn="ACP-100", product_type=5, style="27", LockFunOn=2, fp_func_on=1, fp_alg_ver="12",
        face_func_on=1, face_alg_ver="7", MulCardUser=1, BioPhotoFun=1)
    pos = Terminal.objects.create(sn="POS-100", product_type=11, pushver="1,1")

    emp = Employee.objects.create(PIN="1001", first_name=" Ann Lee ", card_no="0004711",
                                  device_password="2468", verify_mode=1, dev_privilege=14)
    for finger, version in ((0, "10"), (5, "12")):
        BioData.objects.create(employee=emp, bio_type=const.bioFinger, bio_no=finger,
                               bio_tmp="RmluZ2VycHJpbnQ=", major_ver=version, minor_ver="0")
    BioData.objects.create(employee=emp, bio_type=const.bioFace, major_ver="7", minor_ver="0",
                           bio_tmp=json.dumps({"0": "RmFjZSAw", "1": "RmFjZSAx"}))
    Image.new("RGB", (640, 480), "navy").save(files / "photo" / "1001.jpg")
    Image.new("RGB", (480, 640), "teal").save(files / "biophoto" / "1001.jpg")

    # The queue.
    step("appendDevCmd INFO", do.appendDevCmd(clock, "INFO"))
    step("appendDevCmd AC_UNLOCK panel", do.appendDevCmd(panel, "AC_UNLOCK"))
    step("appendDevCmdNew", do.appendDevCmdNew([clock.sn], "DATA DEL_USER PIN=77"))
    step("appendDevCmdOld", do.appendDevCmdOld(clock, "CHECK"))
    stored_old = TerminalCommand.objects.filter(terminal=clock).values_list("content", flat=True)
    steps["appendDevCmdOld"]["terminal"] = list(stored_old)
    step("set_options", do.set_options(panel.sn, "Door1Drivertime=6"))
    step("setOptionCmd", do.setOptionCmd(clock, "Volume", 5))
    step("delete_data", do.delete_data(panel.sn, "userauthorize"))
    step("DevIdentity", [bool(do.DevIdentity(clock, kind))
                         for kind in ("fp", "face", "pic", "vein")])
    step("isSupportpush", bool(do.isSupportpush(clock)))

    # Re-reads.
    step("reloadDataCmd", do.reloadDataCmd(clock))
    step("reloadDataCmd panel", do.reloadDataCmd(panel))
    step("reloadLogDataCmd", do.reloadLogDataCmd(clock))
    step("reloadLogDataCmd POS", do.reloadLogDataCmd(pos))
    step("reloadLogAppointDataCmd", do.reloadLogAppointDataCmd(
        clock, "2024-05-01 08:00", "2024-05-31 17:45", "off"))
    step("reloadLogAppointDataCmd POS", do.reloadLogAppointDataCmd(
        pos, "2024-05-01 08:00", "2024-05-31 17:45", "off", cardno="4711"))
    step("attdataProofCmd", do.attdataProofCmd(clock, "2024-05-01 08:00", "2024-05-01 09:30"))
    clock.refresh_from_db()
    steps["reloadLogDataCmd"]["stamps"] = [clock.log_stamp, clock.op_log_stamp]

    # Control and firmware.
    step("rebootDevice", do.rebootDevice(clock))
    step("resetPwd", do.resetPwd(clock, "1001", "8642", None))
    step("getFW", do.getFW(clock))
    step("devUpdateFirmware missing", str(do.devUpdateFirmware(clock)))
    (files / "fw" / "main.gz").write_bytes(b"\x1f\x8b firmware")
    step("devUpdateFirmware", do.devUpdateFirmware(clock))
    upload = RequestFactory().post("/devhub/upgrade/", {
        "K": [clock.sn], "firm_upload_file": SimpleUploadedFile("main.gz", b"\x1f\x8b new")})
    upload.user = "operator"
    step("create_upgrade_cmd", do.create_upgrade_cmd(upload))

    # Wipes.
    step("clearDevData", do.clearDevData(clock))
    step("clearDevData panel", do.clearDevData(panel))
    step("xj_delete_all_data", do.xj_delete_all_data(panel))
    step("set_defaultwgfmt", do.set_defaultwgfmt(panel.sn))

    # Log and photo clearing.
    step("xj_delete_log_data", do.xj_delete_log_data(
        clock, "2024-05-01 08:00", "2024-05-31 17:45"))
    step("xj_delete_log_data all", do.xj_delete_log_data(clock, "", "", isall="on"))
    step("xj_delete_photo_data", do.xj_delete_photo_data(
        clock, "2024-05-01 08:00", "2024-05-31 17:45"))

    # Access-control panel settings and table texts.
    door = Door.objects.create(terminal=panel, door_no=2, door_lock_delay=None,
                               door_sensor_delay=10)
    step("SyncACTime", do.SyncACTime(panel))
    step("set_antipassback", do.set_antipassback(
        AntiPassback.objects.create(device=panel, apb_rule=2)))
    step("clear_antipassback", do.clear_antipassback(panel.sn))
    step("xj_set_door_option", do.xj_set_door_option(door))
    step("sendDoorToAcc", do.sendDoorToAcc([door], [panel.sn]))
    step("del_linkage_trig", do.del_linkage_trig(
        panel.sn, [Linkage.objects.create(device=panel), Linkage.objects.create(device=panel)]))
    step("clear_multimcard", do.clear_multimcard([MultiCardGroup.objects.create(door=door)]))
    holiday = Holiday.objects.create(start_date=datetime.date(2024, 12, 31), duration_day=2)
    TimeZoneHoliday.objects.create(holiday=holiday)
    step("decode_holiday", do.decode_holiday(TimeZoneHoliday.objects.all()))
    step("makeTZAdj", [do.makeTZAdj(8), do.makeTZAdj(-330)])
    step("getEmpTimezoneCmdStr", do.getEmpTimezoneCmdStr(
        AccessLevel.objects.create(timeseg_id=3), emp, 2, panel))
    steps["getEmpTimezoneCmdStr"]["panel"] = panel.id

    # Services that queue nothing: the log file, the record copy, the POS forwarder.
    path = do.logFile("devices.log", "first")
    do.logFile("devices.log", "second")
    step("logFile", [path, Path(path).read_text()])
    twin = Terminal.objects.create(sn="TA-101")
    do.copyFromData(Terminal, twin, clock, ["push_ver", "fp_alg_ver"])
    twin.refresh_from_db()
    step("copyFromData", [twin.push_ver, twin.fp_alg_ver])
    step("update_pos_device_info", do.update_pos_device_info([pos], [], "posdata"))

    # The inert entry points: accepted and ignored.
    inert = [
        do.devNoAlarm(clock, None), do.sendTimeZonesToAcc(None, [panel.sn]),
        do.sendLevelToAcc([emp], []), do.sendLevelToAccEx([emp], []),
        do.xj_send_acc_data([emp], [panel.sn]), do.SendEmpToAccDoor(emp, panel.sn + "-1"),
        do.deleteEmpfromAcc([], [emp]), do.deleteFirstCardEmpfromAcc([], [emp]),
        do.set_dooroptions([door], [panel]), do.set_data(panel.sn, "user", []),
        do.set_firstcard(None, panel), do.sendLinkageToAcc(1, panel.sn),
        do.sendMulCardToAcc(1, [panel.sn]), do.set_pos_device_option(pos),
        do.set_pos_param(pos.sn), do.set_all_pos_data([]),
        do.delete_pos_device_info([pos], [], 0, "posdata"),
        do.set_pos_device_info([pos], [], 0, "posdata"),
    ]
    step("inert", inert)

    # The personnel sync: the user line, the templates, the photos; on the
    # push terminal and on the panel, batching off and on.
    step("xj_get_emp_cmd", do.xj_get_emp_cmd(emp, clock))
    step("xj_set_bio_data", do.xj_set_bio_data(emp, clock, None))
    result, calls = store_calls(do.xj_set_user_data, clock, [emp], is_finger=1, is_face=1,
                                is_pic=1)
    step("xj_set_user_data", result)
    steps["xj_set_user_data"]["saveCmd"] = calls
    with Image.open(files / "photo" / "1001.jpg") as photo:
        steps["xj_set_user_data"]["photo size"] = list(photo.size)
    result, calls = store_calls(do.xj_set_user_data, clock, [emp], is_finger=1, is_face=1,
                                is_pic=1, batch_model=True)
    step("xj_set_user_data batched", result)
    steps["xj_set_user_data batched"]["saveCmd"] = calls
    step("xj_set_user_data panel", do.xj_set_user_data(
        panel, [emp], is_finger=1, is_face=1, is_pic=1))
    step("xj_set_data", do.xj_set_data(clock, "userinfo", [emp], is_finger=1))
    step("xj_set_all_data", do.xj_set_all_data(panel, "userinfo", [emp]))
    step("appendEmpToDevNew", do.appendEmpToDevNew(
        [clock.sn], emp, cmdTime="2024-06-01 08:00:00", finger=1, face=1, PIC=1))
    step("deptEmptoDev", do.deptEmptoDev([panel.sn], [emp], finger=1))
    step("enrollAEmp", str(do.enrollAEmp(None, emp)))
    step("xj_delete_data finger", do.xj_delete_data(clock, emp.pin(), "finger"))
    step("xj_delete_data face", do.xj_delete_data(clock, emp.pin(), "face"))
    step("xj_delete_data", do.xj_delete_data(clock, emp.pin(), "user"))
    step("xj_delete_data panel", do.xj_delete_data(panel, emp.pin(), "user"))

    # Multi-company mode: the user photo lies in the device's company folder.
    from django.test import override_settings
    from mysite.cloud.models import Company

    clock.company = Company.objects.create(name="Terminal Works")
    clock.save()
    folder = files / "photo" / clock.company.hex_id
    folder.mkdir()
    Image.new("RGB", (320, 240), "olive").save(folder / "1001.jpg")
    with override_settings(CLOUD_VERSION=True):
        step("xj_set_user_data company", do.xj_set_user_data(
            clock, [emp], is_finger=0, is_face=0, is_pic=1))
    steps["xj_set_user_data company"]["folder"] = clock.company.hex_id
    finish(devorders, {"steps": steps})
    """
)

# A detector built from the host's FILEPATH, where the page put the face
# library: every public method once, an evaluation and a crop among them.
FACES = PRELUDE + textwrap.dedent(
    r"""
    from pathlib import Path

    import headshot
    import numpy as np
    from django.conf import settings
    from PIL import Image, ImageDraw

    files = Path(settings.ADDITION_FILE_ROOT)
    photo, cropped = files / "visitor.jpg", files / "visitor-face.jpg"
    picture = Image.new("RGB", (900, 700), (70, 110, 150))
    ImageDraw.Draw(picture).ellipse((360, 180, 560, 430), fill=(230, 20, 30))
    picture.save(photo, quality=95)
    seen = {}

    top = Reach(headshot, "")
    det = Reach(headshot.XjFaceDet(), "XjFaceDet.")
    with open("/proc/self/maps") as maps:
        seen["loaded"] = sorted({line.split()[-1] for line in maps if "libxjffacedet" in line})
    seen["version"] = det.sdk_version()
    seen["set_param"] = det.set_param(1, 64, 40)
    seen["setFakeFlag"] = det.setFakeFlag(70)
    det.facedetattri_init()
    seen["evaluate_buffer"] = det.evaluate_buffer(top.pil2cv(picture))
    seen["get_face_score_buffer"] = det.get_face_score_buffer(picture)
    seen["evaluate_file"] = det.evaluate_file(str(photo))
    count, rotated, result = det.crop(str(photo), str(cropped))
    with Image.open(cropped) as out:
        seen["crop"] = [count, rotated, result["score"], list(out.size)]
    det.quality_free()
    seen["quality_init"] = bool(det.quality_init())
    det.close()
    seen["tobytes"] = top.tobytes("face").decode()
    finish(headshot, seen)
    """
)


# The host's own uses of the ciphers, through its mysite.cipherkit: each
# answer beside what went in (or what the interpreter's hashlib says).
CIPHERS = PRELUDE + textwrap.dedent(
    r"""
    import base64, hashlib
    from pathlib import Path

    import cipherkit
    import mysite.cipherkit
    from django.conf import settings

    ck = Reach(mysite.cipherkit, "")
    text = "PIN=1001\tName=Ann Lee"
    seen = {}
    sealed = ck.auth_code(text, "ENCODE", "host key")
    seen["auth_code"] = [ck.auth_code(sealed, "DECODE", "host key"), text]
    seen["xj_encrypt"] = [ck.xj_encrypt(ck.xj_encrypt(text, "token"), "token").decode(), text]
    seen["xjDecrypt"] = [ck.xjDecrypt(ck.xjEncrypt(text, "token"), "token").decode(), text]
    urlsafe = base64.urlsafe_b64encode(base64.b64decode(ck.xjEncrypt(text, "token")))
    seen["xjURLDecrypt"] = [ck.xjURLDecrypt(urlsafe, "token").decode(), text]
    # A terminal's data, sealed under the digest of its serial number.
    under_serial = ck.xjEncrypt(text, hashlib.md5(b"TA-100").hexdigest())
    seen["bufferDecrypt"] = [ck.bufferDecrypt(under_serial, b"TA-100").decode(), text]
    seen["Get_Md5_Of_String"] = [ck.Get_Md5_Of_String(text.encode()),
                                 hashlib.md5(text.encode()).hexdigest()]
    stored = Path(settings.ADDITION_FILE_ROOT) / "digest-check.bin"
    stored.write_bytes(bytes(range(256)) * 40)
    seen["Get_Md5_Of_File"] = [ck.Get_Md5_Of_File(str(stored)),
                               hashlib.md5(stored.read_bytes()).hexdigest()]
    seen["encryption"] = [ck.decryption(ck.encryption(text)), text]
    # A USB stick's pairs: four bits each above 0x41 and 0x61, high half first.
    pairs = bytes(b for c in text.encode() for b in (0x41 + (c >> 4), 0x61 + (c & 15)))
    seen["decryption_usb"] = [ck.decryption_usb(pairs), text]
    os.environ.update(CIPHERKIT_VCS_USERNAME="builder", CIPHERKIT_VCS_PASSWORD="s3cret")
    seen["get_login"] = [ck.get_login("realm", "builder", True), [True, "builder", "s3cret", False]]
    finish(cipherkit, seen)
    """
)


@pytest.fixture(scope="module")
def host_project(tmp_path_factory):
    """The host the page builds, its tables made; its project folder."""
    assert FACE_LIBRARY.is_file(), f"{FACE_LIBRARY} is missing; build with `make install`"
    folder = tmp_path_factory.mktemp("readme-host")
    (folder / "steps.sh").write_text(host_script())
    # The steps find django-admin and python through the page's own PATH
    # line alone: the test run's environment is HOST_VENV, and its bin is
    # taken off PATH.
    env = host_env(CHECKOUT=str(ROOT), FACE_LIBRARY=str(FACE_LIBRARY), HOST_VENV=sys.prefix)
    tools = str(Path(sys.prefix) / "bin")
    env["PATH"] = os.pathsep.join(entry for entry in env["PATH"].split(os.pathsep)
                                  if entry and Path(entry).resolve() != Path(tools).resolve())
    run(["bash", "steps.sh"], folder, env=env)
    return folder / "mysite"


def drive(project, script):
    done = run([sys.executable, "-c", script], project, env=host_env())
    return json.loads(done.stdout.splitlines()[-1])


@pytest.fixture(scope="module")
def ciphers(host_project):
    return drive(host_project, CIPHERS)


@pytest.fixture(scope="module")
def signing(host_project):
    return drive(host_project, SIGN_IN_AND_OUT)


@pytest.fixture(scope="module")
def device_commands(host_project):
    return drive(host_project, DEVICE_COMMANDS)


@pytest.fixture(scope="module")
def faces(host_project):
    return drive(host_project, FACES)


# The script that drives each module, by the fixture that runs it.
DRIVERS = {"ciphers": "CIPHERS", "signing": "SIGN_IN_AND_OUT", "device_commands": "DEVICE_COMMANDS",
           "faces": "FACES"}


@pytest.mark.parametrize("script", DRIVERS)
def test_every_public_entry_point_is_reached_in_the_host(script, request):
    """Against the module's own list: its public functions and the public
    methods of its classes, as the module in the host has them."""
    seen = request.getfixturevalue(script)
    assert seen["entry_points"], "the module's list of functions is empty"
    missing = sorted(set(seen["entry_points"]) - set(seen["reached"]))
    assert missing == [], (f"not driven in the host: {missing}; add a call of each to the "
                           f"script {DRIVERS[script]} in {THIS_FILE}")


CIPHER_ANSWERS = ["auth_code", "xj_encrypt", "xjDecrypt", "xjURLDecrypt", "bufferDecrypt",
                  "Get_Md5_Of_String", "Get_Md5_Of_File", "encryption", "decryption_usb",
                  "get_login"]


@pytest.mark.parametrize("name", CIPHER_ANSWERS)
def test_ciphers_answer_the_host(ciphers, name):
    answer, expected = ciphers[name]
    assert answer == expected


def test_host_imports_the_four_modules(signing):
    assert signing["modules"] == ["cipherkit", "devorders", "headshot", "sessiongate"]


def test_host_signs_a_staff_operator_in_and_out(signing):
    assert signing["page"] == 200
    assert signing["alice"] == {"ret": 0, "message": ""}
    assert signing["alice_session"] is not None
    assert signing["logout"] == [302, "/accounts/login/", None]


def test_host_signs_an_employee_in_and_out(signing):
    answer, session_user = signing["erin"]
    assert answer == {"ret": 0, "message": ""}
    assert session_user is not None
    assert signing["erin_logout"] == [302, "/accounts/login/", None]


@pytest.mark.parametrize(
    "who, ret, message",
    [
        # Not staff: refused, nobody stays signed in, the answer is the
        # host's text for the key rather than the key itself.
        ("bob", 1, "This account may not sign in."),
        ("wrong", 1, "Wrong user name or password."),
        # An employee account with the operators' sign-in kind: the
        # operators' back-end does not answer for it.
        ("erin_as_operator", 1, "Wrong user name or password."),
        # A back-end that raised: the page's text, without the exception
        # (which named the database's address).
        ("backend_down", 5, "Sign-in is not possible at the moment."),
    ],
)
def test_host_refusals_are_translated(signing, who, ret, message):
    answer, session_user = signing[who]
    assert answer == {"ret": ret, "message": message}
    assert session_user is None


def step(device_commands, name):
    return device_commands["steps"][name]


USER_LINE = "DATA USER PIN=1001\tName=Ann Lee\tPri=14\tPasswd=2468\tCard=4711\t\tGrp=1\tVerify=1"
PUSH_TEMPLATES = ["DATA UPDATE FINGERTMP PIN=1001"] * 2 + ["DATA UPDATE FACE PIN=1001"] * 2
PUSH_SYNC = ["DATA USER PIN=1001", *PUSH_TEMPLATES, "DATA UPDATE BIOPHOTO PIN=1001",
             "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=1001"]
PANEL_SYNC = ["DATA UPDATE mulcarduser CardNo=1267", "DATA UPDATE extuser FunSwitch=0",
              "DATA UPDATE user CardNo=1267", "DATA UPDATE BIODATA Pin=1001",
              "DATA UPDATE BIODATA Pin=1001", "DATA UPDATE FACE PIN=1001",
              "DATA UPDATE FACE PIN=1001", "DATA UPDATE BIOPHOTO PIN=1001"]

# The sync: the user line, the templates (placeholders for the host to
# fill), the biometric photo by URL and the user photo by placeholder on
# the push terminal; the panel's user table with its multi-card rows (the
# card in hexadecimal), the templates and the biometric photo.
SYNC_STORED = [
    ("xj_set_bio_data", PUSH_TEMPLATES),
    ("xj_set_user_data", PUSH_SYNC),
    ("xj_set_user_data batched", PUSH_SYNC),
    ("xj_set_user_data panel", PANEL_SYNC),
    ("xj_set_data", ["DATA USER PIN=1001", "DATA UPDATE FINGERTMP PIN=1001",
                     "DATA UPDATE FINGERTMP PIN=1001"]),
    ("xj_set_all_data", PANEL_SYNC),
    ("appendEmpToDevNew", PUSH_SYNC),
    ("deptEmptoDev", PANEL_SYNC[:5]),
]


def heads(commands):
    """Each command up to its first field separator."""
    return [re.split(r"[\t,]", command, maxsplit=1)[0] for command in commands]


# What each step of DEVICE_COMMANDS stored in the host's command store,
# command by command, up to the first field separator.
STORED = [
    ("appendDevCmd INFO", ["INFO"]),
    ("appendDevCmd AC_UNLOCK panel", ["CONTROL DEVICE 0100010A"]),
    ("appendDevCmdNew", ["DATA DEL_USER PIN=77"]),
    ("set_options", ["SET OPTIONS Door1Drivertime=6"]),
    ("setOptionCmd", ["SET OPTION Volume=5"]),
    ("delete_data", ["DATA DELETE userauthorize *"]),
    ("reloadDataCmd", ["CHECK OP"]),
    ("reloadDataCmd panel", ["DATA QUERY tablename=user", "DATA QUERY tablename=extuser"]),
    ("reloadLogDataCmd", ["CHECK LOG"]),
    ("reloadLogDataCmd POS", ["CHECK POSLOG"]),
    ("reloadLogAppointDataCmd", ["DATA QUERY ATTLOG StartTime=2024-05-01 08:00:00"]),
    ("reloadLogAppointDataCmd POS", ["COLL POSLOG START=2024-05-01 08:00:00"]),
    ("attdataProofCmd", ["VERIFY SUM ATTLOG StartTime=2024-05-01 08:00:00"]),
    ("rebootDevice", ["REBOOT"]),
    ("resetPwd", ["RESET PWD PIN=1001"]),
    ("devUpdateFirmware missing", []),
    ("devUpdateFirmware", ["PutFile file/fw/main.gz"]),
    ("create_upgrade_cmd", ["UPGRADE type=1"]),
    ("clearDevData", ["CLEAR DATA"]),
    ("SyncACTime", ["SET OPTIONS DateTime=%s"]),
    ("set_antipassback", ["SET OPTIONS AntiPassback=2"]),
    ("clear_antipassback", ["SET OPTIONS AntiPassback=0"]),
    ("xj_set_door_option", ["SET OPTIONS Door1Drivertime=5"]),
    ("sendDoorToAcc", []),
    ("del_linkage_trig", ["DATA DELETE inoutfun Index=1\r\nIndex=2"]),
    ("clear_multimcard", ["DATA DELETE multimcard Index=1", "SET OPTIONS UserWithMulCardOn=1"]),
    ("xj_delete_log_data", ["DATA DELETE ATTLOG StartTime=2024-05-01 08:00:00"]),
    ("xj_delete_log_data all", ["CLEAR LOG"]),
    ("xj_delete_photo_data", ["DATA DELETE ATTPHOTO StartTime=2024-05-01 08:00:00"]),
    ("inert", []),
    ("xj_get_emp_cmd", []),
    ("enrollAEmp", []),
    ("xj_delete_data finger", ["DATA DELETE FINGERTMP PIN=1001"]),
    ("xj_delete_data face", ["DATA DELETE FACE PIN=1001"]),
    ("xj_delete_data", ["DATA DELETE USERINFO PIN=1001"]),
    ("xj_delete_data panel", ["DATA DELETE user Pin=1001"]),
    *SYNC_STORED,
]


@pytest.mark.parametrize("name, expected", STORED, ids=[name for name, _ in STORED])
def test_device_commands_reach_the_host_store(device_commands, name, expected):
    assert heads(device_commands["steps"][name]["commands"]) == expected


def test_panel_wipe_goes_table_by_table(device_commands):
    wipe = step(device_commands, "xj_delete_all_data")["commands"]
    assert step(device_commands, "clearDevData panel")["commands"] == wipe
    assert heads(wipe)[:2] == ["DATA DELETE transaction *", "DATA DELETE user *"]
    assert heads(wipe)[-1] == "DATA DELETE templatev10 *"
    # The door controller's built-in Wiegand formats, as set_defaultwgfmt sends them.
    (formats,) = step(device_commands, "set_defaultwgfmt")["commands"]
    assert formats in wipe


def test_sync_batching_on_and_off_store_the_same_commands(device_commands):
    single, batched = (step(device_commands, name)
                       for name in ("xj_set_user_data", "xj_set_user_data batched"))
    assert single["result"] is True and batched["result"] is True
    assert batched["commands"] == single["commands"]
    # Off: one saveCmd call per command; on: the pairs come in one hand-over.
    assert single["saveCmd"] == [0] * len(single["commands"])
    assert batched["saveCmd"] == [len(batched["commands"])]


def test_sync_shrinks_the_user_photo_where_the_host_keeps_it(device_commands):
    assert step(device_commands, "xj_set_user_data")["photo size"] == [320, 240]


def test_sync_reads_the_company_folder_in_multi_company_mode(device_commands):
    company = step(device_commands, "xj_set_user_data company")
    assert company["commands"] == [
        USER_LINE, f"DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN={company['folder']}/1001"]


def test_user_line_is_built_from_the_employee_record(device_commands):
    assert step(device_commands, "xj_get_emp_cmd")["result"] == USER_LINE
    assert step(device_commands, "xj_set_user_data")["commands"][0] == USER_LINE


@pytest.mark.parametrize(
    "name, result",
    [
        ("DevIdentity", [True, True, True, False]),
        ("decode_holiday", "Holiday=20241231\tHolidayType=0\tLoop=2\r\n"
                           "Holiday=20250101\tHolidayType=0\tLoop=2"),
        ("makeTZAdj", ["+0800", "-0530"]),
        ("copyFromData", ["2.4.1", "10"]),
        ("update_pos_device_info", None),
        ("xj_delete_log_data", True),
        ("enrollAEmp", "All fingerprint have enrolled"),
        ("inert", [0] + [None] * 17),
    ],
)
def test_device_entry_points_answer_from_host_records(device_commands, name, result):
    assert step(device_commands, name)["result"] == result


def test_door_row_names_the_door_controller(device_commands):
    row = step(device_commands, "getEmpTimezoneCmdStr")
    assert row["result"] == ("\r\nPin=1001\tAuthorizeTimezoneId=3\tAuthorizeDoorId=2"
                             f"\tDevID={row['panel']}")


def test_device_files_lie_under_the_host_file_root(device_commands, host_project):
    files = str(host_project / "files")
    url, local = step(device_commands, "getFW")["result"]
    assert (url, local) == ("file/fw/main.gz", files + "/fw/main.gz")
    refused = step(device_commands, "devUpdateFirmware missing")["result"]
    assert local in refused and "TA-100" in refused
    path, text = step(device_commands, "logFile")["result"]
    assert (os.path.normpath(path), text) == (files + "/devices.log", "first\nsecond\n")
    (upgrade,) = step(device_commands, "create_upgrade_cmd")["commands"]
    url = re.search(r",url=(\S+),size=", upgrade)[1]
    assert url.startswith("/devhub/firmware_file/firmware/operator/firm_")
    assert (host_project / "files" / url.removeprefix("/devhub/firmware_file/")).is_file()


def test_re_reads_reset_the_upload_stamps(device_commands):
    assert step(device_commands, "reloadLogDataCmd")["stamps"] == [0, 0]


def test_old_command_entry_keeps_the_device(device_commands):
    assert step(device_commands, "appendDevCmdOld")["terminal"] == ["CHECK"]


def test_detector_loads_the_library_from_the_host_folder(faces, host_project):
    assert faces["loaded"] == [str(host_project / "native" / "lumen_dlls" / "libxjffacedet.so")]
    assert faces["version"]
    assert faces["quality_init"] is True


@pytest.mark.parametrize("name", ["evaluate_buffer", "evaluate_file", "get_face_score_buffer"])
def test_detector_finds_the_face(faces, name):
    assert faces[name]["face_count"] == 1
    assert faces[name]["score"] > 0


def test_detector_crops_around_the_face(faces):
    count, rotated, score, (width, height) = faces["crop"]
    assert (count, rotated) == (1, False)
    assert score == faces["evaluate_file"]["score"]
    # The "face" is 200 x 250 of a 900 x 700 photo: the crop holds it and is smaller.
    assert 200 <= width < 900 and 250 <= height < 700


def test_multi_company_sign_ins_read_the_company_and_the_profile(signing):
    assert signing["vendor"] == {"ret": 0, "message": ""}
    company_id, vendor, works = signing["vendor_session"]
    assert (company_id, vendor) == (works, "true")
    assert signing["profile"] == {"ret": 0, "message": ""}
    assert signing["profile_language"] == "fr"


# ---------------------------------------------------------------------------
# cipherkit in the host's package: the page's one-line re-exporting module,
# and a copy of the built file (the stand-in host as the test set-up leaves
# it). Each serves the stand-in host in a fresh interpreter.

PLACEMENT = textwrap.dedent(
    r"""
    import hashlib, json, os, sys
    sys.path.insert(0, sys.argv[1])
    os.environ["DJANGO_SETTINGS_MODULE"] = "mysite.settings"
    import django
    django.setup()
    from django.core.management import call_command
    call_command("migrate", verbosity=0)

    seen = {}
    names = {}
    exec("from mysite.cipherkit import *", names)
    seen["star"] = sorted(n for n in names if not n.startswith("__"))
    import mysite.cipherkit as placed
    seen["placed_file"] = os.path.basename(placed.__file__)

    import sessiongate
    seen["sessiongate_decrypts"] = sessiongate.xjDecrypt(
        placed.xjEncrypt("user=a", "token").decode(), "token").decode()

    # The firmware upload: devorders imports Get_Md5_Of_File from
    # mysite.cipherkit when it runs and puts the digest into the command.
    import devorders
    from django.core.files.uploadedfile import SimpleUploadedFile
    from django.test import RequestFactory
    from mysite.accounts.models import User
    from mysite.devhub.models import Terminal, TerminalCommand
    image = b"\x1f\x8b" + bytes(range(256)) * 40
    Terminal.objects.create(sn="TA-1", product_type=9, pushver="2.4.1")
    request = RequestFactory().post("/devhub/upgrade/", {
        "K": ["TA-1"], "firm_upload_file": SimpleUploadedFile("main.gz", image)})
    request.user = User(username="operator")
    seen["upgrade"] = devorders.create_upgrade_cmd(request)
    seen["commands"] = [row.content for row in TerminalCommand.objects.all()]
    seen["digest"] = hashlib.md5(image).hexdigest()
    print(json.dumps(seen))
    """
)


def host_cipherkit_module():
    (text,) = [text for kind, path, text in host_blocks() if path == "mysite/cipherkit.py"]
    return text


@pytest.fixture(scope="module")
def reexporting_host(tmp_path_factory):
    """A copy of the stand-in host whose mysite/cipherkit is the page's
    one-line module instead of the built file."""
    folder = tmp_path_factory.mktemp("reexporting-host")
    shutil.copytree(TESTS / "mysite", folder / "mysite",
                    ignore=shutil.ignore_patterns("*.so", "__pycache__", "db.sqlite3"))
    (folder / "mysite" / "cipherkit.py").write_text(host_cipherkit_module())
    return folder


@pytest.mark.parametrize("placement", ["re-exporting module", "copied file"])
def test_both_placements_serve_the_modules(placement, reexporting_host, tmp_path):
    host = reexporting_host if placement == "re-exporting module" else TESTS
    env = host_env(MYSITE_DB=str(tmp_path / "db.sqlite3"),
                   MYSITE_FILE_ROOT=str(tmp_path / "files") + os.sep)
    seen = json.loads(run([sys.executable, "-c", PLACEMENT, str(host)], tmp_path,
                          env=env).stdout.splitlines()[-1])

    assert seen["placed_file"].endswith(".py" if placement == "re-exporting module" else ".so")
    star = set(seen["star"])
    assert {"xjDecrypt", "xjEncrypt", "Get_Md5_Of_File", "auth_code", "get_login"} <= star
    assert "_auth_key" not in star
    assert seen["sessiongate_decrypts"] == "user=a"
    assert seen["upgrade"] == 0
    (command,) = seen["commands"]
    assert f"checksum={seen['digest']}," in command


def test_reexporting_module_gives_what_the_extension_gives(reexporting_host, tmp_path):
    """The star import of the one-line module binds exactly the names the
    star import of the extension binds."""
    script = textwrap.dedent(
        """
        import json, sys
        sys.path.insert(0, sys.argv[1])
        a, b = {}, {}
        exec("from cipherkit import *", a)
        exec("from mysite.cipherkit import *", b)
        print(json.dumps([sorted(a), sorted(b), a["xjDecrypt"] is b["xjDecrypt"]]))
        """
    )
    direct, placed, same = json.loads(
        run([sys.executable, "-c", script, str(reexporting_host)], tmp_path,
            env=host_env()).stdout)
    assert placed == direct
    assert same
