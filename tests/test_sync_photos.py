"""The photo steps at the end of an employee's turn: the biometric photo in
its URL and placeholder forms, the user photo with its resize and cache
puts, multi-company folders, and photo paths built from record values."""

import os
import stat

import pytest
from PIL import Image

import devorders
from sync_support import Emp, Record, device, host  # noqa: F401  (fixture)


class Files:
    """The photo folders of one test: the biometric-photo folder that
    store_path names and the user-photo folder under ADDITION_FILE_ROOT."""

    def __init__(self, root):
        self.root = root
        self.bio = root / "biophoto"
        self.photo = root / "photo"
        self.bio.mkdir()
        self.photo.mkdir()

    def bio_photo(self, name):
        path = self.bio / name
        path.parent.mkdir(parents=True, exist_ok=True)
        Image.new("RGB", (8, 8)).save(path, "JPEG")
        return path

    def user_photo(self, name, size=(100, 80), mode="RGB", fmt="JPEG"):
        path = self.photo / name
        path.parent.mkdir(parents=True, exist_ok=True)
        Image.new(mode, size, "red" if mode != "RGBA" else (255, 0, 0, 128)).save(path, fmt)
        return path


class Store:
    """A cache that records its puts."""

    def __init__(self):
        self.puts = []

    def set(self, key, value, timeout):
        self.puts.append((key, value, timeout))


@pytest.fixture
def files(host, monkeypatch, tmp_path, settings):
    f = Files(tmp_path)
    settings.ADDITION_FILE_ROOT = str(tmp_path)
    if hasattr(settings, "CLOUD_VERSION"):
        del settings.CLOUD_VERSION
    settings.CACHE_PHOTO = False
    store_calls = []

    def store_path(kind):
        store_calls.append(kind)
        return str(tmp_path / kind)

    f.store_calls = store_calls
    monkeypatch.setattr(devorders, "store_path", store_path)
    monkeypatch.setattr(devorders, "xj_get_emp_cmd", lambda emp, dev: f"USER {emp.pin()}")
    f.template_result = 0
    monkeypatch.setattr(devorders, "xj_set_bio_data", lambda *a, **k: f.template_result)
    f.cache = Store()
    monkeypatch.setattr(devorders, "cache", f.cache)
    return f


@pytest.fixture
def multi(settings):
    settings.CLOUD_VERSION = None  # its presence counts, not its value


def company_device(**fields):
    return device(company=Record(name="ACME Works", hex_id="a1b2"), **fields)


def sync(dev, *people, **kwargs):
    kwargs.setdefault("cmdTime", "CT")
    kwargs.setdefault("active_async", "AA")
    return devorders.xj_set_user_data(dev, list(people), **kwargs)


def photo_calls(host):
    """The store calls other than the user line."""
    return [(args, kwargs) for args, kwargs in host.of("saveCmd") if args[1][:4] != "USER"]


BIO_URL = "DATA UPDATE BIOPHOTO PIN=7\tType=9\tFormat=1\tUrl=devhub/file/biophoto/"


# --- biometric photo, URL form ---------------------------------------------------------


def test_url_form_single_company(host, files):
    host.kinds = {"bio_photo"}
    files.bio_photo("7.jpg")
    sync(device(), Emp(), is_face=1)
    assert photo_calls(host) == [
        ((11, BIO_URL + "7.jpg", "CT", False), {"active_async": "AA"})]
    assert files.store_calls == ["biophoto"]


@pytest.mark.parametrize("is_face, kinds, result, asked", [
    (0, {"bio_photo"}, 0, False),
    (1, set(), 0, True),
    (1, {"bio_photo"}, 1, False),    # a visible-light face template went out
    (1, {"bio_photo"}, True, False),
])
def test_url_form_needs_face_capability_and_no_visible_light_template(
        host, files, is_face, kinds, result, asked):
    host.kinds = kinds
    files.template_result = result
    files.bio_photo("7.jpg")
    sync(device(), Emp(), is_face=is_face)
    assert photo_calls(host) == []
    assert bool(host.of("DevIdentity")) == asked


def test_url_form_without_a_file(host, files):
    host.kinds = {"bio_photo"}
    sync(device(), Emp(), is_face=1)
    assert photo_calls(host) == []


@pytest.mark.parametrize("present, url", [
    (["a1b2/7.jpg", "acme works_7.jpg", "7.jpg"], "a1b2/7.jpg"),
    (["acme works_7.jpg", "7.jpg"], "acme works_7.jpg"),
    (["7.jpg"], None),
    ([], None),
])
def test_url_form_multi_company(host, files, multi, present, url):
    host.kinds = {"bio_photo"}
    for name in present:
        files.bio_photo(name)
    sync(company_device(), Emp(), is_face=1)
    expected = [] if url is None else [BIO_URL + url]
    assert [args[1] for args, _ in photo_calls(host)] == expected
    assert files.store_calls == ["biophoto", "biophoto"]


@pytest.mark.parametrize("company", [None, Record(name=5, hex_id="a1b2"), Record(hex_id="a")])
def test_url_form_multi_company_needs_a_company_with_a_name(host, files, multi, company):
    host.kinds = {"bio_photo"}
    with pytest.raises(AttributeError):
        sync(device(company=company), Emp(), is_face=1)


# --- biometric photo, placeholder form (product type 8) -----------------------------------


def test_placeholder_form_without_asking_the_capability(host, files):
    files.bio_photo("7.jpg")
    sync(device(product_type=8), Emp(), is_face=1)
    assert photo_calls(host) == [
        ((11, "DATA UPDATE BIOPHOTO XJ_BIO_PHOTO_PIN=7"), {"active_async": "AA"})]
    assert "bio_photo" not in [args[1] for args, _ in host.of("DevIdentity")]


def test_placeholder_form_without_a_file(host, files):
    sync(device(product_type=8), Emp())
    assert photo_calls(host) == []


@pytest.mark.parametrize("present, value", [
    (["7.jpg"], "7"), (["a1b2/7.jpg"], "a1b2/7"), (["7.jpg", "a1b2/7.jpg"], "a1b2/7"),
    (["acme works_7.jpg"], None),
])
def test_placeholder_form_multi_company(host, files, multi, present, value):
    for name in present:
        files.bio_photo(name)
    sync(company_device(product_type=8), Emp())
    expected = [] if value is None else ["DATA UPDATE BIOPHOTO XJ_BIO_PHOTO_PIN=" + value]
    assert [args[1] for args, _ in photo_calls(host)] == expected


# --- user photo ------------------------------------------------------------------------------


def test_user_photo_placeholder_form(host, files):
    host.kinds = {"pic"}
    files.user_photo("7.jpg")
    sync(device(), Emp(), is_pic=1)
    assert photo_calls(host) == [
        ((11, "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=7", False), {"notify": False})]


@pytest.mark.parametrize("flag, url", [("1", True), (1, False), ("0", False), (None, False)])
def test_user_photo_url_form(host, files, flag, url):
    host.kinds = {"pic"}
    files.user_photo("7.jpg")
    sync(device(UserPicURLFunOn=flag), Emp(), is_pic=1)
    [(args, _)] = photo_calls(host)
    assert args[1] == ("DATA UPDATE USERPIC PIN=7\tFormat=1\tUrl=devhub/file/photo/7.jpg\t"
                       if url else "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=7")


@pytest.mark.parametrize("is_pic, kinds, file, asked", [
    (0, {"pic"}, True, False), (1, set(), True, True), (1, {"pic"}, False, True),
])
def test_no_user_photo_without_flag_capability_or_file(host, files, is_pic, kinds, file, asked):
    host.kinds = kinds
    if file:
        files.user_photo("7.jpg")
    sync(device(), Emp(), is_pic=is_pic)
    assert photo_calls(host) == []
    assert bool(host.of("DevIdentity")) == asked


@pytest.mark.parametrize("size, after", [
    ((640, 480), (320, 240)),
    ((321, 241), (320, 240)),
    ((640, 200), (640, 200)),
    ((320, 480), (320, 480)),
    ((320, 240), (320, 240)),
])
def test_user_photo_larger_both_ways_is_shrunk(host, files, size, after):
    host.kinds = {"pic"}
    path = files.user_photo("7.jpg", size)
    os.chmod(path, 0o640)
    before = path.read_bytes()
    sync(device(), Emp(), is_pic=1)
    with Image.open(path) as image:
        assert image.size == after and image.format == "JPEG"
    assert (path.read_bytes() == before) == (size == after)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert sorted(p.name for p in files.photo.iterdir()) == ["7.jpg"]
    assert len(photo_calls(host)) == 1


def test_picture_the_writer_refuses_is_left_as_it_was(host, files, capsys):
    host.kinds = {"pic"}
    path = files.user_photo("7.jpg", (640, 480), mode="RGBA", fmt="PNG")
    before = path.read_bytes()
    sync(device(), Emp(), Emp(pin="8"), is_pic=1)
    assert path.read_bytes() == before
    assert sorted(p.name for p in files.photo.iterdir()) == ["7.jpg"]
    assert photo_calls(host) == []
    assert capsys.readouterr() == ("", "")


def test_file_that_is_no_picture_gives_no_command_and_the_sync_goes_on(host, files, capsys):
    host.kinds = {"pic"}
    (files.photo / "7.jpg").write_bytes(b"not a picture")
    files.user_photo("8.jpg")
    assert sync(device(), Emp(), Emp(pin="8"), is_pic=1) is True
    assert [args[1] for args, _ in photo_calls(host)] == [
        "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=8"]
    assert capsys.readouterr() == ("", "")


def test_failing_user_photo_store_is_swallowed(host, files):
    host.kinds = {"pic"}
    files.user_photo("7.jpg")
    host.fail_save = lambda args, kwargs: "USERPIC" in args[1]
    assert sync(device(), Emp(), Emp(pin="8"), is_pic=1) is True
    assert host.commands()[-1] == "USER 8"


def test_user_photo_needs_the_file_root(host, files, settings):
    host.kinds = {"pic"}
    del settings.ADDITION_FILE_ROOT
    with pytest.raises(AttributeError):
        sync(device(), Emp(), is_pic=1)


def test_user_photo_multi_company(host, files, multi, settings):
    host.kinds = {"pic"}
    settings.CACHE_PHOTO = True
    path = files.user_photo("a1b2/7.jpg")
    sync(company_device(), Emp(), is_pic=1)
    sync(company_device(UserPicURLFunOn="1"), Emp(), is_pic=1)
    assert [args[1] for args, _ in photo_calls(host)] == [
        "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=a1b2/7",
        "DATA UPDATE USERPIC PIN=7\tFormat=1\tUrl=devhub/file/photo/a1b2/7.jpg\t",
    ]
    assert files.cache.puts[0] == ("user_photo_a1b2/7", path.read_bytes(), 310)


@pytest.mark.parametrize("hex_id", [7, b"a1b2"])
def test_user_photo_company_folder_that_is_no_text_fails_the_sync(host, files, multi, hex_id):
    # The folder is joined into the path as it is stored; what a path cannot
    # hold fails before the guarded part of the step.
    host.kinds = {"pic"}
    files.user_photo("7/7.jpg")
    files.user_photo("b'a1b2'/7.jpg")
    with pytest.raises(TypeError):
        sync(device(company=Record(name="ACME", hex_id=hex_id)), Emp(), is_pic=1)
    assert photo_calls(host) == []


# --- cache puts ------------------------------------------------------------------------------


@pytest.mark.parametrize("limit_offset, cached", [(0, False), (1, True)])
def test_cache_limit_is_strict(host, files, settings, limit_offset, cached):
    host.kinds = {"pic"}
    settings.CACHE_PHOTO = True
    path = files.user_photo("7.jpg", (640, 480))
    sync(device(heartbeat=20), Emp(), is_pic=1)  # shrinks first
    data = path.read_bytes()
    settings.MAX_CACHE_VALUE = len(data) + limit_offset
    files.cache.puts.clear()
    sync(device(heartbeat=20), Emp(), is_pic=1)
    assert files.cache.puts == ([("user_photo_7", data, 320)] if cached else [])


def test_cache_defaults(host, files, settings):
    host.kinds = {"pic"}
    settings.CACHE_PHOTO = 1
    del settings.USER_PHOTO_CACHE
    del settings.MAX_CACHE_VALUE
    files.user_photo("7.jpg")
    sync(device(), Emp(), is_pic=1)
    assert [put[0] for put in files.cache.puts] == ["user_photo_7"]


def test_cache_key_template_of_the_host(host, files, settings):
    host.kinds = {"pic"}
    settings.CACHE_PHOTO = True
    settings.USER_PHOTO_CACHE = "photos:{pin}:v2"
    files.user_photo("7.jpg")
    sync(device(), Emp(), is_pic=1)
    assert [put[0] for put in files.cache.puts] == ["photos:7:v2"]


@pytest.mark.parametrize("setting, value, dev_fields", [
    ("USER_PHOTO_CACHE", "user_{pin}_{size}", {}),
    ("CACHE_PHOTO", True, {"heartbeat": "ten"}),
])
def test_cache_failures_mean_no_command(host, files, settings, setting, value, dev_fields):
    host.kinds = {"pic"}
    settings.CACHE_PHOTO = True
    setattr(settings, setting, value)
    files.user_photo("7.jpg")
    sync(device(**dev_fields), Emp(), Emp(pin="8"), is_pic=1)
    assert photo_calls(host) == [] and files.cache.puts == []


def test_nothing_cached_when_the_setting_is_off(host, files):
    host.kinds = {"pic"}
    files.user_photo("7.jpg")
    sync(device(), Emp(), is_pic=1)
    assert files.cache.puts == [] and len(photo_calls(host)) == 1


# --- batching --------------------------------------------------------------------------------


def test_photo_commands_join_the_batch_in_turn_order(host, files):
    host.kinds = {"pic", "bio_photo"}
    files.bio_photo("7.jpg")
    files.user_photo("7.jpg")
    files.user_photo("8.jpg")
    sync(device(), Emp(), Emp(pin="8"), is_face=1, is_pic=1, batch_model=True)
    [(args, kwargs)] = host.of("saveCmd")
    assert args == (11, "", "CT", False)
    assert host.batch_snapshots == [[
        [11, "USER 7"], [11, BIO_URL + "7.jpg"],
        [11, "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=7"],
        [11, "USER 8"], [11, "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=8"],
    ]]


def test_placeholder_biometric_photo_joins_the_batch(host, files):
    files.bio_photo("7.jpg")
    sync(device(product_type=8), Emp(), batch_model=True)
    assert host.batch_snapshots == [[[11, "USER 7"],
                                     [11, "DATA UPDATE BIOPHOTO XJ_BIO_PHOTO_PIN=7"]]]


# --- photo paths from record values -------------------------------------------------------------


@pytest.mark.parametrize("pin", ["../7", "..", ".", "a/7", "", "7\x00"])
def test_pin_that_is_no_plain_path_element_names_no_file(host, files, tmp_path, pin):
    host.kinds = {"pic", "bio_photo"}
    # files a careless join would reach
    for where in (tmp_path / "7.jpg", files.bio / "a" / "7.jpg", files.photo / "a" / "7.jpg",
                  files.bio / ".jpg", files.photo / ".jpg", files.bio / "..jpg",
                  files.photo / "..jpg", files.bio / "...jpg", files.photo / "...jpg"):
        where.parent.mkdir(parents=True, exist_ok=True)
        Image.new("RGB", (640, 480)).save(where, "JPEG")
    before = {p: p.read_bytes() for p in tmp_path.rglob("*.jpg")}
    sync(device(), Emp(pin=pin), is_face=1, is_pic=1)
    sync(device(product_type=8), Emp(pin=pin))
    assert photo_calls(host) == []
    assert {p: p.read_bytes() for p in tmp_path.rglob("*.jpg")} == before


@pytest.mark.parametrize("hex_id", ["..", "a/b", "", "a\tb", "a\r\nb"])
def test_company_folder_that_is_no_plain_path_element(host, files, multi, hex_id):
    host.kinds = {"bio_photo", "pic"}
    files.bio_photo("7.jpg")
    files.bio_photo("acme_7.jpg")
    files.user_photo("7.jpg")
    # where the company folder would lead
    files.bio_photo(f"{hex_id}/7.jpg")
    files.user_photo(f"{hex_id}/7.jpg")
    dev = device(company=Record(name="ACME", hex_id=hex_id))
    sync(dev, Emp(), is_face=1, is_pic=1)
    # the name-key file still serves the biometric photo; no user photo
    assert [args[1] for args, _ in photo_calls(host)] == [BIO_URL + "acme_7.jpg"]


@pytest.mark.parametrize("name", ["../x", "x\ty", "x\r\ny"])
def test_company_name_that_is_no_plain_path_element(host, files, multi, name):
    host.kinds = {"bio_photo"}
    files.bio_photo(f"{name}_7.jpg")  # where name + "_7.jpg" would lead
    sync(device(company=Record(name=name, hex_id="a1b2")), Emp(), is_face=1)
    assert photo_calls(host) == []
    # the employee's user line still goes out
    assert [args[1] for args, _ in host.of("saveCmd")] == ["USER 7"]


@pytest.mark.parametrize("multi_company, product_type, is_face, folders", [
    (False, 3, 1, 1),  # URL form
    (True, 3, 1, 2),
    (False, 8, 0, 1),  # placeholder form
    (True, 8, 0, 2),
])
def test_biometric_photo_folder_is_asked_for_a_pin_that_names_no_file(
        host, files, settings, multi_company, product_type, is_face, folders):
    # The paths are built as for any PIN; only the file test refuses them.
    if multi_company:
        settings.CLOUD_VERSION = None
    host.kinds = {"bio_photo"}
    sync(company_device(product_type=product_type), Emp(pin="../7"), is_face=is_face)
    assert photo_calls(host) == []
    assert files.store_calls == ["biophoto"] * folders
