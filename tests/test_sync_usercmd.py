"""The user-record command: the push user line, the access-panel user-table
line, card rules, the site override and the multi-card rows."""

import sys

import pytest

import devorders
from mysite.devhub import devview_ex
from signatures import parameter_lists, shown
from sync_support import Emp, device, host  # noqa: F401  (fixture)

PUSH_EMPTY = "DATA USER PIN=7\t\tPri=0\tPasswd=\tCard=\t\tGrp=1"


def panel(product_type=5, style="", **fields):
    return device(product_type=product_type, style=style, **fields)


def test_surface():
    fn = devorders.xj_get_emp_cmd
    assert shown(fn) == parameter_lists("devorders")["xj_get_emp_cmd"]
    assert fn.__doc__ == "Create emp command"


# --- push user line -----------------------------------------------------------


def test_push_line_with_every_value_empty(host):
    emp = Emp(first_name="", dev_privilege=0, device_password="", card_no="", acc_group=0,
              verify_mode=None)
    assert devorders.xj_get_emp_cmd(emp, device()) == PUSH_EMPTY
    # verify_mode None asks no version test; an empty card asks no card rule
    assert host.calls == []


def test_push_line_with_every_value(host):
    emp = Emp(pin="0042", first_name="  Ann Lee ", dev_privilege=14, device_password="s3cret",
              card_no=" 00123 ", acc_group=3, verify_mode=4)
    host.normal_cards["00123"] = "123"
    assert devorders.xj_get_emp_cmd(emp, device(push_ver="2.4.0")) == (
        "DATA USER PIN=0042\tName=Ann Lee\tPri=14\tPasswd=s3cret\tCard=123\t\tGrp=3\tVerify=4"
    )
    assert host.of("getNormalCard") == [(("00123",), {})]
    assert host.of("DevIdentity_ex") == [(("2.4.0", "2.3.0"), {})]


@pytest.mark.parametrize("first_name", [None, "", "   "])
def test_push_line_without_a_name_leaves_two_tabs(host, first_name):
    line = devorders.xj_get_emp_cmd(Emp(first_name=first_name), device())
    assert line.startswith("DATA USER PIN=7\t\tPri=")


class SaysNone(str):
    "A text whose text form is itself and whose lower() answers none."

    def __format__(self, spec):
        return self

    def lower(self):
        return "none"


@pytest.mark.parametrize("password, sent", [
    ("None", ""), ("NONE", ""), ("nOnE", ""), ("none1", "none1"), (None, ""), (1234, "1234"),
    ("nonE", ""), ("noné", "noné"), ("\uff2e\uff2f\uff2e\uff25", "\uff2e\uff2f\uff2e\uff25"),
    (" none", " none"), ("nome", "nome"), ("n0ne", "n0ne"), (SaysNone("1234"), ""),
])
def test_push_password(host, password, sent):
    line = devorders.xj_get_emp_cmd(Emp(device_password=password), device())
    assert f"\tPasswd={sent}\t" in line


@pytest.mark.parametrize("card, prot, normal, sent, asked", [
    ("  123  ", None, None, "123", "123"),
    ("0012", None, "12", "12", "0012"),
    ("1234567890", None, None, "1234567890", "1234567890"),   # 10 characters: host rule
    ("12345678901", None, None, "", None),                     # 11: no card
    ("12345678901", "1", None, "12345678901", None),           # own protocol format: as stored
    (" 0012 ", "1", None, "0012", None),
    ("12345678901", 1, None, "", None),                        # the number 1 is not "1"
    ("none", None, None, "", None),
    ("NoNe", "1", None, "", None),
    ("   ", None, None, "", None),
    ("", None, None, "", None),
    (None, None, None, "", None),
    ("55", None, "", "", "55"),                                # host says: no card
    ("55", None, 55, "55", "55"),                              # host answer in text form
])
def test_push_card_rule(host, card, prot, normal, sent, asked):
    fields = {} if prot is None else {"CardProtFormat": prot}
    if normal is not None:
        host.normal_cards[card.strip()] = normal
    line = devorders.xj_get_emp_cmd(Emp(card_no=card), device(**fields))
    assert f"\tCard={sent}\t\tGrp=" in line
    assert host.of("getNormalCard") == ([((asked,), {})] if asked else [])


@pytest.mark.parametrize("mode, newer, tail, asked", [
    (None, True, "", False),
    (0, True, "\tVerify=0", True),
    (False, True, "\tVerify=False", True),   # False == 0 qualifies as 0 does
    (15, True, "\tVerify=15", True),
    (15, False, "", True),
    ("", True, "", False),
])
def test_push_verification_mode(host, mode, newer, tail, asked):
    host.newer = newer
    line = devorders.xj_get_emp_cmd(Emp(verify_mode=mode), device(push_ver="2.2.0"))
    assert line.endswith("\tGrp=1" + tail)
    assert bool(host.of("DevIdentity_ex")) == asked


@pytest.mark.parametrize("product_type", [None, 0, "5", 3, 8])
def test_devices_other_than_panels_get_the_push_line(host, product_type):
    line = devorders.xj_get_emp_cmd(Emp(first_name=""), device(product_type=product_type))
    assert line == PUSH_EMPTY


def test_device_list_uses_the_current_record_of_its_first_serial(host, monkeypatch):
    host.add_device(panel(sn="P1"))
    seen = []
    monkeypatch.setattr(devview_ex, "xj_get_emp_cmd_ex", lambda emp, dev: seen.append(dev))
    devices = [device(sn="P1"), device(sn="other")]  # outdated push records
    line = devorders.xj_get_emp_cmd(Emp(card_no="5"), devices)
    assert line.startswith("DATA UPDATE user CardNo=5\tPin=7")
    assert host.of("getDevice") == [(("P1",), {})]
    assert seen == [devices] and seen[0] is devices  # the hook is given the list itself


def test_empty_device_list_raises(host):
    with pytest.raises(IndexError):
        devorders.xj_get_emp_cmd(Emp(), [])


def test_a_tuple_of_devices_is_not_taken_as_a_list(host):
    with pytest.raises(AttributeError):
        devorders.xj_get_emp_cmd(Emp(), (device(),))


# --- deleted employees and the site override -----------------------------------


@pytest.mark.parametrize("del_tag", [1, True, "x"])
def test_deleted_employee_gets_nothing_and_the_hook_is_not_asked(host, monkeypatch, del_tag):
    monkeypatch.setattr(devview_ex, "xj_get_emp_cmd_ex", lambda e, d: pytest.fail("asked"))
    emp = Emp(del_tag=del_tag, card_no="5")
    assert devorders.xj_get_emp_cmd(emp, panel(MulCardUser=1)) == ""
    assert host.calls == [] and emp.pin_calls == 0


def test_employee_without_del_tag_is_not_deleted(host):
    emp = Emp()
    del emp.del_tag
    assert devorders.xj_get_emp_cmd(emp, device()).startswith("DATA USER PIN=7")


def test_getNormalCard_import_failure_fails_every_call(host, monkeypatch):
    import mysite.utils

    monkeypatch.delattr(mysite.utils, "getNormalCard")
    with pytest.raises(ImportError):
        devorders.xj_get_emp_cmd(Emp(del_tag=1), device())


def test_hook_answer_replaces_the_command(host, monkeypatch):
    monkeypatch.setattr(devview_ex, "user_commands", {"7": "DATA USER PIN=7\tSITE=1"})
    devices = [panel(sn="P1", MulCardUser=1)]
    assert devorders.xj_get_emp_cmd(Emp(card_no="12"), devices) == "DATA USER PIN=7\tSITE=1"
    assert host.calls == []  # not re-read, no multi-card rows


def test_hook_answer_is_returned_unchanged(host, monkeypatch):
    answer = ["not", "a", "text"]
    monkeypatch.setattr(devview_ex, "xj_get_emp_cmd_ex", lambda e, d: answer)
    assert devorders.xj_get_emp_cmd(Emp(), device()) is answer


@pytest.mark.parametrize("hook", [
    lambda e, d: 1 / 0,
    lambda e, d: None,
    lambda e, d: "",
    lambda e, d: [],
])
def test_failing_or_empty_hook_changes_nothing(host, monkeypatch, hook):
    monkeypatch.setattr(devview_ex, "xj_get_emp_cmd_ex", hook)
    assert devorders.xj_get_emp_cmd(Emp(first_name=""), device()) == PUSH_EMPTY


def test_missing_hook_module_changes_nothing(host, monkeypatch):
    monkeypatch.setitem(sys.modules, "mysite.devhub.devview_ex", None)
    assert devorders.xj_get_emp_cmd(Emp(first_name=""), device()) == PUSH_EMPTY


def test_hook_interruption_is_not_swallowed(host, monkeypatch):
    def hook(emp, dev):
        raise KeyboardInterrupt

    monkeypatch.setattr(devview_ex, "xj_get_emp_cmd_ex", hook)
    with pytest.raises(KeyboardInterrupt):
        devorders.xj_get_emp_cmd(Emp(), device())


# --- user-table line (access-control panels) -----------------------------------


@pytest.mark.parametrize("product_type, style, expected", [
    (5, "", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0\tEndTime=0"
            "\tSuperAuthorize=0\tDisable=0"),
    (25, "26", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0"
               "\tEndTime=0\tSuperAuthorize=0\tDisable=0"),
    (5, "101", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0"
               "\tEndTime=0\tName=Ann\tPrivilege=14"),
    (15, "12", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0"
               "\tEndTime=0\tName=Ann\tPrivilege=14"),
    (25, "101", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0"
                "\tEndTime=0\tName=Ann\tPrivilege=14"),
    (15, "26", ""),
    (15, "", ""),
    (5.0, "", "DATA UPDATE user CardNo=12\tPin=7\tPassword=pw\tGroup=1\tStartTime=0"
              "\tEndTime=0\tSuperAuthorize=0\tDisable=0"),
])
def test_user_table_line_forms(host, product_type, style, expected):
    emp = Emp(card_no=" 0012 ", device_password="pw", dev_privilege=14, acc_group=9,
              verify_mode=3)
    assert devorders.xj_get_emp_cmd(emp, panel(product_type, style)) == expected
    assert host.calls == []  # no card rule, no version test, no rows


def test_panel_sends_the_password_as_stored(host):
    line = devorders.xj_get_emp_cmd(Emp(device_password="None"), panel())
    assert "\tPassword=None\t" in line


@pytest.mark.parametrize("card, sent", [(255, "255"), ("  42", "42"), (0, ""), (None, "")])
def test_panel_card_is_a_decimal_integer(host, card, sent):
    line = devorders.xj_get_emp_cmd(Emp(card_no=card), panel())
    assert line.startswith(f"DATA UPDATE user CardNo={sent}\tPin=7")


@pytest.mark.parametrize("card", ["none", "12ab", "1.5"])
def test_panel_card_that_is_no_number_is_left_out_unprinted(host, capsys, card):
    line = devorders.xj_get_emp_cmd(Emp(card_no=card), panel(MulCardUser=1))
    assert line.startswith("DATA UPDATE user CardNo=\tPin=7")
    out = capsys.readouterr().out
    assert out.startswith("wrong card=") and out.count("\n") == 1
    assert card not in out
    assert host.calls == []  # no multi-card rows


def test_panel_multi_card_rows_are_stored_first(host):
    dev = panel(5, "26", sn="P9", pk=90, MulCardUser=1)
    line = devorders.xj_get_emp_cmd(Emp(card_no="0012"), dev)
    assert host.of("saveCmd") == [
        (("P9", "DATA UPDATE mulcarduser CardNo=c\tPin=7"), {}),
        ((90, "DATA UPDATE extuser FunSwitch=0\tPin=7"), {}),
    ]
    assert line == ("DATA UPDATE user CardNo=c\tPin=7\tPassword=\tGroup=1\tStartTime=0"
                    "\tEndTime=0\tSuperAuthorize=0\tDisable=0")


def test_type_15_panel_stores_the_multi_card_rows_and_returns_nothing(host):
    dev = panel(15, "26", MulCardUser=1)
    assert devorders.xj_get_emp_cmd(Emp(card_no=4096), dev) == ""
    assert [args[1] for args, _ in host.of("saveCmd")] == [
        "DATA UPDATE mulcarduser CardNo=1000\tPin=7",
        "DATA UPDATE extuser FunSwitch=0\tPin=7",
    ]


@pytest.mark.parametrize("flag, card", [("1", "12"), (2, "12"), (True, "c"), (1.0, "c")])
def test_multi_card_needs_the_number_one(host, flag, card):
    line = devorders.xj_get_emp_cmd(Emp(card_no="12"), panel(MulCardUser=flag))
    assert line.startswith(f"DATA UPDATE user CardNo={card}\t")
    assert bool(host.of("saveCmd")) == (card == "c")


def test_multi_card_without_a_card_stores_nothing(host):
    line = devorders.xj_get_emp_cmd(Emp(card_no=""), panel(MulCardUser=1))
    assert line.startswith("DATA UPDATE user CardNo=\t")
    assert host.calls == []


def test_failing_extuser_row_keeps_the_mulcarduser_row(host):
    host.fail_save = lambda args, kwargs: "extuser" in args[1]
    with pytest.raises(RuntimeError):
        devorders.xj_get_emp_cmd(Emp(card_no="1"), panel(MulCardUser=1))
    assert [args[1][:22] for args, _ in host.of("saveCmd")] == [
        "DATA UPDATE mulcarduse", "DATA UPDATE extuser Fu"]


@pytest.mark.parametrize("missing", ["first_name", "card_no", "device_password",
                                     "dev_privilege", "acc_group", "verify_mode"])
def test_missing_employee_field_reaches_the_caller(host, missing):
    emp = Emp()
    delattr(emp, missing)
    with pytest.raises(AttributeError):
        devorders.xj_get_emp_cmd(emp, device())


# --- fields a terminal would split -----------------------------------------------


@pytest.mark.parametrize("pin, fields, dev", [
    ("7\t8", {}, device()),
    ("7\n", {}, device()),
    ("7\x00", {}, panel()),
    ("7", {"device_password": "a\tb"}, device()),
    ("7", {"device_password": "a\rb"}, panel()),
    ("7", {"card_no": "12\t34"}, device(CardProtFormat="1")),
    ("7", {"dev_privilege": "14\r\nCLEAR DATA"}, device()),
    ("7", {"acc_group": "3\tPri=14"}, device()),
    ("7", {"verify_mode": "4\tGrp=2"}, device()),
    ("7", {"dev_privilege": "14\tName=x"}, panel(style="101")),
])
def test_employee_with_a_field_breaking_value_gets_no_command(host, capsys, pin, fields, dev):
    dev.MulCardUser = 1
    emp = Emp(pin=pin, **{"card_no": "5", **fields})
    assert devorders.xj_get_emp_cmd(emp, dev) == ""
    assert host.of("saveCmd") == []  # not even the multi-card rows
    err = capsys.readouterr().err.splitlines()
    assert len(err) == 1 and repr(pin) in err[0]


def test_host_card_answer_that_breaks_a_field_means_no_command(host, capsys):
    host.normal_cards["5"] = "5\r\n"
    assert devorders.xj_get_emp_cmd(Emp(card_no="5"), device()) == ""
    assert "'7'" in capsys.readouterr().err


@pytest.mark.parametrize("name, shown", [
    ("Ann\tLee", "Ann Lee"), ("A\r\nB", "A  B"), ("\tAnn\t", "Ann"), ("A\x00", "A "),
    ("Zoë\tΩ", "Zoë Ω"), ("😀\n😀", "😀 😀"),
])
def test_field_breaking_characters_in_the_name_become_blanks(host, name, shown):
    line = devorders.xj_get_emp_cmd(Emp(first_name=name), device())
    assert line.startswith(f"DATA USER PIN=7\tName={shown}\tPri=0")
    line = devorders.xj_get_emp_cmd(Emp(first_name=name, card_no="1"), panel(style="101"))
    assert f"\tName={shown}\tPrivilege=0" in line
