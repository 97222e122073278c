"""Template commands: the common frame (device re-read, records, per-record
failures, emission, placeholder, shared default list) and the fingerprint
and finger-vein forms."""

import collections
import json
import types

import pytest

import devorders
from signatures import parameter_lists, shown
from sync_support import Emp, Record, device, host, template  # noqa: F401  (fixture)


@pytest.fixture
def dev(host):
    """A push device with fingerprint and finger-vein capability, known to
    getDevice by its serial number."""
    host.kinds = {"fptemp", "vein"}
    return host.add_device(device(sn="D1", pk=11))


@pytest.fixture
def shared_default():
    batch = devorders.xj_set_bio_data.__defaults__[-1]
    batch.clear()
    yield batch
    batch.clear()


def run(emp, dev, *args, **kwargs):
    return devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT", *args, **kwargs)


def stored(host):
    return [args[1] for args, _ in host.of("saveCmd")]


def test_surface():
    fn = devorders.xj_set_bio_data
    assert shown(fn) == parameter_lists("devorders")["xj_set_bio_data"]
    assert fn.__doc__ == "template command"
    assert fn.__defaults__[-1] is fn.__defaults__[-1]


@pytest.mark.parametrize("call", [
    lambda: devorders.xj_set_bio_data(1, 2),
    lambda: devorders.xj_set_bio_data(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
    lambda: devorders.xj_set_bio_data(1, 2, 3, batch=[]),
])
def test_wrong_arguments_fail_before_anything_runs(host, call):
    with pytest.raises(TypeError):
        call()
    assert host.calls == []


# --- the frame ------------------------------------------------------------------


def test_device_is_read_again_and_records_asked_once(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 1), template(emp, 2, bio_no=1))
    assert run(emp, dev) == 0
    assert host.names()[:2] == ["getDevice", "BioData.filter"]
    assert host.of("getDevice") == [(("D1",), {})]
    assert host.of("BioData.filter") == [((), {"employee": emp})]
    # the commands go to the re-read record's key
    assert [args[0] for args, _ in host.of("saveCmd")] == [11, 11]


@pytest.mark.parametrize("bio_tmp", [None, ""])
def test_empty_template_is_skipped_without_asking_the_device(host, dev, bio_tmp):
    emp = Emp()
    host.add_templates(emp, template(emp, 1, bio_tmp=bio_tmp), template(emp, 2, bio_type=7,
                                                                        bio_tmp=bio_tmp))
    run(emp, dev)
    assert host.names() == ["getDevice", "BioData.filter"]


def test_single_commands_carry_time_flag_and_active_async(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    run(emp, dev, active_async="AA")
    [(args, kwargs)] = host.of("saveCmd")
    assert args == (11, "DATA UPDATE FINGERTMP PIN=7\tFID=0\tSize=xj_bio_size\tValid=1"
                        "\tTMP=xj_bio_data_0000000005_00", "CT", False)
    assert kwargs == {"active_async": "AA"}


def test_batch_mode_appends_pairs_to_the_given_list(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 5), template(emp, 6, bio_no=1))
    batch = [["old", "pair"]]
    run(emp, dev, batch_model=1, batch_cmds=batch)
    assert host.of("saveCmd") == []
    assert batch[0] == ["old", "pair"]
    assert [pair[0] for pair in batch[1:]] == [11, 11]
    assert [type(pair) for pair in batch[1:]] == [list, list]
    assert batch[2][1].endswith("xj_bio_data_0000000006_01")


def test_batch_list_may_be_any_object_with_append(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    batch = collections.deque()
    run(emp, dev, batch_model=True, batch_cmds=batch)
    assert len(batch) == 1 and batch[0][0] == 11


def test_shared_default_list_collects_pairs_across_calls(host, dev, shared_default):
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    run(emp, dev, batch_model=True)
    run(emp, dev, batch_model=True)
    assert [pair[1][-2:] for pair in shared_default] == ["00", "00"]
    assert devorders.xj_set_bio_data.__defaults__[-1] is shared_default
    assert host.of("saveCmd") == []


def test_records_follow_the_host_order(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 9, bio_no=2), template(emp, 3, bio_no=1))
    run(emp, dev)
    assert [text[-2:] for text in stored(host)] == ["02", "01"]


def test_pin_is_asked_once_per_command(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 1), template(emp, 2, bio_tmp=None),
                       template(emp, 3, bio_type=7, major_ver="3", bio_tmp='{"0": "a", "1": "b"}'))
    run(emp, dev)
    assert emp.pin_calls == 3


@pytest.mark.parametrize("bio_type", [3, "1", None, 10.5])
def test_record_of_no_known_kind_gives_nothing(host, dev, bio_type):
    emp = Emp()
    host.add_templates(emp, template(emp, 1, bio_type=bio_type))
    assert run(emp, dev) == 0
    assert host.of("saveCmd") == [] and host.of("DevIdentity") == []


def test_kinds_follow_the_host_constants(host, dev, monkeypatch):
    # A host numbering fingerprints 4 gets type 4 records sent as fingerprints.
    monkeypatch.setattr(devorders.const, "bioFinger", 4)
    emp = Emp()
    host.add_templates(emp, template(emp, 1, bio_type=4), template(emp, 2, bio_type=1))
    run(emp, dev)
    assert len(stored(host)) == 1


class ConstantsObject:
    bioFinger = 4

    def __getattr__(self, name):
        return getattr(devorders.const, name)


def constants_module_with_getattr():
    module = types.ModuleType("constants")
    module.__getattr__ = lambda name: 4 if name == "bioFinger" else getattr(devorders.const, name)
    return module


def constants_module_subclass():
    class Constants(types.ModuleType):
        @property
        def bioFinger(self):
            return 4

    module = Constants("constants")
    module.__dict__.update({k: v for k, v in vars(devorders.const).items() if k != "bioFinger"})
    module.__dict__["bioFinger"] = 1  # the property wins, as in Python
    return module


@pytest.mark.parametrize("make", [ConstantsObject, constants_module_with_getattr,
                                  constants_module_subclass])
def test_constants_are_read_as_attributes_of_whatever_const_is(host, dev, monkeypatch, make):
    monkeypatch.setattr(devorders, "const", make())
    emp = Emp()
    host.add_templates(emp, template(emp, 1, bio_type=4), template(emp, 2, bio_type=1))
    run(emp, dev)
    # Only the type-4 record goes out as a fingerprint.
    assert stored(host) == [fp_command(placeholder="xj_bio_data_0000000001_00")]


# --- per-record failures ----------------------------------------------------------


def test_failing_store_ends_only_its_record(host, dev):
    emp = Emp()
    host.add_templates(emp, template(emp, 1), template(emp, 2, bio_no=1))
    host.fail_save = lambda args, kwargs: args[1].endswith("_00")
    run(emp, dev)
    assert [t[-2:] for t in stored(host)] == ["00", "01"]


@pytest.mark.parametrize("bad", [
    {"major_ver": "x"}, {"bio_no": "one"}, {"id": None}, {"bio_no": [1]},
])
def test_record_that_does_not_convert_is_dropped_silently(host, dev, capsys, bad):
    emp = Emp()
    broken = template(emp, 1)
    broken.__dict__.update(bad)
    host.add_templates(emp, broken, template(emp, 2, bio_no=1))
    assert run(emp, dev) == 0
    assert [t[-2:] for t in stored(host)] == ["01"]
    assert capsys.readouterr() == ("", "")


class LoggedEmp(Emp):
    """An employee whose pin() calls go into the host's call list."""

    def __init__(self, host, pin="7"):
        super().__init__(pin)
        self._host = host

    def pin(self):
        self._host.calls.append(("pin", (), {}))
        return super().pin()


# The placeholder's numbers are taken before the command is built: a record
# whose id or number does not convert asks neither the PIN nor the host's
# version test.
@pytest.mark.parametrize("fields, bad", [
    (dict(fp_alg_ver=12), {"bio_no": "one"}),  # BIODATA form
    (dict(fp_alg_ver=12), {"id": "x"}),
    ({}, {"bio_no": "one"}),  # push legacy forms
    ({}, {"id": None}),
    (dict(product_type=5), {"id": "x"}),  # panel legacy form
])
def test_record_with_unconvertible_placeholder_asks_nothing_more(host, fields, bad):
    host.kinds = {"fptemp"}
    dev = host.add_device(device(**fields))
    emp = LoggedEmp(host)
    broken = template(emp, 1)
    broken.__dict__.update(bad)
    host.add_templates(emp, broken)
    run(emp, dev)
    assert host.names() == ["getDevice", "BioData.filter", "DevIdentity"]


@pytest.mark.parametrize("fields, order", [
    ({}, ["DevIdentity", "DevIdentity_ex", "pin", "saveCmd"]),
    (dict(product_type=5), ["DevIdentity", "pin", "saveCmd"]),
    (dict(fp_alg_ver=12), ["DevIdentity", "pin", "saveCmd"]),
])
def test_fingerprint_form_is_chosen_before_the_pin_is_asked(host, fields, order):
    host.kinds = {"fptemp"}
    dev = host.add_device(device(**fields))
    emp = LoggedEmp(host)
    host.add_templates(emp, template(emp, 1))
    run(emp, dev)
    assert host.names()[2:] == order


def test_record_missing_an_attribute_is_dropped(host, dev):
    emp = Emp()
    broken = template(emp, 1)
    del broken.major_ver
    host.add_templates(emp, broken, template(emp, 2, bio_no=1))
    run(emp, dev)
    assert [t[-2:] for t in stored(host)] == ["01"]


def test_failing_probe_ends_the_record(host, dev, monkeypatch):
    emp = Emp()
    host.add_templates(emp, template(emp, 1), template(emp, 2, bio_no=1))
    answers = iter([ValueError("probe"), True])

    def probe(device, kind):
        answer = next(answers)
        if isinstance(answer, Exception):
            raise answer
        return answer

    monkeypatch.setattr(devorders, "DevIdentity", probe)
    run(emp, dev)
    assert [t[-2:] for t in stored(host)] == ["01"]


def test_interruption_inside_a_record_ends_the_call(host, dev, monkeypatch):
    emp = Emp()
    host.add_templates(emp, template(emp, 1))

    def probe(device, kind):
        raise KeyboardInterrupt

    monkeypatch.setattr(devorders, "DevIdentity", probe)
    with pytest.raises(KeyboardInterrupt):
        run(emp, dev)


class Exploding:
    @property
    def bio_tmp(self):
        raise RuntimeError("unreadable template")


@pytest.mark.parametrize("where", ["getDevice", "filter", "bio_tmp"])
def test_failures_outside_a_record_reach_the_caller(host, dev, monkeypatch, where):
    emp = Emp()
    if where == "getDevice":
        monkeypatch.setattr(devorders, "getDevice", lambda sn: 1 / 0)
    elif where == "filter":
        monkeypatch.setattr(devorders, "BioData", None)
    else:
        host.add_templates(emp, Exploding())
    with pytest.raises(Exception):
        run(emp, dev)


# --- fingerprints -------------------------------------------------------------------


def fp_command(pin="7", fid="0", placeholder="xj_bio_data_0000000005_00", form="FINGERTMP"):
    if form == "FINGERTMP":
        return (f"DATA UPDATE FINGERTMP PIN={pin}\tFID={fid}\tSize=xj_bio_size\tValid=1"
                f"\tTMP={placeholder}")
    if form == "FP":
        return f"DATA FP PIN={pin}\tFID={fid}\tValid=1\tTMP={placeholder}"
    if form == "v10":
        return f"DATA UPDATE templatev10 Pin={pin}\tFingerID={fid}\tValid=1\tTemplate={placeholder}"
    return (f"DATA UPDATE BIODATA Pin={pin}\tNo={fid}\tIndex=0\tValid=1\tDuress=0\tType=1"
            f"\tMajorVer={form[1]}\tMinorVer=0\tTmp={placeholder}")


@pytest.mark.parametrize("fields, major, newer, form", [
    ({}, "10", True, "FINGERTMP"),
    ({}, "12", False, "FP"),
    ({}, "13", True, None),
    ({"product_type": 5}, "12", True, "v10"),
    ({"product_type": 25}, "10", False, "v10"),
    ({"fp_alg_ver": "10"}, 10, True, "FINGERTMP"),
    ({"fp_alg_ver": "12.0"}, "10", True, ("B", "10")),
    ({"fp_alg_ver": 12.7}, "12", True, ("B", "12")),
    ({"fp_alg_ver": 12, "product_type": 5}, "12", True, ("B", "12")),
    ({"fp_alg_ver": "12"}, "13", True, None),
    ({"fp_alg_ver": "12"}, "11", True, None),
    ({"fp_alg_ver": "13"}, "13", True, ("B", "13")),
    ({"fp_alg_ver": "13"}, "12", True, None),
    ({"fp_alg_ver": "11"}, "11", False, "FP"),
    ({"fp_alg_ver": "11"}, "12", False, None),
    ({"fp_alg_ver": ""}, "0", True, "FINGERTMP"),
    ({"fp_alg_ver": "word"}, "0", False, "FP"),
    ({"fp_alg_ver": None}, "10", True, None),
    ({"fp_alg_ver": "nan"}, "10", True, None),
    ({"fp_alg_ver": "10"}, "", True, None),
    ({"fp_alg_ver": "10"}, None, True, None),
    ({"fp_alg_ver": "10"}, 0, True, None),
    # versions held as texts of digits, in the forms float() and int() take
    ({"fp_alg_ver": "012"}, "0012", True, ("B", "0012")),
    ({"fp_alg_ver": " 12 "}, " 12", True, ("B", " 12")),
    ({"fp_alg_ver": "\u0661\u0662"}, "1_2", True, ("B", "1_2")),
    ({"fp_alg_ver": "+12"}, "12", True, ("B", "12")),
    ({"fp_alg_ver": "1e1"}, "10", True, "FINGERTMP"),
    ({"fp_alg_ver": "999999999999999"}, "999999999999999", False, "FP"),
    ({"fp_alg_ver": "9999999999999999"}, "10000000000000000", False, "FP"),
    ({"fp_alg_ver": "9999999999999999"}, "9999999999999999", False, None),
])
def test_fingerprint_form_by_versions(host, fields, major, newer, form):
    host.kinds = {"fptemp"}
    host.newer = newer
    dev = host.add_device(device(**fields))
    emp = Emp()
    host.add_templates(emp, template(emp, 5, major_ver=major))
    run(emp, dev)
    assert stored(host) == ([] if form is None else [fp_command(form=form)])


def test_version_test_of_the_host_is_asked_for_push_legacy_forms_only(host):
    host.kinds = {"fptemp"}
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    host.add_device(device(sn="P", product_type=5, push_protocol="9"))
    host.add_device(device(sn="Q", product_type=3, push_protocol="2.2.9"))
    host.add_device(device(sn="R", fp_alg_ver="12", push_protocol="2.2.9"))
    for sn in "PQR":
        run(emp, Record(sn=sn))
    assert host.of("DevIdentity_ex") == [(("2.2.9", "2.2.14"), {})]


def test_fingerprint_biodata_fields(host):
    host.kinds = {"fptemp"}
    dev = host.add_device(device(fp_alg_ver="12"))
    emp = Emp(pin="0042")
    host.add_templates(emp, template(emp, 42, bio_no="03", bio_index=2, major_ver="12",
                                     minor_ver=None))
    run(emp, dev)
    assert stored(host) == [
        "DATA UPDATE BIODATA Pin=0042\tNo=03\tIndex=2\tValid=1\tDuress=0\tType=1\tMajorVer=12"
        "\tMinorVer=None\tTmp=xj_bio_data_0000000042_03"]


@pytest.mark.parametrize("product_type, newer, expected", [
    (5, True, "DATA UPDATE templatev10 Pin=7\tFingerID=3\tValid=1"
              "\tTemplate=xj_bio_data_0000000042_03"),
    (3, True, "DATA UPDATE FINGERTMP PIN=7\tFID=3\tSize=xj_bio_size\tValid=1"
              "\tTMP=xj_bio_data_0000000042_03"),
    (3, False, "DATA FP PIN=7\tFID=3\tValid=1\tTMP=xj_bio_data_0000000042_03"),
])
def test_legacy_forms_take_the_finger_as_an_integer(host, product_type, newer, expected):
    host.kinds = {"fptemp"}
    host.newer = newer
    dev = host.add_device(device(product_type=product_type))
    emp = Emp()
    host.add_templates(emp, template(emp, "42", bio_no="03", major_ver="12"))
    run(emp, dev)
    assert stored(host) == [expected]


@pytest.mark.parametrize("rec_id, bio_no, placeholder", [
    (0, 0, "xj_bio_data_0000000000_00"),
    (12345678901, 123, "xj_bio_data_12345678901_123"),
    (7.9, "9", "xj_bio_data_0000000007_09"),
    (10 ** 20, 1, "xj_bio_data_100000000000000000000_01"),
    (-5, -3, "xj_bio_data_-000000005_-3"),
    ("0042", "03", "xj_bio_data_0000000042_03"),
    (" 42\n", "+3", "xj_bio_data_0000000042_03"),
    ("4_2", "\u0663", "xj_bio_data_0000000042_03"),
    ("-7", "-0", "xj_bio_data_-000000007_00"),
    ("123456789012345678", "9" * 18, "xj_bio_data_123456789012345678_" + "9" * 18),
    ("1234567890123456789", "9" * 19, "xj_bio_data_1234567890123456789_" + "9" * 19),
    ("9" * 25, "10", "xj_bio_data_" + "9" * 25 + "_10"),
])
def test_placeholder_is_padded_never_cut(host, dev, rec_id, bio_no, placeholder):
    emp = Emp()
    host.add_templates(emp, template(emp, rec_id, bio_no=bio_no))
    run(emp, dev)
    assert stored(host)[0].endswith("\tTMP=" + placeholder)


@pytest.mark.parametrize("is_finger, sent", [
    (1, True), (True, True), (1.0, True), ("1", False), (2, False), (0, False), (None, False),
])
def test_fingerprints_only_when_is_finger_equals_one(host, dev, is_finger, sent):
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    run(emp, dev, is_finger)
    assert bool(stored(host)) == sent
    assert bool(host.of("DevIdentity")) == sent  # the probe is asked only after the flag


def test_fingerprint_needs_the_capability(host, dev):
    host.kinds = {"vein"}
    emp = Emp()
    host.add_templates(emp, template(emp, 5))
    run(emp, dev)
    assert stored(host) == []
    assert [args[1] for args, _ in host.of("DevIdentity")] == ["fptemp"]
    assert host.of("DevIdentity")[0][0][0] is dev


# --- finger vein ------------------------------------------------------------------------


def vein(emp, rec_id=8, parts=None, **fields):
    parts = {"0": "ab\r\ncd", "1": "x", "9": "nine"} if parts is None else parts
    fields.setdefault("major_ver", "3")
    fields.setdefault("bio_no", 2)
    return template(emp, rec_id, bio_type=7, bio_tmp=json.dumps(parts), **fields)


@pytest.mark.parametrize("product_type, expected", [
    (25, ["DATA UPDATE fvtemplate Pin=7\tFingerid=2\tIndex=0\tSize=4\tDuress=0\tTemplate=abcd",
          "DATA UPDATE fvtemplate Pin=7\tFingerid=2\tIndex=1\tSize=1\tDuress=0\tTemplate=x"]),
    (15, ["DATA UPDATE fvtemplate PIN2=7\tFingerID=2\tFv_ID_Index=0\tSize=4\tDuress=0\tFv=abcd",
          "DATA UPDATE fvtemplate PIN2=7\tFingerID=2\tFv_ID_Index=1\tSize=1\tDuress=0\tFv=x"]),
    (5, ["DATA UPDATE FVEIN Pin=7\tFID=2\tIndex=0\tSize=4\tValid=1\tTmp=abcd",
         "DATA UPDATE FVEIN Pin=7\tFID=2\tIndex=1\tSize=1\tValid=1\tTmp=x"]),
    (3, ["DATA UPDATE FVEIN Pin=7\tFID=2\tIndex=0\tSize=4\tValid=1\tTmp=abcd",
         "DATA UPDATE FVEIN Pin=7\tFID=2\tIndex=1\tSize=1\tValid=1\tTmp=x"]),
])
def test_finger_vein_forms_in_batch_mode(host, product_type, expected):
    host.kinds = {"vein"}
    dev = host.add_device(device(product_type=product_type))
    emp = Emp()
    host.add_templates(emp, vein(emp))
    batch = []
    assert run(emp, dev, batch_model=True, batch_cmds=batch, active_async="AA") == 0
    assert batch == [[11, text] for text in expected]
    # part 9 goes to panels only, stored at once without the command time
    nine = host.of("saveCmd")
    if product_type in (5, 15, 25):
        assert nine == [((11, "DATA UPDATE templatev10 Pin=7\tFingerID=2\tValid=1\tTemplate=nine",
                          False), {"active_async": "AA"})]
    else:
        assert nine == []


def test_finger_vein_single_commands_keep_part_order(host):
    host.kinds = {"vein"}
    dev = host.add_device(device(product_type=5))
    emp = Emp()
    host.add_templates(emp, vein(emp, parts={"9": "n", "1": "b", "0": "a"}, bio_no="02"))
    run(emp, dev)
    assert stored(host) == [
        "DATA UPDATE templatev10 Pin=7\tFingerID=2\tValid=1\tTemplate=n",
        "DATA UPDATE FVEIN Pin=7\tFID=02\tIndex=1\tSize=1\tValid=1\tTmp=b",
        "DATA UPDATE FVEIN Pin=7\tFID=02\tIndex=0\tSize=1\tValid=1\tTmp=a",
    ]
    assert [args[2:] for args, _ in host.of("saveCmd")] == [(False,), ("CT", False), ("CT", False)]


def test_finger_vein_part_9_is_stored_ahead_of_the_batch(host):
    host.kinds = {"vein"}
    dev = host.add_device(device(product_type=25))
    emp = Emp()
    host.add_templates(emp, vein(emp, parts={"0": "a", "9": "n"}))
    batch = []
    run(emp, dev, batch_model=True, batch_cmds=batch)
    assert len(batch) == 1 and len(host.of("saveCmd")) == 1


@pytest.mark.parametrize("fields, major, sent", [
    ({}, "3", True), ({}, 3.9, True), ({}, "4", False), ({"fv_alg_ver": "4.5"}, "4", True),
    ({"fv_alg_ver": ""}, "0", True), ({"fv_alg_ver": "x"}, "3", False), ({}, "", False),
])
def test_finger_vein_version(host, fields, major, sent):
    host.kinds = {"vein"}
    dev = host.add_device(device(**fields))
    emp = Emp()
    host.add_templates(emp, vein(emp, parts={"0": "a"}, major_ver=major))
    run(emp, dev)
    assert bool(stored(host)) == sent


@pytest.mark.parametrize("is_fv, kinds", [("1", {"vein"}), (0, {"vein"}), (1, {"fptemp"})])
def test_finger_vein_needs_the_flag_and_the_capability(host, is_fv, kinds):
    host.kinds = kinds
    dev = host.add_device(device())
    emp = Emp()
    host.add_templates(emp, vein(emp))
    run(emp, dev, 1, 1, 1, is_fv)
    assert stored(host) == []


@pytest.mark.parametrize("bio_tmp", ["{}", "[1, 2]", "not json", '"text"', "7"])
def test_finger_vein_parts_that_are_empty_or_no_object(host, bio_tmp):
    host.kinds = {"vein", "fptemp"}
    dev = host.add_device(device())
    emp = Emp()
    bad = vein(emp)
    bad.bio_tmp = bio_tmp
    host.add_templates(emp, bad, template(emp, 1))
    run(emp, dev)
    assert len(stored(host)) == 1  # only the fingerprint after it


def test_error_in_a_later_part_keeps_the_earlier_ones(host):
    host.kinds = {"vein"}
    dev = host.add_device(device())
    emp = Emp()
    host.add_templates(emp, vein(emp, parts={"0": "a", "1": "b", "2": 5, "3": "d"}),
                       vein(emp, rec_id=9, parts={"0": "z"}, bio_no=4))
    run(emp, dev)
    assert [t.rsplit("=", 1)[1] for t in stored(host)] == ["a", "b", "z"]


# --- fields a terminal would split ------------------------------------------------------


@pytest.mark.parametrize("fields", [
    {"bio_no": "1\t2"}, {"bio_index": "0\n"}, {"major_ver": "12\t"}, {"minor_ver": "0\r"},
])
def test_fingerprint_record_with_a_field_breaking_value_is_dropped(host, fields):
    host.kinds = {"fptemp"}
    dev = host.add_device(device(fp_alg_ver="12"))
    emp = Emp()
    host.add_templates(emp, template(emp, 1, **{"major_ver": "12", **fields}),
                       template(emp, 2, bio_no=1, major_ver="12"))
    run(emp, dev)
    assert [t[-2:] for t in stored(host)] == ["01"]


@pytest.mark.parametrize("parts, record", [
    ({"0\t": "a"}, {}), ({"0": "a\tb"}, {}), ({"0": "a\x00"}, {}), ({"0": "a"}, {"bio_no": "2\n"}),
])
def test_finger_vein_record_with_a_field_breaking_value_is_dropped(host, parts, record):
    host.kinds = {"vein"}
    dev = host.add_device(device())
    emp = Emp()
    host.add_templates(emp, vein(emp, parts=parts, **record), vein(emp, 9, parts={"0": "ok"}))
    run(emp, dev)
    assert [t.rsplit("=", 1)[1] for t in stored(host)] == ["ok"]


def test_pin_that_breaks_a_field_drops_the_record(host, dev):
    emp = Emp(pin="7\t1")
    host.add_templates(emp, template(emp, 1))
    run(emp, dev)
    assert stored(host) == []
