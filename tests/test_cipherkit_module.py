"""cipherkit as a module: its surface, its import under the host's package,
the default key and the credentials callback."""

import os
import subprocess
import sys
import textwrap

import pytest

import cipherkit
import mysite.cipherkit as hosted
from signatures import parameter_lists, shown

STANDARD = ["md5", "base64", "time", "datetime", "binascii", "os", "sys", "hashlib", "platform"]
FUNCTIONS = [name for name in parameter_lists("cipherkit") if "." not in name]


def test_namespace_in_binding_order():
    import hashlib, time

    names = [n for n in vars(cipherkit) if not n.startswith("__")]
    assert names == STANDARD + ["_auth_key"] + FUNCTIONS, \
        "the functions as stubs/cipherkit.pyi declares them, in binding order"
    assert cipherkit.md5 is hashlib.md5
    assert cipherkit.time is time.time


@pytest.mark.parametrize("name, signature", parameter_lists("cipherkit").items())
def test_signatures(name, signature):
    func = getattr(cipherkit, name)
    assert shown(func) == signature
    assert func.__name__ == name
    assert func.__module__ == "cipherkit"


def test_imports_under_the_host_package():
    assert hosted.__name__ == "mysite.cipherkit"
    assert hosted is not cipherkit
    assert hosted.__file__.endswith(".so") and "mysite" in hosted.__file__
    assert hosted.xjDecrypt.__module__ == "mysite.cipherkit"
    assert cipherkit.xjDecrypt.__module__ == "cipherkit"


def test_star_import_leaves_out_the_key():
    ns = {}
    exec("from mysite.cipherkit import *", ns)
    assert "_auth_key" not in ns
    assert set(FUNCTIONS) <= set(ns)
    assert ns["xjDecrypt"] is hosted.xjDecrypt
    assert hosted._auth_key == os.environ["CIPHERKIT_AUTH_KEY"]


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: cipherkit.get_login(1, 2), "get_login() missing 1 required positional argument: 'may_save'"),
        (lambda: cipherkit.Get_Md5_Of_File(filename="x"),
         "Get_Md5_Of_File() got some positional-only arguments passed as keyword arguments: 'filename'"),
        (lambda: cipherkit.decryption_usb(), "decryption_usb() missing 1 required positional argument: 's'"),
        (lambda: cipherkit.xjDecrypt(b"", "k", "x"), "xjDecrypt() takes 2 positional arguments but 3 were given"),
        (lambda: cipherkit.auth_code(strin="x"), "auth_code() got an unexpected keyword argument 'strin'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def run_isolated(code, **env):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("CIPHERKIT_")}
    full_env.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], env=full_env, capture_output=True, text=True
    )


@pytest.mark.parametrize(
    "value,expected",
    [
        ("AAAAAbbbbb0123456789xyz", "'AAAAAbbbbb0123456789xyz'"),
        ("short", "None"),
        ("AAAAAbbbbb0123456789xy!", "None"),
        ("AAAAAbbbbb0123456789xyzé", "None"),
        (None, "None"),
    ],
)
def test_default_key_comes_from_the_environment(value, expected):
    env = {} if value is None else {"CIPHERKIT_AUTH_KEY": value}
    out = run_isolated("import cipherkit; print(repr(cipherkit._auth_key))", **env)
    assert out.stdout.strip() == expected, out.stderr


def test_missing_default_key_is_a_clear_error():
    out = run_isolated(
        """
        import cipherkit
        try:
            cipherkit.auth_code("x", "ENCODE")
        except RuntimeError as e:
            print("RuntimeError", e)
        print(cipherkit.auth_code(cipherkit.auth_code("x", "ENCODE", "k"), key="k"))
        cipherkit._auth_key = "BBBBBbbbbb0123456789xyz"
        print(cipherkit.auth_code(cipherkit.auth_code("y", "ENCODE")))
        """
    )
    lines = out.stdout.splitlines()
    assert lines[0].startswith("RuntimeError") and "CIPHERKIT_AUTH_KEY" in lines[0]
    assert lines[1:] == ["x", "y"]


@pytest.mark.parametrize(
    "env,expected",
    [
        ({"CIPHERKIT_VCS_USERNAME": "builder", "CIPHERKIT_VCS_PASSWORD": "s3cret"},
         (True, "builder", "s3cret", False)),
        ({"CIPHERKIT_VCS_USERNAME": "builder"}, (False, "", "", False)),
        ({}, (False, "", "", False)),
    ],
)
def test_get_login_reads_the_environment_at_each_call(monkeypatch, env, expected):
    for name in ("CIPHERKIT_VCS_USERNAME", "CIPHERKIT_VCS_PASSWORD"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert cipherkit.get_login("realm", "anyone", True) == expected
    assert cipherkit.get_login(realm=None, username="other", may_save=False) == expected


def test_import_fails_cleanly_without_a_standard_module():
    out = run_isolated(
        """
        import sys
        sys.modules["platform"] = None
        try:
            import cipherkit
        except ImportError as e:
            print("ImportError")
        print("cipherkit" in sys.modules)
        """
    )
    assert out.stdout.split() == ["ImportError", "False"], out.stderr
