#!/usr/bin/env bash
# The plot script turns a small CSV into a non-empty PNG, and refuses a CSV with
# no rounds in it.
set -euo pipefail
plot=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
    printf 'size_bytes,method,threads,data,round,seconds,verified,gib_per_s\r\n'
    for size in 4194304 8388608; do
        for method in reference "atomic 2" "std::atomic"; do
            for round in 1 2 3; do
                printf '%s,%s,4,skewed,%s,0.01,true,%s\r\n' "$size" "$method" "$round" "$((round + size / 4194304))"
            done
        done
    done
} >"$work/small.csv"

bash "$plot" "$work/small.csv" "$work/small.png"
[ -s "$work/small.png" ] || { echo "no PNG written"; exit 1; }
[ "$(head -c 8 "$work/small.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not a PNG"; exit 1; }

head -1 "$work/small.csv" >"$work/empty.csv"
if bash "$plot" "$work/empty.csv" "$work/empty.png" 2>"$work/err"; then
    echo "a CSV without rounds was accepted"
    exit 1
fi
grep -q "no rounds" "$work/err"
echo "plot script: 2 passed, 0 failed"
