"""Host code with one wrong form on each marked line; a type checker in
strict mode must report every marked line, with the text of its marker
comment (the E comment at the end of the line)."""

import datetime
from typing import Any

import devorders
import headshot


def wrong(dev: Any, emp: Any, door: Any, det: headshot.XjFaceDet) -> None:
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
