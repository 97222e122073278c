"""Runs every benchmark under bench/; each prints ratios measured in one run."""

import runpy
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    for script in sorted(HERE.glob("*_bench.py")):
        runpy.run_path(str(script), run_name="__main__")
        print()
