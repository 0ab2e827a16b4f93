"""ostrivane.count_bytes against numpy.bincount on the same bytes object:
per call, the median over interleaved rounds (each round times a batch of
calls of one, then of the other, in alternating order).

    python3 -m ostrivane.benchmark [--threads N] [--rounds N]

Run it on a quiet core (taskset -c N) for figures that compare.
"""
import argparse
import os
import platform
import statistics
import sys
import time

import numpy

import ostrivane

SIZES = [16, 256, 4 << 10, 64 << 10, 1 << 20, 64 << 20]
# Each timed batch lasts about this long, so that the clock's own cost and
# resolution stay well below what a small call takes.
BATCH_NS = 2_000_000


def label(size):
    for unit, shift in (("MiB", 20), ("KiB", 10)):
        if size >= 1 << shift:
            return f"{size >> shift} {unit}"
    return f"{size} B"


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            fields = {key.strip(): value for key, value in (line.split(":", 1) for line in f if ":" in line)}
        return f"{fields['model name'].strip()}, family {fields['cpu family'].strip()}"
    except (OSError, KeyError):
        return platform.processor() or "unknown CPU"


def per_call_ns(call, calls):
    start = time.perf_counter_ns()
    for _ in range(calls):
        call()
    return (time.perf_counter_ns() - start) / calls


def measure(size, rounds, threads):
    data = os.urandom(size)
    ours = lambda: ostrivane.count_bytes(data, threads=threads)  # noqa: E731
    theirs = lambda: numpy.bincount(numpy.frombuffer(data, numpy.uint8), minlength=256)  # noqa: E731
    if (ours() != theirs()).any():
        sys.exit(f"benchmark: the counts of {label(size)} differ from numpy's")
    calls = max(1, int(BATCH_NS / max(per_call_ns(theirs, 3), 1)))
    samples = {ours: [], theirs: []}
    for r in range(rounds):
        for call in ((ours, theirs) if r % 2 == 0 else (theirs, ours)):
            samples[call].append(per_call_ns(call, calls))
    return statistics.median(samples[ours]), statistics.median(samples[theirs])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=None, help="count_bytes' threads (default: one thread)")
    parser.add_argument("--rounds", type=int, default=21, help="interleaved rounds for each size (default 21)")
    args = parser.parse_args(argv)
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    print(f"ostrivane {ostrivane.kernel_name()}, threads {args.threads}; numpy {numpy.__version__}; "
          f"Python {platform.python_version()}; {cpu_name()}")
    print(f"{'size':>8}  {'ostrivane us':>13}  {'numpy.bincount us':>17}  {'bincount/ostrivane':>18}")
    for size in SIZES:
        ours, theirs = measure(size, args.rounds if size < 64 << 20 else max(1, args.rounds // 3), args.threads)
        print(f"{label(size):>8}  {ours / 1e3:13.3f}  {theirs / 1e3:17.3f}  {theirs / ours:18.2f}", flush=True)


if __name__ == "__main__":
    main()
