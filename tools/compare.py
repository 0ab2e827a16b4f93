#!/usr/bin/python3
"""Compares two runs of ostrivane, each a /csv or /json report.

    tools/compare.py [--alpha A] [--min-change PERCENT] [--fail-slower PERCENT] A B

Pairs the rows of the two runs by method, size, data and team size (the
threads that counted: 1 for a method on the calling thread). The unit of
evidence is the process: each process of a run gives a row one figure (the
mean of its rounds without the fastest and the slowest, as the program's),
a plain run one process, a /repeat:N run N. Per pair it prints the median
figure of A and of B, B/A (the median ratio of every B process to every A
process) with its 95% interval, the two-sided Mann-Whitney U test's p over
the processes and that p corrected for all the rows tested at once
(Benjamini-Hochberg's q), each side's spread across its processes (marked
"unstable" above 1.25 times, as the program marks it), and a verdict:
"faster" or "slower" where q < alpha (0.05) and B/A lies --min-change
percent (5) or more from 1; "same" where the whole interval lies within
--min-change percent of 1; otherwise "no verdict", with its reason: one
process on a side, too few processes for the row to be called among the
rows tested (with the /repeat:N that could), or an interval that reaches
past the threshold. Rows of one run only are listed apart, and so are
rounds whose check failed; a note names what the runs' contexts say
differs of their machines and builds (CPU, cores, kernel, compiler, build,
host), and a run cut short by a signal.

With --fail-slower, exits 1 when some pair is called slower by more than that
many percent, and also when it cannot judge: a row without a verdict whose
interval (if any) reaches past that many percent, too few processes for one
slower row among those tested to be called, no row shared, a run cut short
by a signal, rows of A that B lacks, or failed rounds; each reason is one
line on standard error. --alpha, --min-change and --fail-slower must be
finite (a percent 0 or more). A report that cannot be read (among others,
one whose times or process figures are not numbers above zero) is one line
naming the file and status 2; an output that cannot be written, one line
and status 1. A closed pipe ends the output quietly.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from runs import (NO_VERDICT, UNCLEAR, UNSTABLE_RATIO, BadReport, compare_runs, differences_said,  # noqa: E402
                  lone_row_blind, machine_differences, no_verdict_reasons, read_run, shown, size_label,
                  whole_run_shift)


def spread_cell(row):
    if row.processes < 2:
        return "-"
    return "%.2f%s" % (row.spread(), " unstable" if row.unstable else "")


def interval_cell(pair):
    return "%.3f-%.3f" % pair.interval if pair.interval else "-"


def number(value, form):
    return form % value if value is not None else "-"


def table(pairs, alpha):
    """The pairs, one line each; the data, when every pair has the same,
    said once above them."""
    datas = {p.key[2] for p in pairs}
    lines = ["data: %s" % shown(datas.pop())] if len(datas) == 1 else []
    column = len(datas) > 1
    lines.append("%-22s %8s %s%4s %5s %11s %11s %7s %13s %8s %8s %-14s %-14s  %s" %
                 ("method", "size", "%-24s " % "data" if column else "", "team", "procs", "A (s)", "B (s)", "B/A",
                  "%g%% interval" % round(100 * (1 - alpha), 1), "p", "q", "spread A", "spread B", "verdict"))
    for pair in pairs:
        method, size, data, team = pair.key
        verdict = pair.verdict + (" (%s)" % pair.reason if pair.reason else "")
        lines.append("%-22s %8s %s%4d %5s %11.5g %11.5g %7.3f %13s %8s %8s %-14s %-14s  %s" %
                     (shown(method), size_label(size), "%-24s " % shown(data)[:24] if column else "", team,
                      "%d/%d" % (len(pair.figures_a), len(pair.figures_b)), pair.median_a, pair.median_b, pair.ratio,
                      interval_cell(pair), number(pair.p, "%.2g"), number(pair.q, "%.2g"), spread_cell(pair.a),
                      spread_cell(pair.b), verdict))
    return lines


def notes(pairs, runs, alpha, min_change):
    """What the table's numbers are, and what the verdicts rest on."""
    tested = sum(1 for p in pairs if p.p is not None)
    lines = ["",
             "A, B: the median of each process's figure (mean of its rounds without the fastest and slowest); "
             "B/A: the median of the ratios of every B process's figure to every A process's (above 1: B slower)."]
    if tested:
        lines.append("interval: %g%% for the row alone, from the U test over the processes; q: p corrected for the "
                     "%d rows tested at once (Benjamini-Hochberg); a verdict at q < %g and a change of %g%% or more." %
                     (round(100 * (1 - alpha), 1), tested, alpha, min_change))
    differences = machine_differences(*runs)
    if differences:
        lines.append("A and B ran on other machines or builds: %s. Every ratio measures that difference too, not "
                     "only the change under test." % differences_said(differences))
    for name, run in (("A", runs[0]), ("B", runs[1])):
        if run.interrupted:
            lines.append("%s was cut short by a signal: it holds only the rows and rounds that were done." % name)
        if run.busy():
            lines.append("%s: the machine was busy (other processes kept %.2g cores busy): its times, those on every "
                         "thread most, are unreliable, and a verdict against a run of other load measures the load "
                         "too." % (name, run.busy_cores()))
        elif run.busy_cores() is not None and run.busy_cores_warning() is None:
            lines.append("%s: other processes kept %.2g cores busy; the report states no bound to call that busy by." %
                         (name, run.busy_cores()))
        several = [r for r in run.rows.values() if r.processes > 1]
        if several:
            unstable = sum(1 for r in several if r.unstable)
            lines.append("%s: %d of %d rows unstable (processes more than %g times apart): a figure there is a median "
                         "of levels, and a verdict on it holds only for its processes." %
                         (name, unstable, len(several), UNSTABLE_RATIO))
    shift = whole_run_shift(pairs, min_change)
    if shift:
        lines.append("The median B/A over all %d rows is %.3f: when every row moves together, the machine (its load, "
                     "or where the host put the processes) may have moved between the runs as much as the build; "
                     "compare again later, or alternate the two builds' runs (bench/compare.sh)." % (len(pairs), shift))
    lines += [sentence for _, sentence in no_verdict_reasons(pairs, alpha, min_change)]
    blind = lone_row_blind(pairs, alpha)
    if blind:
        least, needed, n = blind
        lines.append("With these processes the least p is %.2g, above the %.2g that one changed row among %d needs: "
                     "only changes shared by several rows can be called. /repeat:%d or more on both sides calls "
                     "one alone." % (least, needed, tested, n))
    return lines


def cycles_lines(pairs, runs):
    """Each pair's cycles per byte on both sides, where the reports have them,
    and the rows that counted on a shared core."""
    lines = []
    with_cycles = [p for p in pairs if p.a.cycles_per_byte() is not None or p.b.cycles_per_byte() is not None]
    if with_cycles:
        source = " / ".join(str(r.context.get("ostrivane_cycles_source") or "from the report") for r in runs)
        lines += ["", "cycles per byte (%s):" % source]
        for p in with_cycles:
            method, size, data, team = p.key
            cells = ["%.4g" % c if c is not None else "-" for c in (p.a.cycles_per_byte(), p.b.cycles_per_byte())]
            marks = [name for name, row in (("A", p.a), ("B", p.b)) if row.shared_core]
            lines.append("  %-22s %8s %4d %10s %10s%s" % (shown(method), size_label(size), team, cells[0], cells[1],
                                                         "  shared core in " + " and ".join(marks) if marks else ""))
    return lines


def listings(runs):
    lines = []
    a, b = (r.rows for r in runs)
    for name, only, other in (("A", a, b), ("B", b, a)):
        alone = [k for k in only if k not in other]
        if alone:
            lines.append("")
            lines.append("only in %s:" % name)
            for method, size, data, team in alone:
                lines.append("  %s %s %s team %d" % (shown(method), size_label(size), shown(data), team))
    for name, run in (("A", runs[0]), ("B", runs[1])):
        if run.failed:
            lines.append("")
            lines.append("failed their check in %s (the figures of these rows count wrong results):" % name)
            for (method, size, data, team), count in run.failed.items():
                lines.append("  %s %s %s team %d: %d of %d rounds" %
                             (shown(method), size_label(size), shown(data), team, count,
                              len(run.rows[(method, size, data, team)].seconds)))
    return lines


def gate_reason(pair, fail_slower):
    """Why the gate cannot pass a row without a verdict, by the gate it was
    given: the row's own reason, unless that is the --min-change its
    interval reached past."""
    if pair.why != UNCLEAR or pair.interval is None:
        return pair.reason
    return "interval reaches %.3g%% slower, past the gate's %g%%" % ((pair.interval[1] - 1) * 100, fail_slower)


def gate(pairs, runs, args):
    """The reasons --fail-slower fails, one line each."""
    reasons = []
    slower = [p for p in pairs if p.verdict == "slower" and (p.ratio - 1) * 100 > args.fail_slower]
    if slower:
        reasons.append("%d rows slower by more than %g%%" % (len(slower), args.fail_slower))
    for name, run in (("A", runs[0]), ("B", runs[1])):
        if run.interrupted:
            reasons.append("%s was cut short by a signal (interrupted): what it did not run was not compared" % name)
    a, b = (run.rows for run in runs)
    lacking = [k for k in a if k not in b]
    if not pairs:
        reasons.append("the runs share no row: nothing was compared")
    elif lacking:
        method, size, data, team = lacking[0]
        reasons.append("B lacks %d of A's %d rows (%s at %s, team %d first): they were not compared" %
                       (len(lacking), len(a), shown(method), size_label(size), team))
    # A row without a verdict passes only where its interval shows it no
    # slower than the gate allows.
    unjudged = [p for p in pairs if p.verdict == NO_VERDICT
                and (p.interval is None or (p.interval[1] - 1) * 100 > args.fail_slower)]
    if unjudged:
        reasons.append("%d of %d rows cannot be judged (%s)" % (len(unjudged), len(pairs),
                                                                  gate_reason(unjudged[0], args.fail_slower)))
    elif lone_row_blind(pairs, args.alpha):
        least, needed, n = lone_row_blind(pairs, args.alpha)
        reasons.append("too few processes to call one slower row among %d (least p %.2g, needs %.2g): run "
                       "/repeat:%d or more, or compare fewer rows" % (len(pairs), least, needed, n))
    if any(run.failed for run in runs):
        reasons.append("a run has rounds that failed their check")
    return reasons


def write(lines):
    """The lines on standard output: False when it could not take them."""
    try:
        # Every line escaped as names are, whatever field of a report it
        # shows: text a report holds never reaches the terminal raw.
        sys.stdout.write("\n".join(shown(line) for line in lines) + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader has left (| head): nothing more to say, and nothing at
        # exit either.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    except OSError as e:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        print("compare.py: cannot write the comparison: %s" % (e.strerror or e), file=sys.stderr)
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description="Compare two ostrivane reports (CSV or JSON).")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--alpha", type=float, default=0.05, help="significance level, after correction (0.05)")
    parser.add_argument("--min-change", type=float, default=5.0, help="smallest change in percent that counts (5)")
    parser.add_argument("--fail-slower", type=float, default=None, metavar="PERCENT",
                        help="exit 1 when a pair is called slower by more than PERCENT, or cannot be judged")
    args = parser.parse_args()
    if not 0 < args.alpha < 1:
        parser.error("--alpha must lie between 0 and 1")
    for option, value in (("--min-change", args.min_change), ("--fail-slower", args.fail_slower)):
        if value is not None and not 0 <= value < math.inf:
            parser.error("%s must be a finite percent, 0 or more" % option)
    runs = []
    for path in (args.a, args.b):
        try:
            runs.append(read_run(path))
        except BadReport as e:
            print("compare.py: %s: %s" % (shown(path), e), file=sys.stderr)
            return 2
    pairs = compare_runs(runs[0], runs[1], args.alpha, args.min_change)
    lines = (table(pairs, args.alpha) + notes(pairs, runs, args.alpha, args.min_change) + cycles_lines(pairs, runs) +
             listings(runs))
    if not write(lines):
        return 1
    if args.fail_slower is not None:
        reasons = gate(pairs, runs, args)
        for reason in reasons:
            print("compare.py: fails: %s" % shown(reason), file=sys.stderr)
        return 1 if reasons else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
