#!/usr/bin/env bash
# Turns the CSV of `ostrivane /csv` into a PNG: throughput in GiB/s against
# buffer size, one line per method, the median of its rounds with bars from the
# slowest to the fastest round.
#   tools/plot.sh results.csv plot.png
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: tools/plot.sh results.csv plot.png" >&2
    exit 2
fi
csv=$1
png=$2
[ -r "$csv" ] || { echo "plot.sh: cannot read $csv" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot is missing (bash tools/setup-debian.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One block per method in run order: size in MiB, median, min, max of gib_per_s.
awk -F ',' -v dir="$work" '
    { sub(/\r$/, "") }
    NR == 1 { next }
    NF != 8 || $8 == "" { next }
    {
        key = $2 SUBSEP $1
        if (!(key in n)) { if (!($2 in seen)) { seen[$2] = 1; methods[++m] = $2 }; sizes[$2] = sizes[$2] " " $1 }
        v[key, ++n[key]] = $8 + 0
        threads = $3; shape = $4
    }
    END {
        if (m == 0) { print "plot.sh: no rounds in the CSV" > "/dev/stderr"; exit 1 }
        for (i = 1; i <= m; i++) {
            meth = methods[i]
            print meth > (dir "/names")
            k = split(substr(sizes[meth], 2), list, " ")
            for (j = k; j >= 1; j--) {
                key = meth SUBSEP list[j]; c = n[key]
                for (a = 1; a <= c; a++) s[a] = v[key, a]
                for (a = 2; a <= c; a++) { x = s[a]; b = a - 1; while (b >= 1 && s[b] > x) { s[b + 1] = s[b]; b-- }; s[b + 1] = x }
                med = (c % 2) ? s[(c + 1) / 2] : (s[c / 2] + s[c / 2 + 1]) / 2
                printf "%g %g %g %g\n", list[j] / 1048576, med, s[1], s[c] > (dir "/data")
            }
            printf "\n\n" > (dir "/data")
        }
        printf "%s data, %s threads\n", shape, threads > (dir "/title")
    }' "$csv"

title=$(cat "$work/title")
# Thirteen distinct colours, one per method of a full run.
colours=(1f77b4 ff7f0e 2ca02c d62728 9467bd 8c564b e377c2 7f7f7f bcbd22 17becf 000000 aa0066 66aa00)
plots=""
i=0
while IFS= read -r name; do
    colour=${colours[$((i % ${#colours[@]}))]}
    plots+="${plots:+, }'$work/data' index $i using 1:2:3:4 with yerrorlines lc rgb '#$colour' title '${name//\'/}'"
    i=$((i + 1))
done <"$work/names"

gnuplot <<GNUPLOT
set terminal pngcairo size 1100,700 noenhanced
set output '$png'
set title 'Byte histogram throughput: $title'
set xlabel 'buffer size (MiB)'
set ylabel 'GiB/s (median of rounds, bars from slowest to fastest)'
set logscale x 2
set logscale y 10
set xrange [3:160]
set xtics (4, 8, 16, 32, 64, 128)
set key outside right
set grid
plot $plots
GNUPLOT
[ -s "$png" ] || { echo "plot.sh: gnuplot wrote no image" >&2; exit 1; }
