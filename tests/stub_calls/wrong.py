"""Host code with one wrong form on each marked line; a type checker in
strict mode must report every marked line, with the text of its marker
comment (the E comment at the end of the line)."""

import datetime
from typing import Any

import cipherkit
import devorders
import headshot
from PIL import Image


def wrong(dev: Any, emp: Any, door: Any, det: headshot.XjFaceDet, picture: Image.Image) -> None:
    when = datetime.datetime(2025, 1, 1)
    devorders.set_options("TA-0001", ["Volume=3", "IPAddress=1.2.3.4"])  # E: "set_options"
    devorders.reloadLogAppointDataCmd(dev, when, "2025-01-02 00:00:00", 0)  # E: "reloadLogAppointDataCmd"
    devorders.attdataProofCmd(dev, "2024-05-01 08:00", when)  # E: "attdataProofCmd"
    devorders.xj_delete_log_data(dev, when, when)  # E: "xj_delete_log_data"
    devorders.xj_delete_photo_data(dev, datetime.date(2025, 1, 1), "2025-01-02 00:00:00")  # E: "xj_delete_photo_data"
    devorders.xj_delete_data(dev, "1001", "fingertmp")  # E: "xj_delete_data"
    devorders.xj_delete_data(dev, "1001", 1)  # E: "xj_delete_data"
    devorders.xj_delete_data(dev, 1001, "user")  # E: "xj_delete_data"
    devorders.xj_set_all_data(dev, "user", [emp])  # E: "xj_set_all_data"
    devorders.xj_set_data(dev, "info", [emp])  # E: "xj_set_data"
    devorders.xj_set_user_data(dev, [emp], is_fingr=1)  # E: "is_fingr"
    devorders.xj_set_data(dev, "userinfo", [emp], is_photo=1)  # E: "is_photo"
    devorders.xj_set_user_data(dev, [emp], is_finger="1")  # E: "is_finger"
    devorders.DevIdentity(dev, "finger")  # E: "DevIdentity"
    devorders.appendEmpToDevNew(["TA-0001"], emp, face="1")  # E: "appendEmpToDevNew"
    devorders.deptEmptoDev(["TA-0001"], [emp], Palm="0")  # E: "deptEmptoDev"
    devorders.delete_data("TA-0001", "user", filters=None)  # E: "delete_data"
    devorders.resetPwd(dev, 1001, "8642", None)  # E: "resetPwd"
    devorders.makeTZAdj("+08:00")  # E: "makeTZAdj"
    devorders.logFile("devices.log", b"entry")  # E: "logFile"
    devorders.decode_holiday([door]).append("x")  # E: "append"
    det.evaluate_file("photo.jpg", treshold=59)  # E: "treshold"
    det.evaluate_file(open("photo.jpg"))  # E: "evaluate_file"
    # The array of pil2cv is no image, and converting it again swaps the
    # channels back.
    det.get_face_score_buffer(headshot.pil2cv(picture))  # E: "get_face_score_buffer"
    det._detect_image_rotation(headshot.pil2cv(picture))  # E: "_detect_image_rotation"
    headshot.pil2cv(headshot.pil2cv(picture))  # E: "pil2cv"
    # auth_code: a key is a text (bytes fail at run time), bytes never select
    # decoding, and a lifetime is a number.
    cipherkit.auth_code("text", "ENCODE", b"key")  # E: "auth_code"
    cipherkit.auth_code("text", b"DECODE", "key")  # E: "auth_code"
    cipherkit.auth_code("text", "ENCODE", "key", "3600")  # E: "auth_code"
    cipherkit.auth_code("text", "ENCODE", "key", None)  # E: "auth_code"
    # The letter codec would code bytes as their printed form, b'...'.
    cipherkit.encryption(b"hi")  # E: "encryption"
    cipherkit.decryption(b"IDNH")  # E: "decryption"
