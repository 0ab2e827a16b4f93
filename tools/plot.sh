#!/usr/bin/env bash
# Turns the CSV of `ostrivane /csv` into a PNG.
#   tools/plot.sh [--size MIB] results.csv plot.png
# One team size in the CSV: throughput in GiB/s against buffer size, one line
# per method, the median of its rounds with bars from the slowest to the
# fastest round. More than one (a run with /threads:): throughput against
# threads at the largest size in the CSV (or --size), one line per method on
# every thread, with parallel/read as the ceiling, when present, and for each
# parallel/X the single-thread rate of X times the team as the ideal.
set -euo pipefail

usage="usage: tools/plot.sh [--size MIB] results.csv plot.png"
size_mib=""
if [ $# -ge 1 ] && [ "$1" = --size ]; then
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    size_mib=$2
    shift 2
fi
if [ $# -ne 2 ]; then
    echo "$usage" >&2
    exit 2
fi
csv=$1
png=$2
[ -r "$csv" ] || { echo "plot.sh: cannot read $csv" >&2; exit 1; }
folder=$(dirname -- "$png")
[ -d "$folder" ] && [ -w "$folder" ] || { echo "plot.sh: cannot write $png: no folder $folder to write in" >&2; exit 1; }
for tool in gnuplot python3; do
    command -v $tool >/dev/null || { echo "plot.sh: $tool is missing (bash tools/setup-debian.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Python's csv module reads the records, since a data field (a file's name)
# may be quoted; it writes the data and the gnuplot script.
python3 - "$csv" "$png" "$work" "$size_mib" <<'PY'
import csv, re, statistics, sys
path, png, work, size_mib = sys.argv[1:5]
rows = []
with open(path, newline="") as f:
    records = csv.reader(f)
    next(records, None)
    for r in records:
        if len(r) == 8 and r[7] != "":
            rows.append((int(r[0]), r[1], int(r[2]), r[3], float(r[7])))
if not rows:
    sys.exit("plot.sh: no rounds in the CSV")
methods = list(dict.fromkeys(r[1] for r in rows))
data = rows[-1][3]
everywhere = [m for m in methods if any(r[1] == m and r[2] > 1 for r in rows)]
teams = sorted({r[2] for r in rows if r[1] in everywhere})

# Texts go to gnuplot inside single quotes, on one line.
def quoted(text):
    return "'" + re.sub(r"[\x00-\x1f\x7f]", "", text).replace("'", "''") + "'"

colours = ["1f77b4", "ff7f0e", "2ca02c", "d62728", "9467bd", "8c564b", "e377c2", "7f7f7f", "bcbd22", "17becf",
           "000000", "aa0066", "66aa00"]
blocks, plots = [], []

def block(points):
    blocks.append("\n".join(" ".join("%g" % v for v in p) for p in points))
    return "'%s/data' index %d" % (work, len(blocks) - 1)

if len(teams) > 1:
    sizes = sorted({r[0] for r in rows})
    size = int(size_mib) << 20 if size_mib else sizes[-1]
    if size not in sizes:
        sys.exit("plot.sh: no records of %s MiB in the CSV" % size_mib)
    rate = lambda m, t=None: statistics.median(
        [r[4] for r in rows if r[0] == size and r[1] == m and (t is None or r[2] == t)] or [float("nan")])
    for i, m in enumerate(everywhere):
        colour = colours[i % len(colours)]
        source = block([(t, rate(m, t)) for t in teams])
        if m == "parallel/read":
            plots.append("%s using 1:2 with lines lw 3 dt 2 lc rgb '#000000' title %s" % (source, quoted(m + " (ceiling)")))
            continue
        plots.append("%s using 1:2 with linespoints lc rgb '#%s' title %s" % (source, colour, quoted(m)))
        inner = m[len("parallel/"):] if m.startswith("parallel/") else None
        if inner in methods and inner not in everywhere:
            single = rate(inner)
            ideal = block([(t, single * t) for t in teams])
            plots.append("%s using 1:2 with lines dt 3 lc rgb '#%s' title %s" % (ideal, colour, quoted(inner + " x threads (ideal)")))
    settings = [
        "set title %s" % quoted("Byte histogram scaling at %g MiB: %s data, up to %d threads" % (size / 2**20, data, teams[-1])),
        "set xlabel 'threads'",
        "set ylabel 'GiB/s (median of rounds)'",
        "set logscale x 2", "set logscale y 10",
        "set xrange [%g:%g]" % (teams[0] / 1.3, teams[-1] * 1.3),
        "set xtics (%s)" % ", ".join(str(t) for t in teams),
    ]
else:
    for i, m in enumerate(methods):
        points = []
        for s in sorted({r[0] for r in rows if r[1] == m}):
            v = sorted(r[4] for r in rows if r[1] == m and r[0] == s)
            points.append((s / 2**20, statistics.median(v), v[0], v[-1]))
        plots.append("%s using 1:2:3:4 with yerrorlines lc rgb '#%s' title %s" % (
            block(points), colours[i % len(colours)], quoted(m)))
    sizes = sorted({r[0] / 2**20 for r in rows})
    settings = [
        "set title %s" % quoted("Byte histogram throughput: %s data, %d threads" % (data, max(r[2] for r in rows))),
        "set xlabel 'buffer size (MiB)'",
        "set ylabel 'GiB/s (median of rounds, bars from slowest to fastest)'",
        "set logscale x 2", "set logscale y 10",
        "set xrange [%g:%g]" % (sizes[0] / 1.3, sizes[-1] * 1.3),
        "set xtics (%s)" % ", ".join("%g" % s for s in sizes),
    ]
with open(work + "/data", "w") as out:
    out.write("\n\n\n".join(blocks) + "\n")
with open(work + "/plot.gp", "w") as gp:
    gp.write("\n".join(["set terminal pngcairo size 1100,700 noenhanced", "set output " + quoted(png)] + settings +
                       ["set key outside right", "set grid", "plot " + ", ".join(plots)]) + "\n")
PY

gnuplot "$work/plot.gp"
[ -s "$png" ] || { echo "plot.sh: gnuplot wrote no image" >&2; exit 1; }
