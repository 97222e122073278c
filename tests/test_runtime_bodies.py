"""Bodies that take their parameters by name: a function table entry builds
only when its body takes as many Handles as its def-like parameter list
names, as the interpreter reads that list. Each case compiles a small source
against the runtime's headers with the C++ compiler (CXX, else g++)."""

import os
import shlex
import subprocess
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# Parameter lists as module tables write them: defaults holding commas in
# brackets or quotes, the "/" marker, a trailing **name, a trailing comma.
PARAMETER_LISTS = [
    "",
    "request",
    "src, /",
    "x, /, **kw",
    "self, filepath, **kwargs",
    "sn, table, filters='*', Op=None",
    "cmd_list=[]",
    "a=(1, 2), b={'k': [3, 4]}, c=[(5, 6)]",
    "s='a,b', t=\"c,'d\", u=''",
    "s='\\',', t=\"\\\\\", u=\", \"",
    "a, b,",
    "request, template_name='registration/login.html', extra_context=None",
]


def parameter_count(params):
    """How many parameters the interpreter reads in a def's parameter list
    (a trailing **name is one more)."""
    code = eval(f"lambda {params}: None").__code__
    return code.co_argcount + bool(code.co_flags & 0x08)


def entry_source(name, count, frame, table_form, params):
    """A body taking `count` Handles (after a Frame& when `frame`) and its
    table, named `<name>_table`."""
    handles = ", ".join(f"pyrt::Handle p{i}" for i in range(count))
    takes = ", ".join((["pyrt::Frame&"] if frame else []) + ([handles] if handles else []))
    uses = "".join(f" (void)p{i};" for i in range(count))
    return f"""
pyrt::Ref {name}({takes})
{{{uses}
    return pyrt::Ref::none();
}}

{table_form} pyrt::FunctionDef {name}_table[] = {{
    {{"{name}", R"p({params})p", pyrt::body<{name}>}},
}};
const void* {name}_kept = {name}_table;
"""


def compile_source(folder, text):
    """Compiles to an object as the build does (warnings are errors); the
    compiler's messages with plain quotes."""
    source = folder / "entry.cpp"
    source.write_text('#include "pyrt/pyrt.h"\n' + text)
    compiler = shlex.split(os.environ.get("CXX", "g++"))
    run = subprocess.run(
        [*compiler, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror",
         f"-I{ROOT / 'runtime' / 'include'}", f"-I{sysconfig.get_paths()['include']}",
         "-c", str(source), "-o", str(folder / "entry.o")],
        capture_output=True, text=True, timeout=300,
    )
    run.stderr = run.stderr.replace("\u2018", "'").replace("\u2019", "'")
    return run


CASES = list(enumerate(PARAMETER_LISTS))


@pytest.fixture(scope="module")
def agreeing(tmp_path_factory):
    """One source: for each list, bodies with and without the Frame&, in
    constinit and in plain tables, each taking as many Handles as the
    interpreter reads parameters."""
    text = "".join(
        entry_source(f"agree{i}_{'frame' if frame else 'bare'}_{form.split()[0]}",
                     parameter_count(params), frame, form, params)
        for i, params in CASES for frame in (True, False) for form in ("constinit const", "const"))
    return compile_source(tmp_path_factory.mktemp("agreeing"), text)


@pytest.mark.parametrize("case,params", CASES)
def test_entry_builds_when_the_counts_agree(agreeing, case, params):
    assert f"agree{case}_" not in agreeing.stderr, agreeing.stderr
    assert agreeing.returncode == 0, agreeing.stderr


MISMATCHES = [(i, params, delta) for i, params in CASES for delta in (1, -1)
              if parameter_count(params) + delta >= 0]


@pytest.fixture(scope="module")
def differing(tmp_path_factory):
    """One source: for each list, constinit tables whose bodies take one
    Handle more, or one fewer, than the list names."""
    text = "".join(
        entry_source(f"differ{i}_{'more' if delta > 0 else 'fewer'}",
                     parameter_count(params) + delta, True, "constinit const", params)
        for i, params, delta in MISMATCHES)
    return compile_source(tmp_path_factory.mktemp("differing"), text)


@pytest.mark.parametrize("case,params,delta", MISMATCHES)
def test_constinit_table_does_not_build_when_the_counts_differ(differing, case, params, delta):
    table = f"differ{case}_{'more' if delta > 0 else 'fewer'}_table"
    assert differing.returncode != 0
    # The compiler names the table and the runtime's reason.
    assert f"'{table}' does not have a constant initializer" in differing.stderr, differing.stderr
    assert "body_parameters_differ_from_the_parameter_list_in_number" in differing.stderr


@pytest.mark.parametrize(
    "params,count",
    [("", 1), ("src, /", 2), ("x, /, **kw", 1), ("sn, table, filters='*', Op=None", 5),
     ("s='a,b', t=\"c,'d\", u=''", 2)],
)
def test_plain_table_does_not_build_when_the_counts_differ(tmp_path, params, count):
    # Left to run-time initialization, where the compiler refuses the call.
    run = compile_source(tmp_path, entry_source("differs", count, True, "const", params))
    assert run.returncode != 0
    assert "body takes another number of parameters than its list names" in run.stderr, run.stderr


def test_a_body_cannot_read_its_arguments_by_slot(tmp_path):
    run = compile_source(tmp_path, """
pyrt::Ref by_slot(pyrt::Frame& f) { return pyrt::object(f[1]); }
constinit const pyrt::FunctionDef table[] = {
    {"by_slot", "a, b", by_slot},
};
const void* kept = table;
""")
    assert run.returncode != 0
    assert "private" in run.stderr, run.stderr


@pytest.mark.parametrize(
    "body,message",
    [
        ("pyrt::Ref fn(pyrt::Frame&, int) { return {}; }", "a body's parameters are pyrt::Handle"),
        ("pyrt::Ref fn(pyrt::Handle, pyrt::Ref) { return {}; }",
         "a body's parameters are pyrt::Handle"),
        ("void fn(pyrt::Frame&, pyrt::Handle) {}", "a body is pyrt::Ref(pyrt::Frame&, pyrt::Handle"),
        ("pyrt::Ref fn(pyrt::Handle, pyrt::Frame&) { return {}; }",
         "a body's parameters are pyrt::Handle"),
    ],
)
def test_body_of_another_form_does_not_build(tmp_path, body, message):
    run = compile_source(tmp_path, body + """
const pyrt::FunctionDef table[] = {{"fn", "a, b", pyrt::body<fn>}};
const void* kept = table;
""")
    assert run.returncode != 0
    assert message in run.stderr, run.stderr
