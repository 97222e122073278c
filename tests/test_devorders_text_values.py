"""Host values whose text form comes from the interpreter (format, strip,
slicing, +) are read as text only when they are text: anything else is a
TypeError, never a crash or a field the check did not see. Each case runs in
a fresh interpreter, so that a regression cannot take the test run down."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent

SETUP = """
import os, sys, types
sys.path.insert(0, {tests!r})
import standin
standin.start()
import devorders, mysite.utils
from devorders_fakes import Record
from sync_support import Emp

saved = []

def saveCmd(*args, **kwargs):
    saved.append(args[1])

devorders.saveCmd = mysite.utils.saveCmd = saveCmd
devorders.DevIdentity_ex = lambda version, minimum: True
DEVICE = Record(sn="SN1", SN="SN1", pk=1, id=1, product_type=9, push_ver="2.4.1",
                pushver="2.4.1", push_protocol="2.4.1", fp_func_on=1, fp_alg_ver=10,
                FvFunOn=1, fv_alg_ver=3)
POS = Record(sn="SN2", SN="SN2", pk=2, product_type=11, pushver="1,1")
devorders.getDevice = lambda sn: {{"SN1": DEVICE, "SN2": POS}}[sn]


class Bound:
    "Slicing and + answer the object itself; its text form holds a tab."

    def __getitem__(self, key):
        return self

    def __add__(self, other):
        return self

    def __radd__(self, other):
        return self

    def __format__(self, spec):
        return "2024-01-01\\tX=1"


class Odd(str):
    "A text whose strip() answers a number."

    def strip(self, *chars):
        return 12345


class Holder:
    "A record value whose text form is an Odd."

    def __init__(self, text):
        self.text = text

    def __format__(self, spec):
        return Odd(self.text)


def attempt(call):
    try:
        answer = call()
        print("answer", repr(answer), saved)
    except Exception as e:
        print(type(e).__name__, e, saved)
"""


def run_case(code):
    script = SETUP.format(tests=str(TESTS)) + textwrap.dedent(code)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ))
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout.splitlines()[-1]


@pytest.mark.parametrize("call", [
    "devorders.xj_delete_log_data(DEVICE, Bound(), Bound())",
    "devorders.xj_delete_photo_data(DEVICE, Bound(), Bound())",
    "devorders.reloadLogAppointDataCmd(DEVICE, Bound(), Bound(), 'off')",
    "devorders.reloadLogAppointDataCmd(DEVICE, Bound(), Bound(), 'off', is_photo=1)",
    "devorders.reloadLogAppointDataCmd(POS, Bound(), Bound(), 'off', '5')",
])
def test_range_bound_that_is_not_text(call):
    assert run_case(f"attempt(lambda: {call})") == (
        "TypeError start time must be str, not Bound []")


@pytest.mark.parametrize("field, what", [
    ("first_name", "stripped first_name"),
    ("card_no", "stripped card_no"),
])
def test_stripped_field_that_is_not_text(field, what):
    line = run_case(f"attempt(lambda: devorders.xj_get_emp_cmd(Emp({field}=Holder('5')), DEVICE))")
    assert line == f"TypeError {what} must be str, not int []"


def test_sync_stops_at_an_employee_whose_stripped_card_is_not_text():
    line = run_case("""
        emps = [Emp(pin="1", first_name=""), Emp(pin="2", card_no=Holder("5"))]
        attempt(lambda: devorders.xj_set_user_data(DEVICE, emps))
    """)
    assert line == ("TypeError stripped card_no must be str, not int "
                    "['DATA USER PIN=1\\t\\tPri=0\\tPasswd=\\tCard=\\t\\tGrp=1']")


def test_vein_part_that_is_not_text_ends_its_record():
    # A part whose replace() answers something other than text: the record
    # ends, the next record still goes out.
    line = run_case("""
        class Blob:
            def replace(self, old, new):
                return self

            def __len__(self):
                return 3

        devorders.json = types.SimpleNamespace(loads=lambda text: {"0": Blob()})
        vein = Record(id=1, bio_type=7, bio_no=0, bio_index=0, bio_tmp="T", major_ver="3",
                      minor_ver="0")
        finger = Record(id=2, bio_type=1, bio_no=0, bio_index=0, bio_tmp="T", major_ver="10",
                        minor_ver="0")
        devorders.BioData = Record(objects=Record(filter=lambda employee: [vein, finger]))
        attempt(lambda: devorders.xj_set_bio_data(Emp(), DEVICE, None))
    """)
    assert line == ("answer 0 ['DATA UPDATE FINGERTMP PIN=7\\tFID=0\\tSize=xj_bio_size\\t"
                    "Valid=1\\tTMP=xj_bio_data_0000000002_00']")
