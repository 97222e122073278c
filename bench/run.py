"""Runs every benchmark under bench/, each in its own interpreter (their
stand-in hosts differ); each prints ratios measured side by side in one run."""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

if __name__ == "__main__":
    failed = 0
    for script in sorted(HERE.glob("*_bench.py")):
        failed |= subprocess.call([sys.executable, str(script)]) != 0
        print()
    sys.exit(failed)
