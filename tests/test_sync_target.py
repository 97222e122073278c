"""The terminal a sync writes to, as the template commands and the employee
sync reach it: the capability probe DevIdentity(device, kind), looked up in
the module and called as any other call of it is (an error leaving it carries
its traceback entry, and each call of it counts one recursion level, as a
def's would), and the [device.pk, command] pairs of a batch."""

import gc
import traceback
from pathlib import Path

import pytest

import devorders
import standin
from sync_support import Emp, Record, device, host, template  # noqa: F401  (fixture)

THIS = Path(__file__).name

# The module's own probe, before any test puts a host stand-in in its place.
OWN_IDENTITY = devorders.DevIdentity


class Stop(BaseException):
    """Not an Exception: it passes the sync's `except Exception` clauses and
    reaches the caller with its whole traceback."""


class Unreadable:
    """A device field whose number and truth cannot be read."""

    def __int__(self):
        raise Stop("int")

    def __bool__(self):
        raise Stop("bool")


def getTypeSupport(text, bio_type):
    raise Stop("getTypeSupport")


def template_sync(emp, dev):
    return devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT")


def employee_sync(**flags):
    def run(emp, dev):
        return devorders.xj_set_user_data(dev, [emp], **flags)
    return run


# (how the sync is entered, the device's fields, the entry that asks the
# probe, the code that raises inside the probe)
PROBES = {
    "fingerprint template, the device's own field": (
        template_sync, dict(fp_func_on=Unreadable()),
        ("template_commands.cpp", "xj_set_bio_data"), (THIS, "__int__")),
    "fingerprint template, the host's type support": (
        template_sync, dict(fp_func_on=0, MultiBioDataSupport="0:1"),
        ("template_commands.cpp", "xj_set_bio_data"), (THIS, "getTypeSupport")),
    "employee sync, through its template command": (
        employee_sync(is_finger=1), dict(fp_func_on=Unreadable()),
        ("template_commands.cpp", "xj_set_bio_data"), (THIS, "__int__")),
    "employee sync, user photo": (
        employee_sync(is_pic=1), dict(PhotoFunOn=Unreadable()),
        ("employee_sync.cpp", "xj_set_user_data"), (THIS, "__bool__")),
}


@pytest.mark.parametrize("sync, fields, caller, raiser", PROBES.values(), ids=PROBES.keys())
def test_an_error_inside_the_probe_has_its_traceback_entry(host, monkeypatch, sync, fields,
                                                           caller, raiser):
    monkeypatch.setattr(devorders, "DevIdentity", OWN_IDENTITY)
    monkeypatch.setattr(devorders, "getTypeSupport", getTypeSupport)
    dev = host.add_device(device(sn="D1", pk=11, **fields))
    emp = Emp()
    host.add_templates(emp, template(emp, 1))

    with pytest.raises(Stop) as caught:
        sync(emp, dev)

    entries = [(Path(e.filename).name, e.name)
               for e in traceback.extract_tb(caught.value.__traceback__)]
    assert entries[-3:] == [caller, ("identity.cpp", "DevIdentity"), raiser]


# A cycle through the probe: getTypeSupport is the template command itself,
# reached through a partial object, which the interpreter calls without a
# frame of its own. Each round is xj_set_bio_data and DevIdentity; the
# plain-Python twin of the same round is two defs. Both take the same path to
# the limit (the host's getDevice and filter run in each round), so they get
# equally deep; the record whose probe reached the limit is dropped, as the
# sync drops any record that fails, and every level returns.
PROBE_CYCLE = """
    import functools, sys
    import standin
    standin.start()
    import devorders
    from mysite.devhub import const

    class Record:
        def __init__(self, **fields):
            self.__dict__.update(fields)

    class Emp:
        def pin(self):
            return "7"

    emp = Emp()
    dev = Record(sn="D1", pk=1, id=1, product_type=3, style="", push_ver="2.4.1",
                 push_protocol="2.4.1", fp_func_on=0, MultiBioDataSupport="0:1",
                 fp_alg_ver="10")
    rec = Record(id=1, employee=emp, bio_type=const.bioFinger, bio_no=0, bio_index=0,
                 bio_tmp="T", major_ver="10", minor_ver="0")
    rounds = 0

    def getDevice(sn):
        global rounds
        rounds += 1
        return dev

    def filter(employee):
        return [rec]

    def twin_sync(emp, device, cmdTime, is_finger=1):
        device = getDevice(device.sn)
        for rec in filter(employee=emp):
            try:
                twin_identity(device, "fptemp")
            except Exception:
                pass
        return 0

    def twin_identity(dev, itype):
        return twin_support(dev.MultiBioDataSupport, 1)

    twin_support = functools.partial(twin_sync, emp, dev)

    devorders.getDevice = getDevice
    devorders.BioData = Record(objects=Record(filter=filter))
    devorders.getTypeSupport = functools.partial(devorders.xj_set_bio_data, emp, dev)

    def depth(sync):
        global rounds
        rounds = 0
        sync(emp, dev, "CT")
        return rounds

    sys.setrecursionlimit(400)
    ours, twin = depth(devorders.xj_set_bio_data), depth(twin_sync)
    print(ours, twin)
"""


def test_a_cycle_through_the_probe_counts_its_levels():
    out = standin.run_fresh(PROBE_CYCLE)
    assert out.returncode == 0, out.stderr[-3000:]
    ours, twin = out.stdout.split()
    assert ours == twin, (ours, twin)


class KeyReader(Record):
    """A device whose key is the host's code: each read notes how many lists
    the collector then knows with items still empty (a list's referents are
    its items that are set)."""

    @property
    def pk(self):
        self.half_made.append(sum(1 for o in gc.get_objects()
                                  if type(o) is list and len(gc.get_referents(o)) < len(o)))
        return 11


# Each sync gives the pairs it made: those left in the caller's list, or those
# handed to the host's command store.
def batched_templates(host, emp, dev):
    batch = []
    devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT", batch_model=True, batch_cmds=batch)
    return batch


def batched_employees(host, emp, dev):
    devorders.xj_set_user_data(dev, [emp], is_finger=1, batch_model=True)
    return [pair for batch in host.batch_snapshots for pair in batch]


BATCHES = {"template command": batched_templates, "employee sync": batched_employees}


@pytest.mark.parametrize("sync", BATCHES.values(), ids=BATCHES.keys())
def test_the_key_is_read_before_its_pair_is_made(host, sync):
    host.kinds = {"fptemp"}
    dev = host.add_device(KeyReader(**vars(device(sn="D1", fp_alg_ver="10"))))
    dev.half_made = []
    emp = Emp()
    host.add_templates(emp, template(emp, 1))

    pairs = sync(host, emp, dev)

    assert dev.half_made and set(dev.half_made) == {0}
    assert pairs and {key for key, _ in pairs} == {11}
