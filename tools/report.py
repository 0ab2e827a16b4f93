#!/usr/bin/python3
"""Writes one self-contained HTML page of one or more runs of ostrivane.

    tools/report.py RUN.json [MORE.json ...] -o report.html

Each run is a /json or /csv report of the program. The page shows every
run's context (machine, build, load: a column each, the rows in which their
machines or builds differ marked) and the first run's warnings (a busy
machine, a cut run, failed rounds); for every further run each row against
the first, as tools/compare.py judges it (the same code), under a warning
naming what differs of the two machines and builds: both runs' processes
side by side, the ratio with its
interval and verdict, each side's spread across processes, the rows ordered
by the size of the change; the scaling with the team when the run swept
teams; and per size the figure of every row as a bar with the range of its
rounds and the read yardstick as the ceiling, each row against the fastest,
and every round of every row (failed rounds in red). Every chart is followed
by a table of its numbers; a chart shortens a long name with an ellipsis
(whole in its tooltip), and a table's name cell wraps it. A page stays quick to open whatever the run: a
chart shows at most CHART_ROWS rows, a table TABLE_ROWS, the page
SIZE_SECTIONS sizes, and a row of many rounds is summarised; the page says
what it left out, which the run's own file holds. The page needs no network
and no script: charts are inline SVG whose text is text. A run that cannot
be read is one line and status 2, and so is a missing matplotlib; an
output that cannot be written, one line and status 1.
"""
import argparse
import datetime
import html
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import runs  # noqa: E402
from runs import (GIB, MACHINE, NO_VERDICT, UNSTABLE_RATIO, BadReport, compare_runs,  # noqa: E402
                  is_finite, differences_said, machine_differences, read_run, shown, size_label, threads_label,
                  whole_run_shift)
import stats  # noqa: E402

# Bounds that keep a page readable and quick to open: a chart of more rows
# than this is a wall of labels, and a page of 100,000 rows (234 MB) was one
# no browser finished loading.
CHART_ROWS = 60
TABLE_ROWS = 300
SIZE_SECTIONS = 12
# A row with more rounds than this (a /repeat: run's twelve times its
# processes) gets a summary of its rounds instead of a column for each.
ROUND_COLUMNS = 24

STYLE = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 0 auto; max-width: 1100px; padding: 1em;
       color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { border-bottom: 2px solid #ddd; padding-bottom: 0.2em; margin-top: 2em; }
h3 { margin-top: 1.5em; }
.sources { color: #555; overflow-wrap: anywhere; }
.warning { border: 3px solid #d62728; background: #fdecea; padding: 0.8em 1em; margin: 1em 0; font-weight: bold;
           overflow-wrap: anywhere; }
.note { border-left: 4px solid #1f77b4; background: #eef5fb; padding: 0.5em 1em; margin: 1em 0;
        overflow-wrap: anywhere; }
figure { margin: 1em 0; overflow-x: auto; }
svg.chart { width: 100%; height: auto; min-width: 600px; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
th { background: #f3f3f3; }
td.name, th.name { text-align: left; }
/* A name wraps anywhere, so that one of thousands of characters leaves the numbers beside it in view. */
td.name { white-space: normal; overflow-wrap: anywhere; min-width: 10em; }
td.verdict { text-align: left; white-space: normal; min-width: 14em; }
table.wide { font-size: 0.8em; }
td.failed { background: #f8d0d0; color: #a00; font-weight: bold; }
td.unchecked { color: #777; font-style: italic; }
td.unstable { color: #a05a00; font-weight: bold; }
td.slower { color: #c00; font-weight: bold; }
td.faster { color: #070; font-weight: bold; }
td.noverdict { color: #777; }
dl.context { display: grid; grid-template-columns: max-content 1fr; gap: 0.2em 1em; }
dl.context dt { font-weight: bold; }
dl.context dd { margin: 0; overflow-wrap: anywhere; }
table.context td { white-space: normal; overflow-wrap: anywhere; text-align: left; }
table.context tr.differs td, table.context tr.differs th { background: #fff3cd; font-weight: bold; }
"""


def esc(text):
    return html.escape(shown(str(text)))


def rate(value):
    return "%.3g" % value


def row_label(row, teams_vary):
    return shown(row.method) + (" (%s)" % threads_label(row.team) if teams_vary else "")


def check_cell(row):
    if not row.checked:
        return '<td class="unchecked">not checked</td>'
    if row.failed:
        return '<td class="failed">%d of %d failed</td>' % (row.failed, len(row.seconds))
    return "<td>verified</td>"


def spread_cell(row):
    if row.processes < 2:
        return "<td>-</td>"
    if row.unstable:
        return '<td class="unstable">%.2f unstable</td>' % row.spread()
    return "<td>%.2f</td>" % row.spread()


def figure(charts, fig, caption, ident):
    return '<figure id="%s">%s<figcaption>%s</figcaption></figure>\n' % (ident, charts.svg(fig), esc(caption))


def left_out(shown_count, total, what, where):
    if shown_count >= total:
        return ""
    return ('<p class="note">%s shows %d of the %d %s; the others are in the run\'s own file.</p>' %
            (where, shown_count, total, what))


def context_items(run):
    """What the page says of a run's machine, build and load, as (name,
    value, machine) with value "" where the report states none; machine
    marks the items whose difference a comparison measures too."""
    c = run.context
    machine = {field for _, field in MACHINE}

    def stated(name, field):
        value = c.get(field, "")
        return name, "" if value is None or isinstance(value, (dict, list)) else value, field in machine

    caches = ", ".join("L%s %s %s" % (k.get("level", "?"), k.get("type", ""), size_label(k.get("size", 0)))
                       for k in c.get("caches", []))
    busy = run.busy_cores()
    return [stated("CPU", "ostrivane_cpu"), stated("cores", "num_cpus"), stated("MHz", "mhz_per_cpu"),
            ("caches", caches, False), stated("OpenMP threads", "ostrivane_max_threads"),
            stated("instruction set", "ostrivane_instruction_set"), stated("compiler", "ostrivane_compiler"),
            stated("build", "library_build_type"), stated("data", "ostrivane_data"), stated("date", "date"),
            stated("host", "host_name"),
            ("load average", " ".join("%.2f" % v for v in c.get("load_avg", [])), False),
            ("others' busy cores", "%.2f" % busy if busy is not None else "", False),
            ("core clock", clock_text(c), False), stated("cycles per byte", "ostrivane_cycles_source"),
            stated("interleave seed", "ostrivane_interleave_seed")]


def context_section(runs):
    """The first run's warnings, and the context of every run: one list for
    one run; for several a table of a column each, the rows in which their
    machines or builds differ marked."""
    run = runs[0]
    parts = ['<section id="context"><h2>%s</h2>' % ("The run" if len(runs) == 1 else "The runs")]
    if run.busy():
        parts.append('<div class="warning" id="busy-warning">The machine was busy: other processes kept %.2g cores '
                     'busy on average during this run. Its times, those on every thread most, are unreliable.'
                     '</div>' % run.busy_cores())
    if run.interrupted:
        parts.append('<div class="warning" id="interrupted-warning">This run was cut short by a signal: it holds '
                     'only the rounds that were done.</div>')
    failed = sum(run.failed.values())
    if failed:
        parts.append('<div class="warning" id="failed-warning">%d rounds failed their check: their rows count wrong '
                     'results, and are marked in red below.</div>' % failed)
    if run.processes > 1:
        several = [r for r in run.rows.values() if r.processes > 1]
        unstable = sum(1 for r in several if r.unstable)
        parts.append('<p class="note" id="processes-note">%d processes (/repeat:%d): each row\'s figure is the median '
                     'of its processes\' figures. %d of %d rows were unstable, their processes more than %g times '
                     'apart: such a figure is a median of levels, not one level.</p>' %
                     (run.processes, run.processes, unstable, len(several), UNSTABLE_RATIO))
    shared = [r for r in run.rows.values() if r.shared_core]
    if shared:
        c = run.context
        best = c.get("ostrivane_core_share_best") if isinstance(c.get("ostrivane_core_share_best"), dict) else {}
        team = c.get("ostrivane_core_share_team") if isinstance(c.get("ostrivane_core_share_team"), dict) else {}
        operations = lambda share: (" (%s %s operations per cycle)" % (esc("%.3g" % share["vector"]),
                                                                      esc(best.get("set", "")))
                                    if is_finite(share.get("vector")) and share["vector"] > 0 else "")
        on_team = (", or for a row on every thread below that of its team's slowest thread at the start%s" %
                   operations(team) if operations(team) else "")
        parts.append('<p class="note" id="shared-core-note">%d of %d rows counted on a shared core: the share of the '
                     'core their threads had fell more than a fifth below that of a whole core%s%s, so their figures '
                     'are slower than the method. They are marked "shared core" below.</p>' %
                     (len(shared), len(run.rows), operations(best), on_team))
    for number, r in enumerate(runs, start=1):
        if not r.context:
            parts.append('<p class="note">%s CSV report: it has no context (machine, compiler, date). Run with '
                         '/json for those.</p>' % ("A" if len(runs) == 1 else "Run %d is a" % number))
    with_context = [(number, r) for number, r in enumerate(runs, start=1) if r.context]
    if len(runs) == 1 and with_context:
        parts.append('<dl class="context">')
        for name, value, _ in context_items(run):
            if value != "":
                parts.append("<dt>%s</dt><dd>%s</dd>" % (esc(name), esc(value)))
        parts.append("</dl>")
    elif with_context:
        columns = [context_items(r) for _, r in with_context]
        parts.append('<div class="scroll"><table class="context" id="context-table"><thead><tr><th class="name">'
                     '</th>%s</tr></thead><tbody>' %
                     "".join('<th class="name">run %d</th>' % number for number, _ in with_context))
        for row in zip(*columns):
            values = [value for _, value, _ in row]
            if all(value == "" for value in values):
                continue
            name, _, machine = row[0]
            differs = machine and len({str(v) for v in values}) > 1
            parts.append('<tr%s><th class="name">%s</th>%s</tr>' %
                         (' class="differs"' if differs else "", esc(name),
                          "".join("<td>%s</td>" % esc(v) for v in values)))
        parts.append("</tbody></table></div>")
    parts.append("</section>")
    return "\n".join(parts)


def clock_text(c):
    """The clock the probes measured: its median and range over the rows."""
    clock, span = c.get("ostrivane_clock_ghz"), c.get("ostrivane_clock_ghz_range")
    if not is_finite(clock):
        return ""
    if isinstance(span, list) and len(span) == 2 and all(is_finite(v) for v in span):
        return "%.3g GHz (%.3g to %.3g)" % (clock, span[0], span[1])
    return "%.3g GHz" % clock


def cycles_cell(row):
    """A row's cycles per byte."""
    cycles = row.cycles_per_byte()
    return "<td>%s</td>" % ("%.3g" % cycles if cycles is not None else "")


def share_cell(row):
    """A row's core share, with the shared-core mark where it has one."""
    share = row.share()
    text = "%.3g" % share if share is not None else ""
    if row.shared_core:
        return '<td class="unstable">%s shared core</td>' % text
    return "<td>%s</td>" % text


def rounds_table(rows, ident):
    """Every round of each row, or, for rows of many rounds, their spread:
    the rounds themselves are in the run's own file."""
    most = max(len(r.seconds) for r in rows)
    if most <= ROUND_COLUMNS:
        parts = ['<div class="scroll"><table class="numbers" id="%s-rounds-table"><thead><tr><th class="name">row'
                 '</th><th>threads</th>%s</tr></thead><tbody>' %
                 (ident, "".join("<th>%d</th>" % (k + 1) for k in range(most)))]
        for r in rows:
            cells = []
            for value, verified in zip(r.rates(), r.verified):
                css = ' class="failed"' if verified is False else (' class="unchecked"' if verified is None else "")
                cells.append("<td%s>%s</td>" % (css, rate(value)))
            parts.append('<tr><td class="name">%s</td><td>%d</td>%s</tr>' % (esc(r.method), r.team, "".join(cells)))
        parts.append("</tbody></table></div>")
        return "\n".join(parts)
    parts = ['<p class="note">Rows of up to %d rounds: their rounds in GiB/s, summarised (every round is in the '
             'run\'s own file).</p>' % most,
             '<div class="scroll"><table class="numbers" id="%s-rounds-table"><thead><tr><th class="name">row</th>'
             '<th>threads</th><th>rounds</th><th>slowest</th><th>quarter</th><th>median</th><th>three quarters</th>'
             '<th>fastest</th><th>failed</th></tr></thead><tbody>' % ident]
    for r in rows:
        rates = sorted(r.rates())
        quarters = statistics.quantiles(rates, n=4) if len(rates) > 1 else rates * 3
        parts.append('<tr><td class="name">%s</td><td>%d</td><td>%d</td>%s<td>%d</td></tr>' %
                     (esc(r.method), r.team, len(rates),
                      "".join("<td>%s</td>" % rate(v) for v in [rates[0]] + list(quarters) + [rates[-1]]), r.failed))
    parts.append("</tbody></table></div>")
    return "\n".join(parts)


def size_section(charts, run, size, teams_vary):
    every = [r for r in run.rows.values() if r.size == size]
    rows = every[:TABLE_ROWS]
    charted = every[:CHART_ROWS]
    name = size_label(size)
    ident = "size-%d" % size
    several = run.processes > 1
    # Reports from before the probes have no cycles and no share.
    cycles = any(r.cycles_per_byte() is not None for r in run.rows.values())
    shares = any(r.share() is not None or r.shared_core for r in run.rows.values())
    parts = ['<section class="size" id="%s"><h2>%s</h2>' % (ident, esc(name))]
    parts.append(left_out(len(charted), len(every), "rows at %s, in run order" % name, "Each chart"))
    labels = [row_label(r, teams_vary) for r in charted]
    fig = charts.rates_at(charted, "Rate at %s" % name, labels)
    parts.append(figure(charts, fig, "The figure of every row at %s in GiB/s; reading alone is the ceiling." % name,
                        ident + "-rates"))
    parts.append(left_out(len(rows), len(every), "rows at %s" % name, "Each table"))
    parts.append('<div class="scroll"><table class="numbers" id="%s-rates-table"><thead><tr><th class="name">row</th>'
                 '<th>threads</th><th>GiB/s</th>%s%s<th>slowest round</th><th>fastest round</th>%s<th>rounds</th>'
                 '<th>check</th></tr></thead><tbody>' %
                 (ident, "<th>cycles/byte</th>" if cycles else "", "<th>core share</th>" if shares else "",
                  "<th>processes</th><th>spread across processes</th>" if several else ""))
    for r in rows:
        rates = r.rates()
        parts.append('<tr><td class="name">%s</td><td>%d</td><td>%s</td>%s%s<td>%s</td><td>%s</td>%s<td>%d</td>%s</tr>' %
                     (esc(r.method), r.team, rate(r.rate()), cycles_cell(r) if cycles else "",
                      share_cell(r) if shares else "", rate(min(rates)),
                      rate(max(rates)), "<td>%d</td>%s" % (r.processes, spread_cell(r)) if several else "", len(rates),
                      check_cell(r)))
    parts.append("</tbody></table></div>")
    parts.append(relative_table(rows, ident, name))
    fig = charts.rounds_at(charted, "Every round at %s" % name, labels, ROUND_COLUMNS)
    parts.append(figure(charts, fig, "Every round of every row at %s, in GiB/s (a row of more than %d rounds: each "
                                     "process's figure); red crosses failed their check, grey dots had none, the "
                                     "black tick is the row's figure." % (name, ROUND_COLUMNS), ident + "-rounds"))
    parts.append(rounds_table(rows, ident))
    parts.append("</section>")
    return "\n".join(parts)


def relative_table(rows, ident, name):
    """Each verified counting row against the fastest at this size, by one
    figure: the row's (the median of its processes'), fastest first, each
    ratio that figure over the fastest's, so that order and column agree;
    the 95% interval on it where both have processes enough."""
    counting = sorted((r for r in rows if runs.ranked(r)), key=lambda r: r.figure())
    if len(counting) < 2:
        return ""
    best = counting[0]
    parts = ['<h3>Relative speed at %s</h3>' % esc(name),
             '<div class="scroll"><table class="numbers" id="%s-relative-table"><thead><tr><th class="name">row</th>'
             '<th>threads</th><th>GiB/s</th><th>times slower than the fastest</th><th>95%% interval</th></tr></thead>'
             '<tbody>' % ident]
    for r in counting:
        if r is best:
            ratio, interval = "1.00 (fastest)", ""
        else:
            step = runs.rank_step(best, r)
            ratio = "%.2f" % step["times"]
            interval = "%.2f to %.2f" % tuple(step["interval"]) if step["interval"] else "-"
        parts.append('<tr><td class="name">%s</td><td>%d</td><td>%s</td><td>%s</td><td>%s</td></tr>' %
                     (esc(r.method), r.team, rate(r.rate()), ratio, interval))
    parts.append("</tbody></table></div>")
    if len(counting) < sum(1 for r in rows if r.checked):
        parts.append('<p class="note">Rows that failed their check are left out: their figures count wrong '
                     'results.</p>')
    return "\n".join(parts)


def step_cells(step):
    """A rank step's times and interval as two table cells; a lead that is
    not clear says so."""
    if step is None:
        return "<td>-</td><td>-</td>"
    times = "%.2f" % step["times"] + ("" if step["clear"] else " (tie)")
    return "<td>%s</td><td>%s</td>" % (times, "%.2f to %.2f" % tuple(step["interval"]) if step["interval"] else "-")


# The two questions a size answers, as the program's /rank asks them.
QUESTIONS = (("single_thread", "single thread"), ("every_thread", "on every thread"))


def answer_section(run):
    """The answer a reader came for, first: at each size the quickest
    verified method on one thread and on every thread, and how many times
    quicker it is than the next and than reference, as the report states
    them (runs.rankings): a lead no larger than what separates a method from
    itself is a tie, and names no winner."""
    stated = runs.rankings(run)
    if stated is None:
        return ('<section id="answer"><h2>The quickest method</h2><p class="note" id="answer-none">This report '
                'states no answer: run the program with /json /rank for the quickest method at each size.</p>'
                '</section>')
    answers = [(r, question, r[key]) for r in stated[:SIZE_SECTIONS] for key, question in QUESTIONS if r[key]]
    if not answers:
        return ""
    teams = len({r["threads"] for r, _, _ in answers}) > 1
    parts = ['<section id="answer"><h2>The quickest method</h2>',
             '<div class="scroll"><table class="numbers" id="answer-table"><thead><tr><th>size</th>%s'
             '<th class="name">question</th><th class="name">quickest</th><th>GiB/s</th><th class="name">next</th>'
             '<th>times quicker</th><th>95%% interval</th><th>times quicker than reference</th><th>95%% interval</th>'
             '</tr></thead><tbody>' % ("<th>team</th>" if teams else "")]
    for r, question, a in answers:
        if not a["quickest"]:
            quickest = "none verified"
        elif a["tie"]:
            quickest = "no clear winner: %s ties with %s" % (a["quickest"], a["next"]["method"])
        else:
            quickest = a["quickest"]
        parts.append('<tr><td>%s</td>%s<td class="name">%s</td><td class="name">%s</td><td>%s</td>'
                     '<td class="name">%s</td>%s%s</tr>' %
                     (esc(size_label(r["size"])), "<td>%s</td>" % esc(threads_label(r["threads"])) if teams else "",
                      question, esc(quickest), rate(a["bytes_per_second"] / GIB) if a["quickest"] else "-",
                      esc(a["next"]["method"]) if a["next"] else "-", step_cells(a["next"]),
                      step_cells(a["reference"])))
    parts.append("</tbody></table></div>")
    needed = stats.processes_needed(stats.ALPHA)
    fewest = min(a["processes"] for _, _, a in answers)
    # The least lead that counts without an interval, as the report states it.
    floor = "%g%%" % round((stated[0]["least_clear_lead"] - 1) * 100, 1)
    if fewest == 0:
        parts.append('<p class="note" id="answer-one-process">From one process: the ratios, and no interval. A lead '
                     'counts only from %s and where the two rows\' ten middle rounds do not overlap; its rounds share '
                     'one level, so they tell nothing of the next process\'s. Run /repeat:%d or more for an '
                     'interval.</p>' % (floor, needed))
    elif stats.least_p(fewest, fewest) > stats.ALPHA:
        parts.append('<p class="note" id="answer-too-few">%d processes: too few for a 95%% interval, so a lead counts '
                     'only from %s and where the rows\' process figures do not overlap; run /repeat:%d or more for '
                     'one.</p>' % (fewest, floor, needed))
    else:
        parts.append('<p class="note" id="answer-processes">Over %d processes: each ratio is of the rows\' figures '
                     '(the median of their processes\'), its interval the 95%% one from the U test over the '
                     'processes. An interval that reaches 1 is a tie: no winner.</p>' % fewest)
    parts.append("</section>")
    return "\n".join(parts)


def scaling_section(charts, run):
    size = charts.scaling_size(run)
    if size is None:
        return ""
    teams, lines, ceiling, ideals = charts.scaling_points(run, size)
    parts = ['<section id="scaling"><h2>Scaling with the team at %s</h2>' % esc(size_label(size))]
    parts.append(figure(charts, charts.scaling(run, size),
                        "Rate against threads; dotted: the single-thread rate times the team; dashed: reading alone.",
                        "scaling-chart"))
    header = "".join("<th>%d</th>" % t for t in teams)
    parts.append('<div class="scroll"><table class="numbers" id="scaling-table"><thead><tr><th class="name">GiB/s'
                 ' by threads</th>%s</tr></thead><tbody>' % header)
    table = [(m, dict(p)) for m, p in lines] + [(inner + " x threads (ideal)", dict(p)) for _, inner, p in ideals]
    if ceiling:
        table.append(("parallel/read (ceiling)", dict(ceiling)))
    for name, points in table:
        parts.append('<tr><td class="name">%s</td>%s</tr>' %
                     (esc(name), "".join("<td>%s</td>" % (rate(points[t]) if t in points else "") for t in teams)))
    parts.append("</tbody></table></div></section>")
    return "\n".join(parts)


def verdict_cell(p):
    css = "noverdict" if p.verdict == NO_VERDICT else p.verdict
    return '<td class="verdict %s">%s</td>' % (css, esc(p.verdict + (" (%s)" % p.reason if p.reason else "")))


def verdict_rule(tested):
    """What a verdict needs, said of the rows that were tested; none were
    where a side has one process, which the warning below says."""
    if not tested:
        return "No row was tested: a verdict needs several processes on both sides."
    return ("A verdict needs the U test's p, corrected for the %d %s tested at once (Benjamini-Hochberg: q), below "
            "0.05 and a change of 5%% or more." % (tested, "row" if tested == 1 else "rows"))


def comparison_section(charts, first, run, number):
    pairs = compare_runs(first, run)
    # The largest change first, slower and faster alike: a 3x "same" row
    # says more than a 1.08x "slower" one.
    pairs.sort(key=lambda p: -p.change)
    ident = "comparison-%d" % number
    tested = sum(1 for p in pairs if p.p is not None)
    parts = ['<section class="comparison" id="%s"><h2>Run %d against run 1</h2>' % (ident, number),
             '<p class="sources">%s (B) against %s (A), as tools/compare.py judges them. Each process gives a row one '
             'figure, the mean of its rounds without the fastest and the slowest; B/A is the median ratio of every B '
             'process\'s figure to every A process\'s (above 1: slower), with its 95%% interval from the U test over '
             'the processes. %s Rows are ordered by the size of the change.</p>' %
             (esc(run.path), esc(first.path), verdict_rule(tested))]
    for r, n in ((first, 1), (run, number)):
        if r.interrupted:
            parts.append('<div class="warning">Run %d was cut short by a signal: it holds only the rounds that were '
                         'done.</div>' % n)
        if r.busy():
            parts.append('<div class="warning">The machine was busy during run %d (%.2g cores of other processes): '
                         'its times are unreliable.</div>' % (n, r.busy_cores()))
    differences = machine_differences(first, run)
    if differences:
        parts.append('<div class="warning" id="%s-machines">Run %d and run 1 ran on other machines or builds: %s. '
                     'Every ratio measures that difference too, not only the change under test.</div>' %
                     (ident, number, esc(differences_said(differences))))
    if not pairs:
        parts.append('<p class="note">The runs share no row: nothing to compare.</p></section>')
        return "\n".join(parts)
    reasons = runs.no_verdict_reasons(pairs)
    if reasons:
        parts.append('<div class="warning" id="%s-no-verdict">%s</div>' %
                     (ident, " ".join(esc(sentence) for _, sentence in reasons)))
    shift = whole_run_shift(pairs)
    if shift:
        parts.append('<p class="note" id="%s-shift">The median B/A over all %d rows is %.3f: when every row moves '
                     'together, the machine (its load, or where the host put the processes) may have moved between '
                     'the runs as much as the build.</p>' % (ident, len(pairs), shift))
    unstable = [p for p in pairs if p.a.unstable or p.b.unstable]
    if unstable:
        parts.append('<p class="note">%d of %d rows are unstable on one side or both (processes more than %g times '
                     'apart): their figures are medians of levels.</p>' % (len(unstable), len(pairs), UNSTABLE_RATIO))
    charted = pairs[:CHART_ROWS]
    parts.append(left_out(len(charted), len(pairs), "rows, the largest changes", "The chart"))
    labels = ["%s, %s, %s" % (shown(p.key[0]), size_label(p.key[1]), threads_label(p.key[3])) for p in charted]
    parts.append(figure(charts, charts.distributions(charted, "Run %d against run 1, largest change first" % number,
                                                     labels),
                        "Per row: run A's and run B's processes (dots), B/A (diamond) and its 95% interval (bar).",
                        ident + "-chart"))
    listed = pairs[:TABLE_ROWS]
    parts.append(left_out(len(listed), len(pairs), "rows, the largest changes", "The table"))
    # The verdict beside the ratio it judges, in view on a narrow screen.
    parts.append('<div class="scroll"><table class="numbers wide" id="%s-table"><thead><tr><th class="name">row</th>'
                 '<th>size</th><th>threads</th><th>B/A</th><th>95%% interval</th><th class="name">verdict</th>'
                 '<th>processes A/B</th><th>A (s)</th><th>B (s)</th><th>p</th><th>q</th><th>spread A</th>'
                 '<th>spread B</th></tr></thead><tbody>' % ident)
    for p in listed:
        method, size, data, team = p.key
        parts.append('<tr><td class="name">%s</td><td>%s</td><td>%d</td><td>%.3f</td><td>%s</td>%s<td>%d/%d</td>'
                     '<td>%.4g</td><td>%.4g</td><td>%s</td><td>%s</td>%s%s</tr>' %
                     (esc(method), esc(size_label(size)), team, p.ratio,
                      "%.3f to %.3f" % p.interval if p.interval else "-", verdict_cell(p), len(p.figures_a),
                      len(p.figures_b), p.median_a, p.median_b, "%.2g" % p.p if p.p is not None else "-",
                      "%.2g" % p.q if p.q is not None else "-", spread_cell(p.a), spread_cell(p.b)))
    parts.append("</tbody></table></div>")
    only = [k for k in run.rows if k not in first.rows] + [k for k in first.rows if k not in run.rows]
    if only:
        parts.append('<p class="note">%d rows of one run only: %s%s</p>' %
                     (len(only), ", ".join(esc("%s at %s, %s" % (m, size_label(s), threads_label(t)))
                                           for m, s, _, t in only[:20]), ", ..." if len(only) > 20 else ""))
    parts.append("</section>")
    return "\n".join(parts)


def page(charts, runs):
    first = runs[0]
    teams_vary = len(first.teams_on_every_thread()) > 1
    every_size = sorted({r.size for r in first.rows.values()}, reverse=True)
    sizes = every_size[:SIZE_SECTIONS]
    title = "Ostrivane: %s" % ", ".join(os.path.basename(r.path) for r in runs)
    parts = ['<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">',
             '<meta name="viewport" content="width=device-width, initial-scale=1">',
             "<title>%s</title><style>%s</style></head><body>" % (esc(title), STYLE),
             "<h1>Ostrivane: byte histogram benchmark</h1>",
             '<p class="sources">Made %s from %s.</p>' %
             (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
              ", ".join("run %d: %s" % (i + 1, esc(r.path)) for i, r in enumerate(runs))),
             answer_section(first),
             context_section(runs)]
    if len(runs) > 1:
        parts.extend(comparison_section(charts, first, run, i + 2) for i, run in enumerate(runs[1:]))
    if teams_vary:
        parts.append(scaling_section(charts, first))
    if len(sizes) < len(every_size):
        parts.append('<p class="note">The page shows the %d largest of the run\'s %d sizes; the others are in the '
                     'run\'s own file.</p>' % (len(sizes), len(every_size)))
    parts.extend(size_section(charts, first, size, teams_vary) for size in sizes)
    parts.append("</body></html>\n")
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description="One HTML page of ostrivane runs (JSON or CSV).")
    parser.add_argument("runs", nargs="+", metavar="RUN")
    parser.add_argument("-o", "--output", required=True, metavar="HTML")
    args = parser.parse_args()
    runs = []
    for path in args.runs:
        try:
            runs.append(read_run(path))
        except BadReport as e:
            print("report: %s: %s" % (shown(path), e), file=sys.stderr)
            return 2
        if runs[-1].interrupted:
            print("report: %s was cut short by a signal: it holds only the rounds that were done" % shown(path),
                  file=sys.stderr)
    # After the runs are read, so that a run it cannot use is said at once.
    try:
        import charts
    except ImportError:
        print("report: needs matplotlib: apt-get install python3-matplotlib", file=sys.stderr)
        return 2
    text = page(charts, runs)
    try:
        with open(args.output, "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write(text)
    except OSError as e:
        print("report: cannot write %s: %s" % (shown(args.output), e.strerror or e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
