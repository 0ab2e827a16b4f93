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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from runs import BadReport, compare_runs, read_run, shown  # noqa: E402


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
            runs.append(read_run(path))
        except BadReport as e:
            print("compare.py: %s: %s" % (shown(path), e), file=sys.stderr)
            return 2
    try:
        pairs = compare_runs(runs[0], runs[1], args.alpha, args.min_change)
    except ImportError:
        print("compare.py: needs SciPy for the U test: apt-get install python3-scipy", file=sys.stderr)
        return 2

    print("%-22s %10s %-24s %5s %12s %12s %7s %9s  %s" %
          ("method", "bytes", "data", "team", "median A", "median B", "B/A", "p", "verdict"))
    failed = False
    for pair in pairs:
        method, size, data, team = pair.key
        if pair.verdict == "slower" and args.fail_slower is not None and (pair.ratio - 1) * 100 > args.fail_slower:
            failed = True
        print("%-22s %10d %-24s %5d %12.6g %12.6g %7.3f %9.2g  %s" %
              (shown(method), size, shown(data)[:24], team, pair.median_a, pair.median_b, pair.ratio, pair.p,
               pair.verdict))
    a, b = (r.rows for r in runs)
    for name, only, other in (("A", a, b), ("B", b, a)):
        alone = [k for k in only if k not in other]
        if alone:
            print("\nonly in %s:" % name)
            for method, size, data, team in alone:
                print("  %s %d %s team %d" % (shown(method), size, shown(data), team))
    for name, run in (("A", runs[0]), ("B", runs[1])):
        if run.failed:
            print("\nfailed their check in %s (the figures of these rows count wrong results):" % name)
            for (method, size, data, team), count in run.failed.items():
                print("  %s %d %s team %d: %d of %d rounds" % (shown(method), size, shown(data), team, count,
                                                              len(run.rows[(method, size, data, team)].seconds)))
    if args.fail_slower is not None:
        if not pairs:
            print("compare.py: the runs share no row: nothing was compared", file=sys.stderr)
            failed = True
        if any(run.failed for run in runs):
            print("compare.py: a run has rounds that failed their check", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
