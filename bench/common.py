"""Timing and printing helpers for the benchmarks.

Every line a benchmark prints compares one operation of ours with a baseline
doing the same work, both timed in the same interpreter run. Times are the
best of several rounds (the least disturbed one), taken with the cyclic
garbage collector off so that a collection started by one side is not billed
to the other; the two sides' rounds alternate so that a slow spell of the
machine falls on both.
"""

import gc
import json
import math
import os
import textwrap
import time

# run.py names a file here; every line with a target adds to it whether the
# target was met, for the run's bottom line.
TARGETS_FILE = "BENCH_TARGETS_FILE"

NAME_WIDTH = 70
TIME_WIDTH = 10  # "999.99 ms"
LINE_WIDTH = NAME_WIDTH + 2 * (TIME_WIDTH + 1) + 10  # up to the ratio


def best(fn, rounds=7, number=1):
    """Best wall time in seconds of one call of fn: `number` calls per round,
    `rounds` rounds."""
    times = []
    for _ in range(rounds):
        times.append(_round(fn, number))
    return min(times) / number


def calibrate(fn, min_round=0.2):
    """How many calls of fn make one round of at least `min_round` seconds."""
    number = 1
    while True:
        took = _round(fn, number)
        if took >= min_round:
            return number
        # Aim a little above the mark; at least double, at most a hundredfold.
        grow = min_round * 1.2 / took if took > 0 else 100
        number = int(number * min(max(grow, 2), 100))


def side_by_side(ours, baseline, rounds=7, min_round=0.2):
    """Best time in seconds of one call of each, with their rounds
    alternating; each round is long enough to time well."""
    n_ours, n_base = calibrate(ours, min_round), calibrate(baseline, min_round)
    t_ours, t_base = math.inf, math.inf
    for _ in range(rounds):
        t_ours = min(t_ours, _round(ours, n_ours) / n_ours)
        t_base = min(t_base, _round(baseline, n_base) / n_base)
    return t_ours, t_base


def _round(fn, number):
    enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        for _ in range(number):
            fn()
        return time.perf_counter() - start
    finally:
        if enabled:
            gc.enable()


# --- printing ---------------------------------------------------------------

def duration(seconds):
    """A time in the unit that suits it: '41.20 ns', '1.62 s'."""
    if seconds != seconds or seconds in (math.inf, -math.inf):
        return "-"
    for unit, scale in (("ns", 1e-9), ("us", 1e-6), ("ms", 1e-3)):
        if abs(seconds) < scale * 999.995:
            return f"{seconds / scale:.2f} {unit}"
    return f"{seconds:.2f} s"


# The title of the block being printed, up to its details: the bottom line
# names a line by block and line.
_block = ""


def heading(title):
    """The title of one benchmark's block, with the column names under it."""
    global _block
    _block = title.split(" (")[0].split(":")[0]
    print(f"== {title}")
    print(f"{'':<{NAME_WIDTH}} {'ours':>{TIME_WIDTH}} {'baseline':>{TIME_WIDTH}} "
          f"{'ratio':>8}  target")


def note(text):
    """A line of context inside a block (counts, sizes), indented."""
    print(textwrap.fill(text, LINE_WIDTH, initial_indent="   ", subsequent_indent="     "))


def report(name, ours, baseline, *, target=None):
    """One line: ours and the baseline in seconds per operation, their ratio
    (below 1.0 ours is faster) and, when given, the highest ratio aimed for.
    Returns the ratio."""
    ratio = ours / baseline if baseline else math.inf
    aim = ""
    if target is not None:
        aim = f"<= {target:.1f}x  {'met' if ratio <= target else 'missed'}"
        _record_target(name, ratio <= target)
    print(f"{name:<{NAME_WIDTH}} {duration(ours):>{TIME_WIDTH}} {duration(baseline):>{TIME_WIDTH}} "
          f"{ratio:7.3f}x  {aim}".rstrip())
    return ratio


def detail(name, seconds):
    """A derived time (no baseline of its own), in the 'ours' column."""
    print(f"{name:<{NAME_WIDTH}} {duration(seconds):>{TIME_WIDTH}}")


def speedup(name, alone, together, at_least=None):
    """Throughput of parallel work: `together` and `alone` are the seconds
    per operation with and without the extra workers. The ratio column keeps
    its meaning (ours, the parallel run, over the baseline); the target is
    said as the speed-up aimed for. Returns the speed-up."""
    ratio = together / alone if alone else math.inf
    gain = alone / together if together else math.inf
    aim = f"speed-up {gain:.2f}x"
    if at_least is not None:
        aim += f" (>= {at_least:.1f}x  {'met' if gain >= at_least else 'missed'})"
        _record_target(name, gain >= at_least)
    print(f"{name:<{NAME_WIDTH}} {duration(together):>{TIME_WIDTH}} {duration(alone):>{TIME_WIDTH}} "
          f"{ratio:7.3f}x  {aim}")
    return gain


def _record_target(name, met):
    path = os.environ.get(TARGETS_FILE)
    if path:
        with open(path, "a", encoding="utf-8") as out:
            line = f"{_block}: {name.strip()}" if _block else name.strip()
            out.write(json.dumps({"line": line, "met": bool(met)}) + "\n")
