#!/usr/bin/python3
"""Turns a run of ostrivane (its /csv or /json report) into a PNG.

    tools/plot.py [--size MIB] results.csv plot.png

One team size in the run: throughput in GiB/s against buffer size, one line
per method, the row's figure (the median of its processes' figures, each
the mean of its rounds without the fastest and the slowest) with bars from the slowest to the
fastest round. More than one (a run with /threads:): throughput against
threads at the largest size where the team varied (or --size), one line per method on every thread,
with parallel/read as the ceiling, when present, and for each parallel/X the
single-thread rate of X times the team as the ideal. A run or an output it
cannot use is one line and status 1; a missing matplotlib, status 2.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from runs import BadReport, read_run, shown  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description="Plot an ostrivane run (CSV or JSON) as a PNG.")
    parser.add_argument("--size", type=int, metavar="MIB", help="the size of the scaling picture (the largest)")
    parser.add_argument("run")
    parser.add_argument("png")
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.png))
    if not os.path.isdir(folder) or not os.access(folder, os.W_OK):
        print("plot: cannot write %s: no folder %s to write in" % (shown(args.png), shown(folder)), file=sys.stderr)
        return 1
    try:
        run = read_run(args.run)
    except BadReport as e:
        print("plot: %s: %s" % (shown(args.run), e), file=sys.stderr)
        return 1
    # After the run is read, so that a run it cannot use is said at once.
    try:
        import charts
    except ImportError:
        print("plot: needs matplotlib: apt-get install python3-matplotlib", file=sys.stderr)
        return 2
    scaling_size = charts.scaling_size(run) if len(run.teams_on_every_thread()) > 1 else None
    if scaling_size is not None:
        sizes = sorted({r.size for r in run.rows.values()})
        size = args.size << 20 if args.size else scaling_size
        if size not in sizes:
            print("plot: no rounds of %s MiB in %s" % (args.size, shown(args.run)), file=sys.stderr)
            return 1
        if not charts.scaling_points(run, size)[0]:
            print("plot: no rounds on more than one thread at %s MiB in %s" % (args.size, shown(args.run)),
                  file=sys.stderr)
            return 1
        figure = charts.scaling(run, size)
    else:
        figure = charts.throughput_by_size(run)
    try:
        charts.png(figure, args.png)
    except OSError as e:
        print("plot: cannot write %s: %s" % (shown(args.png), e.strerror or e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
