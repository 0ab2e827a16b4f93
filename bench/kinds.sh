#!/usr/bin/env bash
# Prints fast and parallel/fast against the plain table loops over every data
# kind of the bench, at both sizes: the median of REPS interleaved
# repetitions of each, in ms, its spread (max/min of the repetitions), and
# fast's ratio to the quicker plain loop (at most 1.00 is the goal). With
# KINDS_JSON=file the bench's own output is kept there.
#   bench/kinds.sh [build/bench/ostrivane-bench] [REPS]
set -euo pipefail

bench=build/bench/ostrivane-bench
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then
    bench=$1
    shift
fi
reps=${1:-15}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_filter='^count_kind<' --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
    --benchmark_format=json >"$json"
[ -z "${KINDS_JSON:-}" ] || cp "$json" "$KINDS_JSON"

python3 - "$json" <<'PY'
import json, statistics, sys, collections
runs = collections.defaultdict(list)
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].removesuffix("/real_time")
    method, kind, size = name[len("count_kind<"):].rsplit("/", 2)
    method = method.rstrip(">")
    runs[(kind, int(size), method)].append(b["real_time"])
kinds = list(dict.fromkeys(k for k, _, _ in runs))
sizes = sorted({s for _, s, _ in runs})
def cell(kind, size, method):
    t = runs[(kind, size, method)]
    return statistics.median(t), max(t) / min(t)
print("| data | size | team | fast ms (spread) | 4 tables, 32-bit ms | 8 tables, 64-bit ms | fast / quicker loop |")
print("| --- | --- | --- | --- | --- | --- | --- |")
worst = 0.0
for team, wrap in (("one", "{}"), ("all", "parallel/{}")):
    for kind in kinds:
        for size in sizes:
            f, fs = cell(kind, size, wrap.format("fast"))
            a, as_ = cell(kind, size, wrap.format("4 tables, 32-bit loads"))
            e, es = cell(kind, size, wrap.format("8 tables, 64-bit loads"))
            ratio = f / min(a, e)
            worst = max(worst, ratio)
            label = f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"
            print(f"| {kind} | {label} | {team} | {f:.4g} ({fs:.2f}) | {a:.4g} ({as_:.2f}) | {e:.4g} ({es:.2f}) | {ratio:.3f} |")
print(f"\nworst ratio {worst:.3f}")
PY
