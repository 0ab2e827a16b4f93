#!/usr/bin/env bash
# What a run states of the cores, beside an independent probe, on a quiet
# machine: how long a vCPU takes to reach its clock after a sleep; then five
# default `/cycles` runs, each after a probe of every vCPU, with the run's
# best core share, clock range, probes' cost, the rows it marked and its
# stderr; then bench/overhead.sh three times. From the root of a checkout
# with a Release build (x86-64):
#   bench/core_share.sh [build/ostrivane [build/bench/independent_probe]]
set -euo pipefail
program=${1:-build/ostrivane}
probe=${2:-build/bench/independent_probe}
for f in "$program" "$probe"; do
    [ -x "$f" ] || { echo "core_share.sh: no program at $f" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== $(date -u +%FT%TZ)$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)," \
    "family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), $(nproc) vCPUs"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$probe" ramp
for run in 1 2 3 4 5; do
    echo "== run $run, load $(cut -d' ' -f1-3 /proc/loadavg)"
    "$probe" | tail -1
    start=$(date +%s.%N)
    "$program" /cycles >"$work/out" 2>"$work/err"
    stop=$(date +%s.%N)
    grep -E '^ (clock|best core share|probes):' "$work/out" || true
    echo " rows marked: $(grep -c ' shared core (' "$work/out" || true); wall $(echo "$stop - $start" | bc) s"
    grep ' shared core (' "$work/out" | cut -c1-120 || true
    sed 's/^/ stderr: /' "$work/err"
done
echo "== bench/overhead.sh, load $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in 1 2 3; do bench/overhead.sh "$program" 2>&1 | grep -v '^ostrivane:' || true; done
echo "== done, load $(cut -d' ' -f1-3 /proc/loadavg)"
