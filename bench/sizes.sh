#!/usr/bin/env bash
# Prints fast against the table methods on small blocks (64 B to 64 KiB, each
# block the next of the first 64 KiB of the data, in the caches), over every
# data kind of the bench, in cycles per byte: the median of REPS interleaved
# repetitions and its spread (max/min), the clock from the platform's probe
# run among them. fast as chosen and with each kernel forced; the ratio
# is fast's time to the quickest table method's (the two plain loops,
# sequential and sse3) at that size. With SIZES_JSON=file the bench's own
# output is kept there.
#   bench/sizes.sh [build/bench/ostrivane-bench] [REPS]
set -euo pipefail

. "$(dirname "$0")/interleaved.sh"
run_interleaved count_block 0.05 9 "${SIZES_JSON:-}" "$@"

PYTHONPATH="$(dirname "$0")" python3 - "$json" <<'PY'
import statistics, sys
from interleaved_runs import TABLES as tables, in_order, load
doc, rows, clock = load(sys.argv[1], "count_block")
runs = {key: [1e9 / b["bytes_per_second"] for b in bs] for key, bs in rows.items()}
kinds, sizes, methods, forced = in_order(runs)
ghz = statistics.median(clock)

def median(kind, size, method):
    return statistics.median(runs[(kind, size, method)]) * ghz

def cell(kind, size, method):
    t = runs[(kind, size, method)]
    return f"{statistics.median(t) * ghz:.3f} ({max(t) / min(t):.2f})"

def size_label(size):
    return f"{size >> 10} KiB" if size >= 1 << 10 else f"{size} B"

print(f"fast chooses {doc['context'].get('ostrivane_kernel', '?')}; clock {ghz:.2f} GHz "
      f"(the clock probe, {min(clock):.2f} to {max(clock):.2f})\n")
print("Cycles per byte (spread); ratio = fast's time / the quickest table method's")
print("| data | size | fast | " + " | ".join(forced) + " | " + " | ".join(tables) + " | fast ratio |")
print("|" + " --- |" * (3 + len(forced) + len(tables) + 1))
worst = 0.0
for kind in kinds:
    for size in sizes:
        quickest = min(median(kind, size, m) for m in tables)
        r = median(kind, size, "fast") / quickest
        worst = max(worst, r)
        print(f"| {kind} | {size_label(size)} | " + " | ".join(cell(kind, size, m) for m in ["fast"] + forced + tables)
              + f" | {r:.3f} |")
print(f"\nworst fast ratio: {worst:.3f}")
PY
