#!/usr/bin/env bash
# compare.py on hand-made reports: the same run is the same, a run 20% slower
# in every process is slower with an interval around 1.2, rows of one run are
# listed apart, --fail-slower sets the status, too few processes give no
# verdict, and each malformed report is one line and status 2.
set -euo pipefail
compare=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
fail() { echo "compare: $*"; exit 1; }

# Eight processes of twelve rounds of two methods, each process on a level of
# its own; the factor scales every time.
report() {
    local factor=$1 extra=${2:-}
    printf 'size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s\r\n'
    for method in sse3 parallel/sse3 $extra; do
        threads=1
        [ "$method" = parallel/sse3 ] && threads=4
        for process in $(seq 1 8); do
            for round in $(seq 1 12); do
                seconds=$(echo "scale=9; (0.010 + $round * 0.0001) * (1 + $process * 0.003) * $factor" | bc)
                printf '4194304,%s,%s,uniform,%s,%s,%s,true,1\r\n' "$method" "$threads" "$round" "$process" "$seconds"
            done
        done
    done
}
report 1 >"$work/a.csv"
report 1 >"$work/same.csv"
report 1.2 fast >"$work/slower.csv"

"$compare" "$work/a.csv" "$work/same.csv" >"$work/out"
[ "$(grep -c ' same$' "$work/out")" = 2 ] || fail "identical runs differ: $(cat "$work/out")"
passed=$((passed + 1))

# 20% slower in every process: slower, with an interval around 1.2.
"$compare" "$work/a.csv" "$work/slower.csv" >"$work/out"
[ "$(grep -c ' slower$' "$work/out")" = 2 ] || fail "a run 20% slower is not slower: $(cat "$work/out")"
grep -q '^sse3 .* 1\.200 *1\.1[5-9][0-9]-1\.2[0-4][0-9] ' "$work/out" || fail "no interval around 1.2: $(cat "$work/out")"
# Whole before grep -q, which would leave the first grep a broken pipe.
grep -q 'fast 4 MiB uniform team 1' <<<"$(grep -A1 '^only in B:' "$work/out")" || fail "unmatched row not listed"
passed=$((passed + 1))

status=0
"$compare" --fail-slower 10 "$work/a.csv" "$work/slower.csv" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "--fail-slower 10: status $status"
"$compare" --fail-slower 30 "$work/a.csv" "$work/slower.csv" >/dev/null || fail "--fail-slower 30 failed"
passed=$((passed + 1))

# A JSON report of this program pairs with a CSV of the same rounds.
python3 - "$work/a.csv" >"$work/a.json" <<'PY'
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
print(json.dumps({"context": {"ostrivane_data": "uniform"}, "benchmarks": [
    {"name": r[1] + "/" + r[0], "run_name": r[1] + "/" + r[0], "run_type": "iteration", "threads": int(r[2]),
     "real_time": float(r[6]) * 1e9, "time_unit": "ns", "ostrivane_process": int(r[5])} for r in rows]}))
PY
"$compare" "$work/a.json" "$work/same.csv" >"$work/out"
[ "$(grep -c ' same$' "$work/out")" = 2 ] || fail "JSON against CSV: $(cat "$work/out")"
passed=$((passed + 1))

# A byte-order mark is read past; a CSV naming a file whose name is not
# UTF-8 (as the program writes it) is read, the name shown escaped.
{ printf '\xef\xbb\xbf'; cat "$work/a.json"; } >"$work/bom.json"
"$compare" "$work/bom.json" "$work/same.csv" >"$work/out"
[ "$(grep -c ' same$' "$work/out")" = 2 ] || fail "JSON with a BOM: $(cat "$work/out")"
sed 's/,uniform,/,file:bad\xff.bin,/' "$work/a.csv" >"$work/name-a.csv"
cp "$work/name-a.csv" "$work/name-b.csv"
"$compare" "$work/name-a.csv" "$work/name-b.csv" >"$work/out"
grep -q '^data: file:bad\\xff.bin$' "$work/out" && [ "$(grep -c ' same$' "$work/out")" = 2 ] || fail "a non-UTF-8 name: $(cat "$work/out")"
passed=$((passed + 1))

# The gate fails when nothing was compared, or when a run has failed rounds,
# and the failed rounds are listed either way.
sed 's/^4194304,/8388608,/' "$work/a.csv" >"$work/other.csv"
sed '0,/,true,/s//,false,/' "$work/same.csv" >"$work/failed.csv"
for gate in other.csv failed.csv; do
    status=0
    "$compare" --fail-slower 1 "$work/a.csv" "$work/$gate" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "--fail-slower with $gate: status $status"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "$gate: $(cat "$work/err")"
done
"$compare" "$work/a.csv" "$work/failed.csv" >"$work/out"
grep -q 'sse3 4 MiB uniform team 1: 1 of 96 rounds' <<<"$(grep -A1 '^failed their check in B' "$work/out")" ||
    fail "failed rounds not listed: $(cat "$work/out")"
passed=$((passed + 1))

# Malformed reports: not CSV, a missing column, truncated JSON, no file, JSON
# that is not UTF-8, a benchmarks list of the wrong shape, a time that is nan.
printf 'hello world\n' >"$work/text"
# verified, a column the tools read, cut from the header and every record.
cut -d, -f1-7,9 "$work/a.csv" >"$work/columns.csv"
head -c 200 "$work/a.json" >"$work/cut.json"
sed 's/"uniform"/"bad\xff"/' "$work/a.json" >"$work/latin.json"
printf '{"benchmarks":[1]}' >"$work/shape.json"
printf '{"context":{},"benchmarks":[1]}' >"$work/entry.json"
sed '2s/,[0-9]*\.[0-9]*,true,/,nan,true,/' "$work/a.csv" >"$work/nan.csv"
sed 's/"real_time": [0-9.e+-]*/"real_time": NaN/' "$work/a.json" >"$work/nan.json"
for bad in text columns.csv cut.json missing latin.json shape.json entry.json nan.csv nan.json; do
    status=0
    "$compare" "$work/a.csv" "$work/$bad" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 2 ] || fail "$bad: status $status"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q "$bad" "$work/err" || fail "$bad: $(cat "$work/err")"
    passed=$((passed + 1))
done
"$compare" "$work/a.csv" "$work/columns.csv" >/dev/null 2>"$work/err" || true
grep -q 'no "verified" column' "$work/err" || fail "columns.csv: the missing column is not named: $(cat "$work/err")"
# Three processes a side, 20% slower in every round, are too few for any
# verdict: the U test's least p is 0.1. The table says so, and the gate fails
# rather than pass on a test that could not have failed. One process a side
# (a plain run) gives no verdict either.
repeated() {
    local factor=$1 processes=$2
    printf 'size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s\r\n'
    for process in $(seq 1 "$processes"); do
        for round in $(seq 1 12); do
            seconds=$(echo "scale=9; (0.010 + $round * 0.0001 + $process * 0.00001) * $factor" | bc)
            printf '4194304,sse3,1,uniform,%s,%s,%s,true,1\r\n' "$round" "$process" "$seconds"
        done
    done
}
for processes in 3 1; do
    repeated 1 $processes >"$work/rep-a.csv"
    repeated 2.31 $processes >"$work/rep-b.csv"
    "$compare" "$work/rep-a.csv" "$work/rep-b.csv" >"$work/out"
    grep -q '^sse3 .* 2.310 .* no verdict' "$work/out" || fail "$processes processes: $(cat "$work/out")"
    grep -q '/repeat:' "$work/out" || fail "$processes processes: no word of /repeat: $(cat "$work/out")"
    status=0
    "$compare" --fail-slower 10 "$work/rep-a.csv" "$work/rep-b.csv" >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 1 ] && grep -q 'cannot be judged' "$work/err" || fail "gate on $processes processes: $status $(cat "$work/err")"
    passed=$((passed + 1))
done
echo "compare: $passed passed, 0 failed"
