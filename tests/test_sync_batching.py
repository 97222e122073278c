"""The employee sync: options and effective flags, the per-employee order,
the batching handshake with the host's saveCmd and the hand-over rule, and
what happens when something fails.

The user-record command and the template step are replaced by recorders in
the module namespace (where the sync looks them up when it runs), so these
tests see exactly what the sync does with their answers."""

import functools

import pytest

import devorders
from signatures import parameter_lists, shown
from sync_support import Emp, device, host, use_save_cmd  # noqa: F401  (fixture)


class Steps:
    """Stand-ins for xj_get_emp_cmd and xj_set_bio_data: a user line per
    employee (none for PINs in `no_user`) and `templates[pin]` template
    commands, emitted the way the template step emits them."""

    def __init__(self, host):
        self.host = host
        self.no_user = set()
        self.templates = {}
        self.bio_calls = []
        self.bio_answer = 0
        self.bio_error = None

    def user(self, emp, dev):
        self.host.calls.append(("xj_get_emp_cmd", (emp, dev), {}))
        pin = emp.pin()
        return "" if pin in self.no_user else f"USER {pin}"

    def bio(self, *args, **kwargs):
        self.bio_calls.append((args, kwargs))
        self.host.calls.append(("xj_set_bio_data", args, kwargs))
        if self.bio_error is not None:
            raise self.bio_error
        emp, dev, cmd_time = args[:3]
        for n in range(self.templates.get(emp.pin(), 0)):
            text = f"TMPL {emp.pin()}.{n}"
            if kwargs["batch_model"]:
                kwargs["batch_cmds"].append([dev.pk, text])
            else:
                devorders.saveCmd(dev.pk, text, cmd_time, False,
                                  active_async=kwargs["active_async"])
        return self.bio_answer


@pytest.fixture
def steps(host, monkeypatch, tmp_path, settings):
    s = Steps(host)
    monkeypatch.setattr(devorders, "xj_get_emp_cmd", s.user)
    monkeypatch.setattr(devorders, "xj_set_bio_data", s.bio)
    # photo steps find no files
    settings.ADDITION_FILE_ROOT = str(tmp_path)
    monkeypatch.setattr(devorders, "store_path", lambda kind: str(tmp_path / kind))
    return s


def emps(n, start=0):
    return [Emp(pin=str(i)) for i in range(start, start + n)]


def sync(dev, objset, **kwargs):
    return devorders.xj_set_user_data(dev, objset, **kwargs)


def handovers(host):
    return [(args, kwargs) for args, kwargs in host.of("saveCmd") if "batch_cmds" in kwargs]


def test_surface():
    assert shown(devorders.xj_set_user_data) == parameter_lists("devorders")["xj_set_user_data"]


def test_only_device_and_objset_are_positional(host, steps):
    with pytest.raises(TypeError):
        devorders.xj_set_user_data(device(), [], {})
    assert host.calls == []


def test_device_and_objset_by_keyword(host, steps):
    assert devorders.xj_set_user_data(objset=emps(1), device=device(), is_biophoto=1) is True
    assert host.commands() == ["USER 0"]


# --- single commands ---------------------------------------------------------------


def test_empty_set_stores_nothing_and_answers_false(host, steps):
    assert sync(device(), [], batch_model=True) is False
    assert host.of("saveCmd") == []


def test_every_user_line_empty_means_nothing_stored(host, steps):
    steps.no_user = {"0", "1"}
    steps.templates = {"0": 2}
    assert sync(device(), emps(2), is_finger=1, is_pic=1) is False
    assert host.names() == ["xj_get_emp_cmd", "xj_get_emp_cmd"]


def test_single_mode_shapes_and_order(host, steps):
    steps.templates = {"0": 2, "1": 1}
    dev = device(pk=11)
    assert sync(dev, emps(2), cmdTime="CT", is_finger="1", active_async="AA") is True
    assert host.commands() == ["USER 0", "TMPL 0.0", "TMPL 0.1", "USER 1", "TMPL 1.0"]
    for args, kwargs in host.of("saveCmd"):
        assert args[0] == 11 and args[2:] == ("CT", False)
        assert kwargs == {"active_async": "AA"}


def test_defaults_of_the_options(host, steps):
    sync(device(), emps(1), is_fv=1)
    [(args, kwargs)] = host.of("saveCmd")
    assert args == (11, "USER 0", None, False) and kwargs == {"active_async": True}
    [(bio_args, bio_kwargs)] = steps.bio_calls
    assert bio_args[2:] == (None, 0, 0, 0, 1)
    assert bio_kwargs["active_async"] is True and bio_kwargs["batch_model"] is False


def test_template_step_call_shape(host, steps):
    dev, people = device(), emps(1)
    sync(dev, iter(people), cmdTime="CT", is_finger=True, is_face="2", is_pv=3.9, is_fv=" 0 ",
         active_async=0)
    [(args, kwargs)] = steps.bio_calls
    assert args[0] is people[0] and args[1] is dev and args[2] == "CT"
    assert args[3:] == (1, 2, 3, 0)
    assert all(type(v) is int for v in args[3:])
    assert set(kwargs) == {"active_async", "batch_model", "batch_cmds"}
    assert kwargs["active_async"] == 0 and kwargs["batch_model"] is False
    assert kwargs["batch_cmds"] == []


def test_no_template_step_without_template_flags(host, steps):
    sync(device(), emps(1), is_pic=1)
    assert steps.bio_calls == []


@pytest.mark.parametrize("flag", ["one", "1.5", None, [1]])
def test_flag_that_does_not_convert_fails_before_anything(host, steps, flag):
    with pytest.raises((ValueError, TypeError)):
        sync(device(), emps(1), is_face=flag)
    assert host.calls == []


# --- effective flags ---------------------------------------------------------------


def test_product_type_8_keeps_fingerprints_and_turns_the_user_photo_on(host, steps):
    host.kinds = {"pic", "bio_photo"}
    sync(device(product_type=8), emps(1), is_face=1, is_pv=1)
    assert steps.bio_calls == []  # no template flag is left
    assert [args[1] for args, _ in host.of("DevIdentity")] == ["pic"]
    sync(device(product_type=8), emps(1), is_finger=1, is_face=1, is_pv=1, is_fv=1)
    assert steps.bio_calls[0][0][3:] == (1, 0, 0, 0)


@pytest.mark.parametrize("product_type, asked", [
    (5, False), (15, False), (25, False), (25.0, False), ("5", True), (None, True), (3, True),
])
def test_panels_get_no_user_photo(host, steps, product_type, asked):
    host.kinds = {"pic"}
    sync(device(product_type=product_type), emps(1), is_pic=1)
    assert bool(host.of("DevIdentity")) == asked


def test_template_result_keeps_the_url_biometric_photo_back(host, steps):
    host.kinds = {"bio_photo"}
    steps.bio_answer = 1
    sync(device(), emps(1), is_face=1)
    assert host.of("DevIdentity") == []
    steps.bio_answer = 0
    sync(device(), emps(1), is_face=1)
    assert [args[1] for args, _ in host.of("DevIdentity")] == ["bio_photo"]


# --- batching handshake ----------------------------------------------------------------


@pytest.mark.parametrize("n, sizes", [(1, [1]), (200, [200]), (201, [201]), (402, [201, 201]),
                                      (403, [201, 201, 1])])
def test_hand_over_right_after_the_201st_pair(host, steps, n, sizes):
    sync(device(), emps(n), batch_model=True, cmdTime="CT", active_async="AA")
    assert [len(s) for s in host.batch_snapshots] == sizes
    for args, kwargs in host.of("saveCmd"):
        assert args == (11, "", "CT", False)
        assert set(kwargs) == {"active_async", "batch_cmds"} and kwargs["active_async"] == "AA"
    assert host.commands() == [f"USER {i}" for i in range(n)]


def test_hand_over_waits_for_a_user_line(host, steps):
    # 5 employees with 60 templates each: 61 pairs per turn. The fourth user
    # line makes 184 pairs, the fourth turn's templates 244 (no hand-over:
    # they are no user line), and the fifth user line 245.
    steps.templates = {str(i): 60 for i in range(5)}
    sync(device(), emps(5), batch_model=True, is_finger=1)
    first, second = host.batch_snapshots
    assert len(first) == 245 and first[-1] == [11, "USER 4"]
    assert len(second) == 60 and second[0] == [11, "TMPL 4.0"]
    assert host.commands()[:3] == ["USER 0", "TMPL 0.0", "TMPL 0.1"]


def test_template_step_fills_the_current_list(host, steps):
    # USER 0, TMPL 0.0 and USER 1 .. USER 199 make 201 pairs: handed over
    # right after USER 199; USER 200 and its template fill a new list.
    steps.templates = {"0": 1, "200": 1}
    sync(device(), emps(201), batch_model=True, is_finger=1)
    lists = [kwargs["batch_cmds"] for _, kwargs in steps.bio_calls]
    handed = [kwargs["batch_cmds"] for _, kwargs in handovers(host)]
    assert lists[0] is handed[0] and lists[-1] is handed[1] and lists[-1] is not lists[0]
    assert len(host.batch_snapshots[0]) == 201
    assert host.batch_snapshots[1] == [[11, "USER 200"], [11, "TMPL 200.0"]]
    assert all(kwargs["batch_model"] is True for _, kwargs in steps.bio_calls)


def test_handed_over_lists_are_not_touched_again(host, steps):
    sync(device(), emps(450), batch_model=True)
    for (_, kwargs), snapshot in zip(handovers(host), host.batch_snapshots):
        assert kwargs["batch_cmds"] == snapshot


@pytest.mark.parametrize("batch_model", [False, 0, "", None])
def test_no_batching_unless_asked(host, steps, batch_model):
    sync(device(), emps(3), batch_model=batch_model)
    assert handovers(host) == [] and len(host.of("saveCmd")) == 3


def test_no_batching_when_the_host_store_takes_no_batches(host, steps, monkeypatch):
    use_save_cmd(monkeypatch, host, batches=False)
    steps.templates = {"0": 1}
    sync(device(), emps(250), batch_model=True, is_finger=1)
    assert handovers(host) == [] and len(host.of("saveCmd")) == 251
    assert all(kwargs["batch_model"] is False for _, kwargs in steps.bio_calls)


def test_a_local_name_batch_cmds_counts_as_taking_batches(host, steps, monkeypatch):
    import mysite.utils

    def saveCmd(*args, **kwargs):
        batch_cmds = kwargs.pop("batch_cmds", None)
        host.calls.append(("saveCmd", args, dict(kwargs, batch_cmds=batch_cmds)))
        host.batch_snapshots.append(list(batch_cmds or []))

    monkeypatch.setattr(mysite.utils, "saveCmd", saveCmd)
    sync(device(), emps(2), batch_model=True)
    [(args, kwargs)] = host.of("saveCmd")
    assert args[1] == "" and len(kwargs["batch_cmds"]) == 2


@pytest.mark.parametrize("wrap", [
    lambda f: functools.partial(f),
    lambda f: type("Store", (), {"__call__": lambda self, *a, **k: f(*a, **k)})(),
])
def test_store_without_code_gets_single_commands(host, steps, monkeypatch, wrap):
    import mysite.utils

    monkeypatch.setattr(mysite.utils, "saveCmd", wrap(host.make_save_cmd(batches=True)))
    assert sync(device(), emps(2), batch_model=True) is True
    assert [args[1] for args, _ in host.of("saveCmd")] == ["USER 0", "USER 1"]


def test_probe_is_made_even_without_batch_model(host, steps, monkeypatch):
    import mysite.utils

    class Store:
        asked = 0

        @property
        def __code__(self):
            Store.asked += 1
            raise AttributeError("__code__")

        def __call__(self, *args, **kwargs):
            pass

    monkeypatch.setattr(mysite.utils, "saveCmd", Store())
    sync(device(), [])
    assert Store.asked == 1


def test_store_is_imported_at_every_call(host, steps, monkeypatch):
    import mysite.utils

    monkeypatch.delattr(mysite.utils, "saveCmd")
    with pytest.raises(ImportError):
        sync(device(), [])


# --- failures ------------------------------------------------------------------------


def test_template_step_error_is_traced_and_the_turn_goes_on(host, steps, capsys):
    host.kinds = {"pic"}
    steps.bio_error = ValueError("broken template")
    assert sync(device(), emps(2), is_finger=1, is_pic=1) is True
    err = capsys.readouterr().err
    assert err.count("Traceback") == 2 and "broken template" in err
    # both users stored, both photos looked for
    assert host.commands() == ["USER 0", "USER 1"]
    assert [args[1] for args, _ in host.of("DevIdentity")] == ["pic", "pic"]


def test_template_step_interruption_ends_the_call(host, steps):
    steps.bio_error = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt):
        sync(device(), emps(2), is_finger=1)


def test_error_in_batch_mode_hands_over_what_waits(host, steps, monkeypatch):
    def user(emp, dev):
        if emp.pin() == "3":
            raise RuntimeError("no such employee")
        return f"USER {emp.pin()}"

    monkeypatch.setattr(devorders, "xj_get_emp_cmd", user)
    with pytest.raises(RuntimeError, match="no such employee"):
        sync(device(), emps(5), batch_model=True, cmdTime="CT")
    assert host.batch_snapshots == [[[11, "USER 0"], [11, "USER 1"], [11, "USER 2"]]]
    [(args, _)] = handovers(host)
    assert args == (11, "", "CT", False)


def test_error_with_nothing_waiting_hands_nothing_over(host, steps, monkeypatch):
    monkeypatch.setattr(devorders, "xj_get_emp_cmd", lambda emp, dev: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        sync(device(), emps(2), batch_model=True)
    assert host.of("saveCmd") == []


def test_failed_hand_over_is_not_repeated(host, steps):
    host.fail_save = lambda args, kwargs: "batch_cmds" in kwargs
    with pytest.raises(RuntimeError):
        sync(device(), emps(300), batch_model=True)
    assert len(handovers(host)) == 1
    assert host.names().count("xj_get_emp_cmd") == 201


def test_failing_last_hand_over_reaches_the_caller(host, steps):
    host.fail_save = lambda args, kwargs: "batch_cmds" in kwargs
    with pytest.raises(RuntimeError):
        sync(device(), emps(3), batch_model=True)


def test_hand_over_error_during_an_error_keeps_the_first_as_context(host, steps, monkeypatch):
    monkeypatch.setattr(devorders, "xj_get_emp_cmd",
                        lambda emp, dev: 1 / 0 if emp.pin() == "1" else "USER 0")
    host.fail_save = lambda args, kwargs: "batch_cmds" in kwargs
    with pytest.raises(RuntimeError) as info:
        sync(device(), emps(2), batch_model=True)
    assert isinstance(info.value.__context__, ZeroDivisionError)


def test_single_store_error_ends_the_call(host, steps):
    host.fail_save = lambda args, kwargs: args[1] == "USER 1"
    with pytest.raises(RuntimeError):
        sync(device(), emps(3))
    assert host.commands() == ["USER 0", "USER 1"]


@pytest.mark.parametrize("missing", ["product_type", "pk"])
def test_device_without_type_or_key_fails(host, steps, missing):
    dev = device()
    delattr(dev, missing)
    with pytest.raises(AttributeError):
        sync(dev, emps(1))
