#!/usr/bin/env bash
# The HTML report of real runs, opened in headless Chromium with the network
# off: it renders without a console message, holds every chart and table it
# should, and a desktop and a phone screenshot are taken. Without Chromium
# (tools/setup-debian.sh --browser installs it) the test is skipped.
#   report-browser-test.sh OSTRIVANE TOOLS_DIR [SCREENSHOT_DIR]
set -euo pipefail
program=$1
tools=$2
shots=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "report-browser: $*"; exit 1; }

browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "report-browser: skipped: no chromium (bash tools/setup-debian.sh --browser)"; exit 77; }

# Two sweeps over two teams, and a CSV of the same plan.
plan=(/sizes:2,1 /methods:sse3,parallel/sse3,read,parallel/read /threads:1,2)
OMP_WAIT_POLICY=passive "$program" /json /rank "${plan[@]}" >"$work/a.json" 2>/dev/null
OMP_WAIT_POLICY=passive "$program" /json "${plan[@]}" >"$work/b.json" 2>/dev/null
OMP_WAIT_POLICY=passive "$program" /csv "${plan[@]}" >"$work/c.csv" 2>/dev/null
/usr/bin/python3 "$tools/report.py" "$work/a.json" "$work/b.json" -o "$work/page.html"
/usr/bin/python3 "$tools/report.py" "$work/c.csv" -o "$work/csv.html"
# A run cut short by a signal is read, and said to be so.
sed 's/"date":/"interrupted": true, "date":/' "$work/a.json" >"$work/cut.json"
/usr/bin/python3 "$tools/report.py" "$work/cut.json" -o "$work/cut.html" 2>"$work/err"
grep -q "was cut short by a signal" "$work/err" || fail "no word of the cut: $(cat "$work/err")"
grep -q 'id="interrupted-warning"' "$work/cut.html" || fail "the page of a cut run does not say so"

# Nothing on the page asks for anything outside it.
if grep -Eo '(src|href)="[^"#][^"]*"' "$work/page.html" "$work/csv.html"; then fail "the page loads something"; fi
passed=1

# Network off: every host resolves to nothing, and there is no proxy to reach.
chrome=("$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run --disable-extensions
        --host-resolver-rules="MAP * ~NOTFOUND" --proxy-server="http://127.0.0.1:9" --enable-logging=stderr --v=0)
for page in page csv; do
    "${chrome[@]}" --dump-dom "file://$work/$page.html" >"$work/$page.dom" 2>"$work/$page.log"
    if grep CONSOLE "$work/$page.log"; then fail "$page.html wrote to the console"; fi
done
passed=$((passed + 1))

# What the rendered pages hold.
/usr/bin/python3 - "$work/page.dom" "$work/csv.dom" <<'PY'
import sys
from html.parser import HTMLParser

class Census(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.tags, self.text = set(), {}, []
    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        for name, value in attrs:
            if name == "id":
                self.ids.add(value)
    def handle_data(self, data):
        self.text.append(data)

def census(path):
    c = Census()
    c.feed(open(path, encoding="utf-8").read())
    return c

page, csv = census(sys.argv[1]), census(sys.argv[2])
want = {"answer", "answer-table", "answer-one-process", "context", "comparison-2", "comparison-2-chart", "comparison-2-table", "scaling", "scaling-chart",
        "scaling-table"}
for size in (2097152, 1048576):
    want |= {"size-%d" % size, "size-%d-rates" % size, "size-%d-rates-table" % size, "size-%d-rounds" % size,
             "size-%d-rounds-table" % size, "size-%d-relative-table" % size}
missing = want - page.ids
assert not missing, "missing from the page: %s" % sorted(missing)
# Every chart is an inline SVG with its text as text, and has its table.
assert page.tags.get("svg", 0) == 6, page.tags.get("svg")
# Each size has its relative-speed table besides, the two runs' contexts one,
# and the answer at the top its own.
assert page.tags.get("table", 0) == 10, page.tags.get("table")
text = " ".join(page.text)
# Two runs of one process each: the ratio, and no verdict.
assert "comparison-2-no-verdict" in page.ids
for words in ("not checked", "verified", "Run 2 against run 1", "parallel/sse3", "GiB/s",
              "no verdict (one process: /repeat:", "2 MiB", "1 thread"):
    assert words in text, words
# The CSV has no context, and says so.
assert "has no context" in " ".join(csv.text)
assert {"size-2097152-rates", "scaling-chart"} <= csv.ids
PY
passed=$((passed + 1))

# A name of 4,000 characters wraps in its table cells: each stays within
# half the window, and the page within the window (a script added to a copy
# measures them; tables of many rounds are wide of themselves, and scroll).
/usr/bin/python3 - "$work/c.csv" >"$work/long.csv" <<'PY'
import sys
lines = open(sys.argv[1], newline="").read().splitlines(True)
print(lines[0] + "".join(l.replace(",sse3,", ",sse3" + "x" * 4000 + ",") for l in lines[1:]), end="")
PY
/usr/bin/python3 "$tools/report.py" "$work/long.csv" "$work/long.csv" -o "$work/long.html"
measure='document.body.setAttribute("data-widths", [document.documentElement.scrollWidth].concat(
    [...document.querySelectorAll("td.name")].map(c => Math.ceil(c.getBoundingClientRect().width))).join(" "))'
sed "s|</body>|<script>${measure//$'\n'/ }</script></body>|" "$work/long.html" >"$work/long-measured.html"
"${chrome[@]}" --window-size=1280,2400 --dump-dom "file://$work/long-measured.html" >"$work/long.dom" 2>/dev/null
read -r -a widths <<<"$(grep -o 'data-widths="[^"]*"' "$work/long.dom" | sed 's/.*="\(.*\)"/\1/')"
[ "${#widths[@]}" -gt 10 ] || fail "the long names' page was not measured"
[ "${widths[0]}" -le 1280 ] || fail "a long name makes the page ${widths[0]} px wide"
for width in "${widths[@]:1}"; do
    [ "$width" -le 640 ] || fail "a long name's cell is $width px wide"
done
passed=$((passed + 1))

# Screenshots at a desktop's and a phone's width.
out=${shots:-$work}
for shot in desktop:1280 phone:390; do
    name=${shot%%:*} width=${shot##*:}
    "${chrome[@]}" --window-size="$width,2400" --screenshot="$out/report-$name.png" "file://$work/page.html" \
        >/dev/null 2>"$work/shot.log"
    [ "$(head -c 8 "$out/report-$name.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no $name screenshot"
done
passed=$((passed + 1))
echo "report-browser: $passed passed, 0 failed"
