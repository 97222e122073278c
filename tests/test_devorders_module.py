"""The device-command module's top level: what importing it binds, in which
order, what a failing import leaves, and the inert entry points."""

import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import devorders
from signatures import rows, shown, twins

# ---------------------------------------------------------------------------
# Bindings


def test_bindings_are_the_host_and_library_objects():
    import base64
    import datetime
    import decimal
    import json
    import os

    import PIL.Image
    from django.conf import settings
    from django.core.cache import cache
    from django.utils.translation import gettext_lazy

    import mysite.core.xjtools as xjtools
    import mysite.devhub.const as const
    import mysite.devhub.models as models
    import mysite.devhub.utils as devhub_utils
    import mysite.utils as host_utils

    expected = {
        "_": gettext_lazy, "Image": PIL.Image, "base64": base64, "Decimal": decimal.Decimal,
        "DevIdentity_ex": host_utils.DevIdentity_ex, "saveCmd": host_utils.saveCmd,
        "deviceHasCmd": host_utils.deviceHasCmd, "sendRecCMD": devhub_utils.sendRecCMD,
        "getDevice": devhub_utils.getDevice, "TerminalCommand": models.TerminalCommand,
        "cache": cache, "settings": settings, "json": json, "BioData": models.BioData,
        "const": const, "os": os, "datetime": datetime, "tempFile": host_utils.tempFile,
        "store_path": host_utils.store_path, "OldEncodeTime": xjtools.OldEncodeTime,
        "getTypeSupport": xjtools.getTypeSupport,
    }
    for name, value in expected.items():
        assert getattr(devorders, name) is value, name
    assert devorders.__test__ == {}


def test_binding_order():
    names = [n for n in vars(devorders) if not n.startswith("__")]
    assert names[:21] == [
        "_", "Image", "base64", "Decimal", "DevIdentity_ex", "saveCmd", "deviceHasCmd",
        "sendRecCMD", "getDevice", "TerminalCommand", "cache", "settings", "json", "BioData",
        "const", "os", "datetime", "tempFile", "store_path", "OldEncodeTime", "getTypeSupport",
    ]
    assert all(inspect.isroutine(getattr(devorders, n)) for n in names[21:])
    assert list(vars(devorders))[-1] == "__test__"


# ---------------------------------------------------------------------------
# Import failures, in a fresh interpreter with a host of its own.

FAKE_HOST = {
    "mysite/__init__.py": "",
    "mysite/utils.py": """
        import builtins
        builtins.IMPORTED.append(__name__)
        def DevIdentity_ex(v, m): return True
        def saveCmd(*a): pass
        def deviceHasCmd(i): pass
        def store_path(kind): return kind
        {tempFile}
    """,
    "mysite/devhub/__init__.py": "",
    "mysite/devhub/utils.py": """
        import builtins
        builtins.IMPORTED.append(__name__)
        def sendRecCMD(d): pass
        def getDevice(sn): return None
    """,
    "mysite/devhub/models.py": """
        import builtins
        builtins.IMPORTED.append(__name__)
        class TerminalCommand: pass
        class BioData: pass
    """,
    "mysite/devhub/const.py": """
        import builtins
        builtins.IMPORTED.append(__name__)
        bioHand = 8
    """,
    "mysite/core/__init__.py": "",
    "mysite/core/xjtools.py": """
        import builtins
        builtins.IMPORTED.append(__name__)
        def OldEncodeTime(t): return 0
        {getTypeSupport}
    """,
}

PROBE = """
import builtins, importlib, sys
builtins.IMPORTED = []
try:
    import devorders
except ImportError as e:
    print(type(e).__name__, e.name, repr(str(e)).split(" from ")[0])
    print("registered", "devorders" in sys.modules)
    print("imported", *builtins.IMPORTED)
    {repair}
    import devorders
    print("second", devorders.tempFile("x"), devorders.getTypeSupport("a", 1))
else:
    print("no error")
"""


REPAIR = """
    import mysite.utils, mysite.core.xjtools
    mysite.utils.tempFile = lambda name: name
    mysite.core.xjtools.getTypeSupport = lambda s, t: True
"""


def run_with_host(tmp_path, files, repair=REPAIR):
    for path, text in files.items():
        target = tmp_path / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(textwrap.dedent(text))
    script = PROBE.replace("{repair}", textwrap.indent(textwrap.dedent(repair), "    ").strip())
    # The rest of the environment stays (a sanitizer run preloads its runtime).
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    env.pop("DJANGO_SETTINGS_MODULE", None)
    out = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout.splitlines()


def host_files(tempfile=True, type_support=True):
    files = dict(FAKE_HOST)
    files["mysite/utils.py"] = files["mysite/utils.py"].replace(
        "{tempFile}", "def tempFile(name): return name" if tempfile else "")
    files["mysite/core/xjtools.py"] = files["mysite/core/xjtools.py"].replace(
        "{getTypeSupport}", "def getTypeSupport(s, t): return True" if type_support else "")
    return files


def test_host_without_temp_file_cannot_import(tmp_path):
    lines = run_with_host(tmp_path, host_files(tempfile=False))
    assert lines[0] == "ImportError mysite.utils \"cannot import name 'tempFile'"
    assert lines[1] == "registered False"
    # The steps before the failing one ran, the later ones did not.
    assert lines[2] == ("imported mysite.utils mysite.devhub.utils mysite.devhub.models "
                        "mysite.devhub.const")
    assert lines[3] == "second x True"


def test_host_without_type_support_fails_last(tmp_path):
    lines = run_with_host(tmp_path, host_files(type_support=False))
    assert lines[0] == "ImportError mysite.core.xjtools \"cannot import name 'getTypeSupport'"
    assert lines[1] == "registered False"
    assert lines[2].endswith("mysite.devhub.const mysite.core.xjtools")
    assert lines[3] == "second x True"


def test_host_without_module(tmp_path):
    files = host_files()
    del files["mysite/core/xjtools.py"]
    repair = f"""
        with open({str(tmp_path / "mysite/core/xjtools.py")!r}, "w") as f:
            f.write("def OldEncodeTime(t): return 0\\ndef getTypeSupport(s, t): return True\\n")
        importlib.invalidate_caches()
        import mysite.utils
        mysite.utils.tempFile = lambda name: name
    """
    lines = run_with_host(tmp_path, files, repair)
    assert lines[0].startswith("ModuleNotFoundError mysite.core.xjtools")
    assert lines[1] == "registered False"
    assert lines[3] == "second x True"


def test_complete_host_imports(tmp_path):
    assert run_with_host(tmp_path, host_files()) == ["no error"]


# ---------------------------------------------------------------------------
# Signatures and defaults

SIGNATURES = rows(
    "devorders", "appendDevCmdOld", "delete_data", "set_options", "appendDevCmd",
    "appendDevCmdNew", "DevIdentity", "isSupportpush", "set_defaultwgfmt", "setOptionCmd",
    "xj_delete_all_data")

INERT = rows(
    "devorders", "devNoAlarm", "sendTimeZonesToAcc", "sendLevelToAcc", "sendLevelToAccEx",
    "xj_send_acc_data", "SendEmpToAccDoor", "deleteEmpfromAcc", "deleteFirstCardEmpfromAcc",
    "set_dooroptions", "set_data", "set_firstcard", "sendLinkageToAcc", "sendMulCardToAcc",
    "set_pos_device_option", "set_pos_param", "set_all_pos_data", "delete_pos_device_info",
    "set_pos_device_info")


@pytest.mark.parametrize("name, signature", SIGNATURES.items())
def test_signatures(name, signature):
    func = getattr(devorders, name)
    assert shown(func) == signature
    assert func.__name__ == name
    assert func.__module__ == "devorders"


@pytest.mark.parametrize("name, signature", INERT.items())
def test_inert_entry_points(name, signature):
    func = getattr(devorders, name)
    assert shown(func) == signature
    params = inspect.signature(func).parameters
    # Arguments of any kind, by position and by keyword, are accepted and ignored.
    args = [object() for p in params.values() if p.default is inspect.Parameter.empty]
    result = func(*args)
    kw_result = func(**{p: object() for p in params})
    if name == "devNoAlarm":
        assert type(result) is int and result == 0 and kw_result == 0
    else:
        assert result is None and kw_result is None


# The defaults a stub writes as `...`, and that the parameter lists above
# therefore leave open: their values.
LIST_DEFAULTS = [
    ("xj_delete_all_data", "exclude_data", ["inoutfun"]),
    ("sendLevelToAcc", "snlist", []),
    ("sendLevelToAccEx", "snlist", []),
    ("sendLevelToAccEx", "del_devs", []),
    ("xj_send_acc_data", "del_devs", []),
    ("deleteEmpfromAcc", "level_emp_key", []),
    ("set_dooroptions", "devs", []),
    ("sendMulCardToAcc", "snlist", []),
    ("xj_set_bio_data", "batch_cmds", []),
]


@pytest.mark.parametrize("name, parameter, value", LIST_DEFAULTS)
def test_list_default_values(name, parameter, value):
    default = inspect.signature(getattr(devorders, name)).parameters[parameter].default
    assert type(default) is list and default == value


def test_list_defaults_are_shared_objects():
    d1 = devorders.sendLevelToAcc.__defaults__
    assert d1 == ([],) and d1[0] is devorders.sendLevelToAcc.__defaults__[0]
    snlist, del_devs, flag = devorders.sendLevelToAccEx.__defaults__
    assert snlist == [] and del_devs == [] and snlist is not del_devs and flag == 0
    lists = [devorders.xj_send_acc_data.__defaults__[0],
             devorders.deleteEmpfromAcc.__defaults__[0],
             devorders.set_dooroptions.__defaults__[1],
             devorders.sendMulCardToAcc.__defaults__[0],
             snlist, del_devs, d1[0], devorders.xj_delete_all_data.__defaults__[0]]
    assert len({id(x) for x in lists}) == len(lists)
    assert all(type(x) is list for x in lists)


@pytest.mark.parametrize(
    "call",
    [
        lambda f: f.SendEmpToAccDoor(1),
        lambda f: f.set_dooroptions(1, 2, 3),
        lambda f: f.devNoAlarm(1, 2, request=3),
        lambda f: f.sendLinkageToAcc(1, link=2),
        lambda f: f.set_pos_param(1, SN=2),
        lambda f: f.appendDevCmd(),
        lambda f: f.appendDevCmdNew(["a"], "x", None, None, 5),
        lambda f: f.DevIdentity(None),
        lambda f: f.xj_delete_all_data(exclude_data=[]),
        lambda f: f.set_options(1, "x", Op=1, bogus=2),
        lambda f: f.isSupportpush(),
    ],
)
def test_bad_argument_lists_use_interpreter_wording(call):
    twins = types_of_twins()
    with pytest.raises(TypeError) as ours:
        call(devorders)
    with pytest.raises(TypeError) as python:
        call(twins)
    assert str(ours.value) == str(python.value)


def types_of_twins():
    """Python functions with the module's signatures, for the wording."""
    return twins("devorders", [*SIGNATURES, *INERT])


def test_inert_calls_touch_nothing():
    # set_dooroptions and set_pos_device_info are also reached from inside the
    # module; as entry points they read no argument at all.
    class Untouchable:
        def __getattribute__(self, name):
            raise AssertionError(name)

        def __eq__(self, other):
            raise AssertionError("compared")

        __hash__ = None

    u = Untouchable()
    for name in INERT:
        n = len(inspect.signature(getattr(devorders, name)).parameters)
        getattr(devorders, name)(*[u] * n)
