"""devorders' own cost on the main road, without the database: employees
with their fingerprints put on one terminal by xj_set_user_data.

500 employees with 10 fingerprint templates each, as plain Python records,
are synced to one terminal (a plain device record) with batching off and on.
Every host service the sync reaches (the command store, device look-up,
version test, card rule, site override hook, template query, ...) only
records its call and answers from a table. The baseline replays the host
calls that one sync made, recorded once, in a plain Python loop: the floor
that any implementation of the sync must pay. The employees' pin() is the
record's own method and counts as ours.
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(ROOT / "tests"))
os.environ["MYSITE_DB"] = ":memory:"

import standin  # noqa: E402
from common import heading, note, report, side_by_side  # noqa: E402
from recording_host import Employee, Host, Record, counts  # noqa: E402

LEGEND = (
    ("xj_set_user_data, recording host",
     "the host calls the same sync made, recorded once and replayed in a plain Python loop"),
)

EMPLOYEES = 500
FINGERS = 10
TARGETS = {False: 2.3, True: 9.0}


def main():
    standin.start()
    import devorders
    import mysite.utils
    from mysite.devhub import const, devview_ex

    host = Host()
    terminal = Record(sn="BENCH-1", pk=1, id=1, product_type=3, style="", push_ver="2.4.1",
                      push_protocol="2.4.1", fp_func_on=1, fp_alg_ver="12", heartbeat=10)
    employees = [
        Employee(str(100000 + i), first_name=f"Employee {i}", card_no=str(5000000 + i),
                 device_password=str(1000 + i % 9000), verify_mode=None, acc_group=1,
                 dev_privilege=0, del_tag=0)
        for i in range(EMPLOYEES)]
    templates = {
        id(emp): [Record(id=i * FINGERS + finger + 1, employee=emp, bio_type=const.bioFinger,
                         bio_no=finger, bio_index=0, bio_tmp="T" * 1200, major_ver="12",
                         minor_ver="0")
                  for finger in range(FINGERS)]
        for i, emp in enumerate(employees)}
    cards = {emp.card_no: emp.card_no for emp in employees}

    save = host.command_store(batches=True)
    services = {
        (mysite.utils, "saveCmd"): save,
        (devorders, "saveCmd"): save,
        (mysite.utils, "getNormalCard"): host.lookup("getNormalCard", cards),
        (mysite.utils, "delEmpInDevice"): host.service("delEmpInDevice"),
        (devorders, "getDevice"): host.lookup("getDevice", {terminal.sn: terminal}),
        (devorders, "sendRecCMD"): host.service("sendRecCMD"),
        (devorders, "DevIdentity_ex"): host.service("DevIdentity_ex", True),
        (devorders, "getTypeSupport"): host.service("getTypeSupport", False),
        (devorders, "store_path"): host.service("store_path", "/nonexistent/biophoto"),
        (devorders, "deviceHasCmd"): host.service("deviceHasCmd", False),
        (devview_ex, "xj_get_emp_cmd_ex"): host.service("xj_get_emp_cmd_ex", ""),
    }
    for (owner, name), fn in services.items():
        setattr(owner, name, fn)
    query = host.lookup_keyword("BioData.objects.filter", "employee", templates)
    devorders.BioData = Record(objects=Record(filter=query))
    allowed = [*services.values(), query, Employee.pin]

    sync = devorders.xj_set_user_data
    heading(f"devorders sync, recording host: {EMPLOYEES} employees x {FINGERS} fingerprints "
            "to one terminal")
    for batch in (False, True):
        def ours():
            host.calls.clear()
            sync(terminal, employees, cmdTime=None, is_finger=1, batch_model=batch)

        recorded, floor = host.floor(ours, allowed)

        stored = [(args, kwargs) for fn, args, kwargs in recorded if fn is save]
        commands = sum(len(kw["batch_cmds"]) if "batch_cmds" in kw else 1 for _, kw in stored)
        assert commands == EMPLOYEES * (1 + FINGERS), commands
        mode = "on" if batch else "off"
        per_service = ", ".join(f"{name} {n}" for name, n in counts(recorded).items())
        note(f"batching {mode}: {commands} commands; host calls per sync: {per_service}")
        t_ours, t_floor = side_by_side(ours, floor, rounds=9)
        report(f"xj_set_user_data, batching {mode}, per sync (vs replayed host calls)",
               t_ours, t_floor, target=TARGETS[batch])


if __name__ == "__main__":
    main()
