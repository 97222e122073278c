"""Template commands for faces, palms, visible-light faces and visible-light
palms: the capability and version gates of each kind, the command forms, the
photo gate of visible-light faces and the result that keeps the biometric
photo back."""

import json

import pytest
from PIL import Image

import devorders
from sync_support import Emp, Record, device, host, template  # noqa: F401  (fixture)

FACE, PALM, VEIN, VL_FACE, VL_PALM = 2, 8, 7, 9, 10


def parts_template(emp, rec_id, bio_type, parts=None, **fields):
    parts = {"0": "p0"} if parts is None else parts
    return template(emp, rec_id, bio_type=bio_type, bio_tmp=json.dumps(parts), **fields)


def run(host, dev, *records, pin="7", **kwargs):
    """xj_set_bio_data for one employee with the given template records (each
    made by a function of the employee); returns (result, stored texts)."""
    emp = Emp(pin)
    host.add_templates(emp, *(make(emp) for make in records))
    result = devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT", **kwargs)
    return result, [args[1] for args, _ in host.of("saveCmd")]


def probes(host):
    return [args[1] for args, _ in host.of("DevIdentity")]


@pytest.fixture
def no_photo_sync(settings):
    """The host sends visible-light faces without the photo."""
    settings.SYNC_WITH_PHOTO = False
    if hasattr(settings, "CLOUD_VERSION"):
        del settings.CLOUD_VERSION


# --- face ----------------------------------------------------------------------


def face(major="7", parts=None, rec_id=7, **fields):
    return lambda emp: parts_template(emp, rec_id, FACE, parts, major_ver=major, **fields)


@pytest.mark.parametrize(
    "fields, major, expected",
    [
        (dict(face_alg_ver="9"), "9",
         "DATA UPDATE BIODATA Pin=7\tNo=0\tIndex=0\tValid=1\tDuress=0\tType=2\tMajorVer=9"
         "\tMinorVer=0\tTmp=xj_bio_data_0000000007_00"),
        (dict(face_alg_ver="12", style="101"), "12",
         "DATA UPDATE BIODATA Pin=7\tNo=0\tIndex=0\tValid=1\tDuress=0\tType=2\tMajorVer=12"
         "\tMinorVer=0\tTmp=xj_bio_data_0000000007_00"),
        (dict(face_alg_ver=9, style="101"), "9",
         "DATA UPDATE facev7 Pin=7\tFaceID=0\tSize=xj_bio_size\tValid=1"
         "\tFace=xj_bio_data_0000000007_00"),
        (dict(face_alg_ver=9, style="102"), "9",
         "DATA UPDATE FACE PIN=7\tFID=0\tSIZE=xj_bio_size\tValid=1\tTMP=xj_bio_data_0000000007_00"),
        (dict(face_alg_ver="7", style=101), "7",
         "DATA UPDATE FACE PIN=7\tFID=0\tSIZE=xj_bio_size\tValid=1\tTMP=xj_bio_data_0000000007_00"),
        # "9.0" is no whole number: version 0, and not the BIODATA device "9".
        (dict(face_alg_ver="9.0"), "0",
         "DATA UPDATE FACE PIN=7\tFID=0\tSIZE=xj_bio_size\tValid=1\tTMP=xj_bio_data_0000000007_00"),
    ],
)
def test_face_forms(host, fields, major, expected):
    host.kinds = {"face"}
    dev = host.add_device(device(**fields))
    result, stored = run(host, dev, face(major))
    assert stored == [expected]
    assert result == 0


@pytest.mark.parametrize(
    "fields, major, sent",
    [
        (dict(face_alg_ver="9.0"), "9", False),
        (dict(face_alg_ver=""), "0", True),
        (dict(face_alg_ver=None), "0", True),
        (dict(face_alg_ver="8"), "7", False),
        (dict(face_alg_ver="8"), 8.5, True),
        (dict(face_alg_ver="8"), "", False),
        (dict(face_alg_ver="8"), None, False),
    ],
)
def test_face_version_is_a_whole_number(host, fields, major, sent):
    host.kinds = {"face"}
    dev = host.add_device(device(**fields))
    assert bool(run(host, dev, face(major))[1]) == sent


def test_face_version_defaults_to_7_but_the_form_needs_the_field(host):
    # Version 7 matches; choosing the form then reads face_alg_ver itself,
    # which the record lacks, so the record ends.
    host.kinds = {"face", "fptemp"}
    dev = host.add_device(device())
    _, stored = run(host, dev, face("7"), lambda emp: template(emp, 3))
    assert len(stored) == 1 and stored[0].startswith("DATA UPDATE FINGERTMP")


def test_face_parts_in_stored_order_on_style_101(host):
    host.kinds = {"face"}
    dev = host.add_device(device(face_alg_ver="7", style="101"))
    _, stored = run(host, dev, face("7", {"1": "a", "2": "b"}))
    assert stored == [
        "DATA UPDATE facev7 Pin=7\tFaceID=1\tSize=xj_bio_size\tValid=1"
        "\tFace=xj_bio_data_0000000007_01",
        "DATA UPDATE facev7 Pin=7\tFaceID=2\tSize=xj_bio_size\tValid=1"
        "\tFace=xj_bio_data_0000000007_02",
    ]
    assert [args[2:] for args, _ in host.of("saveCmd")] == [("CT", False)] * 2


@pytest.mark.parametrize(
    "visible_light, sent",
    [(1, False), ("1", False), (True, False), (" 1 ", False), (0, True), ("0", True),
     ("", True), (None, True), ("yes", True), (2, True), ("1.0", True)],
)
def test_face_left_to_visible_light_devices(host, visible_light, sent):
    host.kinds = {"face"}
    dev = host.add_device(device(face_alg_ver="9", VisilightFun=visible_light))
    assert bool(run(host, dev, face("9"))[1]) == sent


@pytest.mark.parametrize(
    "is_face, kinds, asked",
    [("1", {"face"}, False), (2, {"face"}, False), (0, {"face"}, False),
     (1, {"VLFACE", "bio_data"}, True)],
)
def test_face_needs_the_flag_then_the_capability(host, is_face, kinds, asked):
    host.kinds = kinds
    dev = host.add_device(device(face_alg_ver="9"))
    _, stored = run(host, dev, face("9"), is_face=is_face)
    assert stored == []
    assert probes(host) == (["face"] if asked else [])


@pytest.mark.parametrize(
    "parts, kept",
    [
        ({"0": "a", "1": 5, "2": "c"}, ["0"]),  # a part value that is no text
        ({"0": "a", "x": "b", "2": "c"}, ["0"]),  # a part key that is no number
        ({"0": "a", "1\t": "b"}, ["0"]),  # a part key a terminal would split
        ({}, []),
    ],
)
def test_face_record_ends_at_a_bad_part(host, parts, kept):
    host.kinds = {"face"}
    dev = host.add_device(device(face_alg_ver="7"))
    _, stored = run(host, dev, face("7", parts), face("7", {"5": "z"}, rec_id=8))
    assert [text.split("\tFID=")[1].split("\t")[0] for text in stored] == kept + ["5"]


def test_face_batch_mode_appends_pairs(host):
    host.kinds = {"face"}
    dev = host.add_device(device(pk=44, face_alg_ver="12"))
    batch = []
    result, stored = run(host, dev, face("12", {"0": "a", "1": "b"}), batch_model=True,
                         batch_cmds=batch)
    assert stored == [] and result == 0
    assert [(key, text[-2:]) for key, text in batch] == [(44, "00"), (44, "01")]


# --- palm ----------------------------------------------------------------------


def palm(major="5", parts=None, **fields):
    return lambda emp: parts_template(emp, 12, PALM, parts, major_ver=major, **fields)


def test_palm_biodata_form(host):
    host.kinds = {"hand"}
    dev = host.add_device(device())
    _, stored = run(host, dev, palm("5", {"3": "a", "1": "b"}, bio_no=2, minor_ver="1"))
    assert stored == [
        "DATA UPDATE BIODATA Pin=7\tNo=2\tIndex=3\tValid=1\tDuress=0\tType=8\tMajorVer=5"
        "\tMinorVer=1\tTmp=xj_bio_data_0000000012_03",
        "DATA UPDATE BIODATA Pin=7\tNo=2\tIndex=1\tValid=1\tDuress=0\tType=8\tMajorVer=5"
        "\tMinorVer=1\tTmp=xj_bio_data_0000000012_01",
    ]


def versions(**entries):
    """A per-type version list with the given entries (index: text)."""
    size = max(entries and map(int, entries) or [0]) + 1
    out = ["0"] * size
    for index, text in entries.items():
        out[int(index)] = text
    return ":".join(out)


@pytest.mark.parametrize(
    "fields, major, sent",
    [
        ({}, "5", True),
        ({}, "6", False),
        (dict(palm_alg_ver="6.7"), "6", True),
        (dict(palm_alg_ver="x"), "0", True),
        (dict(MultiBioVersion=versions(**{"8": "12"})), "12", True),
        (dict(MultiBioVersion=versions(**{"8": "12"})), "5", False),
        (dict(MultiBioVersion=versions(**{"8": "12.5"})), "12", True),
        # too short to reach the palm type: the palm version stands
        (dict(MultiBioVersion=versions(**{"7": "12"})), "5", True),
        (dict(MultiBioVersion=""), "5", True),
        # an entry that does not convert ends the record
        (dict(MultiBioVersion=versions(**{"8": ""})), "5", False),
        (dict(MultiBioVersion=versions(**{"8": "v2"})), "0", False),
    ],
)
def test_palm_version(host, fields, major, sent):
    host.kinds = {"hand"}
    dev = host.add_device(device(**fields))
    assert bool(run(host, dev, palm(major))[1]) == sent


@pytest.mark.parametrize(
    "is_pv, kinds, sent", [(1, {"hand"}, True), (True, {"hand"}, True), ("1", {"hand"}, False),
                           (0, {"hand"}, False), (1, {"palm", "VLPALM"}, False)]
)
def test_palm_needs_the_flag_and_the_hand_capability(host, is_pv, kinds, sent):
    host.kinds = kinds
    dev = host.add_device(device())
    assert bool(run(host, dev, palm(), is_pv=is_pv)[1]) == sent


def test_palm_part_that_is_no_text_ends_the_record(host):
    host.kinds = {"hand"}
    dev = host.add_device(device())
    _, stored = run(host, dev, palm(parts={"0": "a", "1": ["b"], "2": "c"}))
    assert len(stored) == 1 and "\tIndex=0\t" in stored[0]


# --- visible-light face ---------------------------------------------------------


def vl_face(major="3", minor="0", parts=None, rec_id=21):
    return lambda emp: parts_template(emp, rec_id, VL_FACE, parts, major_ver=major,
                                      minor_ver=minor)


def test_visible_face_sent_when_the_host_syncs_without_photo(host, no_photo_sync):
    host.kinds = {"VLFACE"}
    dev = host.add_device(device())
    result, stored = run(host, dev, vl_face("3", "1", {"0": 1, "1": None}))
    assert result == 1
    assert stored == [
        "DATA UPDATE BIODATA Pin=7\tNo=0\tIndex=0\tValid=1\tDuress=0\tType=9\tMajorVer=3"
        "\tMinorVer=1\tTmp=xj_bio_data_0000000021_00",
        "DATA UPDATE BIODATA Pin=7\tNo=0\tIndex=1\tValid=1\tDuress=0\tType=9\tMajorVer=3"
        "\tMinorVer=1\tTmp=xj_bio_data_0000000021_01",
    ]
    assert probes(host) == ["bio_photo", "VLFACE"]


@pytest.mark.parametrize("setting", ["absent", True, 1, "yes"])
def test_visible_face_never_sent_while_synced_with_photo(host, settings, setting):
    if setting == "absent":
        if hasattr(settings, "SYNC_WITH_PHOTO"):
            del settings.SYNC_WITH_PHOTO
    else:
        settings.SYNC_WITH_PHOTO = setting
    host.kinds = {"VLFACE"}
    dev = host.add_device(device())
    result, stored = run(host, dev, vl_face())
    assert (result, stored) == (0, [])
    assert "VLFACE" not in probes(host)


def test_visible_face_in_batch_mode_returns_1(host, no_photo_sync):
    host.kinds = {"VLFACE"}
    dev = host.add_device(device(pk=5))
    batch = []
    result, stored = run(host, dev, vl_face(parts={"0": "a", "1": "b"}), batch_model=True,
                         batch_cmds=batch)
    assert result == 1 and stored == []
    assert [key for key, _ in batch] == [5, 5]


@pytest.mark.parametrize(
    "fields, major, minor, sent",
    [
        (dict(MultiBioVersion=versions(**{"9": "2.0"})), "2", "0", True),
        (dict(MultiBioVersion=versions(**{"9": "2.0"})), 2, 0, True),
        (dict(MultiBioVersion=versions(**{"9": "2.0"})), "2", None, False),
        (dict(MultiBioVersion=versions(**{"9": "2.0"})), "2.0", "", False),
        # too short to reach type 9: no fall-back to the face version
        (dict(MultiBioVersion=versions(**{"8": "2.0"}), face_alg_ver="2"), "2", "0", False),
        ({}, "3", "0", True),
        ({}, "3", "7", True),
        (dict(face_alg_ver="4.9"), "4", "0", True),
        (dict(face_alg_ver="4.9"), "3", "0", False),
        (dict(face_alg_ver="none"), "0", "0", True),
        (dict(MultiBioVersion=""), "3", "0", True),
    ],
)
def test_visible_face_version(host, no_photo_sync, fields, major, minor, sent):
    host.kinds = {"VLFACE"}
    dev = host.add_device(device(**fields))
    result, stored = run(host, dev, vl_face(major, minor))
    assert (result, bool(stored)) == (int(sent), sent)


@pytest.mark.parametrize("is_face", [0, "1", 2])
def test_visible_face_needs_is_face_before_anything(host, no_photo_sync, is_face):
    host.kinds = {"VLFACE", "bio_photo"}
    dev = host.add_device(device())
    assert run(host, dev, vl_face(), is_face=is_face) == (0, [])
    assert probes(host) == []


def test_visible_face_needs_the_capability(host, no_photo_sync):
    host.kinds = {"face", "bio_data"}
    dev = host.add_device(device())
    assert run(host, dev, vl_face()) == (0, [])


def test_visible_palm_and_face_results_do_not_mix(host, no_photo_sync):
    host.kinds = {"VLFACE", "VLPALM", "face"}
    dev = host.add_device(device(face_alg_ver="3"))
    result, stored = run(host, dev, vl_palm(), face("3"))
    assert result == 0 and len(stored) == 2


# --- visible-light face: the biometric photo it needs ---------------------------


@pytest.fixture
def bio_folder(host, monkeypatch, tmp_path, no_photo_sync):
    folder = tmp_path / "biophoto"
    folder.mkdir()

    def store_path(kind):
        return str(tmp_path / kind)

    monkeypatch.setattr(devorders, "store_path", store_path)
    return folder


def photo(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.new("RGB", (4, 4)).save(path, "JPEG")


@pytest.mark.parametrize(
    "files, sent",
    [([], False), (["7.jpg"], True), (["a1b2/7.jpg"], False), (["8.jpg"], False)],
)
def test_photo_gate_single_company(host, bio_folder, files, sent):
    host.kinds = {"VLFACE", "bio_photo"}
    for name in files:
        photo(bio_folder / name)
    dev = host.add_device(device())  # no company: single-company mode needs none
    assert run(host, dev, vl_face())[0] == int(sent)


@pytest.mark.parametrize(
    "files, sent",
    [([], False), (["7.jpg"], False), (["a1b2/7.jpg"], True), (["a1b2/7.jpg", "7.jpg"], True)],
)
def test_photo_gate_multi_company_takes_the_company_folder(host, bio_folder, settings, files,
                                                           sent):
    settings.CLOUD_VERSION = None  # presence is what counts
    host.kinds = {"VLFACE", "bio_photo"}
    for name in files:
        photo(bio_folder / name)
    dev = host.add_device(device(company=Record(name="ACME", hex_id="a1b2")))
    assert run(host, dev, vl_face())[0] == int(sent)


def test_photo_gate_without_the_photo_capability_tests_no_file(host, bio_folder):
    host.kinds = {"VLFACE"}
    dev = host.add_device(device())
    assert run(host, dev, vl_face())[0] == 1


def test_multi_company_device_without_a_company_ends_the_record(host, bio_folder, settings):
    settings.CLOUD_VERSION = True
    host.kinds = {"VLFACE"}
    dev = host.add_device(device())
    assert run(host, dev, vl_face()) == (0, [])
    # ended before the capability was asked
    assert probes(host) == []


@pytest.mark.parametrize("pin, hex_id", [("../7", "a1b2"), ("..", "a1b2"), ("7", ".."),
                                         ("7", "a/b"), ("", "a1b2")])
def test_photo_gate_refuses_names_that_leave_the_folder(host, bio_folder, settings, pin, hex_id):
    settings.CLOUD_VERSION = True
    host.kinds = {"VLFACE", "bio_photo"}
    # Files that such names would reach if they were joined as they stand.
    photo(bio_folder / "7.jpg")
    photo(bio_folder / "a1b2" / "7.jpg")
    photo(bio_folder / ".jpg")
    photo(bio_folder.parent / "7.jpg")
    (bio_folder / "a").mkdir(exist_ok=True)
    photo(bio_folder / "a" / "b" / "7.jpg")
    dev = host.add_device(device(company=Record(name="ACME", hex_id=hex_id)))
    assert run(host, dev, vl_face(), pin=pin) == (0, [])


def test_visible_face_keeps_the_biometric_photo_back(host, bio_folder, monkeypatch):
    # Through the employee sync: the URL photo command follows a face
    # template only when no visible-light face template went out.
    host.kinds = {"VLFACE", "bio_photo", "face"}
    photo(bio_folder / "7.jpg")
    monkeypatch.setattr(devorders, "xj_get_emp_cmd", lambda emp, dev: "USER 7")
    dev = host.add_device(device(face_alg_ver="3"))
    emp = Emp("7")
    host.add_templates(emp, face("3")(emp), vl_face()(emp))
    devorders.xj_set_user_data(Record(sn=dev.sn, pk=11, product_type=3), [emp], is_face=1)
    texts = [args[1] for args, _ in host.of("saveCmd")]
    assert [t.split("\t")[0] for t in texts] == [
        "USER 7", "DATA UPDATE FACE PIN=7", "DATA UPDATE BIODATA Pin=7"]

    host.calls.clear()
    emp = Emp("7")
    host.add_templates(emp, face("3")(emp))
    devorders.xj_set_user_data(Record(sn=dev.sn, pk=11, product_type=3), [emp], is_face=1)
    texts = [args[1] for args, _ in host.of("saveCmd")]
    assert [t.split("\t")[0] for t in texts] == [
        "USER 7", "DATA UPDATE FACE PIN=7", "DATA UPDATE BIOPHOTO PIN=7"]


# --- visible-light palm ----------------------------------------------------------


def vl_palm(major="1", minor="0", parts=None, bio_type=VL_PALM):
    return lambda emp: parts_template(emp, 30, bio_type, parts, major_ver=major,
                                      minor_ver=minor)


def test_visible_palm_biodata_form(host):
    host.kinds = {"VLPALM"}
    dev = host.add_device(device())
    result, stored = run(host, dev, vl_palm(parts={"2": None}))
    assert result == 0
    assert stored == [
        "DATA UPDATE BIODATA Pin=7\tNo=0\tIndex=2\tValid=1\tDuress=0\tType=10\tMajorVer=1"
        "\tMinorVer=0\tTmp=xj_bio_data_0000000030_02"
    ]


@pytest.mark.parametrize(
    "fields, major, minor, sent",
    [
        ({}, "99", "9", True),
        (dict(MultiBioVersion=versions(**{"9": "3.0"})), "99", "9", True),  # 10 entries
        (dict(MultiBioVersion=versions(**{"10": "3.0"})), "3", "0", True),
        (dict(MultiBioVersion=versions(**{"10": "3.0"})), "3", "1", False),
        (dict(MultiBioVersion=versions(**{"10": "3.0"})), "3.0", "0", False),
    ],
)
def test_visible_palm_version(host, fields, major, minor, sent):
    host.kinds = {"VLPALM"}
    dev = host.add_device(device(**fields))
    assert bool(run(host, dev, vl_palm(major, minor))[1]) == sent


@pytest.mark.parametrize(
    "bio_type, is_pv, kinds, sent",
    [(10, 1, {"VLPALM"}, True), (10.0, 1, {"VLPALM"}, True), ("10", 1, {"VLPALM"}, False),
     (10, "1", {"VLPALM"}, False), (10, 0, {"VLPALM"}, False), (10, 1, {"hand"}, False)],
)
def test_visible_palm_type_flag_and_capability(host, bio_type, is_pv, kinds, sent):
    host.kinds = kinds
    dev = host.add_device(device())
    assert bool(run(host, dev, vl_palm(bio_type=bio_type), is_pv=is_pv)[1]) == sent


# --- every kind kept in parts ------------------------------------------------------


@pytest.mark.parametrize(
    "kinds, fields, make",
    [
        ({"face"}, dict(face_alg_ver=7), lambda parts: face("7", parts)),
        ({"face"}, dict(face_alg_ver="9"), lambda parts: face("9", parts)),
        ({"hand"}, {}, lambda parts: palm("5", parts)),
        ({"VLFACE"}, {}, lambda parts: vl_face("3", "0", parts)),
        ({"VLPALM"}, {}, lambda parts: vl_palm(parts=parts)),
    ],
)
def test_part_key_is_converted_before_the_pin_is_asked(host, no_photo_sync, kinds, fields,
                                                       make):
    # The part "x" has no placeholder number: its command is never built, so
    # the employee's PIN is asked for part "0" only.
    host.kinds = kinds
    dev = host.add_device(device(**fields))
    emp = Emp("7")
    host.add_templates(emp, make({"0": "a", "x": "b"})(emp))
    devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT")
    assert len(host.of("saveCmd")) == 1
    assert emp.pin_calls == 1


def test_face_form_is_chosen_before_the_pin_is_asked(host):
    # Choosing between the facev7 and FACE tables reads the style, which this
    # record lacks: the record ends with no command built.
    host.kinds = {"face"}
    dev = device(face_alg_ver=7)
    del dev.style
    host.add_device(dev)
    emp = Emp("7")
    host.add_templates(emp, face("7")(emp))
    devorders.xj_set_bio_data(emp, Record(sn=dev.sn), "CT")
    assert host.of("saveCmd") == []
    assert emp.pin_calls == 0


# --- through the stand-in host ----------------------------------------------------


@pytest.mark.django_db
def test_face_template_reaches_the_host_store(settings):
    from mysite.devhub.models import BioData, Employee, Terminal, TerminalCommand

    terminal = Terminal.objects.create(sn="FACE-1", product_type=9, face_func_on=1,
                                       face_alg_ver="12")
    emp = Employee.objects.create(PIN="31", first_name="Ann")
    rec = BioData.objects.create(employee=emp, bio_type=FACE, bio_no=0, major_ver="12",
                                 minor_ver="0", bio_tmp=json.dumps({"0": "t0", "1": "t1"}))
    assert devorders.xj_set_bio_data(emp, terminal, None) == 0
    assert [r.content for r in TerminalCommand.objects.filter(terminal=terminal)] == [
        f"DATA UPDATE BIODATA Pin=31\tNo=0\tIndex={k}\tValid=1\tDuress=0\tType=2\tMajorVer=12"
        f"\tMinorVer=0\tTmp=xj_bio_data_{rec.id:010d}_0{k}"
        for k in (0, 1)
    ]
