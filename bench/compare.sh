#!/usr/bin/env bash
# Runs two builds of the program in turn, several times each, and prints, for
# every size and method, the mean of each build's per-run medians and the range
# of those medians: a change of the harness leaves the measurements alone when
# each build's mean lies within the other's range.
#   bench/compare.sh OLD_PROGRAM NEW_PROGRAM [RUNS] [switches...]
# "/csv" is added to the switches; RUNS defaults to 4.
set -euo pipefail

if [ $# -lt 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: bench/compare.sh OLD_PROGRAM NEW_PROGRAM [RUNS] [switches...]" >&2
    exit 2
fi
old=$1 new=$2
shift 2
runs=4
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    runs=$1
    shift
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 1; i <= runs; i++)); do
    for which in old new; do
        program=$old
        [ "$which" = new ] && program=$new
        start=$(date +%s.%N)
        "$program" /csv "$@" | tr -d '\r' >"$work/$which.$i.csv"
        stop=$(date +%s.%N)
        echo "$which run $i: $(echo "$stop - $start" | bc) s wall" >&2
    done
done

# Per run: the median of the 12 rounds of each size and method.
for f in "$work"/*.csv; do
    which=$(basename "$f" | cut -d. -f1)
    run=$(basename "$f" | cut -d. -f2)
    tail -n +2 "$f" | sort -t, -k1,1n -k2,2 -k6,6g |
        awk -F, -v which="$which" -v run="$run" '
            { key = $1 "," $2; n[key]++; v[key, n[key]] = $6; if (!(key in seen)) { seen[key]; order[++k] = key } }
            END { for (i = 1; i <= k; i++) { key = order[i]; c = n[key]
                  m = (c % 2) ? v[key, (c + 1) / 2] : (v[key, c / 2] + v[key, c / 2 + 1]) / 2
                  print which "," run "," key "," m } }'
done | awk -F, '
    { key = $3 "," $4; s[$1, key] += $5; c[$1, key]++
      if (!((($1, key) in lo)) || $5 < lo[$1, key]) lo[$1, key] = $5
      if (!((($1, key) in hi)) || $5 > hi[$1, key]) hi[$1, key] = $5
      if (!(key in seen)) { seen[key]; keys[++k] = key } }
    END {
        printf "%-10s %-22s %12s %25s %12s %25s  %s\n", "bytes", "method", "old mean", "old range", "new mean", "new range", "within"
        for (i = 1; i <= k; i++) {
            key = keys[i]; split(key, part, ",")
            mo = s["old", key] / c["old", key]; mn = s["new", key] / c["new", key]
            ok = (mo >= lo["new", key] && mo <= hi["new", key]) || (mn >= lo["old", key] && mn <= hi["old", key])
            printf "%-10s %-22s %12.6f %12.6f-%-12.6f %12.6f %12.6f-%-12.6f  %s\n", part[1], part[2], mo, lo["old", key], hi["old", key],
                   mn, lo["new", key], hi["new", key], ok ? "yes" : "NO"
        }
    }' | sort -s -k1,1n
