"""devorders' own cost on the main road: employees with their fingerprints put
on one terminal.

2,000 employees with 10 fingerprint templates each, in the stand-in host's
database (SQLite in memory), are synced to one terminal by xj_set_user_data,
with batching off and on. The host is the stand-in host itself (device
lookup, template query, employee records, card rule, site override hook),
except that its saveCmd only records what it is given. The baseline replays
the very host calls that a sync made, recorded once, in a plain Python loop
(the template query with its rows fetched): the floor that any implementation
of the sync must pay. The ratio is the module's time over it.
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(ROOT / "tests"))
os.environ.setdefault("DJANGO_SETTINGS_MODULE", "mysite.settings")
os.environ["MYSITE_DB"] = ":memory:"

from common import best, heading, note, report  # noqa: E402

LEGEND = (
    ("xj_set_user_data, stand-in host",
     "the host calls the same sync made (database queries included), recorded once and "
     "replayed in a plain Python loop"),
)

EMPLOYEES = 2000
FINGERS = 10


def main():
    import django

    django.setup()
    from django.core.management import call_command

    call_command("migrate", verbosity=0, run_syncdb=True)

    import devorders
    import mysite.utils
    from mysite.devhub import devview_ex
    from mysite.devhub.const import bioFinger
    from mysite.devhub.models import BioData, Employee, Terminal

    terminal = Terminal.objects.create(sn="BENCH-1", product_type=3, push_ver="2.4.1",
                                       push_protocol="2.4.1", fp_func_on=1, fp_alg_ver="12")
    Employee.objects.bulk_create(
        Employee(PIN=str(100000 + i), first_name=f"Employee {i}", card_no=str(5000000 + i),
                 device_password=str(1000 + i % 9000), dev_privilege=0, acc_group=1)
        for i in range(EMPLOYEES))
    employees = list(Employee.objects.order_by("id"))
    BioData.objects.bulk_create(
        BioData(employee=emp, bio_type=bioFinger, bio_no=finger, bio_index=0,
                bio_tmp="T" * 1200, major_ver="12", minor_ver="0")
        for emp in employees for finger in range(FINGERS))

    store = []

    def saveCmd(key, text, cmdTime=None, immediate=False, active_async=False, notify=True,
                batch_cmds=None):
        store.append((key, text, batch_cmds))

    # --- one recorded pass per mode: every host call, in order ---------------------
    host = {
        "saveCmd": saveCmd,
        "getNormalCard": mysite.utils.getNormalCard,
        "getDevice": devorders.getDevice,
        "DevIdentity_ex": devorders.DevIdentity_ex,
        "hook": devview_ex.xj_get_emp_cmd_ex,
        "pin": Employee.pin,
    }

    def fetch(**kwargs):
        return list(BioData.objects.filter(**kwargs))

    def install(recorded=None):
        def rec(fn):
            if recorded is None:
                return fn

            def wrapper(*args, **kwargs):
                recorded.append((fn, args, kwargs))
                return fn(*args, **kwargs)
            return wrapper

        def recording_save(key, text, cmdTime=None, immediate=False, active_async=False,
                           notify=True, batch_cmds=None):
            kwargs = {"active_async": active_async}
            if batch_cmds is not None:
                kwargs["batch_cmds"] = batch_cmds
            recorded.append((saveCmd, (key, text, cmdTime, immediate), kwargs))
            saveCmd(key, text, cmdTime, immediate, active_async, notify, batch_cmds)

        save = saveCmd if recorded is None else recording_save
        mysite.utils.saveCmd = save
        devorders.saveCmd = save
        mysite.utils.getNormalCard = rec(host["getNormalCard"])
        devorders.getDevice = rec(host["getDevice"])
        devorders.DevIdentity_ex = rec(host["DevIdentity_ex"])
        devview_ex.xj_get_emp_cmd_ex = rec(host["hook"])
        Employee.pin = rec(host["pin"])
        if recorded is None:
            devorders.BioData = BioData
        else:
            class Objects:
                @staticmethod
                def filter(**kwargs):
                    recorded.append((fetch, (), kwargs))
                    return fetch(**kwargs)

            devorders.BioData = type("RecordedBioData", (), {"objects": Objects})

    sync = devorders.xj_set_user_data
    lines = []
    for batch in (False, True):
        recorded = []
        install(recorded)
        store.clear()
        sync(terminal, employees, cmdTime=None, is_finger=1, batch_model=batch)
        install()
        expected = list(store)
        commands = sum(1 if b is None else len(b) for _, t, b in expected if t or b)

        def ours():
            store.clear()
            sync(terminal, employees, cmdTime=None, is_finger=1, batch_model=batch)

        def floor():
            store.clear()
            for fn, args, kwargs in recorded:
                fn(*args, **kwargs)

        ours()
        assert [t for _, t, _ in store] == [t for _, t, _ in expected]
        t_ours = best(ours, rounds=3)
        t_floor = best(floor, rounds=3)
        lines.append((batch, commands, len(recorded), t_ours, t_floor))

    heading(f"devorders sync, stand-in host (SQLite in memory): {EMPLOYEES} employees x "
            f"{FINGERS} fingerprints to one terminal")
    for batch, commands, calls, t_ours, t_floor in lines:
        mode = "on" if batch else "off"
        note(f"batching {mode}: {commands} commands, {calls} host calls per sync")
        report(f"xj_set_user_data, batching {mode}, per sync (vs replayed host calls)",
               t_ours, t_floor)


if __name__ == "__main__":
    main()
