"""A short demonstration of the modules at work, imported as a host would.

Run by `make demo` after the modules are installed. It uses the stand-in host
under tests/ (a small Django project), set up as the tests set it up, with
the built cipherkit placed in its package folder, so the modules meet the
same `mysite` they would in a host.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
import references  # noqa: E402
import standin  # noqa: E402


def set_up_host(workdir):
    standin.start(migrate=True, CIPHERKIT_AUTH_KEY="DemoKey0123456789abcdef",
                  MYSITE_DB=str(workdir / "db.sqlite3"),
                  MYSITE_FILE_ROOT=str(workdir / "files"))


def show_cipherkit(workdir):
    from mysite.cipherkit import Get_Md5_Of_File, auth_code, xjDecrypt, xjEncrypt

    print("== cipherkit (imported as mysite.cipherkit)")
    token = "csrf-token-from-the-page"
    sealed = xjEncrypt("alice|wonderland", token)
    print(f"  RC4+Base64 under the page token: {sealed.decode()}")
    print(f"  decrypted again:                 {xjDecrypt(sealed.decode(), token).decode()}")
    code = auth_code("terminal 42", "ENCODE", "demo key", 3600)
    print(f"  auth_code (one hour):            {code}")
    print(f"  decoded:                         {auth_code(code, 'DECODE', 'demo key')}")
    firmware = workdir / "firmware.bin"
    firmware.write_bytes(os.urandom(100_000))
    print(f"  MD5 of a 100 kB file:            {Get_Md5_Of_File(str(firmware))}")


def show_devorders_queue():
    import devorders
    from mysite.devhub import utils as devhub_utils
    from mysite.devhub.models import Terminal, TerminalCommand

    print("== devorders: the command queue")
    panel = Terminal.objects.create(sn="ACP-0001", product_type=5, style="27", fp_func_on=1,
                                    fp_alg_ver="12", face_func_on=1, LockFunOn=2)
    clock = Terminal.objects.create(sn="TA-0001", product_type=9, push_ver="2.4.1")
    devorders.appendDevCmd(panel, "AC_UNLOCK")
    devorders.appendDevCmd(panel, "INFO")
    devorders.appendDevCmd(clock, "AC_UNLOCK")
    devorders.appendDevCmd(clock, "INFO")
    devorders.setOptionCmd(clock, "Volume", 5)
    print(f"  {panel.sn} takes face templates: {bool(devorders.DevIdentity(panel, 'face'))}, "
          f"newer push forms: {bool(devorders.DevIdentity(clock, 'push'))} ({clock.sn})")
    devorders.appendDevCmd(panel, "CLEAR DATA")
    for row in TerminalCommand.objects.all():
        text = row.content.replace("\t", " | ").replace("\n", " / ")
        if len(text) > 76:
            text = text[:73] + "..."
        print(f"  {row.terminal.sn:<9} {text}")
    print(f"  woken at once: {', '.join(devhub_utils.wake_ups)}")


def show_devorders_firmware():
    from django.core.files.uploadedfile import SimpleUploadedFile
    from django.test import RequestFactory

    import devorders
    from mysite.accounts.models import User
    from mysite.devhub.models import Terminal, TerminalCommand

    print("== devorders: a firmware upload queued for a terminal")
    terminal = Terminal.objects.create(sn="TA-0002", product_type=9, pushver="2.4.1")
    image = SimpleUploadedFile("main.gz", b"\x1f\x8b" + os.urandom(20_000))
    request = RequestFactory().post("/devhub/upgrade/", {"K": [terminal.sn],
                                                         "firm_upload_file": image})
    request.user = User(username="operator")
    result = devorders.create_upgrade_cmd(request)
    print(f"  create_upgrade_cmd answered {result}")
    for row in TerminalCommand.objects.filter(terminal=terminal):
        for field in row.content.split(","):
            print(f"  {row.terminal.sn:<9} {field}")


def show_sessiongate():
    import re

    from django.test import Client

    from mysite.accounts.models import User
    from mysite.base.models import OperationLog

    print("== sessiongate: sign in through the login page, then sign out")
    user = User(username="alice", is_staff=True)
    user.set_password("wonder land")
    user.save()
    browser = Client(enforce_csrf_checks=True)
    page = browser.get("/accounts/login/")
    token = re.search(rb'name="csrfmiddlewaretoken" value="([^"]+)"', page.content)[1].decode()
    print(f"  GET /accounts/login/  -> {page.status_code}, the page with its CSRF token")
    # What the page's script posts: the credentials enciphered under its token
    # (the page's script written again in Python, apart from the module).
    credentials = references.credential_text("alice", "wonder land", "user")
    sealed = references.encrypt_field(token, credentials)
    answer = browser.post("/accounts/logon/", {"csrfmiddlewaretoken": token,
                                                "encrypt_data": sealed})
    print(f"  POST /accounts/logon/ -> {answer.content.decode()}, "
          f"session user {browser.session.get('_auth_user_id')}")
    out = browser.get("/accounts/logout/")
    print(f"  GET /accounts/logout/ -> {out.status_code} to {out['Location']}, "
          f"session user {browser.session.get('_auth_user_id')}")
    for entry in OperationLog.objects.all():
        print(f"  operation log: {entry.username}: {entry.action}")


def show_devorders_sync():
    from django.conf import settings
    from PIL import Image

    import devorders
    from mysite.devhub.const import bioFinger
    from mysite.devhub.models import BioData, Employee, Terminal, TerminalCommand

    print("== devorders: employees with fingerprints and a photo put on a terminal")
    terminal = Terminal.objects.create(sn="TA-0003", product_type=9, push_ver="2.4.1",
                                       push_protocol="2.4.1", fp_func_on=1, fp_alg_ver="10",
                                       PhotoFunOn=1)
    people = [Employee.objects.create(PIN="1001", first_name="Ann Lee", card_no="0004711",
                                      device_password="2468", verify_mode=1),
              Employee.objects.create(PIN="1002", first_name="Bo Chen", dev_privilege=14)]
    for emp in people:
        for finger in (0, 5):
            BioData.objects.create(employee=emp, bio_type=bioFinger, bio_no=finger,
                                   bio_tmp="TmFtZSBvZiBhIHRlbXBsYXRl", major_ver="10",
                                   minor_ver="0")
    photo = Path(settings.ADDITION_FILE_ROOT) / "photo" / "1001.jpg"
    photo.parent.mkdir(parents=True, exist_ok=True)
    Image.new("RGB", (640, 480), "navy").save(photo)
    done = devorders.xj_set_user_data(terminal, people, is_finger=1, is_pic=1,
                                      batch_model=True)
    with Image.open(photo) as shrunk:
        print(f"  sync answered {done}; the photo was shrunk to {shrunk.size[0]} x {shrunk.size[1]}")
    for row in TerminalCommand.objects.filter(terminal=terminal):
        print(f"  {row.terminal.sn:<9} {row.content.replace(chr(9), ' ')}")

def show_devorders_face_and_delete():
    import json

    import devorders
    from mysite.devhub.const import bioFace
    from mysite.devhub.models import BioData, Employee, Terminal, TerminalCommand

    print("== devorders: a face template put on a terminal, then the user taken off again")
    terminal = Terminal.objects.create(sn="TA-0004", product_type=9, push_ver="2.4.1",
                                       push_protocol="2.4.1", face_func_on=1, face_alg_ver="12")
    emp = Employee.objects.create(PIN="2001", first_name="Cy Park")
    BioData.objects.create(employee=emp, bio_type=bioFace, bio_no=0, major_ver="12",
                           minor_ver="0", bio_tmp=json.dumps({"0": "RmFjZSBwYXJ0IDA=",
                                                              "1": "RmFjZSBwYXJ0IDE="}))
    devorders.appendEmpToDevNew([terminal.sn], emp, cmdTime="2024-06-01 08:00:00", face=1)
    devorders.xj_delete_data(terminal, emp.pin(), "face")
    devorders.xj_delete_data(terminal, emp.pin(), "user")
    for row in TerminalCommand.objects.filter(terminal=terminal):
        print(f"  {row.terminal.sn:<9} {row.content.replace(chr(9), ' ')}")


def show_headshot(workdir):
    import sysconfig

    from django.conf import settings
    from PIL import Image, ImageDraw

    import headshot

    print("== headshot: grading and cropping a face photo (stand-in face-quality library)")
    stand_in = Path(sysconfig.get_path("platlib")) / "_headshot_stand_ins" / "full"
    settings.FILEPATH = str(workdir / "dlls")
    (workdir / "dlls").mkdir()
    (workdir / "dlls" / "lumen_dlls").symlink_to(stand_in, target_is_directory=True)
    # A 900 x 700 "photo": the stand-in library finds a face where it is red.
    photo, crop = workdir / "visitor.jpg", workdir / "visitor-face.jpg"
    img = Image.new("RGB", (900, 700), (70, 110, 150))
    ImageDraw.Draw(img).ellipse((360, 180, 560, 430), fill=(230, 20, 30))
    img.save(photo, quality=95)
    with headshot.XjFaceDet() as det:
        print(f"  library {det.sdk_version()!r}, set_param answered {det.set_param(1, 64, 40)}")
        count, rotated, result = det.crop(str(photo), str(crop))
        box = result["facebox"]["box"]
        print(f"  faces {count}, score {result['score']} ({result['reason']}), box {box}")
        with Image.open(crop) as out:
            print(f"  crop written: {crop.name}, {out.size[0]} x {out.size[1]}")
        exif = Image.Exif()
        exif[274] = 6
        Image.new("RGB", (400, 300), "grey").save(workdir / "sideways.jpg", exif=exif)
        count, rotated, result = det.crop(str(workdir / "sideways.jpg"), str(crop))
        print(f"  a photo without a face: faces {count}, EXIF says rotated: {rotated}")


def main():
    # Everything the demonstration writes (database, uploads, photos, the
    # library folder) goes into one temporary folder, removed at the end.
    workdir = Path(tempfile.mkdtemp(prefix="mysite-demo-"))
    try:
        set_up_host(workdir)
        show_cipherkit(workdir)
        show_devorders_queue()
        show_devorders_sync()
        show_devorders_face_and_delete()
        show_devorders_firmware()
        show_sessiongate()
        show_headshot(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
