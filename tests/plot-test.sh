#!/usr/bin/env bash
# The plot script turns a small CSV into a non-empty PNG, a CSV of several
# teams into a scaling PNG, and refuses a CSV with no rounds in it and an
# output folder that does not exist.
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

# Several teams: the scaling picture, at the largest size or the one asked for.
{
    printf 'size_bytes,method,threads,data,round,seconds,verified,gib_per_s\r\n'
    for team in 1 2 4; do
        for size in 4194304 134217728; do
            for method in sse3 parallel/sse3 parallel/read "atomic 2"; do
                threads=$team
                [ "$method" = sse3 ] && threads=1
                for round in 1 2 3; do
                    printf '%s,%s,%s,"file:a,b",%s,0.01,true,%s\r\n' "$size" "$method" "$threads" "$round" "$((team * round))"
                done
            done
        done
    done
} >"$work/teams.csv"
bash "$plot" "$work/teams.csv" "$work/teams.png"
[ "$(head -c 8 "$work/teams.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "no scaling PNG"; exit 1; }
bash "$plot" --size 4 "$work/teams.csv" "$work/teams4.png"
[ -s "$work/teams4.png" ] || { echo "no scaling PNG at 4 MiB"; exit 1; }
if bash "$plot" --size 8 "$work/teams.csv" "$work/teams8.png" 2>"$work/err"; then
    echo "a size the CSV does not hold was accepted"
    exit 1
fi

# An output path in a missing folder: one line and status 1, no image bytes anywhere.
status=0
bash "$plot" "$work/small.csv" "$work/missing/plot.png" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || { echo "missing folder: status $status"; exit 1; }
[ ! -s "$work/out" ] || { echo "missing folder: bytes on standard output"; exit 1; }
[ "$(wc -l <"$work/err")" = 1 ] || { echo "missing folder: not one line"; cat "$work/err"; exit 1; }
# Under a Python without matplotlib (-S: no site packages), one line naming
# the package and status 2, from the plot and from the page.
tools=$(dirname "$plot")
for tool in plot.py report.py; do
    status=0
    if [ $tool = plot.py ]; then
        /usr/bin/python3 -S "$tools/$tool" "$work/small.csv" "$work/x.png" 2>"$work/err" || status=$?
    else
        /usr/bin/python3 -S "$tools/$tool" "$work/small.csv" -o "$work/x.html" 2>"$work/err" || status=$?
    fi
    [ "$status" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -q "apt-get install python3-" "$work/err" ||
        { echo "$tool without matplotlib: status $status: $(cat "$work/err")"; exit 1; }
done
echo "plot script: 7 passed, 0 failed"
