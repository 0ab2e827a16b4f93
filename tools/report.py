#!/usr/bin/python3
"""Writes one self-contained HTML page of one or more runs of ostrivane.

    tools/report.py RUN.json [MORE.json ...] -o report.html

Each run is a /json or /csv report of the program. The page shows the first
run's context (with the busy-machine warning where the run had one), per
size the rate of every row as bars with the spread of its rounds and the
read yardstick as the ceiling, every round of every row (failed rounds in
red), the scaling with the team when the run swept teams, and for every
further run each row's ratio to the first with the Mann-Whitney verdict of
tools/compare.py, slower rows first. Every chart is followed by a table of
its numbers. The page needs no network and no script: charts are inline SVG
whose text is text. A run that cannot be read is one line and status 2, and
so is a missing matplotlib or SciPy.
"""
import argparse
import datetime
import html
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from runs import BadReport, compare_runs, read_run, shown  # noqa: E402

STYLE = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 0 auto; max-width: 1100px; padding: 1em;
       color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { border-bottom: 2px solid #ddd; padding-bottom: 0.2em; margin-top: 2em; }
h3 { margin-top: 1.5em; }
.sources { color: #555; }
.warning { border: 3px solid #d62728; background: #fdecea; padding: 0.8em 1em; margin: 1em 0; font-weight: bold; }
.note { border-left: 4px solid #1f77b4; background: #eef5fb; padding: 0.5em 1em; margin: 1em 0; }
figure { margin: 1em 0; }
svg.chart { width: 100%; height: auto; min-width: 600px; }
figure { overflow-x: auto; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
th { background: #f3f3f3; }
td.name, th.name { text-align: left; }
td.failed { background: #f8d0d0; color: #a00; font-weight: bold; }
td.unchecked { color: #777; font-style: italic; }
td.slower { color: #c00; font-weight: bold; }
td.faster { color: #070; font-weight: bold; }
dl.context { display: grid; grid-template-columns: max-content 1fr; gap: 0.2em 1em; }
dl.context dt { font-weight: bold; }
dl.context dd { margin: 0; overflow-wrap: anywhere; }
"""


def esc(text):
    return html.escape(shown(str(text)))


def rate(value):
    return "%.3g" % value


def row_label(row, teams_vary):
    return shown(row.method) + (" (%d thread%s)" % (row.team, "" if row.team == 1 else "s") if teams_vary else "")


def check_cell(row):
    if not row.checked:
        return '<td class="unchecked">not checked</td>'
    if row.failed:
        return '<td class="failed">%d of %d failed</td>' % (row.failed, len(row.seconds))
    return "<td>verified</td>"


def figure(charts, fig, caption, ident):
    return '<figure id="%s">%s<figcaption>%s</figcaption></figure>\n' % (ident, charts.svg(fig), esc(caption))


def context_section(run):
    c = run.context
    parts = ['<section id="context"><h2>The run</h2>']
    if run.busy_cores() is not None and run.busy_cores() > run.busy_cores_warning():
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
    if not c:
        parts.append('<p class="note">A CSV report: it has no context (machine, compiler, date). Run with /json '
                     'for those.</p>')
    else:
        caches = ", ".join("L%s %s %d KiB" % (k.get("level"), k.get("type"), int(k.get("size", 0)) // 1024)
                           for k in c.get("caches", []) if isinstance(k, dict))
        items = [
            ("CPU", c.get("ostrivane_cpu", "")),
            ("cores", c.get("num_cpus", "")),
            ("MHz", c.get("mhz_per_cpu", "")),
            ("caches", caches),
            ("OpenMP threads", c.get("ostrivane_max_threads", "")),
            ("instruction set", c.get("ostrivane_instruction_set", "")),
            ("compiler", c.get("ostrivane_compiler", "")),
            ("build", c.get("library_build_type", "")),
            ("data", c.get("ostrivane_data", "")),
            ("date", c.get("date", "")),
            ("host", c.get("host_name", "")),
            ("load average", " ".join("%.2f" % v for v in c.get("load_avg", []) if isinstance(v, (int, float)))),
            ("others' busy cores", "%.2f" % run.busy_cores() if run.busy_cores() is not None else ""),
        ]
        parts.append('<dl class="context">')
        for name, value in items:
            if value != "":
                parts.append("<dt>%s</dt><dd>%s</dd>" % (esc(name), esc(value)))
        parts.append("</dl>")
    parts.append("</section>")
    return "\n".join(parts)


def size_section(charts, run, size, teams_vary):
    rows = [r for r in run.rows.values() if r.size == size]
    mib = "%g MiB" % (size / 2**20)
    ident = "size-%d" % size
    parts = ['<section class="size" id="%s"><h2>%s</h2>' % (ident, esc(mib))]
    labels = [row_label(r, teams_vary) for r in rows]
    fig = charts.rates_at(rows, "Rate at %s (median, slowest to fastest round)" % mib, labels)
    parts.append(figure(charts, fig, "Rate of every row at %s; the dashed line is the read yardstick." % mib,
                        ident + "-rates"))
    parts.append('<div class="scroll"><table class="numbers" id="%s-rates-table"><thead><tr><th class="name">row</th>'
                 '<th>threads</th><th>median GiB/s</th><th>slowest</th><th>fastest</th><th>fastest / slowest</th>'
                 '<th>rounds</th><th>check</th></tr></thead><tbody>' % ident)
    for r in rows:
        rates = r.rates()
        spread = max(rates) / min(rates) if min(rates) > 0 else float("inf")
        parts.append('<tr><td class="name">%s</td><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%.3f</td>'
                     '<td>%d</td>%s</tr>' % (esc(r.method), r.team, rate(r.median_rate()), rate(min(rates)),
                                             rate(max(rates)), spread, len(rates), check_cell(r)))
    parts.append("</tbody></table></div>")
    fig = charts.rounds_at(rows, "Every round at %s" % mib, labels)
    parts.append(figure(charts, fig, "Every round of every row at %s, in GiB/s." % mib, ident + "-rounds"))
    most = max(len(r.seconds) for r in rows)
    parts.append('<div class="scroll"><table class="numbers" id="%s-rounds-table"><thead><tr><th class="name">row'
                 '</th><th>threads</th>%s</tr></thead><tbody>' %
                 (ident, "".join("<th>%d</th>" % (k + 1) for k in range(most))))
    for r in rows:
        cells = []
        for value, verified in zip(r.rates(), r.verified):
            css = ' class="failed"' if verified is False else (' class="unchecked"' if verified is None else "")
            cells.append("<td%s>%s</td>" % (css, rate(value)))
        parts.append('<tr><td class="name">%s</td><td>%d</td>%s</tr>' % (esc(r.method), r.team, "".join(cells)))
    parts.append("</tbody></table></div></section>")
    return "\n".join(parts)


def scaling_section(charts, run):
    size = max(r.size for r in run.rows.values())
    teams, lines, ceiling, ideals = charts.scaling_points(run, size)
    parts = ['<section id="scaling"><h2>Scaling with the team at %s</h2>' % esc("%g MiB" % (size / 2**20))]
    parts.append(figure(charts, charts.scaling(run, size),
                        "Rate against threads; dotted: the single-thread rate times the team; dashed: reading alone.",
                        "scaling-chart"))
    header = "".join("<th>%d</th>" % t for t in teams)
    parts.append('<div class="scroll"><table class="numbers" id="scaling-table"><thead><tr><th class="name">GiB/s'
                 '</th>%s</tr></thead><tbody>' % header)
    table = [(m, dict(p)) for m, p in lines] + [(inner + " x threads (ideal)", dict(p)) for _, inner, p in ideals]
    if ceiling:
        table.append(("parallel/read (ceiling)", dict(ceiling)))
    for name, points in table:
        parts.append('<tr><td class="name">%s</td>%s</tr>' %
                     (esc(name), "".join("<td>%s</td>" % (rate(points[t]) if t in points else "") for t in teams)))
    parts.append("</tbody></table></div></section>")
    return "\n".join(parts)


VERDICT_ORDER = {"slower": 0, "same": 1, "faster": 2}


def comparison_section(charts, first, run, number):
    pairs = compare_runs(first, run)
    pairs.sort(key=lambda p: (VERDICT_ORDER[p.verdict], -p.ratio))
    ident = "comparison-%d" % number
    parts = ['<section class="comparison" id="%s"><h2>Run %d against run 1</h2>' % (ident, number),
             '<p class="sources">%s against %s: the ratio of median times (above 1: slower), the two-sided '
             'Mann-Whitney U test over the rounds, "slower" or "faster" at p &lt; 0.05 with a change of 5%% or more, '
             'as tools/compare.py says.</p>' % (esc(run.path), esc(first.path))]
    if run.interrupted:
        parts.append('<div class="warning">Run %d was cut short by a signal: it holds only the rounds that were '
                     'done.</div>' % number)
    if run.busy_cores() is not None and run.busy_cores() > run.busy_cores_warning():
        parts.append('<div class="warning">The machine was busy during run %d (%.2g cores of other processes): its '
                     'times are unreliable.</div>' % (number, run.busy_cores()))
    if not pairs:
        parts.append('<p class="note">The runs share no row: nothing to compare.</p></section>')
        return "\n".join(parts)
    parts.append(figure(charts, charts.ratios(pairs, "Run %d against run 1, slower rows first" % number),
                        "Each row's median time against run 1's.", ident + "-chart"))
    parts.append('<div class="scroll"><table class="numbers" id="%s-table"><thead><tr><th class="name">row</th>'
                 '<th>bytes</th><th>threads</th><th>median A (s)</th><th>median B (s)</th><th>B/A</th><th>p</th>'
                 '<th class="name">verdict</th></tr></thead><tbody>' % ident)
    for p in pairs:
        method, size, data, team = p.key
        parts.append('<tr><td class="name">%s</td><td>%d</td><td>%d</td><td>%.4g</td><td>%.4g</td><td>%.3f</td>'
                     '<td>%.2g</td><td class="name %s">%s</td></tr>' %
                     (esc(method), size, team, p.median_a, p.median_b, p.ratio, p.p, p.verdict, p.verdict))
    parts.append("</tbody></table></div>")
    only = [k for k in run.rows if k not in first.rows] + [k for k in first.rows if k not in run.rows]
    if only:
        parts.append('<p class="note">Rows of one run only: %s</p>' %
                     ", ".join(esc("%s at %d bytes, %d threads" % (m, s, t)) for m, s, _, t in only))
    parts.append("</section>")
    return "\n".join(parts)


def page(charts, runs):
    first = runs[0]
    teams_vary = len(first.teams_on_every_thread()) > 1
    sizes = sorted({r.size for r in first.rows.values()}, reverse=True)
    title = "Ostrivane: %s" % ", ".join(os.path.basename(r.path) for r in runs)
    parts = ['<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">',
             '<meta name="viewport" content="width=device-width, initial-scale=1">',
             "<title>%s</title><style>%s</style></head><body>" % (esc(title), STYLE),
             "<h1>Ostrivane: byte histogram benchmark</h1>",
             '<p class="sources">Made %s from %s.</p>' %
             (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
              ", ".join("run %d: %s" % (i + 1, esc(r.path)) for i, r in enumerate(runs))),
             context_section(first)]
    if len(runs) > 1:
        parts.extend(comparison_section(charts, first, run, i + 2) for i, run in enumerate(runs[1:]))
    if teams_vary:
        parts.append(scaling_section(charts, first))
    parts.extend(size_section(charts, first, size, teams_vary) for size in sizes)
    parts.append("</body></html>\n")
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description="One HTML page of ostrivane runs (JSON or CSV).")
    parser.add_argument("runs", nargs="+", metavar="RUN")
    parser.add_argument("-o", "--output", required=True, metavar="HTML")
    args = parser.parse_args()
    try:
        import charts
        import scipy.stats  # noqa: F401  (the comparison's U test)
    except ImportError as e:
        package = "python3-scipy" if "scipy" in str(e) else "python3-matplotlib"
        print("report: needs %s: apt-get install %s" % (package.split("-")[1], package), file=sys.stderr)
        return 2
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
    text = page(charts, runs)
    try:
        with open(args.output, "w", encoding="utf-8") as out:
            out.write(text)
    except OSError as e:
        print("report: cannot write %s: %s" % (shown(args.output), e.strerror), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
