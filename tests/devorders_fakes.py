"""Recording stand-ins for the host calls of the device-command module.

Tests that need the exact shape of a host call (how many positional
arguments, which keywords, in which order) install `Host` over the module's
bindings and the host's `mysite.utils`; tests that need a device record
without some field use `Record`, which has only the fields it is given."""

import pytest


class Record:
    """A plain device record: exactly the attributes given, plus save()."""

    def __init__(self, **fields):
        self.__dict__.update(fields)
        object.__setattr__(self, "_saves", [])

    def save(self):
        self._saves.append(dict((k, v) for k, v in vars(self).items() if k != "_saves"))

    def __repr__(self):
        return f"Record({getattr(self, 'sn', '?')!r})"


class Host:
    """Answers getDevice from a table of records and records every call of
    the host services, in one list, in call order."""

    def __init__(self):
        self.devices = {}
        self.calls = []

    def add(self, record):
        self.devices[record.sn] = record
        return record

    def _record(self, name, args, kwargs):
        self.calls.append((name, args, kwargs))

    def saveCmd(self, *args, **kwargs):
        self._record("saveCmd", args, kwargs)

    def getDevice(self, *args, **kwargs):
        self._record("getDevice", args, kwargs)
        return self.devices.get(args[0])

    def sendRecCMD(self, *args, **kwargs):
        self._record("sendRecCMD", args, kwargs)

    def delEmpInDevice(self, *args, **kwargs):
        self._record("delEmpInDevice", args, kwargs)

    def saved(self):
        """The argument tuples of the saveCmd calls (no call used keywords)."""
        out = []
        for name, args, kwargs in self.calls:
            if name == "saveCmd":
                assert kwargs == {}
                out.append(args)
        return out

    def named(self, name):
        return [args for n, args, _ in self.calls if n == name]


@pytest.fixture
def host(monkeypatch):
    import devorders as dev_module
    import mysite.utils

    h = Host()
    monkeypatch.setattr(dev_module, "saveCmd", h.saveCmd)
    monkeypatch.setattr(dev_module, "getDevice", h.getDevice)
    monkeypatch.setattr(dev_module, "sendRecCMD", h.sendRecCMD)
    monkeypatch.setattr(mysite.utils, "saveCmd", h.saveCmd)
    monkeypatch.setattr(mysite.utils, "delEmpInDevice", h.delEmpInDevice)
    return h


@pytest.fixture
def versions(monkeypatch, host):
    """The host's version test DevIdentity_ex, taking the version text "new"
    only; its calls are recorded in the host's call list."""
    import devorders as dev_module

    def identity_ex(version, minimum):
        host.calls.append(("DevIdentity_ex", (version, minimum), {}))
        return version == "new"

    monkeypatch.setattr(dev_module, "DevIdentity_ex", identity_ex)
