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

bench=build/bench/ostrivane-bench
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then
    bench=$1
    shift
fi
reps=${1:-9}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_filter='^(count_block<|clock_probe)' --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \
    --benchmark_format=json >"$json"
[ -z "${SIZES_JSON:-}" ] || cp "$json" "$SIZES_JSON"

python3 - "$json" <<'PY'
import json, statistics, sys, collections
doc = json.load(open(sys.argv[1]))
runs = collections.defaultdict(list)
clock = []
for b in doc["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].removesuffix("/real_time")
    if name.startswith("clock_probe"):
        clock.append(b["ghz"])
        continue
    method, kind, size = name[len("count_block<"):].rsplit("/", 2)
    runs[(kind, int(size), method.rstrip(">"))].append(1e9 / b["bytes_per_second"])  # ns per byte
ghz = statistics.median(clock)
kinds = list(dict.fromkeys(k for k, _, _ in runs))
sizes = sorted({s for _, s, _ in runs})
methods = list(dict.fromkeys(m for _, _, m in runs))
forced = [m for m in methods if m.startswith("fast/")]
tables = ["4 tables, 32-bit loads", "8 tables, 64-bit loads", "sequential", "sse3"]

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
