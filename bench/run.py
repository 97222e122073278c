"""Runs every benchmark under bench/ (or the scripts named on the command
line), each in its own interpreter (their stand-in hosts differ); each prints
ratios measured side by side in one run.

The legend printed first names the baseline of each line; it is read from
the LEGEND table of each benchmark script (pairs of the line's name, as it
begins, and its baseline), without importing the script. The last line
says how many targets the run met and which it missed.
"""

import ast
import json
import os
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from common import TARGETS_FILE  # noqa: E402

COLUMNS = """\
Each line times one operation of ours against a baseline doing the same work,
side by side in one interpreter run (each benchmark runs in an interpreter of
its own). Times are the best of several rounds, with the garbage collector off
while timing, per operation, in the unit that suits the figure.
  ours      the time of our module
  baseline  the time of the line's baseline (below)
  ratio     ours / baseline: below 1.0x ours is faster, above 1.0x it is slower
  target    the highest ratio aimed for, where one is set, and whether this run
            met it (for threads: the speed-up aimed for)"""


def legend(script):
    """The LEGEND pairs of a script, or its docstring's first line."""
    tree = ast.parse(script.read_text(), str(script))
    for node in tree.body:
        if (isinstance(node, ast.Assign) and len(node.targets) == 1
                and getattr(node.targets[0], "id", None) == "LEGEND"):
            return list(ast.literal_eval(node.value))
    doc = ast.get_docstring(tree) or ""
    return [("", doc.splitlines()[0] if doc else "(no description)")]


def print_legend(scripts):
    print(COLUMNS)
    print()
    print("Baselines:")
    for script in scripts:
        print(f"  {script.name}")
        for line, baseline in legend(script):
            text = f"{line}: {baseline}" if line else baseline
            print(textwrap.fill(text, 79, initial_indent="    - ", subsequent_indent="      "))
    print()


def bottom_line(outcomes, failed_scripts):
    """One line: the targets met out of those set, the lines that missed
    theirs, and the benchmarks that did not run to their end."""
    missed = [outcome["line"] for outcome in outcomes if not outcome["met"]]
    line = f"Targets met: {len(outcomes) - len(missed)} of {len(outcomes)}"
    line += f"; missed: {'; '.join(missed)}" if missed else "; none missed"
    if failed_scripts:
        line += f"; failed to run: {', '.join(failed_scripts)}"
    return line


def main(scripts):
    print_legend(scripts)
    sys.stdout.flush()
    fd, targets = tempfile.mkstemp(prefix="bench-targets-", suffix=".jsonl")
    os.close(fd)
    try:
        env = dict(os.environ, **{TARGETS_FILE: targets})
        failed = []
        for script in scripts:
            if subprocess.call([sys.executable, str(script)], env=env) != 0:
                failed.append(script.name)
            print()
            sys.stdout.flush()
        with open(targets, encoding="utf-8") as lines:
            outcomes = [json.loads(line) for line in lines]
    finally:
        os.unlink(targets)
    print(bottom_line(outcomes, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    chosen = [Path(arg).resolve() for arg in sys.argv[1:]]
    sys.exit(main(chosen or sorted(HERE.glob("*_bench.py"))))
