"""The reference page for the host's developer (docs/reference.md) and the
help texts of the entry points: the page names every public entry point
of the built modules with its parameters, and help() says something for
each."""

import ctypes
import inspect
import re
from pathlib import Path

import pytest

import cipherkit
import devorders
import headshot
import sessiongate

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "reference.md"
MODULES = [cipherkit, devorders, headshot, sessiongate]

# An entry on the page: a heading or a table row that opens with the call
# form in backticks, `name(parameters)`.
ENTRY = re.compile(r"^(?:#{3,4} |\| )`([\w.]+)\((.*?)\)`", re.M)
SECTION = re.compile(r"^## `(\w+)`$", re.M)


def public_callables(module):
    """{name: callable} of the module's own public functions, its classes
    (called as constructors) and their public methods."""
    found = {}
    for name, obj in vars(module).items():
        if name.startswith("_") or getattr(obj, "__module__", None) != module.__name__:
            continue
        if isinstance(obj, type):
            if "__init__" not in vars(obj):
                continue  # a record layout (ctypes), not something a host calls
            found[name] = obj
            found.update({f"{name}.{method}": value for method, value in vars(obj).items()
                          if not method.startswith("_") and callable(value)})
        elif callable(obj):
            found[name] = obj
    return found


def parameter_names(function):
    """The parameter list as written in a def, names only: "/" after the
    positional-only ones, "*" and "**" before the collecting ones; self
    and a constructor's self left out."""
    target = function.__init__ if isinstance(function, type) else function
    names, slash = [], False
    for parameter in inspect.signature(target).parameters.values():
        if parameter.name == "self":
            continue
        if slash and parameter.kind is not parameter.POSITIONAL_ONLY:
            names.append("/")
            slash = False
        slash = parameter.kind is parameter.POSITIONAL_ONLY
        prefix = {parameter.VAR_POSITIONAL: "*", parameter.VAR_KEYWORD: "**"}.get(
            parameter.kind, "")
        names.append(prefix + parameter.name)
    return names + (["/"] if slash else [])


def written_names(parameters):
    """The names of a parameter list as the page writes it (defaults
    dropped)."""
    pieces = [piece.strip() for piece in parameters.split(",") if piece.strip()]
    return [piece.split("=", 1)[0].strip() for piece in pieces]


def page_entries(text):
    """{module: {name: [parameter names]}} of the page."""
    sections = SECTION.split(text)[1:]
    return {module: {name: written_names(parameters)
                     for name, parameters in ENTRY.findall(body)}
            for module, body in zip(sections[::2], sections[1::2])}


def built_entries(modules):
    return {module.__name__: {name: parameter_names(obj)
                              for name, obj in public_callables(module).items()}
            for module in modules}


def test_readme_links_the_reference_page():
    assert "(docs/reference.md)" in (ROOT / "README.md").read_text()


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_page_names_every_entry_point_with_its_parameters(module):
    page = page_entries(PAGE.read_text()).get(module.__name__, {})
    assert page == built_entries([module])[module.__name__], (
        f"the section `{module.__name__}` of {PAGE.relative_to(ROOT)} differs from the built module")


# What the comparison must catch: an entry point the page lacks, one it
# still names after a rename, and a parameter added or renamed.
PAGE_SAMPLE = """\
## `devorders`

### `set_options(id, items, Op=None)`

| `devNoAlarm(dObj, request)` | does nothing |

## `headshot`

### `XjFaceDet(dll_path=None)`

### `XjFaceDet.crop(original_img, crop_img=None)`

### `tobytes(s, /)`
"""


def sample_module(source):
    namespace = {"__name__": "sample"}
    exec(source, namespace)
    module = type(devorders)("sample")
    for name, value in namespace.items():
        if not name.startswith("__"):
            setattr(module, name, value)
            if callable(value):
                value.__module__ = "sample"
    return module


@pytest.mark.parametrize(
    "source, differs",
    [
        ("def set_options(id, items, Op=None): pass\n"
         "def devNoAlarm(dObj, request): pass\n", False),
        ("def set_options(id, items, Op=None): pass\n"
         "def devNoAlarm(dObj, request): pass\n"
         "def set_alarm(dObj): pass\n", True),
        ("def set_option(id, items, Op=None): pass\n"
         "def devNoAlarm(dObj, request): pass\n", True),
        ("def set_options(id, items, Op=None, timeout=0): pass\n"
         "def devNoAlarm(dObj, request): pass\n", True),
        ("def set_options(id, item, Op=None): pass\n"
         "def devNoAlarm(dObj, request): pass\n", True),
        ("def set_options(id, items, Op=None): pass\n"
         "def devNoAlarm(dObj, request, **kwargs): pass\n", True),
    ],
)
def test_comparison_notices_a_changed_entry_point(source, differs):
    module = sample_module(source)
    assert (page_entries(PAGE_SAMPLE)["devorders"]
            != built_entries([module])["sample"]) is differs


def test_comparison_reads_classes_and_positional_only_parameters():
    module = sample_module(
        "class XjFaceDet:\n"
        "    def __init__(self, dll_path=None): pass\n"
        "    def crop(self, original_img, crop_img=None): pass\n"
        "    def _hidden(self): pass\n"
        "def tobytes(s, /): pass\n")
    assert page_entries(PAGE_SAMPLE)["headshot"] == built_entries([module])["sample"]


@pytest.mark.parametrize(
    "name, function",
    [(f"{module.__name__}.{name}", obj) for module in MODULES
     for name, obj in public_callables(module).items()],
)
def test_help_says_what_each_entry_point_does(name, function):
    target = function.__init__ if isinstance(function, type) else function
    doc = inspect.getdoc(target) or ""
    assert doc.strip(), f"{name} has no docstring"
    assert doc != inspect.getdoc(object.__init__), f"{name} has no docstring of its own"


# The contents list: a link to every heading below the title, and no link
# to a heading that is gone. Anchors as the usual Markdown renderers make
# them: lower case, punctuation but "-" and "_" dropped, blanks as "-".
HEADING = re.compile(r"^(#{2,4}) (.*)$", re.M)
LINK = re.compile(r"\[[^\]]+\]\(#([^)]*)\)")


def anchor(heading):
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def contents_and_headings(text):
    """(the anchors the contents list links, in order; the anchors of the
    page's headings below it, in order)."""
    contents = re.search(r"^## Contents\n(.*?)^## ", text, re.M | re.S)
    assert contents, "the page has no contents list"
    headings = [anchor(h) for _, h in HEADING.findall(text) if h != "Contents"]
    return LINK.findall(contents.group(1)), headings


def test_contents_list_links_every_heading_in_order():
    linked, headings = contents_and_headings(PAGE.read_text())
    assert len(set(headings)) == len(headings), "two headings share an anchor"
    assert linked == headings


def test_heading_levels_nest():
    """Module sections at level 2, a group's entries one level below it."""
    levels = [len(marks) for marks, _ in HEADING.findall(PAGE.read_text())]
    assert levels[0] == 2
    assert all(b <= a + 1 for a, b in zip(levels, levels[1:]))


@pytest.mark.parametrize(
    "text, matches",
    [
        ("## Contents\n\n- [A b](#a-b)\n- [`f`](#fx-y1)\n\n## A b\n\n### `f(x, y=1)`\n", True),
        ("## Contents\n\n- [A b](#a-b)\n\n## A b\n\n### `f(x, y=1)`\n", False),
        ("## Contents\n\n- [A b](#a-b)\n- [`f`](#fx-y)\n\n## A b\n\n### `f(x, y=1)`\n", False),
        ("## Contents\n\n- [`f`](#fx-y1)\n- [A b](#a-b)\n\n## A b\n\n### `f(x, y=1)`\n", False),
    ],
)
def test_contents_comparison_notices_a_missing_stale_or_misplaced_link(text, matches):
    linked, headings = contents_and_headings(text)
    assert (linked == headings) is matches


# The record classes of headshot: a table row per ctypes structure that the
# module exposes, naming its fields in order ("`a`, `b`: `c_float`; ...").
RECORD_ROW = re.compile(r"^\| `(\w+)` \| (.*) \|$", re.M)


def written_fields(cell):
    return [name for piece in cell.split(";")
            for name in re.findall(r"`(\w+)`", piece.split(":", 1)[0])]


def test_page_names_every_record_class_with_its_fields():
    text = PAGE.read_text()
    section = text[text.index("### The record classes"):]
    section = section[:section.index("\n### ", 1)]
    written = {name: written_fields(cell) for name, cell in RECORD_ROW.findall(section)}
    exposed = {name: [field for field, *_ in obj._fields_]
               for name, obj in vars(headshot).items()
               if isinstance(obj, type) and issubclass(obj, ctypes.Structure)
               and obj.__module__ == "headshot"}
    assert exposed and written == exposed
