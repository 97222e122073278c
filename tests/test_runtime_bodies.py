"""Bodies that take their parameters by name: a body's parameters are
pyrt::Arg<"name">, and a function table row, pyrt::def<"name", "list", fn>,
builds only when its body names the parameters its def-like list names, as
the interpreter reads that list, in its order. The cases compile small
sources: against the runtime's headers with the C++ compiler (CXX, else g++),
or, where the module build's own flags matter, as a module built with the
runtime's CMake helper."""

import inspect
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# Parameter lists as module tables write them: defaults holding commas in
# brackets or quotes, the "/" and "*" markers, a trailing **name, a trailing
# comma.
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
    "a, *, b=1, **kw",
    "x=1, y='=:', /, z = None",
]


def parameter_names(params):
    """The names a def's parameter list binds, as the interpreter reads it."""
    return list(inspect.signature(eval(f"lambda {params}: None")).parameters)


def plain(text):
    """A compiler's message with plain quotes."""
    return text.replace("\u2018", "'").replace("\u2019", "'")


def body_source(fn, names, frame=True):
    """A body named `fn` taking `names` (after a Frame& when `frame`); an
    unused last parameter is written by its type alone."""
    args = [f"PYRT_ARG({n})" for n in names[:-1]] + [f'pyrt::Arg<"{n}">' for n in names[-1:]]
    takes = ", ".join((["pyrt::Frame&"] if frame else []) + args)
    uses = "".join(f" (void){n};" for n in names[:-1])
    return f"pyrt::Ref {fn}({takes})\n{{{uses}\n    return pyrt::Ref::none();\n}}\n"


def row(name, params, fn, doc=None):
    return f'    pyrt::def<"{name}", R"p({params})p", {fn}>({"" if doc is None else doc}),\n'


def table(rows, form="constinit const", name="functions"):
    return (f"{form} pyrt::FunctionDef {name}[] = {{\n{''.join(rows)}}};\n"
            f"[[maybe_unused]] const void* {name}_kept = {name};\n")


def compile_source(folder, text):
    """Compiles to an object as the build does (warnings are errors)."""
    source = folder / "entry.cpp"
    source.write_text('#include "pyrt/pyrt.h"\n' + text)
    compiler = shlex.split(os.environ.get("CXX", "g++"))
    every_error = ["-ferror-limit=0"] if "clang" in compiler[0] else []
    run = subprocess.run(
        [*compiler, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror", *every_error,
         f"-I{ROOT / 'runtime' / 'include'}", f"-I{sysconfig.get_paths()['include']}",
         "-c", str(source), "-o", str(folder / "entry.o")],
        capture_output=True, text=True, timeout=300,
    )
    run.stderr = plain(run.stderr)
    run.text = '#include "pyrt/pyrt.h"\n' + text
    return run


def line_holding(text, needle):
    return next(n for n, line in enumerate(text.splitlines(), 1) if needle in line)


def refused_at_row(run, name):
    """The compiler's refusal of the row of `name`: an instantiation of
    pyrt::def that names the row's function, its list and its body, required
    from the row's line (as g++ or clang words it)."""
    line = line_holding(run.text, f'pyrt::def<"{name}"')
    assert re.search(rf"entry\.cpp:{line}:\d+:(\s+required from here| note: in instantiation)",
                     run.stderr), run.stderr
    named = [m for m in re.findall(r"[Ii]n instantiation of (?:function template specialization )?"
                                   r"'([^\n]*pyrt::def[^\n]*)'", run.stderr)
             if f'"{name}"' in m]
    assert named, run.stderr
    return named[0]


def names_body(instance, fn):
    """Whether an instantiation's text names the file-local body `fn`."""
    return re.search(rf"anonymous[^:']*::{fn}\b", instance) is not None


CASES = list(enumerate(PARAMETER_LISTS))


@pytest.fixture(scope="module")
def agreeing(tmp_path_factory):
    """One source: for each list, bodies with and without the Frame&, in
    constinit and in plain tables, each naming the list's parameters."""
    text = ""
    for i, params in CASES:
        names = parameter_names(params)
        for frame in True, False:
            fn = f"agree{i}_{'frame' if frame else 'bare'}"
            text += body_source(fn, names, frame)
            for form in "constinit const", "const":
                text += table([row(fn, params, fn)], form, f"{fn}_{form.split()[0]}")
    return compile_source(tmp_path_factory.mktemp("agreeing"), "namespace {\n" + text + "}\n")


@pytest.mark.parametrize("case,params", CASES)
def test_row_builds_when_its_body_names_its_parameters(agreeing, case, params):
    assert f"agree{case}_" not in agreeing.stderr, agreeing.stderr
    assert agreeing.returncode == 0, agreeing.stderr


def perturbed(names):
    """Bodies' parameter names that differ from a list's: swapped, misspelt,
    one more, one fewer."""
    if len(names) >= 2:
        yield "swap", [names[1], names[0], *names[2:]]
    if names:
        yield "misspelt", [names[0] + "_", *names[1:]]
        yield "fewer", names[:-1]
    yield "more", [*names, "extra"]


DIFFERING = [(i, params, how, body) for i, params in CASES
             for how, body in perturbed(parameter_names(params))]


@pytest.fixture(scope="module")
def differing(tmp_path_factory):
    """One source: for each list, constinit tables whose bodies name the
    parameters otherwise."""
    text = ""
    for i, params, how, names in DIFFERING:
        fn = f"differ{i}_{how}"
        text += body_source(fn, names) + table([row(fn, params, fn)], name=f"{fn}_table")
    return compile_source(tmp_path_factory.mktemp("differing"), "namespace {\n" + text + "}\n")


@pytest.mark.parametrize("case,params,how,names", DIFFERING)
def test_row_does_not_build_when_its_body_names_its_parameters_otherwise(
        differing, case, params, how, names):
    assert differing.returncode != 0
    instance = refused_at_row(differing, f"differ{case}_{how}")
    assert names_body(instance, f"differ{case}_{how}"), instance
    assert "the body's parameters (its pyrt::Arg names) are not the ones this row's" in \
        differing.stderr


def test_refusal_names_the_row_its_list_and_the_body(tmp_path):
    run = compile_source(tmp_path, """
namespace {
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(cursor), PYRT_ARG(text))
{
    return pyrt::tuple({dev, cursor, text});
}
constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"echoCmd", "dev, text, cursor=None", echo>("Echoes."),
};
}  // namespace
const void* kept = functions;
""")
    assert run.returncode != 0
    instance = refused_at_row(run, "echoCmd")
    assert '{"echoCmd"}' in instance and '{"dev, text, cursor=None"}' in instance, instance
    assert names_body(instance, "echo"), instance
    # and the body's names, as its type carries them
    assert re.search(r'Arg<pyrt::FixedString<\d+>\{"cursor"\}>, pyrt::Arg<pyrt::FixedString<\d+>'
                     r'\{"text"\}>', run.stderr), run.stderr


def test_a_body_cannot_read_its_arguments_by_slot(tmp_path):
    run = compile_source(tmp_path, """
pyrt::Ref by_slot(pyrt::Frame& f, PYRT_ARG(a), PYRT_ARG(b)) { return pyrt::object(f[1]); }
""")
    assert run.returncode != 0
    assert "private" in run.stderr, run.stderr


@pytest.mark.parametrize(
    "body,message",
    [
        ("pyrt::Ref fn(pyrt::Frame&, pyrt::Handle a, pyrt::Handle b) { return {}; }",
         "a body's parameters are pyrt::Arg<\"name\">: write PYRT_ARG(name)"),
        ("pyrt::Ref fn(PYRT_ARG(a), pyrt::Handle b) { return {}; }",
         "a body's parameters are pyrt::Arg<\"name\">"),
        ("pyrt::Ref fn(pyrt::Frame&, PYRT_ARG(a), int b) { return {}; }",
         "a body's parameters are pyrt::Arg<\"name\">"),
        ("void fn(pyrt::Frame&, PYRT_ARG(a), PYRT_ARG(b)) {}",
         "a body is pyrt::Ref(pyrt::Frame&, pyrt::Arg<\"name\">...)"),
        ("pyrt::Ref fn(PYRT_ARG(a), pyrt::Frame&) { return {}; }",
         "a body's parameters are pyrt::Arg<\"name\">"),
    ],
    ids=["plain-handles", "one-plain-handle", "an-int", "returns-void", "frame-last"],
)
def test_body_of_another_form_does_not_build(tmp_path, body, message):
    run = compile_source(tmp_path, "namespace {\n" + body + "\n" + table([row("fn", "a, b", "fn")])
                         + "}\n")
    assert run.returncode != 0
    assert message in run.stderr, run.stderr


def test_a_row_is_only_made_by_def(tmp_path):
    run = compile_source(tmp_path, """
pyrt::Ref fn(PYRT_ARG(a)) { return pyrt::object(a); }
constinit const pyrt::FunctionDef functions[] = {
    {{"fn", {}}, "a", {nullptr, 1}, nullptr},
};
""")
    assert run.returncode != 0
    assert "pyrt::FunctionDef" in run.stderr and "private" in run.stderr, run.stderr


# --- sources built as a module ------------------------------------------------

# The module the cases build: pyrt_add_module over two sources and a header
# they share, as a module folder holds them, so the module build's own flags
# apply.
MODULE_PROJECT = f"""cmake_minimum_required(VERSION 3.21)
project(bodies CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
find_package(Python 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
add_subdirectory({(ROOT / 'runtime').as_posix()} runtime)
pyrt_add_module(entry entry.cpp other.cpp)
"""
PROLOGUE = {"entry.cpp": '#include "entry.h"\n', "other.cpp": '#include "entry.h"\n',
            "entry.h": '#pragma once\n#include "pyrt/pyrt.h"\n'}


@pytest.fixture(scope="module")
def module_build(tmp_path_factory):
    """The configured module folder: build(files) writes its sources (one
    not given holds only its include lines) and builds the module."""
    folder = tmp_path_factory.mktemp("module")
    (folder / "CMakeLists.txt").write_text(MODULE_PROJECT)
    for name, prologue in PROLOGUE.items():
        (folder / name).write_text(prologue)
    cmake = shutil.which("cmake")
    assert cmake, "the build needs cmake"
    configure = subprocess.run(
        [cmake, "-S", str(folder), "-B", str(folder / "build"),
         f"-DPython_EXECUTABLE={sys.executable}"],
        capture_output=True, text=True, timeout=300)
    assert configure.returncode == 0, configure.stdout + configure.stderr

    def build(files):
        for name, prologue in PROLOGUE.items():
            (folder / name).write_text(prologue + files.get(name, ""))
        for name in files.keys() - PROLOGUE.keys():  # a further header
            (folder / name).write_text(files[name])
        run = subprocess.run([cmake, "--build", str(folder / "build"), "--target", "entry"],
                             capture_output=True, text=True, timeout=300)
        run.output = plain(run.stdout + run.stderr)
        return run

    return build


ECHO_ROW = """
constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"echoCmd", "dev, text, cursor=None", echo>("Echoes."),
};
"""
ECHO_AGREEING = """
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor))
{
    return pyrt::tuple({dev, text, cursor});
}
"""
ECHO_SWAPPED = ECHO_AGREEING.replace("PYRT_ARG(text), PYRT_ARG(cursor)",
                                     "PYRT_ARG(cursor), PYRT_ARG(text)")
ROW_REFUSED = "are not the ones this row's parameter list names"


def unnamed(text):
    """entry.cpp: `text` in an unnamed namespace, its table kept."""
    return {"entry.cpp": "namespace {\n" + text
                         + "}  // namespace\nconst void* kept = functions;\n"}


# Sources the compiler refuses, and what it says (as g++ or clang words it):
# a body naming its parameters otherwise in any spelling, and declarations
# that disagree with their definition.
REFUSED = [
    pytest.param(unnamed(ECHO_SWAPPED + ECHO_ROW), ROW_REFUSED, id="swapped"),
    pytest.param(unnamed("namespace rt = pyrt;\n" + ECHO_SWAPPED.replace("PYRT_ARG(cursor)",
                         "rt::Arg<\"cursor\"> cursor") + ECHO_ROW), ROW_REFUSED,
                 id="namespace-alias"),
    pytest.param(unnamed("using Cursor = ::pyrt::Arg<\"cursor\">;\n" + ECHO_SWAPPED.replace(
        "PYRT_ARG(cursor)", "Cursor cursor") + ECHO_ROW), ROW_REFUSED, id="type-alias"),
    pytest.param(unnamed(ECHO_SWAPPED.replace("PYRT_ARG(text))", "PYRT_ARG(text) = {})")
                         + ECHO_ROW), ROW_REFUSED, id="default-argument"),
    pytest.param(unnamed(ECHO_SWAPPED.replace("PYRT_ARG(text))",
                                              "[[maybe_unused]] PYRT_ARG(text))") + ECHO_ROW),
                 ROW_REFUSED, id="attribute"),
    pytest.param(unnamed("#define ROW(name, params, fn) pyrt::def<name, params, fn>()\n"
                         + ECHO_SWAPPED + """
constinit const pyrt::FunctionDef functions[] = {
    ROW("echoCmd", "dev, text, cursor=None", echo),
};
"""), ROW_REFUSED, id="row-through-a-macro"),
    pytest.param({"entry.h": "namespace {\n" + ECHO_SWAPPED + "}  // namespace\n",
                  "entry.cpp": "namespace {\n" + ECHO_ROW + "}  // namespace\n"
                               "const void* kept = functions;\n"},
                 ROW_REFUSED, id="body-in-a-header"),
    pytest.param({"table.h": "namespace {\n" + ECHO_SWAPPED + ECHO_ROW + "}  // namespace\n",
                  "entry.cpp": '#define TABLE "table.h"\n#include TABLE\n'
                               "const void* kept = functions;\n"},
                 ROW_REFUSED, id="table-in-a-header-included-through-a-macro"),
    # A declaration naming the parameters as the row does, and a definition
    # naming them otherwise: two functions, the declared one never defined.
    pytest.param(unnamed("""
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor));
""" + ECHO_ROW + ECHO_SWAPPED), ("declared 'static' but never defined",
                                  "has internal linkage but is not defined"),
                 id="declaration-before-the-row"),
    pytest.param(unnamed("""
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor));
""" + ECHO_SWAPPED + ECHO_ROW), ("unable to deduce", "no matching function for call to 'def'"),
                 id="declaration-and-definition-before-the-row"),
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor));
}
""", "other.cpp": "namespace mod {\n" + ECHO_SWAPPED + "}  // namespace mod\n", "entry.cpp": """
namespace mod {
""" + ECHO_ROW + """
const void* kept = functions;
}  // namespace mod
"""}, ("no previous declaration for 'pyrt::Ref mod::echo(",
        "no previous prototype for function 'echo'"), id="declared-in-a-header"),
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor));
}
""", "other.cpp": ECHO_SWAPPED.replace("pyrt::Ref echo", "pyrt::Ref mod::echo"), "entry.cpp": """
namespace mod {
""" + ECHO_ROW + """
const void* kept = functions;
}  // namespace mod
"""}, ("should have been declared inside 'mod'",
        "out-of-line definition of 'echo' does not match any declaration in namespace 'mod'"),
                 id="defined-by-a-qualified-name"),
]


@pytest.mark.parametrize("files,message", REFUSED)
def test_module_does_not_build(module_build, files, message):
    run = module_build(files)
    assert run.returncode != 0, run.output
    messages = (message,) if isinstance(message, str) else message
    assert any(m in run.output for m in messages), run.output


# Sources whose rows and bodies agree, in forms C++ allows.
AGREEING = [
    pytest.param(unnamed(ECHO_AGREEING + ECHO_ROW), id="plain"),
    pytest.param(unnamed("""
struct Commands {
    static pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), PYRT_ARG(cursor))
    {
        return pyrt::tuple({dev, text, cursor});
    }
};
""" + ECHO_ROW.replace("echo>", "Commands::echo>")), id="static-member"),
    pytest.param(unnamed("namespace commands {\n" + ECHO_AGREEING + "}  // namespace commands\n"
                         "using commands::echo;\n" + ECHO_ROW), id="using-declaration"),
    pytest.param(unnamed(ECHO_AGREEING + ECHO_ROW.replace("echo>", "(echo)>")),
                 id="parenthesised-name"),
    pytest.param(unnamed(ECHO_AGREEING + ECHO_ROW.replace("echo>", "&echo>")), id="address-of"),
    pytest.param({"entry.h": "namespace {\n" + ECHO_AGREEING + ECHO_ROW + "}  // namespace\n",
                  "entry.cpp": "const void* kept = functions;\n"}, id="table-in-a-header"),
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Frame&, PYRT_ARG(dev), PYRT_ARG(text), pyrt::Arg<"cursor">);
}
""", "other.cpp": "namespace mod {\n" + ECHO_AGREEING + "}  // namespace mod\n", "entry.cpp": """
namespace mod {
""" + ECHO_ROW + """
const void* kept = functions;
}  // namespace mod
"""}, id="declared-in-a-header"),
    pytest.param(unnamed("""
namespace rt = pyrt;
using Cursor = ::pyrt::Arg<"cursor">;
rt::Ref echo(rt::Frame&, rt::Arg<"dev"> dev, PYRT_ARG(text), [[maybe_unused]] Cursor cursor = {})
{
    return pyrt::tuple({dev, text});
}
""" + ECHO_ROW), id="other-spellings"),
    # A declaration under #if 0 is not compiled, whatever it names.
    pytest.param(unnamed("#if 0\n" + ECHO_SWAPPED.split("\n{")[0] + ";\n#endif\n"
                         + ECHO_AGREEING + ECHO_ROW), id="if-0"),
]


@pytest.mark.parametrize("files", AGREEING)
def test_module_builds(module_build, files):
    run = module_build(files)
    assert run.returncode == 0, run.output
