"""Recording stand-ins for the personnel sync tests.

`SyncHost` replaces the host names that the sync functions reach (the
module's bindings and `mysite.utils`) by recorders that keep every call, in
one list, in call order, and answer from tables the test fills in: devices
by serial number, template records by employee, capability kinds that a
device has."""

import pytest

import devorders
from devorders_fakes import Record


class Emp:
    """An employee record with the fields the user-record command reads."""

    def __init__(self, pin="7", **fields):
        self._pin = pin
        self.pin_calls = 0
        values = dict(
            first_name="Ann",
            card_no="",
            device_password="",
            verify_mode=None,
            acc_group=1,
            dev_privilege=0,
            del_tag=0,
        )
        values.update(fields)
        self.__dict__.update(values)

    def pin(self):
        self.pin_calls += 1
        return self._pin

    def __repr__(self):
        return f"Emp({self._pin!r})"


def device(sn="D1", pk=11, **fields):
    """A push device record; fields given replace or add to the defaults."""
    values = dict(sn=sn, pk=pk, id=pk, product_type=3, style="", push_ver="2.4.1",
                  push_protocol="2.4.1", heartbeat=10)
    values.update(fields)
    return Record(**values)


def template(emp, rec_id, bio_type=1, bio_no=0, bio_index=0, bio_tmp="T", major_ver="10",
             minor_ver="0"):
    return Record(id=rec_id, employee=emp, bio_type=bio_type, bio_no=bio_no,
                  bio_index=bio_index, bio_tmp=bio_tmp, major_ver=major_ver,
                  minor_ver=minor_ver)


class _Objects:
    def __init__(self, host):
        self._host = host

    def filter(self, **kwargs):
        self._host.calls.append(("BioData.filter", (), dict(kwargs)))
        return list(self._host.templates.get(id(kwargs["employee"]), []))


class SyncHost:
    def __init__(self):
        self.calls = []
        self.devices = {}
        self.templates = {}
        self.kinds = set()  # capability kinds every device has
        self.newer = True  # DevIdentity_ex's answer
        self.normal_cards = {}  # card -> getNormalCard's answer (default: the card)
        self.batch_snapshots = []  # copies of each handed-over list, at hand-over
        self.fail_save = None  # a predicate over (args, kwargs) that makes saveCmd raise

    # --- tables
    def add_device(self, record):
        self.devices[record.sn] = record
        return record

    def add_templates(self, emp, *records):
        self.templates.setdefault(id(emp), []).extend(records)

    # --- recorders
    def _save(self, args, kwargs):
        self.calls.append(("saveCmd", args, dict(kwargs)))
        if "batch_cmds" in kwargs:
            self.batch_snapshots.append([list(p) for p in kwargs["batch_cmds"]])
        if self.fail_save is not None and self.fail_save(args, kwargs):
            raise RuntimeError("command store failed")

    def make_save_cmd(self, batches=True):
        if batches:
            def saveCmd(*args, batch_cmds=None, **kwargs):
                if batch_cmds is not None:
                    kwargs["batch_cmds"] = batch_cmds
                self._save(args, kwargs)
        else:
            def saveCmd(*args, **kwargs):
                self._save(args, kwargs)
        return saveCmd

    def getDevice(self, sn):
        self.calls.append(("getDevice", (sn,), {}))
        return self.devices[sn]

    def DevIdentity(self, dev, itype):
        self.calls.append(("DevIdentity", (dev, itype), {}))
        return itype in self.kinds

    def DevIdentity_ex(self, version, minimum):
        self.calls.append(("DevIdentity_ex", (version, minimum), {}))
        return self.newer

    def getNormalCard(self, card):
        self.calls.append(("getNormalCard", (card,), {}))
        return self.normal_cards.get(card, card)

    # --- views of the log
    def of(self, name):
        return [(args, kwargs) for n, args, kwargs in self.calls if n == name]

    def names(self):
        return [n for n, _, _ in self.calls]

    def commands(self):
        """Every command text the store received, singly or in hand-overs,
        in the order the store received them."""
        out, handed = [], iter(self.batch_snapshots)
        for args, kwargs in self.of("saveCmd"):
            if "batch_cmds" in kwargs:
                out.extend(text for _, text in next(handed))
            if args[1]:
                out.append(args[1])
        return out


@pytest.fixture
def host(monkeypatch):
    import mysite.utils

    h = SyncHost()
    save = h.make_save_cmd(batches=True)
    monkeypatch.setattr(mysite.utils, "saveCmd", save)
    monkeypatch.setattr(devorders, "saveCmd", save)
    monkeypatch.setattr(mysite.utils, "getNormalCard", h.getNormalCard)
    monkeypatch.setattr(devorders, "getDevice", h.getDevice)
    monkeypatch.setattr(devorders, "DevIdentity", h.DevIdentity)
    monkeypatch.setattr(devorders, "DevIdentity_ex", h.DevIdentity_ex)
    monkeypatch.setattr(devorders, "BioData", Record(objects=_Objects(h)))
    # No site override of the user-record command unless a test sets one.
    from mysite.devhub import devview_ex

    monkeypatch.setattr(devview_ex, "user_commands", {})
    return h


def use_save_cmd(monkeypatch, h, batches):
    """Installs a host saveCmd that does or does not take batches."""
    import mysite.utils

    save = h.make_save_cmd(batches=batches)
    monkeypatch.setattr(mysite.utils, "saveCmd", save)
    monkeypatch.setattr(devorders, "saveCmd", save)
