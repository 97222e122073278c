"""The main road against the stand-in host itself: employees with cards,
passwords, fingerprints, finger veins and photos put on terminals of the
host's database through its own command store, capability probe and device
lookup, singly and in batches."""

import datetime
import json

import pytest
from PIL import Image

import devorders
from mysite.devhub.const import bioFinger, bioVein
from mysite.devhub.models import BioData, Employee, Terminal, TerminalCommand

WHEN = datetime.datetime(2024, 5, 6, 7, 8, 9)


@pytest.fixture
def photo_root(tmp_path, settings):
    settings.ADDITION_FILE_ROOT = str(tmp_path)
    (tmp_path / "photo").mkdir()
    (tmp_path / "biophoto").mkdir()
    return tmp_path


def queue(terminal):
    return [(c.content, c.cmd_time) for c in TerminalCommand.objects.filter(terminal=terminal)]


def people():
    ann = Employee.objects.create(PIN="101", first_name="Ann", card_no="00042",
                                  device_password="4711", verify_mode=0)
    bob = Employee.objects.create(PIN="102", first_name="Bob", acc_group=2)
    for finger in (0, 6):
        BioData.objects.create(employee=ann, bio_type=bioFinger, bio_no=finger, bio_tmp="TPL",
                               major_ver="10", minor_ver="0")
    BioData.objects.create(employee=ann, bio_type=bioVein, bio_no=1, major_ver="3",
                           bio_tmp=json.dumps({"0": "VEIN\r\n0", "9": "nine"}))
    BioData.objects.create(employee=bob, bio_type=bioFinger, bio_no=1, bio_tmp="",
                           major_ver="10")
    return ann, bob


@pytest.mark.django_db
def test_employees_with_templates_and_photo_reach_a_terminal(photo_root):
    terminal = Terminal.objects.create(sn="ROAD-1", product_type=3, push_ver="2.4.1",
                                       push_protocol="2.4.1", fp_func_on=1, FvFunOn=1,
                                       PhotoFunOn=1, fp_alg_ver="10", fv_alg_ver="3")
    ann, bob = people()
    Image.new("RGB", (640, 480), "blue").save(photo_root / "photo" / "101.jpg")
    fingers = BioData.objects.filter(employee=ann, bio_type=bioFinger)
    ids = list(fingers.values_list("id", flat=True))
    head = "DATA UPDATE FINGERTMP PIN=101\tFID={}\tSize=xj_bio_size\tValid=1\tTMP=xj_bio_data_"

    done = devorders.xj_set_user_data(terminal, Employee.objects.order_by("PIN"), cmdTime=WHEN,
                                      is_finger=1, is_fv=1, is_pic=1)

    assert done is True
    assert [content for content, _ in queue(terminal)] == [
        "DATA USER PIN=101\tName=Ann\tPri=0\tPasswd=4711\tCard=42\t\tGrp=1\tVerify=0",
        head.format(0) + f"{ids[0]:010d}_00",
        head.format(6) + f"{ids[1]:010d}_06",
        "DATA UPDATE FVEIN Pin=101\tFID=1\tIndex=0\tSize=5\tValid=1\tTmp=VEIN0",
        "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=101",
        "DATA USER PIN=102\tName=Bob\tPri=0\tPasswd=\tCard=\t\tGrp=2",
    ]
    # the user photo is stored without a command time
    assert [when for _, when in queue(terminal)] == [WHEN] * 4 + [None, WHEN]
    with Image.open(photo_root / "photo" / "101.jpg") as photo:
        assert photo.size == (320, 240)


@pytest.mark.django_db
def test_batched_sync_stores_the_same_commands_in_the_same_order(photo_root):
    single = Terminal.objects.create(sn="ROAD-S", product_type=5, fp_func_on=1, FvFunOn=1,
                                     fp_alg_ver="10", fv_alg_ver="3")
    batched = Terminal.objects.create(sn="ROAD-B", product_type=5, fp_func_on=1, FvFunOn=1,
                                      fp_alg_ver="10", fv_alg_ver="3")
    people()
    everyone = Employee.objects.order_by("PIN")

    devorders.xj_set_user_data(single, everyone, is_finger=1, is_fv=1)
    devorders.xj_set_user_data(batched, everyone, is_finger=1, is_fv=1, batch_model=True)

    single_queue = [content for content, _ in queue(single)]
    batched_queue = [content for content, _ in queue(batched)]
    # the panel's finger-vein part 9 line is stored at once, ahead of the batch
    nine = "DATA UPDATE templatev10 Pin=101\tFingerID=1\tValid=1\tTemplate=nine"
    assert nine in single_queue and batched_queue[0] == nine
    assert batched_queue[1:] == [c for c in single_queue if c != nine]
    assert single_queue[0].startswith("DATA UPDATE user CardNo=42\tPin=101\tPassword=4711")


@pytest.mark.django_db
def test_deleted_employee_and_override_hook(photo_root, monkeypatch):
    from mysite.devhub import devview_ex

    terminal = Terminal.objects.create(sn="ROAD-H", product_type=3, fp_func_on=1,
                                       fp_alg_ver="10")
    ann, bob = people()
    bob.del_tag = 1
    bob.save()
    monkeypatch.setattr(devview_ex, "user_commands", {"101": "DATA USER PIN=101\tSITE=1"})
    devorders.xj_set_user_data(terminal, Employee.objects.order_by("PIN"), is_finger=1)
    contents = [c for c, _ in queue(terminal)]
    assert contents[0] == "DATA USER PIN=101\tSITE=1"
    assert len(contents) == 3  # the site's line, then Ann's two fingerprints; Bob nothing


@pytest.mark.django_db
def test_multi_company_photos_come_from_the_company_folders(photo_root, settings):
    from mysite.cloud.models import Company

    settings.CLOUD_VERSION = 1
    company = Company.objects.create(name="ACME")
    terminal = Terminal.objects.create(sn="ROAD-M", product_type=3, BioPhotoFun=1,
                                       PhotoFunOn=1, company=company)
    Employee.objects.create(PIN="101", first_name="Ann")
    for folder in ("biophoto", "photo"):
        (photo_root / folder / company.hex_id).mkdir()
        Image.new("RGB", (64, 48)).save(photo_root / folder / company.hex_id / "101.jpg")

    devorders.xj_set_user_data(terminal, Employee.objects.all(), is_face=1, is_pic=1)

    assert [c for c, _ in queue(terminal)][1:] == [
        "DATA UPDATE BIOPHOTO PIN=101\tType=9\tFormat=1\tUrl=devhub/file/biophoto/"
        f"{company.hex_id}/101.jpg",
        f"DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN={company.hex_id}/101",
    ]
