"""The examples of the reference page (docs/reference.md) run against the
built modules and the stand-in host: each ```pycon block is one test, named
after the entry it sits under ("reference.md::xj_delete_data"), compared
exactly as doctest compares (no ellipsis, no whitespace folding).

Each block starts in a fresh database, in a working folder of its own that
holds the host's file root "files/" (photo/, biophoto/ and fw/ under it) and
the face-library base "face/" (lumen_dlls/ with the stand-in libraries), with
LD_LIBRARY_PATH and the version-control credentials unset. The names a block
finds are those of example_names(); the page's opening says what each one
is."""

import datetime
import doctest
import re
import types
from pathlib import Path
from pprint import pprint

import pytest
from django.core.cache import cache
from django.core.files.uploadedfile import SimpleUploadedFile
from django.test import Client, RequestFactory

import cipherkit
import devorders
import headshot
import sessiongate
from headshot_native import library_path

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "reference.md"
MODULES = [cipherkit, devorders, headshot, sessiongate]

FENCE = re.compile(r"^```pycon\n(.*?)^```", re.M | re.S)
HEADING = re.compile(r"^#{2,4} (.*)$", re.M)
ENTRY_NAME = re.compile(r"`([\w.]+)[(`]")


def page_examples(text):
    """[(id, first line number, block)] of the page's pycon blocks, each
    named after the heading it sits under: the entry's name for an entry
    heading, the heading's text otherwise; a second block under the same
    heading gets "-2", and so on."""
    headings = [(m.start(), m.group(1)) for m in HEADING.finditer(text)]
    found, seen = [], {}
    for block in FENCE.finditer(text):
        title = "page opening"
        for start, heading in headings:
            if start > block.start():
                break
            title = heading
        name = ENTRY_NAME.match(title)
        name = name.group(1) if name else title
        seen[name] = seen.get(name, 0) + 1
        if seen[name] > 1:
            name = f"{name}-{seen[name]}"
        line = text.count("\n", 0, block.start(1)) + 1
        found.append((f"reference.md::{name}", line, block.group(1)))
    return found


EXAMPLES = page_examples(PAGE.read_text())


class Numbered:
    """Makes records of one model with the primary keys 1, 2, ... in the
    order made, so that keys shown in an example do not depend on what the
    database held before."""

    def __init__(self, model, **defaults):
        self.model = model
        self.defaults = defaults
        self.next = 1

    def __call__(self, **fields):
        values = {**self.defaults, **fields}
        record = self.model.objects.create(id=self.next, **values)
        self.next += 1
        return record


def example_names():
    """The names an example block starts with."""
    from django.contrib.auth import get_user_model

    from mysite.devhub import utils as hub
    from mysite.devhub.models import BioData, Employee, Terminal, TerminalCommand

    terminals = Numbered(Terminal)
    employees = Numbered(Employee)
    templates = Numbered(BioData, major_ver="10", minor_ver="0")

    def terminal(sn, **fields):
        return terminals(sn=sn, **fields)

    def employee(pin, **fields):
        return employees(PIN=pin, **fields)

    def template(emp, **fields):
        return templates(employee=emp, **fields)

    def queued():
        rows = list(TerminalCommand.objects.exclude(device_key="").order_by("id"))
        TerminalCommand.objects.filter(id__in=[row.id for row in rows]).delete()
        out = []
        for row in rows:
            key = int(row.device_key) if row.device_key.isdigit() else row.device_key
            entry = (key, row.content)
            if row.cmd_time is not None:
                entry += (str(row.cmd_time),)
            out.append(entry)
        return out

    def woken():
        out = list(hub.wake_ups)
        hub.wake_ups.clear()
        return out

    def upload(keys, content=None, user="admin"):
        fields = {"K": keys}
        if content is not None:
            fields["firm_upload_file"] = SimpleUploadedFile("main.gz", content)
        request = RequestFactory().post("/devhub/upgrade/", fields)
        request.user = user
        return request

    def account(username, password, **fields):
        user = get_user_model()(username=username, **fields)
        user.set_password(password)
        user.save()
        return user

    return {
        "cipherkit": cipherkit, "devorders": devorders, "headshot": headshot,
        "sessiongate": sessiongate, "datetime": datetime, "pprint": pprint,
        "record": types.SimpleNamespace, "terminal": terminal, "employee": employee,
        "template": template, "queued": queued, "woken": woken, "upload": upload,
        "account": account, "Client": Client,
    }


@pytest.fixture
def example_host(db, tmp_path, settings, monkeypatch):
    """The stand-in host as the page's examples find it."""
    from mysite import utils
    from mysite.devhub import utils as hub

    monkeypatch.chdir(tmp_path)
    for sub in ("photo", "biophoto", "fw"):
        (tmp_path / "files" / sub).mkdir(parents=True)
    lumen = tmp_path / "face" / "lumen_dlls"
    lumen.mkdir(parents=True)
    (lumen / "libxjffacedet.so").symlink_to(library_path("full"))
    (lumen / "libheadshot.so").symlink_to(library_path("legacy"))
    settings.ADDITION_FILE_ROOT = "files/"
    settings.FILEPATH = "face"
    settings.PASSWORD_HASHERS = ["django.contrib.auth.hashers.MD5PasswordHasher"]
    if hasattr(settings, "CLOUD_VERSION"):
        del settings.CLOUD_VERSION
    for name in ("LD_LIBRARY_PATH", "CIPHERKIT_VCS_USERNAME", "CIPHERKIT_VCS_PASSWORD"):
        monkeypatch.delenv(name, raising=False)
    # An example may rebind a module's name (a failing host call, say): the
    # namespaces come back as they were.
    for module in MODULES:
        for name, value in vars(module).items():
            if not name.startswith("__"):
                monkeypatch.setattr(module, name, value)
    notices = (hub.wake_ups, utils.has_cmd_notices, utils.left_devices)
    for kept in notices:
        kept.clear()
    cache.clear()
    yield example_names()
    for kept in notices:
        kept.clear()
    cache.clear()


def test_page_has_examples():
    assert EXAMPLES, f"no pycon blocks in {PAGE.relative_to(ROOT)}"


@pytest.mark.parametrize("example_id, line, block", EXAMPLES,
                         ids=[example_id for example_id, _, _ in EXAMPLES])
def test_reference_example(example_host, example_id, line, block):
    test = doctest.DocTestParser().get_doctest(
        block, dict(example_host), example_id, str(PAGE), line - 1)
    assert test.examples, f"{example_id} (line {line}) holds no example"
    report = []
    runner = doctest.DocTestRunner(verbose=False, optionflags=0)
    result = runner.run(test, out=report.append, clear_globs=True)
    assert result.failed == 0, "".join(report)
