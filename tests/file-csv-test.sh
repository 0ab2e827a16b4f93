#!/usr/bin/env bash
# A real run over a file whose name holds a comma, a double quote and a space
# gives CSV that Python's csv module reads back: ten fields in every record,
# and the data field naming the file.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
path="$work/my \"data\", v2.bin"
head -c 100000 /dev/urandom >"$path"
"$program" /csv "/file:$path" >"$work/out.csv"
python3 - "$work/out.csv" "$path" <<'PY'
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["size_bytes", "method", "threads", "data", "round", "seconds", "verified", "gib_per_s", "cycles_per_byte", "core_share", "shared_core", "iterations"], rows[0]
assert len(rows) == 1 + 6 * 6 * 12, len(rows)
for row in rows[1:]:
    assert len(row) == 12, row
    assert row[3] == "file:" + sys.argv[2], row[3]
    assert row[6] == "true", row
print("file CSV: %d records read back" % (len(rows) - 1))
PY
