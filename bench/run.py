"""Runs every benchmark under bench/, each in its own interpreter (their
stand-in hosts differ); each prints ratios measured side by side in one run.

The legend printed first names the baseline of each line; it is read from
the LEGEND table of each benchmark script (pairs of the line's name, as it
begins, and its baseline), without importing the script.
"""

import ast
import subprocess
import sys
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent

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


if __name__ == "__main__":
    scripts = sorted(HERE.glob("*_bench.py"))
    print_legend(scripts)
    sys.stdout.flush()
    failed = 0
    for script in scripts:
        failed |= subprocess.call([sys.executable, str(script)]) != 0
        print()
        sys.stdout.flush()
    sys.exit(failed)
