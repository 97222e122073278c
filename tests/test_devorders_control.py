"""Device control: reboot, wipe and password-reset commands, and the firmware
kept per device style with its PutFile command and refusal messages."""

import pytest

import devorders
from devorders_fakes import Record, host  # noqa: F401  (fixture)


class Named(Record):
    """A device record with the host model's text form (its serial)."""

    def __str__(self):
        return self.sn


def device(host, **fields):
    base = dict(sn="D1", pk=101, id=7, product_type=9, style="", FWVersion="Ver 8.0.4")
    base.update(fields)
    return host.add(Named(**base))


@pytest.fixture
def root(settings, tmp_path):
    """The host's file root, with the separator its users expect at the end."""
    settings.ADDITION_FILE_ROOT = str(tmp_path) + "/"
    return tmp_path


def queued(host):
    return [args[1] for args in host.saved()]


# ---------------------------------------------------------------------------
# rebootDevice, clearDevData


@pytest.mark.parametrize(
    "product_type, command, woken",
    [
        (5, "CONTROL DEVICE 0300", False),
        (15, "CONTROL DEVICE 0300", False),
        (25.0, "CONTROL DEVICE 0300", False),
        (0, "REBOOT", True),
        (None, "REBOOT", True),
        (1, "REBOOT", True),
        ("5", "REBOOT", True),
    ],
)
def test_reboot(host, product_type, command, woken):
    dev = device(host, product_type=product_type)
    assert devorders.rebootDevice(dev) is None
    assert host.saved() == [(101, command, None)]
    assert host.named("sendRecCMD") == ([(dev,)] if woken else [])


def test_reboot_goes_through_module_queue(host, monkeypatch):
    seen = []
    monkeypatch.setattr(devorders, "appendDevCmd", lambda *a, **k: seen.append((a, k)))
    dev = Record(product_type=15)
    devorders.rebootDevice(dev=dev)
    devorders.clearDevData(dev)
    assert seen == [((dev, "CONTROL DEVICE 0300"), {}), ((dev, "CLEAR DATA"), {})]


def test_clear_data_on_ordinary_device(host):
    dev = device(host, product_type=4)
    assert devorders.clearDevData(dev) is None
    assert host.saved() == [(101, "CLEAR DATA", None)]
    assert host.named("sendRecCMD") == [(dev,)]


def test_clear_data_on_panel_wipes_table_by_table(host):
    device(host, product_type=5, style="101", fp_func_on=0)
    devorders.clearDevData(Record(sn="D1"))
    assert "CLEAR DATA" not in queued(host)
    assert ("DATA DELETE transaction *" in [args[1] for args in host.saved()])


# ---------------------------------------------------------------------------
# resetPwd


@pytest.fixture
def appends(monkeypatch):
    seen = []
    monkeypatch.setattr(devorders, "appendDevCmd", lambda *a, **k: seen.append((a, k)))
    return seen


@pytest.mark.parametrize(
    "pin, pwd, commands",
    [
        ("0", "1234", ["RESET PWD PIN=1\tPasswd=1234", "RESET PWD PIN=2\tPasswd=1234"]),
        (0, "1234", ["RESET PWD PIN=0\tPasswd=1234"]),
        ("00", "x", ["RESET PWD PIN=00\tPasswd=x"]),
        ("1001", None, ["RESET PWD PIN=1001\tPasswd=None"]),
        (55, 9876, ["RESET PWD PIN=55\tPasswd=9876"]),
        ("7", "", ["RESET PWD PIN=7\tPasswd="]),
    ],
)
def test_reset_password(appends, pin, pwd, commands):
    dev, cursor = Record(sn="D1"), object()
    assert devorders.resetPwd(dev, pin, pwd, cursor) is cursor
    assert appends == [((dev, c, cursor), {}) for c in commands]


def test_reset_password_reaches_queue_through_module_per_command(monkeypatch):
    # Each command looks the queue entry up when it is handed over, so a
    # rebinding made by the first hand-over takes the second command.
    seen = []

    def later(*args):
        seen.append(("later", args[1]))

    def first(*args):
        seen.append(("first", args[1]))
        monkeypatch.setattr(devorders, "appendDevCmd", later)

    monkeypatch.setattr(devorders, "appendDevCmd", first)
    devorders.resetPwd(Record(), "0", "9", None)
    assert seen == [("first", "RESET PWD PIN=1\tPasswd=9"),
                    ("later", "RESET PWD PIN=2\tPasswd=9")]


def test_reset_password_cursor_is_required():
    with pytest.raises(TypeError):
        devorders.resetPwd(Record(), "1", "2")


def test_reset_password_through_queue(host):
    device(host)
    devorders.resetPwd(Record(sn="D1"), "0", "42", None)
    assert host.saved() == [(101, "RESET PWD PIN=1\tPasswd=42", None),
                            (101, "RESET PWD PIN=2\tPasswd=42", None)]


@pytest.mark.parametrize(
    "pin, pwd",
    [("1\t", "1"), ("1", "1\tPIN=2"), ("0", "1\r\nREBOOT"), ("1\n", "1"), ("1", "a\x00"),
     ("0", "\n")],
)
def test_reset_password_refuses_field_breaks(appends, pin, pwd):
    with pytest.raises(ValueError):
        devorders.resetPwd(Record(), pin, pwd, None)
    assert appends == []


def test_refused_password_is_not_shown(appends):
    with pytest.raises(ValueError) as err:
        devorders.resetPwd(Record(), "5", "s3cret\t", None)
    assert "s3cret" not in str(err.value)


def test_reset_password_second_command_not_queued_after_failure(host, monkeypatch):
    seen = []

    def append(dev, cmd, cursor=None):
        seen.append(cmd)
        raise RuntimeError("store down")

    monkeypatch.setattr(devorders, "appendDevCmd", append)
    with pytest.raises(RuntimeError):
        devorders.resetPwd(Record(), "0", "1", None)
    assert seen == ["RESET PWD PIN=1\tPasswd=1"]


# ---------------------------------------------------------------------------
# getFW


@pytest.mark.parametrize(
    "style, url, local",
    [
        ("", "file/fw/main.gz", "fw/main.gz"),
        (None, "file/fw/main.gz", "fw/main.gz"),
        (0, "file/fw/main.gz", "fw/main.gz"),
        ("26", "file/fw/26/main.gz", "fw/26/main.gz"),
        ("101", "file/fw/101/main.gz", "fw/101/main.gz"),
        ("..x", "file/fw/..x/main.gz", "fw/..x/main.gz"),
    ],
)
def test_firmware_paths_by_style(root, style, url, local):
    assert devorders.getFW(Record(style=style)) == (url, str(root) + "/" + local)


def test_firmware_root_written_as_given(settings):
    settings.ADDITION_FILE_ROOT = "/srv/files"
    assert devorders.getFW(Record(style="26")) == ("file/fw/26/main.gz", "/srv/filesfw/26/main.gz")


@pytest.mark.parametrize("style", [".", "..", "a/b", "../..", "a\\b", "/", "x\x00", "26\tx",
                                   "26\r\nREBOOT"])
def test_firmware_style_that_is_no_folder(root, style):
    # No firmware is kept for such a style; nothing outside the firmware
    # folder is named.
    assert devorders.getFW(Record(style=style)) is None


@pytest.mark.parametrize("style", [26, 1.5, ["a"]])
def test_firmware_style_not_text(root, style):
    with pytest.raises(TypeError):
        devorders.getFW(Record(style=style))


def test_firmware_root_missing(settings):
    del settings.ADDITION_FILE_ROOT
    with pytest.raises(AttributeError):
        devorders.getFW(Record(style="26"))


# ---------------------------------------------------------------------------
# devUpdateFirmware


VERSION_MSG = "The Firmware version of device %(object_name)s is unknown，cannot to be upgraded!"
MISSING_MSG = ("The firmware file '%(object_name)s' does not exist, can not upgrade firmware "
               "for %(esc_name)s!")


def place_firmware(root, style=""):
    folder = root / "fw" / style if style else root / "fw"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "main.gz").write_bytes(b"\x1f\x8b")


@pytest.mark.parametrize("style, url", [("26", "file/fw/26/main.gz"), ("", "file/fw/main.gz")])
def test_update_firmware_queues_put_file(host, root, style, url):
    place_firmware(root, style)
    dev = device(host, style=style)
    assert devorders.devUpdateFirmware(dev) is None
    assert host.saved() == [(101, f"PutFile {url}\tmain.gz.tmp", None)]


def test_update_firmware_folder_counts_as_present(host, root):
    (root / "fw" / "27" / "main.gz").mkdir(parents=True)
    dev = device(host, style="27")
    assert devorders.devUpdateFirmware(dev) is None
    assert queued(host) == ["PutFile file/fw/27/main.gz\tmain.gz.tmp"]


@pytest.mark.parametrize("version", ["", None, 0])
def test_update_firmware_version_unknown(host, root, version):
    place_firmware(root)
    dev = device(host, FWVersion=version)
    msg = devorders.devUpdateFirmware(dev)
    assert msg == VERSION_MSG % {"object_name": "D1"}
    assert type(msg) is str
    assert host.calls == []


def test_update_firmware_file_missing(host, root):
    place_firmware(root)  # kept for devices without a style only
    dev = device(host, style="28")
    msg = devorders.devUpdateFirmware(dev)
    assert msg == MISSING_MSG % {"object_name": f"{root}/fw/28/main.gz", "esc_name": "D1"}
    assert host.calls == []


@pytest.mark.parametrize("style", ["..", "../../etc", "/", "26\tx", "26\r\nREBOOT"])
def test_update_firmware_style_that_is_no_folder(host, root, style):
    # A file at the place such a style would name is not looked at.
    (root / "main.gz").write_bytes(b"x")
    (root / "fw").mkdir()
    (root / "fw" / "main.gz").write_bytes(b"x")
    if "/" not in style:
        place_firmware(root, style)
    dev = device(host, style=style)
    msg = devorders.devUpdateFirmware(dev)
    assert msg.startswith("The firmware file '") and msg.endswith(" for D1!")
    assert host.calls == []


def test_update_firmware_messages_are_translated(host, root, monkeypatch):
    asked = []

    def translate(text):
        asked.append(text)
        return "<" + text + ">"

    monkeypatch.setattr(devorders, "_", translate)
    device(host, FWVersion="")
    assert devorders.devUpdateFirmware(host.devices["D1"]) == "<" + VERSION_MSG % {
        "object_name": "D1"} + ">"
    host.devices["D1"].FWVersion = "1"
    devorders.devUpdateFirmware(host.devices["D1"])
    assert asked == [VERSION_MSG, MISSING_MSG]


def test_update_firmware_in_active_language(host, root, settings):
    from django.utils import translation

    device(host, FWVersion="")
    with translation.override("de"):
        msg = devorders.devUpdateFirmware(host.devices["D1"])
    # No catalogue for the message: the key comes back, filled in.
    assert msg == VERSION_MSG % {"object_name": "D1"}


def test_update_firmware_uses_module_lookup(host, root, monkeypatch):
    target = root / "elsewhere.gz"
    target.write_bytes(b"x")
    monkeypatch.setattr(devorders, "getFW", lambda dev: ("file/x.gz", str(target)))
    dev = device(host)
    devorders.devUpdateFirmware(dev)
    assert queued(host) == ["PutFile file/x.gz\tmain.gz.tmp"]


def test_update_firmware_style_not_text(host, root):
    with pytest.raises(TypeError):
        devorders.devUpdateFirmware(device(host, style=26))
