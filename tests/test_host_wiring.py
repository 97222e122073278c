"""Wiring a host as the README tells it.

A host is built in a temporary folder from a fresh `django-admin
startproject` by the README's own marked blocks (its steps, its files, its
settings), so README and test cannot drift apart; the result must import all
four modules and sign in and out. Then both ways of placing `cipherkit` in
the host's package (the README's re-exporting module, and a copy of the built
file) must give the modules what they rely on.

Each host runs in interpreters of its own: a Django project is set up once
per process.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
ROOT = TESTS.parent
README = ROOT / "README.md"

MARK = re.compile(r"<!-- host-(steps|file|append)(?:: (\S+))? -->\n```\w*\n(.*?)```", re.S)


def readme_blocks():
    """The README's marked blocks in order: (kind, path, text)."""
    return [m.groups() for m in MARK.finditer(README.read_text())]


def readme_script():
    """The README's host steps as one shell script: step blocks as they
    stand, file blocks written (or appended) by here-documents."""
    lines = ["set -euo pipefail"]
    for kind, path, text in readme_blocks():
        if kind == "steps":
            lines.append(text)
            continue
        assert "README_BLOCK_END" not in text
        redirect = ">>" if kind == "append" else ">"
        lines.append(f"cat {redirect} {path} <<'README_BLOCK_END'\n{text}README_BLOCK_END")
    return "\n".join(lines) + "\n"


def run(args, cwd, env=None, timeout=300):
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, f"{args}\n{done.stdout}\n{done.stderr}"
    return done


def host_env(**extra):
    """The environment of a host's interpreter: the test run's tools first on
    PATH (python, django-admin), nothing of the stand-in host's set-up."""
    env = dict(os.environ, **extra)
    env["PATH"] = f"{Path(sys.executable).parent}{os.pathsep}{env.get('PATH', '')}"
    for name in ("DJANGO_SETTINGS_MODULE", "PYTHONPATH", "MYSITE_DB", "MYSITE_FILE_ROOT"):
        env.pop(name, None)
    env.update(extra)
    return env


def test_readme_marks_the_blocks_a_host_needs():
    kinds = [(kind, path) for kind, path, _ in readme_blocks()]
    assert kinds[0] == ("steps", None)
    for needed in ["mysite/cipherkit.py", "mysite/utils.py", "mysite/urls.py",
                   "mysite/accounts/models.py", "mysite/devhub/datasproc.py"]:
        assert ("file", needed) in kinds
    assert ("append", "mysite/settings.py") in kinds
    # The one-line module is also shown where the README explains it.
    assert README.read_text().count(f"```python\n{readme_cipherkit_module()}```") == 2


# Signs in through the encrypted path of the page's script and out again,
# with the framework's test client and its CSRF checks on; prints what it saw.
SIGN_IN_AND_OUT = textwrap.dedent(
    r"""
    import json, os, re, sys
    from urllib.parse import quote
    sys.path.insert(0, os.getcwd())
    os.environ["DJANGO_SETTINGS_MODULE"] = "mysite.settings"
    import django
    django.setup()
    import cipherkit, devorders, headshot, sessiongate
    from django.contrib.auth import get_user_model
    from django.test import Client
    from django.test.utils import setup_test_environment
    setup_test_environment()  # the test client's host name, as under a test runner
    from django.urls import reverse
    from mysite.cipherkit import xjEncrypt

    User = get_user_model()
    User.objects.create_user("alice", password="wonder land", is_staff=True)
    User.objects.create_user("bob", password="builder", is_staff=False)
    seen = {"modules": [m.__name__ for m in (cipherkit, devorders, headshot, sessiongate)]}

    def sign_in(client, name, password):
        page = client.get(reverse("login"))
        token = re.search(rb'name="csrfmiddlewaretoken" value="([^"]+)"', page.content)[1]
        token = token.decode()
        text = f"username={quote(name)}&password={quote(password)}&login_user=user"
        sealed = quote(xjEncrypt(text, token).decode(), safe="")
        answer = client.post(reverse("logon"), {"csrfmiddlewaretoken": token,
                                                "encrypt_data": sealed})
        return page.status_code, answer.json(), client.session.get("_auth_user_id")

    browser = Client(enforce_csrf_checks=True)
    seen["page"], seen["alice"], seen["alice_session"] = sign_in(browser, "alice", "wonder land")
    out = browser.get(reverse("logoff"))
    seen["logout"] = [out.status_code, out["Location"], browser.session.get("_auth_user_id")]
    other = Client(enforce_csrf_checks=True)
    seen["bob"] = sign_in(other, "bob", "builder")[1:]
    seen["wrong"] = sign_in(other, "alice", "wrong")[1:]
    print(json.dumps(seen))
    """
)


@pytest.fixture(scope="module")
def readme_host(tmp_path_factory):
    folder = tmp_path_factory.mktemp("readme-host")
    (folder / "steps.sh").write_text(readme_script())
    run(["bash", "steps.sh"], folder, env=host_env(CHECKOUT=str(ROOT)))
    project = folder / "mysite"
    done = run([sys.executable, "-c", SIGN_IN_AND_OUT], project, env=host_env())
    return json.loads(done.stdout.splitlines()[-1])


def test_readme_host_imports_the_four_modules(readme_host):
    assert readme_host["modules"] == ["cipherkit", "devorders", "headshot", "sessiongate"]


def test_readme_host_signs_a_staff_operator_in_and_out(readme_host):
    assert readme_host["page"] == 200
    assert readme_host["alice"] == {"ret": 0, "message": ""}
    assert readme_host["alice_session"] is not None
    status, location, user_after = readme_host["logout"]
    assert (status, location, user_after) == (302, "/accounts/login/", None)


@pytest.mark.parametrize(
    "who, ret, message",
    [
        # Not staff: refused, nobody stays signed in, the answer is the
        # host's text for the key rather than the key itself.
        ("bob", 1, "This account may not sign in."),
        ("wrong", 1, "Wrong user name or password."),
    ],
)
def test_readme_host_refusals_are_translated(readme_host, who, ret, message):
    answer, session_user = readme_host[who]
    assert answer == {"ret": ret, "message": message}
    assert session_user is None


# ---------------------------------------------------------------------------
# cipherkit in the host's package: the README's one-line re-exporting module,
# and a copy of the built file (the stand-in host as the test set-up leaves
# it). Each serves the stand-in host in a fresh interpreter.

PLACEMENT = textwrap.dedent(
    r"""
    import hashlib, json, os, sys
    sys.path.insert(0, sys.argv[1])
    os.environ["DJANGO_SETTINGS_MODULE"] = "mysite.settings"
    import django
    django.setup()
    from django.core.management import call_command
    call_command("migrate", verbosity=0)

    seen = {}
    names = {}
    exec("from mysite.cipherkit import *", names)
    seen["star"] = sorted(n for n in names if not n.startswith("__"))
    import mysite.cipherkit as placed
    seen["placed_file"] = os.path.basename(placed.__file__)

    import sessiongate
    seen["sessiongate_decrypts"] = sessiongate.xjDecrypt(
        placed.xjEncrypt("user=a", "token").decode(), "token").decode()

    # The firmware upload: devorders imports Get_Md5_Of_File from
    # mysite.cipherkit when it runs and puts the digest into the command.
    import devorders
    from django.core.files.uploadedfile import SimpleUploadedFile
    from django.test import RequestFactory
    from mysite.accounts.models import User
    from mysite.devhub.models import Terminal, TerminalCommand
    image = b"\x1f\x8b" + bytes(range(256)) * 40
    Terminal.objects.create(sn="TA-1", product_type=9, pushver="2.4.1")
    request = RequestFactory().post("/devhub/upgrade/", {
        "K": ["TA-1"], "firm_upload_file": SimpleUploadedFile("main.gz", image)})
    request.user = User(username="operator")
    seen["upgrade"] = devorders.create_upgrade_cmd(request)
    seen["commands"] = [row.content for row in TerminalCommand.objects.all()]
    seen["digest"] = hashlib.md5(image).hexdigest()
    print(json.dumps(seen))
    """
)


def readme_cipherkit_module():
    (text,) = [text for kind, path, text in readme_blocks() if path == "mysite/cipherkit.py"]
    return text


@pytest.fixture(scope="module")
def reexporting_host(tmp_path_factory):
    """A copy of the stand-in host whose mysite/cipherkit is the README's
    one-line module instead of the built file."""
    folder = tmp_path_factory.mktemp("reexporting-host")
    shutil.copytree(TESTS / "mysite", folder / "mysite",
                    ignore=shutil.ignore_patterns("*.so", "__pycache__", "db.sqlite3"))
    (folder / "mysite" / "cipherkit.py").write_text(readme_cipherkit_module())
    return folder


@pytest.mark.parametrize("placement", ["re-exporting module", "copied file"])
def test_both_placements_serve_the_modules(placement, reexporting_host, tmp_path):
    host = reexporting_host if placement == "re-exporting module" else TESTS
    env = host_env(MYSITE_DB=str(tmp_path / "db.sqlite3"),
                   MYSITE_FILE_ROOT=str(tmp_path / "files") + os.sep)
    seen = json.loads(run([sys.executable, "-c", PLACEMENT, str(host)], tmp_path,
                          env=env).stdout.splitlines()[-1])

    assert seen["placed_file"].endswith(".py" if placement == "re-exporting module" else ".so")
    star = set(seen["star"])
    assert {"xjDecrypt", "xjEncrypt", "Get_Md5_Of_File", "auth_code", "get_login"} <= star
    assert "_auth_key" not in star
    assert seen["sessiongate_decrypts"] == "user=a"
    assert seen["upgrade"] == 0
    (command,) = seen["commands"]
    assert f"checksum={seen['digest']}," in command


def test_reexporting_module_gives_what_the_extension_gives(reexporting_host, tmp_path):
    """The star import of the one-line module binds exactly the names the
    star import of the extension binds."""
    script = textwrap.dedent(
        """
        import json, sys
        sys.path.insert(0, sys.argv[1])
        a, b = {}, {}
        exec("from cipherkit import *", a)
        exec("from mysite.cipherkit import *", b)
        print(json.dumps([sorted(a), sorted(b), a["xjDecrypt"] is b["xjDecrypt"]]))
        """
    )
    direct, placed, same = json.loads(
        run([sys.executable, "-c", script, str(reexporting_host)], tmp_path,
            env=host_env()).stdout)
    assert placed == direct
    assert same
