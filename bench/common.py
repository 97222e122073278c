"""Timing helpers for the benchmarks: best of several rounds, side by side."""

import time


def best(fn, rounds=7, number=1):
    """Best wall time in seconds of `number` calls of fn, over `rounds` rounds."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        times.append(time.perf_counter() - start)
    return min(times) / number


def report(name, ours, baseline, unit="s"):
    ratio = ours / baseline if baseline else float("inf")
    print(f"{name:<58} ours {ours * 1e6:10.2f} us   baseline {baseline * 1e6:10.2f} us   ratio {ratio:6.3f}")
    return ratio
