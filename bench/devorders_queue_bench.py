"""devorders' own cost per queued command, with a recording host.

appendDevCmd queues commands through a host whose services (saveCmd,
getDevice, sendRecCMD) only record their calls; the devices are plain
records. The baseline replays the host calls that the same calls of
appendDevCmd made, recorded once, in a plain Python loop: the floor that
any implementation of the queue must pay.

- a mix: legacy words translated for an access-control panel, a panel's
  device-information queries, commands for an ordinary terminal;
- appendDevCmd(dev, "INFO") alone, for an ordinary terminal (one command
  and the wake-up of the device) and for an access-control panel (its count
  and option queries).
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(ROOT / "tests"))

import standin  # noqa: E402
from common import heading, note, report, side_by_side  # noqa: E402
from recording_host import Host, Record, counts  # noqa: E402

LEGEND = (
    ("appendDevCmd",
     "the host calls the same appendDevCmd calls made, recorded once and replayed in a plain "
     "Python loop"),
)

INFO_TARGET = 1.3


def main():
    standin.start()
    import devorders
    import mysite.utils

    host = Host()
    devices = {
        "PANEL": Record(sn="PANEL", pk=1, id=11, product_type=5, style="101", fp_func_on=1,
                        fp_alg_ver="12", face_func_on=1, VisilightFun=0),
        "CLOCK": Record(sn="CLOCK", pk=2, id=12, product_type=9, style="", fp_func_on=1),
    }
    save = host.command_store()
    services = {
        (mysite.utils, "saveCmd"): save,
        (devorders, "saveCmd"): save,
        (devorders, "getDevice"): host.lookup("getDevice", devices),
        (devorders, "sendRecCMD"): host.service("sendRecCMD"),
    }
    for (owner, name), fn in services.items():
        setattr(owner, name, fn)

    # What the caller holds: records that name the device by serial number.
    panel, clock = Record(sn="PANEL"), Record(sn="CLOCK")
    when = "2024-05-01 08:30:00"
    mix = [
        (panel, "AC_UNLOCK"), (panel, "AC_UNALARM"), (panel, "CLEAR LOG"), (panel, "REBOOT"),
        (panel, "INFO"), (panel, "CONTROL DEVICE 0300"),
        (clock, "INFO"), (clock, "CHECK LOG"), (clock, "REBOOT"), (clock, "AC_UNLOCK"),
    ] * 20
    append = devorders.appendDevCmd

    def mixed():
        host.calls.clear()
        for dev, cmd in mix:
            append(dev, cmd, None, when)

    def info(dev):
        def run():
            host.calls.clear()
            for _ in range(200):
                append(dev, "INFO")
        return run

    cases = [
        (f"appendDevCmd, a mix of {len(mix)} commands, per call", mixed, len(mix), None),
        ("appendDevCmd(dev, 'INFO'), ordinary terminal, per call", info(clock), 200,
         INFO_TARGET),
        ("appendDevCmd(dev, 'INFO'), access-control panel, per call", info(panel), 200,
         INFO_TARGET),
    ]
    heading("devorders queue, recording host")
    for name, ours, calls, target in cases:
        recorded, floor = host.floor(ours, services.values())
        per_service = ", ".join(f"{n / calls:g} {name}" for name, n in counts(recorded).items())
        note(f"host calls per appendDevCmd call: {per_service}")
        t_ours, t_floor = side_by_side(ours, floor)
        report(name, t_ours / calls, t_floor / calls, target=target)


if __name__ == "__main__":
    main()
