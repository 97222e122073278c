"""The firmware-upgrade form: where the upload is stored, the UPGRADE command
with its digest, URL and size, which devices receive it, and the refusals."""

import datetime
import hashlib
import os
import sys
import types

import pytest
from django.core.files.uploadedfile import SimpleUploadedFile
from django.test import RequestFactory

import devorders
import mysite.cipherkit
from devorders_fakes import Record, host, versions  # noqa: F401  (fixtures)
from mysite.accounts.models import User

STAMP = 777123


@pytest.fixture
def root(settings, tmp_path):
    settings.ADDITION_FILE_ROOT = str(tmp_path / "files")
    os.mkdir(settings.ADDITION_FILE_ROOT)
    return tmp_path / "files"


@pytest.fixture
def stamps(monkeypatch):
    """OldEncodeTime with a fixed answer; records what it was given."""
    given = []

    def encode(t):
        given.append(t)
        return STAMP

    monkeypatch.setattr(devorders, "OldEncodeTime", encode)
    return given


def form(keys=(), content=None, user="admin"):
    data = {"K": list(keys)}
    if content is not None:
        data["firm_upload_file"] = SimpleUploadedFile("main.gz", content)
    request = RequestFactory().post("/devhub/upgrade/", data)
    request.user = User(username=user)
    return request


def add(host, sn, pushver="new", id=None):
    return host.add(Record(sn=sn, id=id or "id-" + sn, pk=0, pushver=pushver))


def url(user="admin"):
    return f"/devhub/firmware_file/firmware/{user}/firm_{STAMP}"


def command(content, user="admin"):
    digest = hashlib.md5(content).hexdigest()
    return f"UPGRADE type=1,checksum={digest},url={url(user)},size={len(content)}"


def test_upload_queued_for_every_selected_device(host, root, stamps, versions):
    add(host, "A")
    add(host, "B")
    content = bytes(range(256)) * 300
    before = datetime.datetime.now()
    assert devorders.create_upgrade_cmd(form(["A", "B"], content)) == 0
    stored = root / "firmware" / "admin" / f"firm_{STAMP}"
    assert stored.read_bytes() == content
    assert host.saved() == [("id-A", command(content)), ("id-B", command(content))]
    # Each selected device is asked twice: before anything is written, and
    # when its command is stored.
    assert [args for name, args, _ in host.calls if name == "getDevice"] == [
        ("A",), ("B",), ("A",), ("B",)]
    assert host.named("DevIdentity_ex") == [("new", "2.3.0")] * 4
    (when,) = stamps
    assert when.tzinfo is None and before <= when <= datetime.datetime.now()


def test_upload_without_selected_device(host, root, stamps, versions):
    assert devorders.create_upgrade_cmd(form([], b"abc")) == 0
    assert (root / "firmware" / "admin" / f"firm_{STAMP}").read_bytes() == b"abc"
    assert host.calls == []


def test_empty_upload_is_digested(host, root, stamps, versions):
    add(host, "A")
    assert devorders.create_upgrade_cmd(form(["A"], b"")) == 0
    assert host.saved() == [
        ("id-A", f"UPGRADE type=1,checksum=d41d8cd98f00b204e9800998ecf8427e,url={url()},size=0")]
    assert (root / "firmware" / "admin" / f"firm_{STAMP}").stat().st_size == 0


def test_no_upload_removes_stale_file(host, root, stamps, versions):
    folder = root / "firmware" / "admin"
    folder.mkdir(parents=True)
    (folder / f"firm_{STAMP}").write_bytes(b"old")
    (folder / "firm_1").write_bytes(b"other")
    add(host, "A")
    assert devorders.create_upgrade_cmd(form(["A"])) == 1
    assert sorted(os.listdir(folder)) == ["firm_1"]
    assert host.saved() == []


def test_new_upload_replaces_file_of_same_name(host, root, stamps, versions):
    folder = root / "firmware" / "admin"
    folder.mkdir(parents=True)
    (folder / f"firm_{STAMP}").write_bytes(b"a much longer previous upload")
    assert devorders.create_upgrade_cmd(form([], b"new")) == 0
    assert (folder / f"firm_{STAMP}").read_bytes() == b"new"


def test_file_services_reached_through_module_os(host, root, stamps, versions, monkeypatch):
    # The stale file's presence, its removal and the stored file's size are
    # asked of the module's `os` when the call runs.
    target = root / "firmware" / "admin" / f"firm_{STAMP}"
    target.parent.mkdir(parents=True)
    target.write_bytes(b"old")
    asked = []

    def exists(path):
        asked.append(("exists", path))
        return os.path.exists(path)

    def remove(path):
        asked.append(("remove", path))
        os.remove(path)

    def getsize(path):
        asked.append(("getsize", path))
        return 12345

    monkeypatch.setattr(devorders, "os", types.SimpleNamespace(
        makedirs=os.makedirs, remove=remove,
        path=types.SimpleNamespace(join=os.path.join, exists=exists, getsize=getsize)))
    add(host, "A")
    assert devorders.create_upgrade_cmd(form(["A"], b"abc")) == 0
    assert asked == [("exists", str(target)), ("remove", str(target)), ("getsize", str(target))]
    assert target.read_bytes() == b"abc"
    assert host.saved() == [("id-A", command(b"abc").replace(",size=3", ",size=12345"))]


def test_one_device_refusing_refuses_the_selection(host, root, stamps, versions):
    add(host, "A")
    add(host, "B", pushver="2.2.1")
    add(host, "C")
    assert devorders.create_upgrade_cmd(form(["A", "B", "C"], b"abc")) == 1
    assert os.listdir(root) == []
    assert host.saved() == [] and stamps == []
    # Stops at the first device that refuses.
    assert host.named("getDevice") == [("A",), ("B",)]


def test_only_devices_that_pass_get_the_command(host, root, stamps, monkeypatch):
    # A host whose answer changes between the check and the hand-over.
    answers = iter([True, True, True, False])
    monkeypatch.setattr(devorders, "DevIdentity_ex", lambda v, m: next(answers))
    add(host, "A")
    add(host, "B")
    assert devorders.create_upgrade_cmd(form(["A", "B"], b"x")) == 0
    assert host.saved() == [("id-A", command(b"x"))]


@pytest.mark.parametrize("user", ["", ".", "..", "a/b", "../x", "a\\b", "/", "x\x00y"])
def test_user_text_that_is_no_folder(host, root, stamps, versions, user):
    add(host, "A")
    assert devorders.create_upgrade_cmd(form(["A"], b"abc", user=user)) == 1
    assert os.listdir(root) == []
    assert os.listdir(root.parent) == ["files"]
    assert host.calls == []


@pytest.mark.parametrize("user", ["ad,min", "ad\tmin", "ad\nmin", "admin\r"])
def test_user_text_that_breaks_the_command(host, root, stamps, versions, user):
    add(host, "A")
    with pytest.raises(ValueError):
        devorders.create_upgrade_cmd(form(["A"], b"abc", user=user))
    assert os.listdir(root) == [] and host.calls == []


def test_user_text_with_other_characters(host, root, stamps, versions):
    user = "op érateur.1"
    assert devorders.create_upgrade_cmd(form([], b"abc", user=user)) == 0
    assert (root / "firmware" / user / f"firm_{STAMP}").read_bytes() == b"abc"


class Upload:
    """An uploaded file object: its truth and its chunks."""

    def __init__(self, *chunks):
        self.pieces = chunks

    def __bool__(self):
        return True

    def chunks(self):
        yield from self.pieces


class Request:
    def __init__(self, keys, upload, user="admin"):
        self.POST = type("Q", (), {"getlist": lambda _, k: list(keys) if k == "K" else []})()
        self.FILES = {"firm_upload_file": upload} if upload is not None else {}
        self.user = user


def test_chunks_written_in_order(host, root, stamps, versions):
    add(host, "A")
    upload = Upload(b"ab", bytearray(b"cd"), memoryview(b"ef"), b"")
    assert devorders.create_upgrade_cmd(Request(["A"], upload)) == 0
    assert host.saved() == [("id-A", command(b"abcdef"))]


def test_failure_while_storing_is_reported(host, root, stamps, versions, capsys):
    add(host, "A")
    upload = Upload(b"ab", "text is no chunk")
    assert devorders.create_upgrade_cmd(Request(["A"], upload)) == 1
    out = capsys.readouterr().out
    assert out.startswith("create_upgrade_cmd ") and out.endswith("\n")
    assert "bytes-like" in out
    # The part written before the failure stays.
    assert (root / "firmware" / "admin" / f"firm_{STAMP}").read_bytes() == b"ab"
    assert host.saved() == []


def test_unwritable_folder_is_reported(host, settings, tmp_path, stamps, versions, capsys):
    blocker = tmp_path / "plainfile"
    blocker.write_bytes(b"")
    settings.ADDITION_FILE_ROOT = str(blocker)
    assert devorders.create_upgrade_cmd(form([], b"abc")) == 1
    out = capsys.readouterr().out
    assert out.startswith("create_upgrade_cmd [Errno ")
    assert blocker.read_bytes() == b""


def test_failing_time_stamp_is_reported(host, root, versions, monkeypatch, capsys):
    def encode(t):
        raise KeyError("clock")

    monkeypatch.setattr(devorders, "OldEncodeTime", encode)
    assert devorders.create_upgrade_cmd(form([], b"abc")) == 1
    assert capsys.readouterr().out == "create_upgrade_cmd 'clock'\n"
    assert (root / "firmware" / "admin").is_dir()


def test_digest_imported_at_each_call(host, root, stamps, versions, monkeypatch):
    seen = []

    def digest(path):
        seen.append(path)
        return "f" * 32

    monkeypatch.setattr(mysite.cipherkit, "Get_Md5_Of_File", digest)
    add(host, "A")
    assert devorders.create_upgrade_cmd(form(["A"], b"abc")) == 0
    assert seen == [f"{root}/firmware/admin/firm_{STAMP}"]
    assert host.saved() == [("id-A", f"UPGRADE type=1,checksum={'f' * 32},url={url()},size=3")]


def test_digest_missing_is_reported(host, root, stamps, versions, monkeypatch, capsys):
    monkeypatch.setattr(mysite.cipherkit, "Get_Md5_Of_File", lambda path: None)
    assert devorders.create_upgrade_cmd(form([], b"abc")) == 1
    assert capsys.readouterr().out.startswith("create_upgrade_cmd ")


def test_host_without_digest_fails_before_reading_request(host, root, monkeypatch):
    # A host cipher module without the digest (the real one is left as it is).
    monkeypatch.setitem(sys.modules, "mysite.cipherkit", types.ModuleType("mysite.cipherkit"))

    class Untouchable:
        def __getattr__(self, name):
            raise AssertionError("request read: " + name)

    with pytest.raises(ImportError):
        devorders.create_upgrade_cmd(Untouchable())


def test_unknown_device_fails(host, root, stamps, versions):
    with pytest.raises(AttributeError):
        devorders.create_upgrade_cmd(form(["nope"], b"abc"))
    assert os.listdir(root) == []


def test_root_missing(host, settings, stamps, versions):
    del settings.ADDITION_FILE_ROOT
    with pytest.raises(AttributeError):
        devorders.create_upgrade_cmd(form([], b"abc"))


@pytest.mark.django_db
def test_upgrade_through_stand_in_host(root):
    from mysite.devhub.models import Terminal, TerminalCommand

    new = Terminal.objects.create(sn="NEW1", pushver="2.4.1")
    Terminal.objects.create(sn="NEW2", pushver="3.0.0")
    content = b"\x1f\x8bfirmware" * 1000
    assert devorders.create_upgrade_cmd(form(["NEW1", "NEW2"], content)) == 0
    (name,) = os.listdir(root / "firmware" / "admin")
    assert name.startswith("firm_") and name[5:].isdigit()
    rows = list(TerminalCommand.objects.values_list("device_key", "content"))
    digest = hashlib.md5(content).hexdigest()
    expected = (f"UPGRADE type=1,checksum={digest},url=/devhub/firmware_file/firmware/admin/"
                f"{name},size={len(content)}")
    assert rows == [(str(new.id), expected), (str(new.id + 1), expected)]


@pytest.mark.django_db
def test_old_device_in_stand_in_host_refuses(root):
    from mysite.devhub.models import Terminal, TerminalCommand

    Terminal.objects.create(sn="OLD1", pushver="2.2.14")
    assert devorders.create_upgrade_cmd(form(["OLD1"], b"abc")) == 1
    assert TerminalCommand.objects.count() == 0 and os.listdir(root) == []


# A FIFO appears at the file's path after the check that would remove it (the
# module's os answers that nothing is there): the open for writing waits for
# a reader, as open(filename, "wb") does. A signal's handler ends the wait
# with its exception; one of the ordinary kind is the guarded step's failure
# and is reported, any other reaches the caller. Fresh interpreter, time limit.
BLOCKED_OPEN = """
import os, signal, traceback
from types import SimpleNamespace
import standin
standin.start()
import devorders

root = {root!r}
os.makedirs(root + "/firmware/admin")
os.mkfifo(root + "/firmware/admin/firm_777")
devorders.settings = SimpleNamespace(ADDITION_FILE_ROOT=root)
devorders.OldEncodeTime = lambda now: 777
devorders.os = SimpleNamespace(
    path=SimpleNamespace(exists=lambda path: False, join=os.path.join,
                         getsize=os.path.getsize),
    makedirs=os.makedirs, remove=os.remove)

class Upload:
    def chunks(self):
        return [b"firmware"]

request = SimpleNamespace(POST=SimpleNamespace(getlist=lambda key: []),
                          FILES={{"firm_upload_file": Upload()}}, user="admin")

def alarm(signum, frame):
    raise {exception}("time is up")

signal.signal(signal.SIGALRM, alarm)
signal.setitimer(signal.ITIMER_REAL, 0.1)
try:
    print("returned", devorders.create_upgrade_cmd(request))
except BaseException as e:
    names = [entry.name for entry in traceback.extract_tb(e.__traceback__)]
    print("raised", type(e).__name__, "create_upgrade_cmd" in names)
"""


@pytest.mark.parametrize("exception, lines", [
    ("TimeoutError", ["create_upgrade_cmd time is up", "returned 1"]),
    ("KeyboardInterrupt", ["raised KeyboardInterrupt True"]),
])
def test_open_waiting_on_a_fifo_ends_with_the_signal(tmp_path, exception, lines):
    import standin

    out = standin.run_fresh(BLOCKED_OPEN.format(root=str(tmp_path), exception=exception),
                            timeout=60)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.splitlines() == lines
