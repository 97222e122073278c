"""Bodies that take their parameters by name: a function table entry builds
only when its body takes as many Handles as its def-like parameter list
names, as the interpreter reads that list, and names them as the list does,
in its order. The compile cases compile a small source against the runtime's
headers with the C++ compiler (CXX, else g++); the name cases build a small
module with the runtime's CMake helper, whose check of the names runs before
the module's sources compile."""

import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
import time
from pathlib import Path

import pytest

from runtime_support import syntax_check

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


# --- the build's check of the parameter names --------------------------------

# The module the name cases build: pyrt_add_module over two sources and a
# header they share, as a module folder holds them.
NAMES_PROJECT = f"""cmake_minimum_required(VERSION 3.21)
project(names_check CXX)
find_package(Python 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
add_subdirectory({(ROOT / 'runtime').as_posix()} runtime)
pyrt_add_module(entry entry.cpp other.cpp)
"""
PROLOGUE = {"entry.cpp": '#include "entry.h"\n', "other.cpp": '#include "entry.h"\n',
            "entry.h": '#pragma once\n#include "pyrt/pyrt.h"\n'}


@pytest.fixture(scope="module")
def names_project(tmp_path_factory):
    """The configured module folder: build(files) writes its sources (one
    not given holds only its include lines) and runs the build's name check,
    from a fresh start unless `fresh` is false."""
    folder = tmp_path_factory.mktemp("names")
    (folder / "CMakeLists.txt").write_text(NAMES_PROJECT)
    for name, prologue in PROLOGUE.items():
        (folder / name).write_text(prologue)
    cmake = shutil.which("cmake")
    assert cmake, "the build needs cmake"
    configure = subprocess.run(
        [cmake, "-S", str(folder), "-B", str(folder / "build"),
         f"-DPython_EXECUTABLE={sys.executable}"],
        capture_output=True, text=True, timeout=300)
    assert configure.returncode == 0, configure.stdout + configure.stderr

    def build(files, fresh=True):
        for name in PROLOGUE:
            data = file_bytes(files, name)
            if (folder / name).read_bytes() != data:  # a file is touched only to change it
                (folder / name).write_bytes(data)
        if fresh:
            (folder / "build" / "entry.body-names").unlink(missing_ok=True)
        run = subprocess.run([cmake, "--build", str(folder / "build"), "--target",
                              "entry_body_names"], capture_output=True, text=True, timeout=300)
        run.output = run.stdout + run.stderr
        return run

    build.folder = folder
    return build


def file_bytes(files, source):
    """A source of a case as the build reads it: its include lines, then
    the case's text (bytes stand as they are, in whatever encoding)."""
    text = files.get(source, "")
    return PROLOGUE[source].encode() + (text if isinstance(text, bytes) else text.encode())


def line_of(files, source, text):
    """The first line of a source of a case that holds `text`."""
    lines = file_bytes(files, source).split(b"\n")
    return next(i for i, line in enumerate(lines, 1) if text.encode() in line)


def row_line(text, name):
    """The line of the row of `name` in a source, counted as its file's."""
    return line_of({"entry.cpp": text}, "entry.cpp", f'"{name}"')


def row_place(files, name):
    """The file and line of the row of `name` among a case's files."""
    source = next(s for s in ("entry.cpp", "entry.h", "other.cpp")
                  if f'"{name}"'.encode() in file_bytes(files, s))
    return source, line_of(files, source, f'"{name}"')


def assert_compiler_takes(folder, files):
    """The compiler's syntax check passes both sources of a case."""
    (folder / "entry.h").write_bytes(file_bytes(files, "entry.h"))
    for source in ("entry.cpp", "other.cpp"):
        compiled = syntax_check(folder, PROLOGUE[source] + files.get(source, ""))
        assert compiled.returncode == 0, compiled.stderr


def errors_at(output, where, name):
    """The first lines of the build's errors at a row."""
    return [line for line in output.splitlines() if line.startswith(f"{where}: error: '{name}': ")]


SWAPPED_ECHO = """
namespace {
pyrt::Ref echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle cursor, pyrt::Handle text)
{
    return pyrt::tuple({dev, cursor, text});
}
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
}  // namespace
const void* kept = functions;
"""

# The body of SWAPPED_ECHO, or one that agrees with its row, and the table
# written in each other form the compiler takes: with designators, without
# "=", or with the body's pyrt::body spelled otherwise.
ECHO_SWAPPED = """\
pyrt::Ref echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle cursor, pyrt::Handle text)
{
    return pyrt::tuple({dev, cursor, text});
}
"""
ECHO_AGREEING = ECHO_SWAPPED.replace("cursor, pyrt::Handle text", "text, pyrt::Handle cursor")
ECHO_FORMS = [
    ("designated-initialisers", "", """\
constinit const pyrt::FunctionDef functions[] = {
    {.name = "echoCmd", .params = "dev, text, cursor=None", .impl = pyrt::body<echo>},
};
"""),
    ("designated-braces", "", """\
constinit const pyrt::FunctionDef functions[] = {
    {.name{"echoCmd"},
     .params{"dev, text, cursor=None"},
     .impl{pyrt::body<echo>},
     .doc = "Echoes."},
};
"""),
    ("table-without-equals", "", """\
constinit const pyrt::FunctionDef functions[]{
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
"""),
    ("global-qualified", "", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", ::pyrt::body<echo>},
};
"""),
    ("template-keyword", "", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::template body<echo>},
};
"""),
    ("using-declaration", "using pyrt::body;\n", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", body<echo>},
};
"""),
    ("using-directive", "", """\
using namespace pyrt;
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", body<echo>},
};
"""),
    ("namespace-alias", "namespace rt = pyrt;\n", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", rt::body<echo>},
};
"""),
    ("alias-of-a-namespace-using-it", """\
namespace names {
using pyrt::body;
}  // namespace names
namespace nm = names;
""", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", nm::body<echo>},
};
"""),
    ("macro-for-the-namespace", "#define RUNTIME pyrt\n", """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", RUNTIME::body<echo>},
};
"""),
]


def echo_with(body, before, table):
    """entry.cpp: after `before`, the echo body and its table in an unnamed
    namespace."""
    return {"entry.cpp": "\n" + before + "namespace {\n" + body + table + "}  // namespace\n"
                         "const void* kept = functions;\n"}


# A header of another maker, with comments and texts in a legacy encoding:
# the compiler takes bytes that are not UTF-8 inside them.
LEGACY_HEADER = """
// 人脸识别 SDK 头文件，版本 3.2
/* 返回值：0 表示成功，其余为错误码。
   调用前请先初始化。 */
inline const char* vendor_name = "人脸识别";
""".encode("gbk")

# Sources the compiler accepts, and the errors the build stops with: the
# row's name, what each of its messages says at that row, and the body's
# parameter that the first one's note points at.
MISNAMED = [
    pytest.param({"entry.cpp": SWAPPED_ECHO}, "echoCmd",
                 [["parameter 2 is 'text' in its row (dev, text, cursor)",
                   "but 'cursor' in its body echo (the row's parameter 3)"],
                  ["parameter 3 is 'cursor' in its row", "but 'text' in its body echo"]],
                 ("entry.cpp", "pyrt::Handle cursor", 2), id="swapped-pair"),
    pytest.param({"entry.cpp": """
namespace {
pyrt::Ref delete_data(pyrt::Frame&, pyrt::Handle sn, pyrt::Handle tablename,
                      pyrt::Handle filters, pyrt::Handle Op)
{
    return pyrt::tuple({sn, tablename, filters, Op});
}
constinit const pyrt::FunctionDef functions[] = {
    {"delete_data", "sn, table, filters='*', Op=None", pyrt::body<delete_data>},
};
}  // namespace
const void* kept = functions;
"""}, "delete_data",
                 [["parameter 2 is 'table' in its row", "but 'tablename' in its body delete_data"]],
                 ("entry.cpp", "pyrt::Handle tablename", 2), id="renamed"),
    pytest.param({"entry.cpp": """
namespace {
pyrt::Ref devNoAlarm(pyrt::Handle /*dObj*/, pyrt::Handle /*req*/)
{
    return pyrt::object(0);
}
constinit const pyrt::FunctionDef functions[] = {
    {"devNoAlarm", "dObj, request", pyrt::body<devNoAlarm>},
};
}  // namespace
const void* kept = functions;
"""}, "devNoAlarm", [["parameter 2 is 'request' in its row", "but 'req' in its body"]],
                 None, id="renamed-unused"),
    pytest.param({"entry.cpp": """
namespace {
pyrt::Ref evaluate_file(pyrt::Frame& f,
                        pyrt::Handle self,
                        pyrt::Handle kwargs,
                        pyrt::Handle filepath)
{
    return f.call("print", self, kwargs, filepath);
}
constinit const pyrt::FunctionDef functions[] = {
    {"evaluate_file", "self, filepath, **kwargs", pyrt::body<evaluate_file>},
};
}  // namespace
const void* kept = functions;
"""}, "evaluate_file",
                 [["parameter 2 is 'filepath' in its row", "but 'kwargs'"],
                  ["parameter 3 is 'kwargs' in its row", "but 'filepath'"]],
                 ("entry.cpp", "pyrt::Handle kwargs", 2), id="method-swapped-with-kwargs"),
    pytest.param({"entry.cpp": """
namespace {
pyrt::Ref digest(pyrt::Handle key, pyrt::Handle src) { return pyrt::tuple({src, key}); }
constinit const pyrt::FunctionDef functions[] = {
    {"digest", "src, key, /", pyrt::body<digest>},
};
}  // namespace
const void* kept = functions;
"""}, "digest", [["parameter 1 is 'src' in its row", "but 'key'"],
                  ["parameter 2 is 'key' in its row", "but 'src'"]], None,
                 id="positional-only-swapped"),
    # The header names them as the row does; the definition the other source
    # holds does not.
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Frame& f, pyrt::Handle dev, pyrt::Handle text, pyrt::Handle cursor);
}
""", "other.cpp": """
pyrt::Ref mod::echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle cursor, pyrt::Handle text)
{
    return pyrt::tuple({dev, cursor, text});
}
""", "entry.cpp": """
namespace mod {
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
const void* kept = functions;
}  // namespace mod
"""}, "echoCmd", [["parameter 2 is 'text' in its row", "but 'cursor' in its body echo"],
                  ["parameter 3 is 'cursor' in its row", "but 'text' in its body echo"]],
                 ("other.cpp", "pyrt::Handle cursor", 2), id="defined-in-another-source"),
    pytest.param({"entry.cpp": """
namespace mod {
pyrt::Ref echo(pyrt::Handle dev, pyrt::Handle text, pyrt::Handle cursor)
{
    return pyrt::tuple({dev, text, cursor});
}
}  // namespace mod
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, pos=None", pyrt::body<mod::echo>},
};
const void* kept = functions;
"""}, "echoCmd", [["parameter 3 is 'pos' in its row", "but 'cursor' in its body mod::echo"]],
                 None, id="qualified-body"),
    pytest.param({"entry.cpp": """
namespace {
pyrt::Ref one(pyrt::Handle) { return pyrt::Ref::none(); }
constinit const pyrt::FunctionDef functions[] = {
    {"one", "x", pyrt::body<one>},
};
}  // namespace
const void* kept = functions;
"""}, "one", [["parameter 1 ('x') is named in no declaration of its body one"]], None,
                 id="unnamed"),
    # A body whose declaration the check cannot read is not passed unread.
    pytest.param({"entry.cpp": """
#define BODY(name) pyrt::Ref name(pyrt::Handle cursor, pyrt::Handle text)
namespace {
BODY(echo) { return pyrt::tuple({cursor, text}); }
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "text, cursor", pyrt::body<echo>},
};
}  // namespace
const void* kept = functions;
"""}, "echoCmd", [["no declaration of its body echo is found"]], None, id="unread"),
    *[pytest.param(echo_with(ECHO_SWAPPED, before, table), "echoCmd",
                   [["parameter 2 is 'text' in its row (dev, text, cursor)",
                     "but 'cursor' in its body echo (the row's parameter 3)"],
                    ["parameter 3 is 'cursor' in its row", "but 'text' in its body echo"]],
                   ("entry.cpp", "pyrt::Handle cursor", 2), id=form)
      for form, before, table in ECHO_FORMS],
    # A list the row does not hold has no names to compare.
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
constexpr const char* echo_params = "dev, text, cursor=None";
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", echo_params, pyrt::body<echo>},
};
"""), "echoCmd", [["its parameter list echo_params is not a string literal"]], None,
                 id="named-constant-list"),
    # Nor has a body that is no function's name.
    pytest.param({"entry.cpp": """
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None",
     pyrt::body<+[](pyrt::Handle dev, pyrt::Handle cursor, pyrt::Handle text) {
         return pyrt::tuple({dev, cursor, text});
     }>},
};
const void* kept = functions;
"""}, "echoCmd", [["its body is given by no function's name"]], None, id="lambda-body"),
    # Lines are counted as the compiler counts them past bytes that are
    # not UTF-8 and lines that a backslash joins.
    pytest.param({"entry.h": LEGACY_HEADER + b"namespace {\n" + ECHO_SWAPPED.encode() + b"""
#define VENDOR_CHECK(x) \\
    do {                \\
        (void)(x);      \\
    } while (0)
constinit const pyrt::FunctionDef functions[] = {
    // \xbb\xd8\xcf\xd4
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
}  // namespace
""", "entry.cpp": "const void* kept = functions;\n"}, "echoCmd",
                 [["parameter 2 is 'text' in its row", "but 'cursor' in its body echo"],
                  ["parameter 3 is 'cursor' in its row", "but 'text' in its body echo"]],
                 ("entry.h", "pyrt::Handle cursor", 2), id="header-not-utf8"),
]


@pytest.mark.parametrize("files,name,errors,note", MISNAMED)
def test_build_stops_at_a_row_whose_body_names_its_parameters_otherwise(
        names_project, tmp_path, files, name, errors, note):
    # The compiler alone takes these sources: only the names tell.
    assert_compiler_takes(tmp_path, files)
    run = names_project(files)
    assert run.returncode != 0, run.output
    source, line = row_place(files, name)
    found = errors_at(run.output, f"{names_project.folder / source}:{line}", name)
    assert len(found) == len(errors), run.output
    for line, says in zip(found, errors):
        assert all(part in line for part in says), run.output
    if note:  # and a note at the body's parameter
        source, text, position = note
        line = line_of(files, source, text)
        assert (f"{names_project.folder / source}:{line}: note: the body's parameter {position} "
                "is here") in run.output, run.output


# Uses of pyrt::body in no row the check reads, each with the swapped body:
# the build stops at the use, which it names as written.
UNREAD = [
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
struct Tables {
    static constexpr pyrt::FunctionDef functions[] = {
        {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
    };
};
constexpr const pyrt::FunctionDef* functions = Tables::functions;
"""), "pyrt::body<echo>", id="table-in-a-class"),
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
const pyrt::FunctionDef* table()
{
    static constexpr pyrt::FunctionDef functions[] = {
        {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
    };
    return functions;
}
const pyrt::FunctionDef* functions = table();
"""), "pyrt::body<echo>", id="table-in-a-function"),
    pytest.param(echo_with(ECHO_SWAPPED, "#include <array>\n", """\
constinit const std::array<pyrt::FunctionDef, 1> table{{
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
}};
const pyrt::FunctionDef* functions = table.data();
"""), "pyrt::body<echo>", id="std-array-table"),
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
constinit const pyrt::FunctionDef functions[] = {
    "echoCmd", "dev, text, cursor=None", pyrt::body<echo>,
};
"""), "pyrt::body<echo>", id="braces-elided"),
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
constexpr pyrt::Body echo_body = pyrt::body<echo>;
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", echo_body},
};
"""), "pyrt::body<echo>", id="body-in-a-constant"),
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
template <auto fn>
constexpr pyrt::Body named = pyrt::body<fn>;
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", named<echo>},
};
"""), "pyrt::body<fn>", id="variable-template"),
    pytest.param(echo_with(ECHO_SWAPPED, "#define BODY(fn) pyrt::body<fn>\n",
                           """\
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", BODY(echo)},
};
"""), "pyrt::body<fn>", id="macro"),
    pytest.param(echo_with(ECHO_SWAPPED, "", """\
using namespace pyrt;
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", (body<echo>)},
};
"""), "body<echo>", id="parenthesised"),
]


@pytest.mark.parametrize("files,spelled", UNREAD)
def test_build_stops_at_a_use_of_body_in_no_row_it_reads(names_project, tmp_path, files, spelled):
    assert_compiler_takes(tmp_path, files)
    run = names_project(files)
    assert run.returncode != 0, run.output
    where = f"{names_project.folder / 'entry.cpp'}:{line_of(files, 'entry.cpp', spelled)}"
    assert f"{where}: error: '{spelled}' is in no row" in run.output, run.output


# Sources whose rows and bodies agree, in the forms module code writes.
AGREEING = [
    pytest.param({"entry.cpp": r"""
pyrt::Ref top(pyrt::Handle x) { return pyrt::object(x); }
namespace short_names {
using pyrt::Frame;
using pyrt::Handle;
pyrt::Ref pair(Frame&, Handle a, Handle b) { return pyrt::tuple({a, b}); }
}  // namespace short_names
namespace {
pyrt::Ref login(pyrt::Frame& f, pyrt::Handle request, pyrt::Handle template_name,
                pyrt::Handle redirect_field_name,
                pyrt::Handle /*extra_context*/, [[maybe_unused]] const pyrt::Handle flag)
{
    return f.call("print", request, template_name, redirect_field_name);
}
pyrt::Ref close(pyrt::Handle self) { return pyrt::object(self); }
pyrt::Ref evaluate_file(pyrt::Frame& f, pyrt::Handle self, pyrt::Handle filepath,
                        pyrt::Handle kwargs)
{
    return f.call("print", self, filepath, kwargs);
}
pyrt::Ref digest(pyrt::Handle src) { return pyrt::object(src); }
pyrt::Ref none() { return pyrt::Ref::none(); }
pyrt::Ref text(pyrt::Handle s, pyrt::Handle t) { return pyrt::tuple({s, t}); }
constinit const pyrt::FunctionDef functions[] = {
    {"login",
     "request, template_name='registration/login.html', redirect_field_name=None, "
     "extra_context=None, flag=False",
     pyrt::body<login>, "The login page."},
    {"close", "self", pyrt::body<close>},
    {"evaluate_file", "self, filepath, **kwargs", pyrt::body<evaluate_file>},
    {"digest", "src, /", pyrt::body<digest>},
    {"none", "", pyrt::body<none>},
    {"text", R"p(s='a,b', t="c)d")p", pyrt::body<text>},
    {"top", "x", pyrt::body<::top>},
    {"pair", "a, b", pyrt::body<short_names::pair>},
};
}  // namespace
const void* kept = functions;
"""}, id="forms"),
    # The header leaves the names to the definition in the other source.
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Frame&, pyrt::Handle, pyrt::Handle, pyrt::Handle);
}
""", "other.cpp": """
pyrt::Ref mod::echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle text, pyrt::Handle cursor)
{
    return pyrt::tuple({dev, text, cursor});
}
""", "entry.cpp": """
namespace mod {
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
const void* kept = functions;
}  // namespace mod
"""}, id="defined-in-another-source"),
    # Functions of the body's name that are other functions: in another
    # namespace, inside the other source only, or taking other types.
    pytest.param({"entry.h": """
namespace mod {
pyrt::Ref echo(pyrt::Handle cursor, pyrt::Handle dev);
}
""", "other.cpp": """
namespace {
pyrt::Ref echo(pyrt::Handle cursor) { return pyrt::object(cursor); }
}  // namespace
namespace mod {
pyrt::Ref echo(pyrt::Handle cursor, pyrt::Handle dev) { return pyrt::tuple({cursor, dev}); }
pyrt::Ref echo(int cursor) { return pyrt::object(cursor); }
}  // namespace mod
""", "entry.cpp": """
namespace mod {
namespace {
pyrt::Ref echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle text, pyrt::Handle cursor)
{
    return pyrt::tuple({dev, text, cursor});
}
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
}  // namespace
const void* kept = functions;
}  // namespace mod
namespace other {
pyrt::Ref echo(pyrt::Handle text) { return pyrt::object(text); }
}  // namespace other
"""}, id="same-name-elsewhere"),
    *[pytest.param(echo_with(ECHO_AGREEING, before, table), id=form)
      for form, before, table in ECHO_FORMS],
    # Names `body` that are not the runtime's, where a using-directive makes
    # pyrt::body visible: a parameter, a local, a member, a loop's variable,
    # a template parameter and templates of other namespaces.
    pytest.param({"entry.cpp": """
#include <vector>
using namespace pyrt;
namespace shapes {
template <class T>
struct body {
    T size;
};
inline const body<int> unit{1};
}  // namespace shapes
namespace sizes {
template <class T>
constexpr int body = sizeof(T);
}  // namespace sizes
namespace {
int smaller(int body, int limit) { return body < limit ? body : limit; }
int largest(const std::vector<int>& xs)
{
    int body = 0;
    for (int x : xs)
        body = body < x ? x : body;
    return body + sizes::body<char>;
}
int small_ones(const std::vector<int>& xs)
{
    int n = 0;
    for (int body : xs)
        n += body < 3;
    auto below = [](int body, int x) { return body < x; };
    return n + below(1, 2);
}
template <int body>
constexpr bool tiny = body < 2;
struct Part {
    int body;
    bool small() const { return body < 3; }
    bool large() const;
};
bool Part::large() const { return body < 10 ? false : true; }
pyrt::Ref one(pyrt::Handle x) { return pyrt::object(x); }
constinit const pyrt::FunctionDef functions[] = {
    {"one", "x", body<one>},
};
}  // namespace
const void* kept = functions;
"""}, id="other-names-body"),
    # A header of another maker in a legacy encoding.
    pytest.param({"entry.h": LEGACY_HEADER, "entry.cpp": SWAPPED_ECHO.replace(
        "cursor, pyrt::Handle text", "text, pyrt::Handle cursor")}, id="header-not-utf8"),
]


@pytest.mark.parametrize("files", AGREEING)
def test_build_goes_on_when_rows_and_bodies_name_the_same_parameters(
        names_project, tmp_path, files):
    assert_compiler_takes(tmp_path, files)
    run = names_project(files)
    assert run.returncode == 0, run.output


@pytest.mark.parametrize("params,count", [("a, b", 3), ("a, b, /, **kw", 2), ("", 1)])
def test_count_mismatch_stops_the_build_at_its_row(names_project, params, count):
    entry = entry_source("differs", count, True, "constinit const", params)
    run = names_project({"entry.cpp": entry})
    assert run.returncode != 0, run.output
    where = f"{names_project.folder / 'entry.cpp'}:{row_line(entry, 'differs')}"
    named = parameter_count(params)
    found = errors_at(run.output, where, "differs")
    assert len(found) == 1, run.output
    assert f"its row names {named} parameters" in found[0], run.output
    assert f"but its body differs takes {count}" in found[0], run.output


def test_build_checks_again_when_a_header_changes(names_project):
    # The declaration in the header names the parameters; the source with
    # the row does not change between the two builds.
    declared = "pyrt::Ref echo(pyrt::Frame&, pyrt::Handle dev, pyrt::Handle {}, pyrt::Handle {});\n"
    entry = """
constinit const pyrt::FunctionDef functions[] = {
    {"echoCmd", "dev, text, cursor=None", pyrt::body<echo>},
};
const void* kept = functions;
"""
    first = names_project({"entry.h": declared.format("text", "cursor"), "entry.cpp": entry})
    assert first.returncode == 0, first.output
    # The file system's clock ticks coarsely: a change within the tick of
    # the check's stamp would look as old as the stamp, so it waits for the
    # next one.
    stamp = names_project.folder / "build" / "entry.body-names"
    tick = names_project.folder / "tick"
    tick.write_text("")
    while tick.stat().st_mtime_ns <= stamp.stat().st_mtime_ns:
        time.sleep(0.005)
        tick.write_text("")
    second = names_project({"entry.h": declared.format("cursor", "text"), "entry.cpp": entry},
                           fresh=False)
    assert second.returncode != 0, second.output
    where = f"{names_project.folder / 'entry.cpp'}:{row_line(entry, 'echoCmd')}"
    assert errors_at(second.output, where, "echoCmd"), second.output
