"""Wiping a device's data, and the default Wiegand formats command."""

import itertools

import pytest

import devorders
from devorders_fakes import Record, host  # noqa: F401  (fixture)

ALWAYS = ["transaction", "user", "userauthorize", "holiday"]
EXCLUDABLE = ["ReaderWGFormat", "WGFormat", "DoorVSTimezone", "DoorParameters", "DevProperty",
              "DevParameters", "DoorProperty", "ReaderProperty", "DefaultWGFormat", "inoutfun"]


def device(**fields):
    base = dict(sn="W1", pk=101, id=7, product_type=5, style="101", fp_func_on=0)
    base.update(fields)
    return Record(**base)


def delete(table):
    return (7, f"DATA DELETE {table} *")


def devproperty(id_=7):
    return (101, f"DATA UPDATE DevProperty ID={id_}\tSN=W1\tType=0\tIsMaster=0")


def option(item, sn="W1"):
    return (sn, "SET OPTIONS " + item)


def wg_formats(sn="W1"):
    return (sn, devorders_wg_text())


def devorders_wg_text():
    rows = [
        (2, 26, "pccccccccccccccccccccccccp:eeeeeeeeeeeeeooooooooooooo"),
        (4, 34, "pccccccccccccccccccccccccccccccccp:eeeeeeeeeeeeeeeeeooooooooooooooooo"),
        (6, 36, "pssssssssssssssssccccccccccccccccccp:oooooooooooooooeeeeeeeeeeeeeeeeeeeee"),
        (7, 37, "psssssssssssssssscccccccccccccccccccp:eeeeeeeeeeeeeeeeeeboooooooooooooooooo"),
        (9, 50, "pssssssssssssssssccccccccccccccccccccccccccccccccp:"
                "eeeeeeeeeeeeeeeeeeeeeeeeeooooooooooooooooooooooooo"),
        (10, 66, "p" + "c" * 64 + "p:" + "e" * 33 + "o" * 33),
    ]
    return "DATA UPDATE DefaultWGFormat " + "\n".join(
        f"ID={i}\tCardBit={bits}\tSiteCode=0\tFormatName=wiegnt{bits}\tCardFormat={fmt}"
        for i, bits, fmt in rows)


def door_controller_steps(excluded=(), sn="W1"):
    out = []
    for table in ["ReaderWGFormat", "WGFormat", "DiffTimezoneVS", "DoorVSTimezone",
                  "PersonalVSTimezone", "DoorParameters"]:
        if table not in excluded:
            out.append(delete(table))
    if "DevProperty" not in excluded:
        out += [delete("DevProperty"), devproperty()]
    for table in ["DevParameters", "DoorProperty", "ReaderProperty"]:
        if table not in excluded:
            out.append(delete(table))
    if "DefaultWGFormat" not in excluded:
        out += [delete("DefaultWGFormat"), wg_formats(sn)]
    return out + [option("WGFmtWithSitecodeOn=1", sn), option("AutoServerMode=0", sn)]


def wipe(host, dev, *args, **kwargs):
    host.add(dev)
    assert devorders.xj_delete_all_data(dev, *args, **kwargs) is None
    return host.saved()


def test_panel_with_default_exclusions(host):
    dev = device(FvFunOn=1, fp_func_on=True)
    assert wipe(host, dev) == [delete(t) for t in ALWAYS + ["fvtemplate", "templatev10"]]


def test_panel_with_nothing_excluded_deletes_linkage(host):
    dev = device(FvFunOn=1, fp_func_on=True)
    assert wipe(host, dev, []) == [delete(t) for t in
                                   ALWAYS + ["fvtemplate", "inoutfun", "templatev10"]]


@pytest.mark.parametrize("product_type", [5, 15, 25, 5.0])
def test_door_controller_panel(host, product_type):
    dev = device(product_type=product_type, style="27")
    assert wipe(host, dev) == [delete(t) for t in ALWAYS] + door_controller_steps()


def test_door_controller_with_everything_excluded(host):
    dev = device(product_type=25, style="28")
    assert wipe(host, dev, exclude_data=set(EXCLUDABLE)) == (
        [delete(t) for t in ALWAYS + ["DiffTimezoneVS", "PersonalVSTimezone"]]
        + [option("WGFmtWithSitecodeOn=1"), option("AutoServerMode=0")])


@pytest.mark.parametrize("name", EXCLUDABLE)
def test_each_exclusion_leaves_out_its_step(host, name):
    dev = device(style="26", MulCardUser=1)
    expected = ([delete(t) for t in ALWAYS] + door_controller_steps({name, "inoutfun"})
                + [delete("mulcarduser"), delete("extuser")])
    if name != "inoutfun":
        expected.append(delete("inoutfun"))
    assert wipe(host, dev, (name,)) == expected


@pytest.mark.parametrize("table", ["transaction", "user", "holiday", "templatev10",
                                   "DiffTimezoneVS", "mulcarduser", "readerwgformat"])
def test_other_names_cannot_be_excluded(host, table):
    dev = device(style="26", MulCardUser=1, fp_func_on=1)
    everything = wipe(host, dev, [table, "inoutfun"])
    assert everything == ([delete(t) for t in ALWAYS] + door_controller_steps()
                          + [delete("mulcarduser"), delete("extuser"), delete("templatev10")])


def test_text_exclusion_is_a_substring_test(host):
    dev = device(style="26")
    saved = wipe(host, dev, "ReaderWGFormat inoutfun")
    assert delete("ReaderWGFormat") not in saved
    assert delete("WGFormat") not in saved
    assert delete("DoorVSTimezone") in saved


@pytest.mark.parametrize(
    "fields, present",
    [
        (dict(FvFunOn=1), True), (dict(FvFunOn=True), True), (dict(FvFunOn=1.0), True),
        (dict(FvFunOn="1"), False), (dict(FvFunOn=0), False), (dict(), False),
    ],
)
def test_finger_vein_table(host, fields, present):
    assert (delete("fvtemplate") in wipe(host, device(**fields), [])) is present


@pytest.mark.parametrize("value, present", [(1, True), (True, True), ("1", False), (2, False),
                                            (None, False)])
def test_multi_card_tables(host, value, present):
    saved = wipe(host, device(MulCardUser=value), [])
    tail = [delete("mulcarduser"), delete("extuser")] if present else []
    assert saved == [delete(t) for t in ALWAYS] + tail + [delete("inoutfun")]


def test_multi_card_field_absent(host):
    assert wipe(host, device(), []) == [delete(t) for t in ALWAYS + ["inoutfun"]]


@pytest.mark.parametrize("style", [26, "101", "", None, "26 ", "2"])
def test_no_door_controller_style(host, style):
    saved = wipe(host, device(style=style))
    assert saved == [delete(t) for t in ALWAYS]


@pytest.mark.parametrize("false_id", [0, None, ""])
def test_device_entry_with_false_id_gets_one(host, monkeypatch, false_id):
    dev = device(style="26", id=false_id)
    # delete_data reads its own record; only the DevProperty line uses dev.id.
    host.add(device(style="26"))
    monkeypatch.setattr(devorders, "getDevice", lambda sn: host.devices[sn])
    devorders.xj_delete_all_data(dev)
    assert dev.id == 1
    assert [s["id"] for s in dev._saves] == [1]
    line = [c for _, c in host.saved() if c.startswith("DATA UPDATE DevProperty")]
    assert line == ["DATA UPDATE DevProperty ID=1\tSN=W1\tType=0\tIsMaster=0"]


def test_device_entry_with_id_is_left_alone(host):
    dev = device(style="26", id=7)
    saved = wipe(host, dev)
    assert dev._saves == []
    assert devproperty(7) in saved


def test_door_options_entry_is_called_with_new_lists(host, monkeypatch):
    dev = device(style="26")
    calls = []
    monkeypatch.setattr(devorders, "set_dooroptions", lambda *a, **k: calls.append((a, k)))
    wipe(host, dev)
    wipe(host, dev)
    (args1, kw1), (args2, kw2) = calls
    assert kw1 == kw2 == {}
    assert args1 == ([], [dev])
    assert args1[0] is not args2[0] and args1[1] is not args2[1]


@pytest.mark.parametrize("product_type", [1, 4, 9, 41])
def test_clear_data_devices(host, product_type):
    dev = device(product_type=product_type, style="26", FvFunOn=1, fp_func_on=1)
    assert wipe(host, dev, 12345) == [(101, "CLEAR DATA")]
    assert host.named("getDevice") == []


@pytest.mark.parametrize("product_type", [8, 11, 0, None, "5", "4", 2])
def test_other_devices_get_nothing(host, product_type):
    assert wipe(host, device(product_type=product_type, style="26")) == []


def test_missing_product_type_fails_before_anything(host):
    dev = Record(sn="W1", pk=1, id=1)
    with pytest.raises(AttributeError):
        devorders.xj_delete_all_data(dev)
    assert host.calls == []


class Asked:
    """exclude_data of the host's own: records each name it is asked for."""

    def __init__(self, *names):
        self.names, self.asked = set(names), []

    def __contains__(self, name):
        self.asked.append(name)
        return name in self.names


class Noted(str):
    """A table name that notes what it is compared with."""

    def __eq__(self, other):
        self.asked.append(other)
        return str.__eq__(self, other)

    __hash__ = str.__hash__


def asked(*names):
    """A container of the host's own holding `names`, and its questions."""
    container = Asked(*names)
    return container, container.asked


def noted(*names):
    """A list of Noted names, and what they were compared with."""
    items = [Noted(n) for n in names]
    compared = []
    for item in items:
        item.asked = compared
    return items, compared


BREAKING_ENTRIES = [
    ({"sn": "W1\tType=1"}, "serial number"),
    ({"sn": "W1\r\nCLEAR DATA"}, "serial number"),
    ({"id": "7\tIsMaster=1"}, "device id"),
    ({"id": "7\x00"}, "device id"),
]

DEFAULT = object()


@pytest.mark.parametrize("fields, what", BREAKING_ENTRIES)
@pytest.mark.parametrize("exclude", [DEFAULT, ["inoutfun"], ("inoutfun",), {"inoutfun"},
                                     frozenset(), {"inoutfun": 1}, "inoutfun", []])
def test_door_controller_entry_that_breaks_a_field_wipes_nothing(host, fields, what, exclude):
    dev = device(style="26", **fields)
    host.add(dev)
    args = () if exclude is DEFAULT else (exclude,)
    with pytest.raises(ValueError, match=f"^{what} holds a tab") as info:
        devorders.xj_delete_all_data(dev, *args)
    assert "\t" not in str(info.value) and "\n" not in str(info.value)
    assert host.saved() == []


# With the device entry excluded, its id and serial number go into no
# command: the serial number is only the key that delete_data looks the
# device up by and that the options are stored under.
@pytest.mark.parametrize("fields", [f for f, _ in BREAKING_ENTRIES] + [{"id": None}, "no id"])
@pytest.mark.parametrize("exclude", [
    ["DevProperty", "inoutfun"], ("inoutfun", "DevProperty"), {"DevProperty", "inoutfun"},
    frozenset({"DevProperty", "inoutfun"}), dict.fromkeys(["DevProperty", "inoutfun"]),
    "DevProperty inoutfun", Asked("DevProperty", "inoutfun"),
])
def test_excluded_device_entry_is_not_checked(host, fields, exclude):
    if fields == "no id":
        dev = device(style="26")
        del dev.id
    else:
        dev = device(style="26", **fields)
    # delete_data's own record, found by the serial number
    host.add(device(style="26", sn=dev.sn))
    assert devorders.xj_delete_all_data(dev, exclude) is None
    assert host.saved() == ([delete(t) for t in ALWAYS]
                            + door_controller_steps({"DevProperty", "inoutfun"}, dev.sn))
    assert dev._saves == []


# A container whose membership test runs code of the host is asked each
# name in the order of the tables, and only then.
@pytest.mark.parametrize("make", [asked, noted])
def test_host_container_is_asked_in_the_order_of_the_tables(host, make):
    exclude, questions = make("DevProperty")
    dev = host.add(device(style="26", sn="W1\tType=1"))
    devorders.xj_delete_all_data(dev, exclude)
    assert questions == EXCLUDABLE
    assert host.saved() == ([delete(t) for t in ALWAYS]
                            + door_controller_steps({"DevProperty"}, dev.sn) + [delete("inoutfun")])


def test_host_container_that_keeps_a_breaking_entry_refuses_it_when_written(host):
    exclude = Asked("inoutfun")
    dev = host.add(device(style="26", sn="W1\tType=1"))
    with pytest.raises(ValueError, match="^serial number holds a tab"):
        devorders.xj_delete_all_data(dev, exclude)
    # asked as far as the device entry, which is deleted but never written
    assert exclude.asked == EXCLUDABLE[:5]
    assert host.saved() == [delete(t) for t in ALWAYS + [
        "ReaderWGFormat", "WGFormat", "DiffTimezoneVS", "DoorVSTimezone", "PersonalVSTimezone",
        "DoorParameters", "DevProperty"]]


def test_entry_fields_of_other_panels_are_not_written(host):
    dev = device(style="101", sn="W1\tX", id="7\tX")
    host.add(dev)
    devorders.xj_delete_all_data(dev)
    # the id is only the store's key here
    assert host.saved() == [("7\tX", f"DATA DELETE {t} *") for t in ALWAYS]


def test_exclusion_without_membership_fails_at_first_test(host):
    with pytest.raises(TypeError):
        wipe(host, device(style="26"), 5)
    assert host.saved() == [delete(t) for t in ALWAYS]


def test_shared_default_list_is_the_one_used(host):
    (default,) = devorders.xj_delete_all_data.__defaults__
    assert default == ["inoutfun"]
    assert wipe(host, device()) == [delete(t) for t in ALWAYS]
    assert default == ["inoutfun"]
    default.remove("inoutfun")
    try:
        assert delete("inoutfun") in wipe(host, device())
    finally:
        default.append("inoutfun")
    assert devorders.xj_delete_all_data.__defaults__[0] is default


def test_wipe_reaches_its_helpers_through_module(host, monkeypatch):
    seen = []
    for name in ["delete_data", "set_options", "set_defaultwgfmt"]:
        monkeypatch.setattr(devorders, name,
                            lambda *a, _n=name, **k: seen.append((_n,) + a))
    devorders.xj_delete_all_data(device(style="26"), [])
    assert seen[:4] == [("delete_data", "W1", t) for t in ALWAYS]
    assert ("set_defaultwgfmt", "W1") in seen
    assert seen[-3:] == [("set_options", "W1", "WGFmtWithSitecodeOn=1"),
                         ("set_options", "W1", "AutoServerMode=0"),
                         ("delete_data", "W1", "inoutfun")]


# ---------------------------------------------------------------------------
# set_defaultwgfmt


def test_default_wiegand_formats(host):
    assert devorders.set_defaultwgfmt("SN5") is None
    ((key, text),) = host.saved()
    assert key == "SN5"
    assert text == devorders_wg_text()
    assert len(text) == 886 and text.count("\n") == 5
    assert text.endswith("o") and not text.endswith("\n")


def test_default_wiegand_masks_match_bit_counts(host):
    devorders.set_defaultwgfmt(sn=1)
    ((_, text),) = host.saved()
    rows = text[len("DATA UPDATE DefaultWGFormat "):].split("\n")
    assert [r.split("\t")[0] for r in rows] == ["ID=2", "ID=4", "ID=6", "ID=7", "ID=9", "ID=10"]
    for row in rows:
        fields = dict(f.split("=", 1) for f in row.split("\t"))
        assert list(fields) == ["ID", "CardBit", "SiteCode", "FormatName", "CardFormat"]
        roles, parity = fields["CardFormat"].split(":")
        bits = int(fields["CardBit"])
        assert len(roles) == len(parity) == bits
        assert set(roles) <= set("psc") and set(parity) <= set("eob")
        assert roles[0] == roles[-1] == "p"
        assert fields["FormatName"] == f"wiegnt{bits}"
    runs = [" ".join(f"{k}{len(list(g))}" for k, g in itertools.groupby(r.split("CardFormat=")[1]))
            for r in rows]
    assert runs[3] == "p1 s16 c19 p1 :1 e18 b1 o18"


@pytest.mark.django_db
def test_wipe_of_stored_panel_reaches_host_store():
    from mysite.devhub.models import Terminal, TerminalCommand

    dev = Terminal.objects.create(sn="WIPE1", product_type=15, style="27")
    devorders.appendDevCmd(dev, "CLEAR DATA")
    rows = list(TerminalCommand.objects.values_list("device_key", "content"))
    assert rows[0] == (str(dev.id), "DATA DELETE transaction *")
    assert (str(dev.pk), f"DATA UPDATE DevProperty ID={dev.id}\tSN=WIPE1\tType=0\tIsMaster=0") \
        in rows
    assert ("WIPE1", "SET OPTIONS AutoServerMode=0") in rows
    assert ("WIPE1", devorders_wg_text()) in rows
    assert all(not c.startswith("CLEAR DATA") for _, c in rows)
