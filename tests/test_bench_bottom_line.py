"""The benchmark run's bottom line: how many targets the run met and which
it missed, over every benchmark script it ran (each in an interpreter of its
own), and the scripts that did not run to their end."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parent.parent / "bench"


def script(folder, name, body):
    path = folder / f"{name}_bench.py"
    path.write_text(textwrap.dedent(
        f"""
        import sys
        sys.path.insert(0, {str(BENCH)!r})
        from common import heading, report, speedup
        heading({name!r} + " (details): more details")
        """) + textwrap.dedent(body))
    return path


@pytest.mark.parametrize(
    "bodies, last_line",
    [
        # Targets over two scripts, a line without one, a speed-up target.
        ({"first": """
              report("fast line", 1.0, 2.0, target=1.0)
              report("slow line, with a comma", 3.0, 2.0, target=1.2)
              report("line without a target", 5.0, 1.0)
              """,
          "second": """
              speedup("two threads", 2.0, 1.0, at_least=1.8)
              speedup("two threads, slow", 2.0, 1.9, at_least=1.8)
              """},
         "Targets met: 2 of 4; missed: first: slow line, with a comma; "
         "second: two threads, slow"),
        ({"only": 'report("fast line", 1.0, 2.0, target=1.0)\n'},
         "Targets met: 1 of 1; none missed"),
        ({"none": 'report("line without a target", 1.0, 2.0)\n'},
         "Targets met: 0 of 0; none missed"),
        # A script that fails after a line: its targets so far still count.
        ({"broken": 'report("fast line", 1.0, 2.0, target=1.0)\nraise SystemExit(3)\n'},
         "Targets met: 1 of 1; none missed; failed to run: broken_bench.py"),
    ],
)
def test_run_ends_with_the_targets_met_and_missed(tmp_path, bodies, last_line):
    scripts = [str(script(tmp_path, name, body)) for name, body in bodies.items()]
    done = subprocess.run([sys.executable, str(BENCH / "run.py"), *scripts],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == (1 if "failed to run" in last_line else 0), done.stderr
    assert done.stdout.splitlines()[-1] == last_line
    # The count agrees with the lines, each of which says met or missed.
    lines = done.stdout.splitlines()[:-1]
    met = sum(line.endswith((" met", " met)")) for line in lines)
    missed = sum(line.endswith((" missed", " missed)")) for line in lines)
    assert last_line.startswith(f"Targets met: {met} of {met + missed};")
