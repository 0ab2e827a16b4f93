#!/usr/bin/env bash
# Runs the real program and prints how its wall time compares with the work its
# own report accounts for: the sum over every method line of 13 x mean (the
# warm-up and twelve rounds). Arguments are passed to the program; with
# OVERHEAD_REPORT=file the report is kept there.
#   bench/overhead.sh [build/ostrivane] [switches...]
set -euo pipefail

program=build/ostrivane
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then
    program=$1
    shift
fi
for a in "$@"; do
    case $a in /full | /terse) echo "overhead.sh: $a changes the lines this script reads" >&2; exit 2 ;; esac
done

report=$(mktemp)
trap 'rm -f "$report"' EXIT
keep=${OVERHEAD_REPORT:-}
start=$(date +%s.%N)
"$program" "$@" >"$report"
stop=$(date +%s.%N)

awk -v start="$start" -v stop="$stop" -F '\t' '
    /:\t/ { work += 13 * $2; lines++ }
    END {
        wall = stop - start
        if (lines == 0 || work <= 0) { print "overhead.sh: no method lines in the report" > "/dev/stderr"; exit 1 }
        printf "method lines %d, wall %.2f s, measured work %.2f s, overhead ratio %.2f\n", lines, wall, work, wall / work
    }' "$report"
[ -z "$keep" ] || cp "$report" "$keep"
