"""The device capability probe and the older push-version test."""

import types

import pytest

import devorders
import mysite.devhub.const as const
from devorders_fakes import Record

KINDS = ["fp", "fptemp", "face", "pic", "palm", "hand", "VLPALM", "vein", "bio_photo",
         "bio_data", "VLFACE"]


class Probe(Record):
    """A record that also remembers which fields were read."""

    def __init__(self, **fields):
        super().__init__(**fields)
        object.__setattr__(self, "_reads", [])

    def __getattribute__(self, name):
        if not name.startswith("_") and name != "save":
            object.__getattribute__(self, "_reads").append(name)
        return object.__getattribute__(self, name)


@pytest.fixture
def support(monkeypatch):
    """getTypeSupport answering from a table, recording its calls."""
    calls = []
    answers = {}

    def getTypeSupport(text, bio_type):
        calls.append((text, bio_type))
        return answers.get(bio_type, False)

    monkeypatch.setattr(devorders, "getTypeSupport", getTypeSupport)
    return types.SimpleNamespace(calls=calls, answers=answers)


@pytest.fixture
def version_test(monkeypatch):
    calls = []
    answer = types.SimpleNamespace(value="from-host")

    def DevIdentity_ex(version, minimum):
        calls.append((version, minimum))
        return answer.value

    monkeypatch.setattr(devorders, "DevIdentity_ex", DevIdentity_ex)
    return types.SimpleNamespace(calls=calls, answer=answer)


@pytest.mark.parametrize("kind", KINDS + ["", "PALM", "FP", "VL", "Fp", "photo"])
def test_bare_record_lacks_every_kind(support, kind):
    assert devorders.DevIdentity(Record(), kind) is False
    assert support.calls == []


@pytest.mark.parametrize(
    "kind, fields, expected",
    [
        ("fp", dict(fp_func_on="1"), True),
        ("fptemp", dict(fp_func_on=0, FingerFunOn=" 2 "), True),
        ("fp", dict(fp_func_on=True), True),
        ("fp", dict(fp_func_on=0.9), False),
        ("fp", dict(fp_func_on=-1), True),
        ("face", dict(face_func_on=1), True),
        ("face", dict(face_func_on=0, FaceFunOn="1"), True),
        ("face", dict(face_func_on="0", FaceFunOn=False), False),
        ("pic", dict(PhotoFunOn=None, photo_func_on="1"), True),
        ("pic", dict(PhotoFunOn="", photo_func_on=""), False),
        ("pic", dict(PhotoFunOn=3), True),
        ("palm", dict(PvFunOn=None), False),
        ("hand", dict(PvFunOn="1"), True),
        ("vein", dict(FvFunOn=1), True),
        ("vein", dict(FvFunOn=None), False),
        ("bio_photo", dict(BioPhotoFun="1"), True),
        ("bio_data", dict(BioDataFun=1), True),
        ("VLFACE", dict(BioDataFun=""), False),
        ("VLPALM", dict(PvFunOn=1, BioDataFun=1), False),
    ],
)
def test_on_off_fields(support, kind, fields, expected):
    assert devorders.DevIdentity(Record(**fields), kind) is expected
    assert support.calls == []


def test_fingerprint_decides_on_first_field():
    dev = Probe(fp_func_on="1", FingerFunOn="not read")
    assert devorders.DevIdentity(dev, "fp") is True
    assert dev._reads == ["fp_func_on"]


@pytest.mark.parametrize(
    "kind, fields, error",
    [
        ("fp", dict(fp_func_on=None), TypeError),
        ("fp", dict(fp_func_on=""), ValueError),
        ("fptemp", dict(fp_func_on=0, FingerFunOn="1.0"), ValueError),
        ("face", dict(face_func_on=None), TypeError),
        ("face", dict(face_func_on="on"), ValueError),
        ("pic", dict(PhotoFunOn="on"), ValueError),
        ("vein", dict(FvFunOn="yes"), ValueError),
        ("palm", dict(PvFunOn="x"), ValueError),
        ("bio_photo", dict(BioPhotoFun="x"), ValueError),
        ("bio_data", dict(BioDataFun="x"), ValueError),
    ],
)
def test_fields_without_integer_form_raise(kind, fields, error):
    with pytest.raises(error):
        devorders.DevIdentity(Record(**fields), kind)


def test_none_counts_as_zero_only_for_lenient_fields():
    assert devorders.DevIdentity(Record(PhotoFunOn=None), "pic") is False
    with pytest.raises(TypeError):
        devorders.DevIdentity(Record(face_func_on=None), "face")


@pytest.mark.parametrize("support_text", ["", None, 0])
def test_fingerprint_false_support_text_is_not_asked(support, support_text):
    answer = devorders.DevIdentity(Record(fp_func_on=0, FingerFunOn=0,
                                          MultiBioDataSupport=support_text), "fp")
    assert not answer
    assert support.calls == []


@pytest.mark.parametrize("host_answer", [1, True, "yes", 0, None, False])
def test_fingerprint_support_answer_is_handed_back(support, host_answer):
    support.answers[1] = host_answer
    answer = devorders.DevIdentity(Record(fp_func_on=0, MultiBioDataSupport="0:1"), "fptemp")
    assert answer is host_answer
    assert support.calls == [("0:1", 1)]


def test_palm_asks_hand_then_visible_light(support):
    support.answers[10] = "vl-palm"
    dev = Probe(MultiBioDataSupport="x", PvFunOn="never read")
    assert devorders.DevIdentity(dev, "palm") == "vl-palm"
    assert support.calls == [("x", const.bioHand), ("x", 10)]
    assert "PvFunOn" not in dev._reads


def test_palm_first_true_answer_decides(support):
    support.answers[const.bioHand] = "hand"
    assert devorders.DevIdentity(Record(MultiBioDataSupport="x"), "hand") == "hand"
    assert support.calls == [("x", const.bioHand)]


@pytest.mark.parametrize("kind", ["palm", "VLPALM", "bio_data", "VLFACE"])
def test_empty_support_text_falls_back(support, kind):
    dev = Record(MultiBioDataSupport="", PvFunOn=1, BioDataFun=1)
    expected = kind != "VLPALM"
    assert devorders.DevIdentity(dev, kind) is expected
    assert support.calls == []


@pytest.mark.parametrize("host_answer", ["vl", 0])
def test_visible_light_palm_answer_unchanged(support, host_answer):
    support.answers[10] = host_answer
    assert devorders.DevIdentity(Record(MultiBioDataSupport="s"), "VLPALM") is host_answer
    assert support.calls == [("s", 10)]


@pytest.mark.parametrize("kind", ["bio_data", "VLFACE"])
def test_visible_light_face_answer_unchanged(support, kind):
    support.answers[const.bioFaceVL] = 0
    dev = Record(MultiBioDataSupport="s", BioDataFun=1)
    assert devorders.DevIdentity(dev, kind) == 0
    assert support.calls == [("s", const.bioFaceVL)]


@pytest.mark.parametrize(
    "fields, host_answer, expected, asked",
    [
        (dict(BioPhotoFun=0, MultiBioPhotoSupport="p", MultiBioDataSupport=""), 1, False, False),
        (dict(BioPhotoFun=0, MultiBioPhotoSupport="p", MultiBioDataSupport="d"), 1, True, True),
        (dict(BioPhotoFun=0, MultiBioPhotoSupport="p", MultiBioDataSupport="d"), "", False, True),
        (dict(BioPhotoFun=None, MultiBioPhotoSupport="", MultiBioDataSupport="d"), 7, True, True),
        (dict(BioPhotoFun=1, MultiBioPhotoSupport="p", MultiBioDataSupport="d"), 0, True, False),
        (dict(MultiBioDataSupport="d"), 1, False, False),
    ],
)
def test_biometric_photo(support, fields, host_answer, expected, asked):
    support.answers[const.bioFaceVL] = host_answer
    assert devorders.DevIdentity(Record(**fields), "bio_photo") is expected
    assert support.calls == ([(fields["MultiBioPhotoSupport"], const.bioFaceVL)] if asked else [])


def test_biometric_photo_needs_data_support_field(support):
    with pytest.raises(AttributeError):
        devorders.DevIdentity(Record(BioPhotoFun=0, MultiBioPhotoSupport="p"), "bio_photo")


def test_constants_are_read_when_needed(support, monkeypatch):
    monkeypatch.setattr(devorders, "const", types.SimpleNamespace(bioHand=123))
    assert devorders.DevIdentity(Record(MultiBioDataSupport="s"), "palm") is False
    assert support.calls == [("s", 123), ("s", 10)]
    assert devorders.DevIdentity(Record(PvFunOn=1), "palm") is True
    with pytest.raises(AttributeError):
        devorders.DevIdentity(Record(MultiBioDataSupport="s"), "VLFACE")


@pytest.mark.parametrize("product_type", [5, 15, 25, 25.0])
def test_push_on_panels(version_test, product_type):
    assert devorders.DevIdentity(Record(push_ver="2.0", product_type=product_type), "push") is True
    assert version_test.calls == []


@pytest.mark.parametrize("product_type", [9, "5", None])
def test_push_asks_host_version_test(version_test, product_type):
    dev = Record(push_ver="2.4.1", product_type=product_type)
    assert devorders.DevIdentity(dev, "push") == "from-host"
    assert version_test.calls == [("2.4.1", "2.2.1")]


@pytest.mark.parametrize("version", ["", None, 0])
def test_push_without_version(version_test, version):
    dev = Probe(push_ver=version)
    assert devorders.DevIdentity(dev, "push") is False
    assert dev._reads == ["push_ver"]
    assert version_test.calls == []


@pytest.mark.parametrize("fields", [dict(), dict(push_ver="2.4.1")])
def test_push_fields_have_no_default(version_test, fields):
    with pytest.raises(AttributeError):
        devorders.DevIdentity(Record(**fields), "push")


@pytest.mark.parametrize(
    "version, expected",
    [("2.3.0", True), ("2.3.12", True), ("1.2.3", True), ("12.3.1", True), ("2.3", False),
     ("2.2.13", False), ("3.0.0", False), ("", False), ("2.3.0.1", True)],
)
def test_is_support_push(version, expected):
    assert devorders.isSupportpush(Record(pushver=version)) is expected
    assert devorders.isSupportpush(device=Record(pushver=version), ifunc="any") is expected


@pytest.mark.parametrize("fields", [dict(), dict(pushver=None)])
def test_is_support_push_needs_text(fields):
    with pytest.raises(AttributeError):
        devorders.isSupportpush(Record(**fields))


def test_is_support_push_doc_points_to_host_test():
    assert "DevIdentity_ex" in devorders.isSupportpush.__doc__


@pytest.mark.django_db
def test_stored_terminal_with_host_services():
    from mysite.devhub.models import Terminal

    dev = Terminal.objects.create(sn="ID1", product_type=9, push_ver="2.4.1",
                                  MultiBioDataSupport="0:1:0:0:0:0:0:0:0:1:1")
    assert devorders.DevIdentity(dev, "fp")
    assert not devorders.DevIdentity(dev, "face")
    assert devorders.DevIdentity(dev, "palm")
    assert devorders.DevIdentity(dev, "VLFACE")
    assert devorders.DevIdentity(dev, "push")
    dev.push_ver = "2.1.9"
    assert not devorders.DevIdentity(dev, "push")
