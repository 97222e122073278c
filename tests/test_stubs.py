"""The type stubs installed with the modules: they match the built modules
(mypy's stubtest), and a type checker run over host code finds them."""

import re
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

MODULES = ["cipherkit", "devorders", "headshot", "sessiongate"]
TESTS = Path(__file__).resolve().parent
SITE = Path(sysconfig.get_path("platlib"))

# stubtest imports the modules itself; devorders and sessiongate need the
# stand-in host (the framework set up) before they can be imported.
STUBTEST = textwrap.dedent(
    """
    import sys
    sys.path.insert(0, {tests!r})
    import standin
    standin.start()
    from mypy.stubtest import main
    sys.argv = ["stubtest", *sys.argv[1:]]
    sys.exit(main())
    """
)


def run(args, cwd, **kwargs):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=600, **kwargs)


def test_stubs_match_the_built_modules(tmp_path):
    script = STUBTEST.format(tests=str(TESTS))
    done = run([sys.executable, "-c", script, *MODULES], tmp_path)
    # stubtest reads the installed copies; the ones to edit are the checkout's.
    assert done.returncode == 0, (
        "the built modules differ from their stubs: edit stubs/<module>.pyi for each name "
        f"below\n{done.stdout}{done.stderr}")
    assert "Success: no issues found in 4 modules" in done.stdout


@pytest.mark.parametrize("module", MODULES)
def test_stubs_are_installed_in_both_places(module):
    beside = SITE / f"{module}.pyi"
    package = SITE / f"{module}-stubs" / "__init__.pyi"
    assert beside.read_text() == package.read_text()


# Host code as a type checker sees it through the installed stubs: what the
# checker infers, and the misuses it reports.
HOST_CODE = """\
import cipherkit, devorders, headshot, sessiongate
from PIL import Image
reveal_type(cipherkit.xjDecrypt("data", "token"))
reveal_type(cipherkit.Get_Md5_Of_File("/tmp/x"))
reveal_type(devorders.logFile("name", "text"))
reveal_type(devorders.create_upgrade_cmd(object()))
reveal_type(headshot.XjFaceDet().sdk_version())
reveal_type(headshot.ERROR_CODES)
reveal_type(headshot.pil2cv(Image.new("RGB", (4, 4))))
reveal_type(sessiongate.encry_sessiongate())
cipherkit.Get_Md5_Of_File(filename="/tmp/x")
cipherkit.xjEncrypt("data", b"key")
devorders.appendDevCmd(None)
headshot.XjFaceDet(dll_path=3)
sessiongate.logon()
"""


@pytest.fixture(scope="module")
def checked(tmp_path_factory):
    folder = tmp_path_factory.mktemp("host-code")
    (folder / "host.py").write_text(HOST_CODE)
    done = run([sys.executable, "-m", "mypy", "--cache-dir", "/dev/null", "host.py"], folder)
    # Older checkers name builtin types in full ("str").
    return done.stdout.replace("builtins.", "").splitlines()


def line_of(text):
    return HOST_CODE.splitlines().index(text) + 1


@pytest.mark.parametrize(
    "code, reported",
    [
        ('reveal_type(cipherkit.xjDecrypt("data", "token"))', 'Revealed type is "bytes"'),
        ('reveal_type(cipherkit.Get_Md5_Of_File("/tmp/x"))',
         'Revealed type is "str | None"'),
        ('reveal_type(devorders.logFile("name", "text"))', 'Revealed type is "str"'),
        ("reveal_type(devorders.create_upgrade_cmd(object()))", 'Revealed type is "int"'),
        ("reveal_type(headshot.XjFaceDet().sdk_version())", 'Revealed type is "str"'),
        ("reveal_type(headshot.ERROR_CODES)",
         'Revealed type is "dict[int, str]"'),
        # The array, not an image: a call that wants an image reports it.
        ('reveal_type(headshot.pil2cv(Image.new("RGB", (4, 4))))',
         'Revealed type is "numpy.ndarray['),
        ("reveal_type(sessiongate.encry_sessiongate())",
         'Revealed type is "tuple[int, int, int, int, int, int]"'),
        ('cipherkit.Get_Md5_Of_File(filename="/tmp/x")', 'Unexpected keyword argument "filename"'),
        ('cipherkit.xjEncrypt("data", b"key")', 'Argument 2 to "xjEncrypt" has incompatible type'),
        ("devorders.appendDevCmd(None)", 'Missing positional argument "cmdStr"'),
        ("headshot.XjFaceDet(dll_path=3)", 'Argument "dll_path" to "XjFaceDet" has incompatible'),
        ("sessiongate.logon()", 'Missing positional argument "request"'),
    ],
)
def test_a_type_checker_uses_the_stubs(checked, code, reported):
    prefix = f"host.py:{line_of(code)}: "
    said = [line[len(prefix):] for line in checked if line.startswith(prefix)]
    assert any(reported in line for line in said), (code, said, checked)


# Host code checked in strict mode against the installed stubs: the calls
# the demo, the tests and docs/fresh-host.md make raise nothing, and each
# line of the wrong forms (a list of options, a datetime bound, an unknown
# table name, a misspelt keyword, ...) is reported, with the text after its
# "# E:" marker. Both files are copied away from the checkout so that the
# checker reads the installed stubs, not stubs/.
STUB_CALLS = TESTS / "stub_calls"
MARKER = re.compile(r"#\s*E:\s*(.+?)\s*$")


def marked_lines():
    lines = (STUB_CALLS / "wrong.py").read_text().splitlines()
    return [(number, MARKER.search(line)[1]) for number, line in enumerate(lines, 1)
            if MARKER.search(line)]


@pytest.fixture(scope="module")
def strict(tmp_path_factory):
    folder = tmp_path_factory.mktemp("strict")
    for name in ("correct.py", "wrong.py"):
        shutil.copy(STUB_CALLS / name, folder / name)
    done = run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", "/dev/null",
                "--no-error-summary", "correct.py", "wrong.py"], folder)
    reported = {}
    for line in done.stdout.replace("builtins.", "").splitlines():
        found = re.match(r"(\w+\.py):(\d+): error: (.*)", line)
        if found:
            reported.setdefault((found[1], int(found[2])), []).append(found[3])
    return reported


def test_correct_calls_raise_nothing(strict):
    assert {key: said for key, said in strict.items() if key[0] == "correct.py"} == {}


@pytest.mark.parametrize("number, expected", marked_lines(),
                         ids=[f"line {number}" for number, _ in marked_lines()])
def test_each_wrong_call_is_reported(strict, number, expected):
    said = strict.get(("wrong.py", number), [])
    assert any(expected in text for text in said), (number, expected, said)


def test_only_the_marked_wrong_calls_are_reported(strict):
    marked = {number for number, _ in marked_lines()}
    assert {number for name, number in strict if name == "wrong.py"} <= marked
