"""Host code that calls every entry point the way the demo, the tests and
docs/fresh-host.md do: a type checker in strict mode finds nothing in it.
The records are the host's; a type checker without the framework's stubs
sees them as Any."""

from typing import Any

import cipherkit
import devorders
import headshot
import numpy as np
import numpy.typing as npt
import sessiongate
from PIL import Image


def device_commands(clock: Any, panel: Any, pos: Any, emp: Any, door: Any, upload: Any,
                    request: Any) -> None:
    devorders.appendDevCmd(clock, "INFO")
    devorders.appendDevCmd(panel, "AC_UNLOCK")
    devorders.appendDevCmd(panel, "CLEAR DATA")
    devorders.appendDevCmdNew([clock.sn], "DATA DEL_USER PIN=77")
    devorders.appendDevCmdOld(clock, "CHECK")
    devorders.set_options(panel.sn, "Door1Drivertime=6")
    devorders.set_options("TA-0001", "Volume=3,IPAddress=1.2.3.4")
    devorders.setOptionCmd(clock, "Volume", 5)
    devorders.delete_data(panel.sn, "userauthorize")
    devorders.delete_data("TA-0001", "inoutfun", "Index=1\r\nIndex=2")
    for kind in ("fp", "face", "pic", "vein"):
        bool(devorders.DevIdentity(clock, kind))
    bool(devorders.DevIdentity(panel, "push"))
    bool(devorders.isSupportpush(clock))
    devorders.reloadDataCmd(clock)
    devorders.reloadLogDataCmd(clock)
    devorders.reloadLogDataCmd(clock, is_photo=1)
    devorders.reloadLogAppointDataCmd(clock, "2024-05-01 08:00", "2024-05-31 17:45", "off")
    devorders.reloadLogAppointDataCmd(pos, "2024-05-01 08:00", "2024-05-31 17:45", "off",
                                      cardno="4711")
    devorders.reloadLogAppointDataCmd(clock, "", "", "on")
    devorders.reloadLogAppointDataCmd(clock, "2025-01-01 00:00:00", "2025-01-02 23:59:59", 0)
    devorders.attdataProofCmd(clock, "2024-05-01 08:00", "2024-05-01 09:30")
    devorders.rebootDevice(clock)
    devorders.resetPwd(clock, "1001", "8642", None)
    url, local = devorders.getFW(clock) or ("", "")
    message = devorders.devUpdateFirmware(clock)
    done: int = devorders.create_upgrade_cmd(upload)
    devorders.create_upgrade_cmd(request)
    devorders.clearDevData(clock)
    devorders.xj_delete_all_data(panel)
    devorders.xj_delete_all_data(panel, exclude_data=[])
    devorders.set_defaultwgfmt(panel.sn)
    queued: bool = devorders.xj_delete_log_data(clock, "2024-05-01 08:00", "2024-05-31 17:45")
    devorders.xj_delete_log_data(clock, "", "", isall="on")
    devorders.xj_delete_log_data(clock, "", "", isall=1)
    devorders.xj_delete_photo_data(clock, "2024-05-01 08:00", "2024-05-31 17:45")
    devorders.SyncACTime(panel)
    devorders.set_antipassback(clock)
    devorders.clear_antipassback(panel.sn)
    devorders.xj_set_door_option(door)
    devorders.sendDoorToAcc([door], [panel.sn])
    devorders.del_linkage_trig(panel.sn, [door, door])
    devorders.clear_multimcard([door])
    rows: str = devorders.decode_holiday([door])
    offsets = [devorders.makeTZAdj(8), devorders.makeTZAdj(-330), devorders.makeTZAdj(5.5)]
    row: str = devorders.getEmpTimezoneCmdStr(door, emp, 2, panel)
    path: str = devorders.logFile("devices.log", "first")
    devorders.copyFromData(clock, clock, panel, ["push_ver", "fp_alg_ver"])
    devorders.update_pos_device_info([pos], [], "posdata")
    devorders.devNoAlarm(clock, None)
    devorders.sendTimeZonesToAcc(None, [panel.sn])
    devorders.sendLevelToAcc([emp], [])
    devorders.sendLevelToAccEx([emp], [])
    devorders.xj_send_acc_data([emp], [panel.sn])
    devorders.SendEmpToAccDoor(emp, panel.sn + "-1")
    devorders.deleteEmpfromAcc([], [emp])
    devorders.deleteFirstCardEmpfromAcc([], [emp])
    devorders.set_dooroptions([door], [panel])
    devorders.set_data(panel.sn, "user", [])
    devorders.set_firstcard(None, panel)
    devorders.sendLinkageToAcc(1, panel.sn)
    devorders.sendMulCardToAcc(1, [panel.sn])
    devorders.set_pos_device_option(pos)
    devorders.set_pos_param(pos.sn)
    devorders.set_all_pos_data([])
    devorders.delete_pos_device_info([pos], [], 0, "posdata")
    devorders.set_pos_device_info([pos], [], 0, "posdata")
    print(url, local, message, done, queued, rows, offsets, row, path)


def sync(clock: Any, panel: Any, emp: Any, people: list[Any]) -> None:
    line: str = devorders.xj_get_emp_cmd(emp, clock)
    devorders.xj_set_bio_data(emp, clock, None)
    batch: list[list[Any]] = []
    devorders.xj_set_bio_data(emp, clock, "2024-06-01 08:00:00", batch_model=True,
                              batch_cmds=batch)
    done: bool = devorders.xj_set_user_data(clock, [emp], is_finger=1, is_face=1, is_pic=1)
    devorders.xj_set_user_data(clock, people, is_finger=1, is_pic=1, batch_model=True)
    devorders.xj_set_user_data(panel, [emp], cmdTime="2024-06-01 08:00:00", is_pv=1, is_fv=0,
                               active_async=False)
    devorders.xj_set_data(clock, "userinfo", [emp], is_finger=1)
    devorders.xj_set_all_data(panel, "userinfo", [emp])
    devorders.appendEmpToDevNew([clock.sn], emp, cmdTime="2024-06-01 08:00:00", finger=1,
                                face=1, PIC=1)
    devorders.appendEmpToDevNew(["TA-0004"], emp, cmdTime="2024-06-01 08:00:00", face=1)
    devorders.deptEmptoDev([panel.sn], [emp], finger=1)
    str(devorders.enrollAEmp(None, emp))
    devorders.xj_delete_data(clock, emp.pin(), "finger")
    devorders.xj_delete_data(clock, emp.pin(), "face")
    devorders.xj_delete_data(clock, "1001", "user")
    devorders.xj_delete_data(clock, "1001", 10)
    devorders.xj_delete_data(clock, "1001", "vlPhoto", cmdTime=None)
    print(line, done)


def ciphers() -> None:
    token = "csrf-token"
    data: bytes = cipherkit.xjEncrypt("username=a&password=b", token)
    cipherkit.xjDecrypt(data.decode(), token)
    cipherkit.xjURLDecrypt(b"c2VjcmV0", token)
    cipherkit.bufferDecrypt(b"c2VjcmV0", b"TA-0001")
    sealed = cipherkit.auth_code("text", "ENCODE", "k" * 23, 60)
    cipherkit.auth_code(sealed, "DECODE", "k" * 23)
    # Encoded texts decode as bytes too; any false key means the default key;
    # a lifetime may be a float.
    cipherkit.auth_code(sealed.encode(), "DECODE", "k" * 23)
    cipherkit.auth_code(cipherkit.auth_code("text", "ENCODE", None), key=None)
    cipherkit.auth_code("text", "ENCODE", "", 1.5)
    cipherkit.auth_code("text", "ENCODE", expiry=3600)
    cipherkit.auth_code()
    cipherkit.Get_Md5_Of_String(b"data")
    cipherkit.Get_Md5_Of_File("/tmp/x")
    cipherkit.decryption(cipherkit.encryption("text"))
    cipherkit.decryption_usb(b"AaBb")
    cipherkit.get_login(None, "user", False)


def faces(photo: str, cropped: str) -> None:
    picture = Image.new("RGB", (900, 700))
    with headshot.XjFaceDet() as det:
        det.sdk_version()
        det.set_param(1, 64, 40)
        det.setFakeFlag(70)
        det.facedetattri_init()
        det.evaluate_buffer(headshot.pil2cv(picture))
        pixels: npt.NDArray[Any] = headshot.pil2cv(picture.convert("RGB"))
        height, width = pixels.shape[:2]
        det.evaluate_buffer(pixels, bgr2rgb=False)
        det.evaluate_buffer(np.zeros((4, 4, 3), dtype=np.uint8), bgr2rgb=True, score=59)
        det.get_face_score_buffer(picture)
        det.evaluate_file(photo)
        det.evaluate_file(photo, score=70)
        count, rotated, result = det.crop(photo, cropped)
        det.quality_free()
        bool(det.quality_init())
    headshot.XjFaceDet(dll_path="/opt/faces", ver=2).close()
    headshot.tobytes("face")
    print(count, rotated, result, height, width)


def views(request: Any) -> None:
    sessiongate.login(request)
    sessiongate.logon(request)
    sessiongate.logoff(request)
    sessiongate.encry_sessiongate()
    print(sessiongate.LANGUAGE_SESSION_KEY)
