#!/usr/bin/python3
"""Compares two runs of ostrivane, each a /csv or /json report.

    tools/compare.py [--alpha A] [--min-change PERCENT] [--fail-slower PERCENT] A B

Pairs the rows of the two runs by method, size, data and team size (the
threads that counted: 1 for a method on the calling thread) and
prints, per pair, the median time of A and of B, their ratio B/A and the
two-sided Mann-Whitney U test's p-value over the rounds, with a verdict:
"faster" or "slower" when p < alpha (0.05) and the medians differ by at
least --min-change percent (5), else "same". Rows of one run only are
listed apart. With --fail-slower, exits 1 when some pair is slower, and
significantly so, by more than that many percent. A report that cannot be
read is one line naming the file and status 2.

It runs under Debian's own Python (the shebang), where python3-scipy puts
the U test.
"""
import argparse
import csv
import json
import statistics
import sys

CSV_COLUMNS = ["size_bytes", "method", "threads", "data", "round", "seconds", "verified", "gib_per_s"]


class BadReport(Exception):
    pass


def read_csv(path, text):
    rows = list(csv.reader(text.splitlines()))
    if not rows or rows[0] != CSV_COLUMNS:
        raise BadReport("not an ostrivane CSV report: the header is not " + ",".join(CSV_COLUMNS))
    runs = {}
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(CSV_COLUMNS):
            raise BadReport("record %d has %d fields, not %d" % (number, len(row), len(CSV_COLUMNS)))
        try:
            size, threads, seconds = int(row[0]), int(row[2]), float(row[5])
        except ValueError:
            raise BadReport("record %d has a field that is not a number" % number)
        runs.setdefault((row[1], size, row[3], threads), []).append(seconds)
    return runs


def read_json(path, text):
    try:
        document = json.loads(text)
        benchmarks = document["benchmarks"]
        data = document["context"].get("ostrivane_data", "")
    except (ValueError, KeyError, TypeError, AttributeError) as e:
        raise BadReport("not a complete JSON report (%s)" % e.__class__.__name__)
    runs = {}
    for b in benchmarks:
        try:
            if b.get("run_type") != "iteration":
                continue
            parts = b["run_name"].split("/")
            if parts[-1].startswith("threads:"):
                parts.pop()
            size = int(parts.pop())
            team = int(b["threads"])
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            runs.setdefault(("/".join(parts), size, data, team), []).append(float(b["real_time"]) * scale)
        except (KeyError, ValueError, IndexError, TypeError):
            raise BadReport("benchmark entry %r is not one of this program's" % b.get("name"))
    return runs


def read_report(path):
    try:
        with open(path, newline="") as f:
            text = f.read()
    except OSError as e:
        raise BadReport(e.strerror)
    runs = read_json(path, text) if text.lstrip().startswith("{") else read_csv(path, text)
    if not runs:
        raise BadReport("no rounds in it")
    return runs


def main():
    parser = argparse.ArgumentParser(description="Compare two ostrivane reports (CSV or JSON).")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--alpha", type=float, default=0.05, help="significance level (0.05)")
    parser.add_argument("--min-change", type=float, default=5.0, help="smallest change in percent that counts (5)")
    parser.add_argument("--fail-slower", type=float, default=None, metavar="PERCENT",
                        help="exit 1 when a pair is significantly slower by more than PERCENT")
    args = parser.parse_args()
    runs = []
    for path in (args.a, args.b):
        try:
            runs.append(read_report(path))
        except BadReport as e:
            print("compare.py: %s: %s" % (path, e), file=sys.stderr)
            return 2
    from scipy.stats import mannwhitneyu

    a, b = runs
    both = [k for k in a if k in b]
    print("%-22s %10s %-24s %5s %12s %12s %7s %9s  %s" %
          ("method", "bytes", "data", "team", "median A", "median B", "B/A", "p", "verdict"))
    failed = False
    for key in both:
        method, size, data, team = key
        ma, mb = statistics.median(a[key]), statistics.median(b[key])
        ratio = mb / ma if ma > 0 else float("inf")
        p = mannwhitneyu(a[key], b[key], alternative="two-sided").pvalue
        change = abs(ratio - 1) * 100
        verdict = "same"
        if p < args.alpha and change >= args.min_change:
            verdict = "slower" if ratio > 1 else "faster"
        if verdict == "slower" and args.fail_slower is not None and (ratio - 1) * 100 > args.fail_slower:
            failed = True
        print("%-22s %10d %-24s %5d %12.6g %12.6g %7.3f %9.2g  %s" % (method, size, data[:24], team, ma, mb, ratio, p, verdict))
    for name, only, other in (("A", a, b), ("B", b, a)):
        alone = [k for k in only if k not in other]
        if alone:
            print("\nonly in %s:" % name)
            for method, size, data, team in alone:
                print("  %s %d %s team %d" % (method, size, data, team))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
