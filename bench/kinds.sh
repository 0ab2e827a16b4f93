#!/usr/bin/env bash
# Prints fast against the table methods over every data kind of the bench, at
# each size (256 KiB, 1 MiB, 128 MiB): the median of REPS interleaved
# repetitions of each, in ms, and its spread (max/min of the repetitions),
# and for fast on one thread the same in cycles per byte, by the platform's
# clock probe run among the repetitions (clock_probe). On one thread, fast
# as chosen and with each kernel forced, against the quickest table method (the two plain
# loops, sequential and sse3): fast's ratio to it. On every thread,
# parallel/fast against the quicker plain loop and against parallel/read. With
# KINDS_JSON=file the bench's own output is kept there.
#   bench/kinds.sh [build/bench/ostrivane-bench] [REPS]
set -euo pipefail

. "$(dirname "$0")/interleaved.sh"
run_interleaved count_kind 0.1 15 "${KINDS_JSON:-}" "$@"

PYTHONPATH="$(dirname "$0")" python3 - "$json" <<'PY'
import collections, statistics, sys
from interleaved_runs import TABLES as tables, in_order, load
doc, rows, clock = load(sys.argv[1], "count_kind")
runs = {key: [b["real_time"] for b in bs] for key, bs in rows.items()}
kinds, sizes, methods, forced = in_order(runs)
plain = tables[:2]

def median(kind, size, method):
    return statistics.median(runs[(kind, size, method)])

def cell(kind, size, method):
    t = runs[(kind, size, method)]
    return f"{statistics.median(t):.4g} ({max(t) / min(t):.2f})"

def size_label(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"

print(f"fast chooses {doc['context'].get('ostrivane_kernel', '?')}\n")
print("One thread, ms (spread); ratio = time / the quickest table method's")
print("| data | size | fast | " + " | ".join(forced) + " | " + " | ".join(tables) + " | fast ratio | "
      + " | ".join(f"{m} ratio" for m in forced) + " |")
print("|" + " --- |" * (3 + len(forced) + len(tables) + 1 + len(forced)))
worst = collections.defaultdict(float)
for kind in kinds:
    for size in sizes:
        quickest = min(median(kind, size, m) for m in tables)
        ratios = []
        for m in ["fast"] + forced:
            r = median(kind, size, m) / quickest
            worst[m] = max(worst[m], r)
            ratios.append(f"{r:.3f}")
        print(f"| {kind} | {size_label(size)} | " + " | ".join(cell(kind, size, m) for m in ["fast"] + forced + tables)
              + " | " + " | ".join(ratios) + " |")
print("\nworst ratio: " + ", ".join(f"{m} {r:.3f}" for m, r in worst.items()))

ghz = statistics.median(clock)
print(f"\nOne thread, cycles per byte (spread), clock {ghz:.2f} GHz (the clock probe, {min(clock):.2f} to "
      f"{max(clock):.2f}); large / 256 KiB = the largest size's cycles per byte over 256 KiB's")
print("| data | " + " | ".join(f"{m} {size_label(s)}" for m in ["fast"] + forced for s in sizes)
      + " | " + " | ".join(f"{m} large / 256 KiB" for m in ["fast"] + forced) + " |")
print("|" + " --- |" * (1 + len(sizes) * (1 + len(forced)) + 1 + len(forced)))
def cycles(kind, size, method):
    t = runs[(kind, size, method)]
    return f"{statistics.median(t) * 1e6 / size * ghz:.3f} ({max(t) / min(t):.2f})"
for kind in kinds:
    growth = [median(kind, sizes[-1], m) / sizes[-1] / (median(kind, 256 << 10, m) / (256 << 10))
              for m in ["fast"] + forced]
    print(f"| {kind} | " + " | ".join(cycles(kind, s, m) for m in ["fast"] + forced for s in sizes)
          + " | " + " | ".join(f"{g:.3f}" for g in growth) + " |")

print("\nEvery thread, ms (spread)")
print("| data | size | parallel/fast | " + " | ".join(f"parallel/{m}" for m in plain)
      + " | parallel/read | / quicker loop | / read |")
print("| --- | --- | --- | --- | --- | --- | --- | --- |")
worst_loop = worst_read = 0.0
for kind in kinds:
    for size in sizes:
        f = median(kind, size, "parallel/fast")
        loop = min(median(kind, size, f"parallel/{m}") for m in plain)
        read = median(kind, size, "parallel/read")
        worst_loop, worst_read = max(worst_loop, f / loop), max(worst_read, f / read)
        print(f"| {kind} | {size_label(size)} | {cell(kind, size, 'parallel/fast')} | "
              + " | ".join(cell(kind, size, f"parallel/{m}") for m in plain)
              + f" | {cell(kind, size, 'parallel/read')} | {f / loop:.3f} | {f / read:.3f} |")
print(f"\nworst: parallel/fast / quicker loop {worst_loop:.3f}, / read {worst_read:.3f}")
PY
