#!/usr/bin/python3
"""Compares two runs of ostrivane, each a /csv or /json report.

    tools/compare.py [--alpha A] [--min-change PERCENT] [--fail-slower PERCENT] A B

Pairs the rows of the two runs by method, size, data and team size (the
threads that counted: 1 for a method on the calling thread) and
prints, per pair, the median time of A and of B, their ratio B/A and the
two-sided Mann-Whitney U test's p-value over the rounds, with a verdict:
"faster" or "slower" when p < alpha (0.05) and the medians differ by at
least --min-change percent (5), else "same". Rows of one run only are
listed apart, and so are rounds whose check failed. With --fail-slower,
exits 1 when some pair is slower, and significantly so, by more than that
many percent, when the runs share no row, or when a run has failed rounds.
A report that cannot be read (not UTF-8 where JSON must be, not a report of
this program, a time that is not a finite number) is one line naming the
file and status 2.

It runs under Debian's own Python (the shebang), where python3-scipy puts
the U test.
"""
import argparse
import csv
import json
import math
import statistics
import sys

CSV_COLUMNS = ["size_bytes", "method", "threads", "data", "round", "seconds", "verified", "gib_per_s"]


class BadReport(Exception):
    pass


def seconds_of(value, where):
    """A round's time in seconds: a finite number, not negative."""
    try:
        seconds = float(value)
    except (TypeError, ValueError):
        raise BadReport("%s has a time that is not a number" % where)
    if not math.isfinite(seconds) or seconds < 0:
        raise BadReport("%s has a time that is not a finite number of seconds" % where)
    return seconds


class Report:
    """The rounds of a run by row, and how many of each row failed their check."""

    def __init__(self):
        self.rounds = {}
        self.failed = {}

    def add(self, key, seconds, failed):
        self.rounds.setdefault(key, []).append(seconds)
        if failed:
            self.failed[key] = self.failed.get(key, 0) + 1


def read_csv(path, text):
    rows = list(csv.reader(text.splitlines()))
    if not rows or rows[0] != CSV_COLUMNS:
        raise BadReport("not an ostrivane CSV report: the header is not " + ",".join(CSV_COLUMNS))
    report = Report()
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(CSV_COLUMNS):
            raise BadReport("record %d has %d fields, not %d" % (number, len(row), len(CSV_COLUMNS)))
        try:
            size, threads = int(row[0]), int(row[2])
        except ValueError:
            raise BadReport("record %d has a field that is not a number" % number)
        seconds = seconds_of(row[5], "record %d" % number)
        report.add((row[1], size, row[3], threads), seconds, row[6] == "false")
    return report


def read_json(path, text):
    try:
        document = json.loads(text)
    except ValueError as e:
        raise BadReport("not a complete JSON report (%s)" % e.__class__.__name__)
    if not isinstance(document, dict) or not isinstance(document.get("benchmarks"), list) \
            or not isinstance(document.get("context"), dict):
        raise BadReport("not a JSON report of this program: no context and benchmarks list")
    data = document["context"].get("ostrivane_data", "")
    report = Report()
    for number, b in enumerate(document["benchmarks"], start=1):
        where = "benchmark entry %d" % number
        if not isinstance(b, dict):
            raise BadReport("%s is not one of this program's" % where)
        if b.get("run_type") != "iteration":
            continue
        try:
            parts = str(b["run_name"]).split("/")
            if parts[-1].startswith("threads:"):
                parts.pop()
            size = int(parts.pop())
            team = int(b["threads"])
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        except (KeyError, ValueError, IndexError, TypeError):
            raise BadReport("%s is not one of this program's" % where)
        seconds = seconds_of(b.get("real_time"), where) * scale
        report.add(("/".join(parts), size, str(data), team), seconds, b.get("verified") is False)
    return report


def shown(name):
    """A name as it can be printed: bytes that are not UTF-8 as \\xNN."""
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def read_report(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise BadReport(e.strerror)
    # A byte-order mark is accepted. The program writes a file's name as it
    # is into CSV, so bytes that are not UTF-8 are kept there, not refused;
    # JSON must be UTF-8.
    is_json = raw.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"{")
    try:
        text = raw.decode("utf-8-sig", errors="strict" if is_json else "surrogateescape")
    except UnicodeDecodeError as e:
        raise BadReport("not UTF-8 (byte %d)" % e.start)
    report = read_json(path, text) if is_json else read_csv(path, text)
    if not report.rounds:
        raise BadReport("no rounds in it")
    return report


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
    try:
        from scipy.stats import mannwhitneyu
    except ImportError:
        print("compare.py: needs SciPy for the U test: apt-get install python3-scipy", file=sys.stderr)
        return 2

    a, b = (r.rounds for r in runs)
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
        print("%-22s %10d %-24s %5d %12.6g %12.6g %7.3f %9.2g  %s" %
              (shown(method), size, shown(data)[:24], team, ma, mb, ratio, p, verdict))
    for name, only, other in (("A", a, b), ("B", b, a)):
        alone = [k for k in only if k not in other]
        if alone:
            print("\nonly in %s:" % name)
            for method, size, data, team in alone:
                print("  %s %d %s team %d" % (shown(method), size, shown(data), team))
    for name, report in (("A", runs[0]), ("B", runs[1])):
        if report.failed:
            print("\nfailed their check in %s (the figures of these rows count wrong results):" % name)
            for (method, size, data, team), count in report.failed.items():
                print("  %s %d %s team %d: %d of %d rounds" % (shown(method), size, shown(data), team, count,
                                                              len(report.rounds[(method, size, data, team)])))
    if args.fail_slower is not None:
        if not both:
            print("compare.py: the runs share no row: nothing was compared", file=sys.stderr)
            failed = True
        if any(r.failed for r in runs):
            print("compare.py: a run has rounds that failed their check", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
