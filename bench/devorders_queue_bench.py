"""devorders' own cost per queued command, in one run.

appendDevCmd queues a mix of commands (legacy words translated for an
access-control panel, a panel's device-information queries, commands for an
ordinary terminal) through a host whose saveCmd only appends to a list and
whose getDevice answers from a dictionary. The baseline replays the very host
calls that run made, recorded once, in a plain Python loop: the floor that any
implementation of the queue must pay. The ratio is the module's cost over it.
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(ROOT / "tests"))
os.environ.setdefault("DJANGO_SETTINGS_MODULE", "mysite.settings")

from common import best, report  # noqa: E402


class Device:
    def __init__(self, **fields):
        self.__dict__.update(fields)


def main():
    import django

    django.setup()
    import devorders
    import mysite.utils

    store = []
    devices = {
        "PANEL": Device(sn="PANEL", pk=1, id=11, product_type=5, style="101", fp_func_on=1,
                        fp_alg_ver="12", face_func_on=1, VisilightFun=0),
        "CLOCK": Device(sn="CLOCK", pk=2, id=12, product_type=9, style="", fp_func_on=1),
    }

    def saveCmd(*args):
        store.append(args)

    def getDevice(sn):
        return devices[sn]

    def sendRecCMD(dev):
        store.append(dev)

    mysite.utils.saveCmd = saveCmd
    devorders.getDevice = getDevice
    devorders.sendRecCMD = sendRecCMD

    panel, clock = Device(sn="PANEL"), Device(sn="CLOCK")
    work = [
        (panel, "AC_UNLOCK"), (panel, "AC_UNALARM"), (panel, "CLEAR LOG"), (panel, "REBOOT"),
        (panel, "INFO"), (panel, "CONTROL DEVICE 0300"),
        (clock, "INFO"), (clock, "CHECK LOG"), (clock, "REBOOT"), (clock, "AC_UNLOCK"),
    ] * 20
    when = "2024-05-01 08:30:00"

    # One recorded pass: every host call the queue makes, in order.
    recorded = []

    def recording(fn):
        def wrapper(*args):
            recorded.append((fn, args))
            return fn(*args)
        return wrapper

    mysite.utils.saveCmd = recording(saveCmd)
    devorders.getDevice = recording(getDevice)
    devorders.sendRecCMD = recording(sendRecCMD)
    for dev, cmd in work:
        devorders.appendDevCmd(dev, cmd, None, when)
    mysite.utils.saveCmd = saveCmd
    devorders.getDevice = getDevice
    devorders.sendRecCMD = sendRecCMD
    queued = sum(1 for fn, _ in recorded if fn is saveCmd)

    append = devorders.appendDevCmd

    def ours():
        store.clear()
        for dev, cmd in work:
            append(dev, cmd, None, when)

    def floor():
        store.clear()
        for fn, args in recorded:
            fn(*args)

    ours()
    # Both sides leave the same store behind.
    expected = [a if fn is saveCmd else a[0] for fn, a in recorded if fn is not getDevice]
    assert store == expected
    floor()
    assert store == expected
    n = 200
    t_ours = best(ours, number=n) / queued
    t_floor = best(floor, number=n) / queued
    print(f"devorders queue: {len(work)} appendDevCmd calls, {queued} commands, "
          f"{len(recorded)} host calls per pass")
    report("appendDevCmd, per queued command (vs replayed host calls)", t_ours, t_floor)


if __name__ == "__main__":
    main()
