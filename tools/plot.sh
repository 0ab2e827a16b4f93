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
for tool in gnuplot python3; do
    command -v $tool >/dev/null || { echo "plot.sh: $tool is missing (bash tools/setup-debian.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One block per method in run order: size in MiB, median, min, max of gib_per_s.
# Python's csv module, because a data field (a file's name) may be quoted.
python3 - "$csv" "$work" <<'PY'
import csv, re, sys
path, work = sys.argv[1], sys.argv[2]
methods, values = [], {}
threads = data = ""
with open(path, newline="") as f:
    rows = csv.reader(f)
    next(rows, None)
    for row in rows:
        if len(row) != 8 or row[7] == "":
            continue
        size, method = int(row[0]), row[1]
        if method not in values:
            methods.append(method)
            values[method] = {}
        values[method].setdefault(size, []).append(float(row[7]))
        threads, data = row[2], row[3]
if not methods:
    sys.exit("plot.sh: no rounds in the CSV")
# gnuplot gets the texts inside single quotes, one line each.
clean = lambda text: re.sub(r"[\x00-\x1f\x7f']", "", text)
with open(work + "/names", "w") as names, open(work + "/data", "w") as out:
    for method in methods:
        print(clean(method), file=names)
        for size in sorted(values[method]):
            s = sorted(values[method][size])
            c = len(s)
            med = s[c // 2] if c % 2 else (s[c // 2 - 1] + s[c // 2]) / 2
            print("%g %g %g %g" % (size / 1048576, med, s[0], s[-1]), file=out)
        print("\n", file=out)
with open(work + "/title", "w") as title:
    print("%s data, %s threads" % (clean(data), clean(threads)), file=title)
PY

title=$(cat "$work/title")
# Thirteen distinct colours, one per method of a full run.
colours=(1f77b4 ff7f0e 2ca02c d62728 9467bd 8c564b e377c2 7f7f7f bcbd22 17becf 000000 aa0066 66aa00)
plots=""
i=0
while IFS= read -r name; do
    colour=${colours[$((i % ${#colours[@]}))]}
    plots+="${plots:+, }'$work/data' index $i using 1:2:3:4 with yerrorlines lc rgb '#$colour' title '$name'"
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
