"""Clearing logs and photos: the command per device family, flag and range,
the device key of each twin, their results, and range bounds as fields."""

import datetime

import pytest

import devorders
from devorders_fakes import Record, host, versions  # noqa: F401  (fixtures)

LOG = devorders.xj_delete_log_data
PHOTO = devorders.xj_delete_photo_data


class Watched(Record):
    """A device record that notes which fields are read."""

    def __init__(self, **fields):
        super().__init__(**fields)
        object.__setattr__(self, "_reads", [])

    def __getattribute__(self, name):
        if not name.startswith("_"):
            object.__getattribute__(self, "_reads").append(name)
        return object.__getattribute__(self, name)


def dev(product_type=9, push_ver="new"):
    return Watched(pk="PK", id="ID", product_type=product_type, push_ver=push_ver)


START, END = "2024-05-06 07:08:09", "2024-05-07 18:30:00"
RANGE = "StartTime=2024-05-06 07:08:00\tEndTime=2024-05-07 18:30:59"


def test_ranged_delete(host, versions):
    d = dev()
    assert LOG(d, START, END) is True
    assert PHOTO(d, START, END) is None
    assert host.saved() == [("PK", "DATA DELETE ATTLOG " + RANGE),
                            ("ID", "DATA DELETE ATTPHOTO " + RANGE)]
    assert host.named("DevIdentity_ex") == [("new", "2.3.0")] * 2


@pytest.mark.parametrize(
    "start, end, bounds",
    [
        ("2024-05-06T07:08", "2024-05-07T18:30", "StartTime=2024-05-06 07:08:00\t"
                                                 "EndTime=2024-05-07 18:30:59"),
        ("2024-05-06", "2024-05-07 1", "StartTime=2024-05-06 :00\tEndTime=2024-05-07 1:59"),
        ("2024-05-06 07:08:09.5+08:00", "2024-05-07 18:30", RANGE),
    ],
)
def test_range_bounds_cut_by_position(host, versions, start, end, bounds):
    LOG(dev(), start, end)
    assert host.saved() == [("PK", "DATA DELETE ATTLOG " + bounds)]


def test_device_that_rejects_ranged_form(host, versions):
    assert LOG(dev(push_ver="old"), START, END) is False
    assert PHOTO(dev(push_ver="old"), START, END) is None
    assert host.saved() == []
    assert host.named("DevIdentity_ex") == [("old", "2.3.0")] * 2


@pytest.mark.parametrize("isall", ["on", 1, True, 1.0])
@pytest.mark.parametrize("start, end", [(START, END), ("", ""), (None, None)])
def test_clear_everything(host, versions, isall, start, end):
    assert LOG(dev(), start, end, isall) is True
    assert PHOTO(dev(), start, end, isall=isall) is None
    assert host.saved() == [("PK", "CLEAR LOG"), ("ID", "CLEAR PHOTO")]
    assert host.named("DevIdentity_ex") == []


@pytest.mark.parametrize("isall", ["ON", "1", 0, False, None, "on "])
def test_other_flags_leave_it_to_the_range(host, versions, isall):
    assert LOG(dev(), START, END, isall) is True
    PHOTO(dev(), START, END, isall)
    assert host.saved() == [("PK", "DATA DELETE ATTLOG " + RANGE),
                            ("ID", "DATA DELETE ATTPHOTO " + RANGE)]


@pytest.mark.parametrize("product_type", [11, 12, 13, 12.0])
@pytest.mark.parametrize("isall, start, end", [(False, "", ""), ("on", START, END)])
def test_pos_devices(host, versions, product_type, isall, start, end):
    assert LOG(dev(product_type), start, end, isall) is True
    assert PHOTO(dev(product_type), start, end, isall) is None
    assert host.saved() == [("PK", "CLEAR POSLOG")]


@pytest.mark.parametrize("product_type", [5, 15, 25])
@pytest.mark.parametrize("isall, start, end", [(False, "", ""), ("on", START, END),
                                               (False, START, END)])
def test_panels_delete_whole_transaction_table(host, versions, product_type, isall, start, end):
    assert LOG(dev(product_type), start, end, isall) is True
    assert PHOTO(dev(product_type), start, end, isall) is None
    assert host.saved() == [("PK", "DATA DELETE transaction *")]
    assert host.named("DevIdentity_ex") == []


@pytest.mark.parametrize("product_type", ["5", "12", None, 0])
def test_product_type_texts_are_ordinary_devices(host, versions, product_type):
    assert LOG(dev(product_type), "", "", "on") is True
    assert host.saved() == [("PK", "CLEAR LOG")]


@pytest.mark.parametrize("start, end", [("", END), (START, ""), (None, END), (START, None)])
def test_no_range_no_command(host, versions, start, end):
    d = dev()
    assert LOG(d, start, end) is False
    assert PHOTO(d, start, end) is None
    assert host.saved() == [] and host.named("DevIdentity_ex") == []
    assert "push_ver" not in d._reads and "pk" not in d._reads and "id" not in d._reads


def test_product_type_read_once_per_group(host, versions):
    d = dev()
    LOG(d, "", "", True)
    assert d._reads == ["product_type", "product_type", "pk"]
    d = dev()
    PHOTO(d, "", "", True)
    assert d._reads == ["product_type", "id"]


@pytest.mark.parametrize("start, end", [(20240506, END), (START, datetime.datetime(2024, 5, 7))])
def test_bounds_shaped_before_version_is_read(host, versions, start, end):
    d = dev(push_ver="old")
    with pytest.raises(TypeError):
        LOG(d, start, end)
    assert "push_ver" not in d._reads and host.calls == []


def test_record_without_fields(host, versions):
    with pytest.raises(AttributeError):
        LOG(Record(), START, END)
    with pytest.raises(AttributeError):
        PHOTO(Record(product_type=9), START, END)
    # push_ver is only needed on the ranged road.
    assert LOG(Record(product_type=9, pk=1), "", "", "on") is True
    with pytest.raises(AttributeError):
        PHOTO(Record(product_type=9, push_ver="new"), "", "", "on")


@pytest.mark.parametrize(
    "start, end",
    [("2024-05-06 07\t08", END), (START, "2024-05-07 18:3\n"), ("2024-05-0\r 07:08", END),
     (START, "2024\x00-05-07 18:30")],
)
def test_bounds_that_break_fields_are_refused(host, versions, start, end):
    with pytest.raises(ValueError):
        LOG(dev(), start, end)
    with pytest.raises(ValueError):
        PHOTO(dev(), start, end)
    assert host.saved() == []


def test_store_errors_pass_through(host, versions, monkeypatch):
    def broken(*args):
        raise OSError("store down")

    monkeypatch.setattr(devorders, "saveCmd", broken)
    with pytest.raises(OSError):
        LOG(dev(), "", "", "on")


@pytest.mark.django_db
def test_clear_through_stand_in_host():
    from mysite.devhub.models import Terminal, TerminalCommand

    t = Terminal.objects.create(sn="C1", product_type=9, push_ver="2.4.0")
    assert LOG(t, START, END) is True
    PHOTO(t, "", "", "on")
    assert list(TerminalCommand.objects.values_list("terminal_id", "content")) == [
        (t.pk, "DATA DELETE ATTLOG " + RANGE), (t.pk, "CLEAR PHOTO")]


def test_docs_and_defaults():
    assert LOG.__defaults__ == (False,) and PHOTO.__defaults__ == (False,)
    assert "records" in LOG.__doc__ and "photos" in PHOTO.__doc__
