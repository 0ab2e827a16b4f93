"""The pictures of ostrivane's runs, drawn with matplotlib: the same code
draws the SVG charts of tools/report.py and the PNG of tools/plot.py."""
import html
import io
import itertools
import math
import re
import statistics

import matplotlib

matplotlib.use("Agg")  # no display: files only
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter, NullLocator  # noqa: E402

from runs import rate_of as runs_rate, shown, size_label, threads_label  # noqa: E402

# Text in an SVG stays text, so that a page's charts can be searched and read
# by a screen reader; the same fonts everywhere, so pictures compare. A name
# is drawn as it is: "$x$" in a file's name is no formula.
plt.rcParams.update({"svg.fonttype": "none", "font.family": "DejaVu Sans", "font.size": 10,
                     "axes.grid": True, "grid.alpha": 0.3, "text.parse_math": False,
                     "svg.hashsalt": "ostrivane"})

COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf",
           "#aa0066", "#66aa00", "#003f5c", "#d45087"]
FAILED = "#d62728"
VERDICT_COLOURS = {"slower": "#d62728", "faster": "#2ca02c", "same": "#616161", "no verdict": "#9e9e9e"}
RUN_A, RUN_B = "#1f77b4", "#ff7f0e"

# The most characters of a name a chart draws, as a row's label, a legend's
# entry or in a title: a longer one (a file's path of 4,000 characters) cut
# every label and pushed the plot off its figure. It is shortened in the
# middle, where the head still says the method and the tail the file, team
# and size; the page gives it whole in the chart's tooltip and its table.
LABEL_CHARS = 48
# Ids of the labels that carry a tooltip, unique over every chart of a page.
_label_ids = itertools.count(1)


def fitted(text, most=LABEL_CHARS):
    """The text, or its head and tail around an ellipsis, in at most `most`
    characters."""
    if len(text) <= most:
        return text
    tail = (most - 1) // 2
    return text[:most - 1 - tail] + "\u2026" + text[len(text) - tail:]


plain_number = FuncFormatter(lambda v, _: "%g" % float("%.3g" % v))


def is_yardstick(method):
    return method in ("read", "parallel/read")


def colour_of(methods, method):
    return COLOURS[methods.index(method) % len(COLOURS)]


def log_ticks(low, high):
    """Ticks of a log axis from low to high that say their numbers: at
    least three, from steps of 1, 2, 5 down to finer ones."""
    for steps in ((1, 2, 5), (1, 1.5, 2, 3, 4, 5, 7), (1, 1.1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8),
                  (1, 1.05, 1.1, 1.15, 1.2, 1.3, 1.4, 1.5, 1.6, 1.8, 2, 2.5, 3, 4, 5, 6, 7, 8, 9)):
        ticks = [s * 10.0 ** e for e in range(math.floor(math.log10(low)) - 1, math.ceil(math.log10(high)) + 1)
                 for s in steps]
        ticks = [t for t in ticks if low <= t <= high]
        if len(ticks) >= 4:
            return ticks
    return [low, math.sqrt(low * high), high]


def log_axis(axis, low, high):
    axis.set_major_locator(FixedLocator(log_ticks(low, high)))
    axis.set_major_formatter(plain_number)
    axis.set_minor_locator(NullLocator())
    axis.set_minor_formatter(NullFormatter())


def finish_log_log(fig, ax, xticks=None):
    """Both axes logarithmic (x at `xticks` when given) with plain numbers,
    the legend beside the plot."""
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    if xticks is not None:
        ax.xaxis.set_major_locator(FixedLocator(xticks))
        ax.xaxis.set_major_formatter(plain_number)
        ax.xaxis.set_minor_locator(NullLocator())
    else:
        ax.xaxis.set_major_formatter(plain_number)
        ax.xaxis.set_minor_formatter(NullFormatter())
    low, high = ax.get_ylim()
    log_axis(ax.yaxis, low, high)
    ax.set_ylim(low, high)
    ax.legend(loc="center left", bbox_to_anchor=(1.01, 0.5))
    fig.tight_layout()
    return fig


def throughput_by_size(run):
    """One team: GiB/s against buffer size, one line per method, its figure
    with bars from the slowest to the fastest round."""
    rows = list(run.rows.values())
    methods = list(dict.fromkeys(r.method for r in rows))
    fig, ax = plt.subplots(figsize=(11, 7))
    for method in methods:
        mine = sorted((r for r in rows if r.method == method), key=lambda r: r.size)
        sizes = [r.size / 2**20 for r in mine]
        figures = [r.rate() for r in mine]
        low = [max(0.0, m - min(r.rates())) for m, r in zip(figures, mine)]
        high = [max(0.0, max(r.rates()) - m) for m, r in zip(figures, mine)]
        ax.errorbar(sizes, figures, yerr=[low, high], marker="o", capsize=3, label=fitted(shown(method)),
                    color=colour_of(methods, method))
    data = fitted(shown(rows[-1].data))
    ax.set_title("Byte histogram throughput: %s data, %s" % (data, threads_label(max(r.team for r in rows))))
    ax.set_ylabel("GiB/s (the row's figure, bars from slowest to fastest round)")
    if min(r.size for r in rows) >= 2**20:
        ax.set_xlabel("buffer size (MiB)")
        return finish_log_log(fig, ax)
    # Below a MiB the axis names each size ("256 KiB", "100 bytes") rather
    # than fractions of a MiB.
    ax.set_xlabel("buffer size")
    finish_log_log(fig, ax, xticks=sorted({r.size / 2**20 for r in rows}))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: size_label(round(v * 2**20))))
    fig.tight_layout()
    return fig


def scaling_size(run):
    """The largest size at which the methods on every thread ran with more
    than one team: the size of the scaling picture, None without one."""
    everywhere = {r.method for r in run.rows.values() if r.team > 1}
    sizes = sorted({r.size for r in run.rows.values()}, reverse=True)
    for size in sizes:
        if len({r.team for r in run.rows.values() if r.size == size and r.method in everywhere}) > 1:
            return size
    return None


def scaling_points(run, size):
    """The scaling picture's lines: (method, [(team, GiB/s)]), the ceiling
    (parallel/read) and each parallel/X's ideal, X on one thread times the team."""
    rows = [r for r in run.rows.values() if r.size == size]
    everywhere = list(dict.fromkeys(r.method for r in rows if r.team > 1))
    teams = sorted({r.team for r in rows if r.method in everywhere})
    lines, ceiling, ideals = [], None, []
    for method in everywhere:
        points = [(t, statistics.median([r.rate() for r in rows if r.method == method and r.team == t]))
                  for t in teams if any(r.method == method and r.team == t for r in rows)]
        if method == "parallel/read":
            ceiling = points
            continue
        lines.append((method, points))
        inner = method[len("parallel/"):] if method.startswith("parallel/") else None
        single = [r.rate() for r in rows if r.method == inner and r.team == 1]
        if inner and inner not in everywhere and single:
            rate = statistics.median(single)
            ideals.append((method, inner, [(t, rate * t) for t in teams]))
    return teams, lines, ceiling, ideals


def scaling(run, size):
    """Several teams: GiB/s against threads at one size, one line per method
    on every thread, parallel/read as the ceiling and the ideal of each."""
    teams, lines, ceiling, ideals = scaling_points(run, size)
    methods = [m for m, _ in lines]
    fig, ax = plt.subplots(figsize=(11, 7))
    for method, points in lines:
        ax.plot([t for t, _ in points], [v for _, v in points], marker="o", label=fitted(shown(method)),
                color=colour_of(methods, method))
    for method, inner, points in ideals:
        ax.plot([t for t, _ in points], [v for _, v in points], linestyle=":", color=colour_of(methods, method),
                label=fitted(shown(inner) + " x threads (ideal)"))
    if ceiling:
        ax.plot([t for t, _ in ceiling], [v for _, v in ceiling], linestyle="--", linewidth=3, color="black",
                label="parallel/read (ceiling)")
    data = fitted(shown(next(iter(run.rows.values())).data))
    ax.set_title("Byte histogram scaling at %s: %s data, up to %s" % (size_label(size), data,
                                                                        threads_label(teams[-1])))
    ax.set_xlabel("threads")
    ax.set_ylabel("GiB/s (the row's figure)")
    return finish_log_log(fig, ax, teams)


def finish_rows(fig, ax, labels, xlabel, title, legend=False):
    """A chart of one line per row, the first on top, the x axis numbered at
    its top and its bottom, so that a tall chart says its scale at a glance;
    a legend goes below the axis's name, where it covers no data. A label
    too long to draw is shortened, and whole in its tooltip."""
    ax.set_yticks(range(len(labels)))
    ticks = ax.set_yticklabels([fitted(label) for label in labels])
    for tick, label in zip(ticks, labels):
        if len(label) > LABEL_CHARS:
            ident = "row-label-%d" % next(_label_ids)
            tick.set_gid(ident)
            fig.tooltips = getattr(fig, "tooltips", {})
            fig.tooltips[ident] = label
    ax.set_ylim(len(labels) - 0.5, -0.5)
    ax.tick_params(axis="x", top=True, labeltop=True)
    ax.set_xlabel(xlabel)
    ax.set_title(title, loc="left", pad=22)
    if legend:
        handles, names = ax.get_legend_handles_labels()
        fig.legend(handles, names, loc="lower left", bbox_to_anchor=(0.01, 0.0), ncol=3, fontsize=8, frameon=False)
        fig.tight_layout(rect=(0, 0.6 / fig.get_figheight(), 1, 1))
    else:
        fig.tight_layout()
    return fig


def row_height(rows):
    return 0.42 * rows + 2.0


def rates_at(rows, title, labels):
    """Bars of each row's figure in GiB/s, with the range of its rounds. The
    axis spans the counting rows; the read yardstick, often many times
    faster, is the ceiling: a dashed line at its fastest row where that fits
    on the axis, else a marker at the axis's end that gives its rate, and
    its bars end at the edge with their rate written."""
    fig, ax = plt.subplots(figsize=(9, row_height(len(rows))))
    figures = [r.rate() for r in rows]
    low = [max(0.0, m - min(r.rates())) for m, r in zip(figures, rows)]
    high = [max(0.0, max(r.rates()) - m) for m, r in zip(figures, rows)]
    counting = [max(r.rates()) for r in rows if not is_yardstick(r.method)]
    edge = max(counting or [max(r.rates()) for r in rows]) * 1.15 or 1.0
    colours = [FAILED if r.failed else ("#bdbdbd" if is_yardstick(r.method) else COLOURS[0]) for r in rows]
    y = list(range(len(rows)))
    ax.barh(y, [min(m, edge) for m in figures], color=colours)
    ax.errorbar([min(m, edge) for m in figures], y,
                xerr=[[lo if m <= edge else 0 for lo, m in zip(low, figures)],
                      [min(hi, edge - m) if m <= edge else 0 for hi, m in zip(high, figures)]],
                fmt="none", ecolor="black", capsize=3, linewidth=1)
    for i, m in enumerate(figures):
        if m > edge:
            ax.text(edge * 0.99, i, "%.3g GiB/s, off the scale \u25b8" % m, ha="right", va="center", fontsize=8)
    yardsticks = [(m, r) for m, r in zip(figures, rows) if is_yardstick(r.method)]
    if yardsticks:
        # Said under the title, where it covers neither bars nor numbers.
        top, r = max(yardsticks, key=lambda x: x[0])
        title += "\nceiling (reading alone): %s, %s, %.3g GiB/s" % (r.method, threads_label(r.team), top)
        if top <= edge:
            ax.axvline(top, linestyle="--", color="black", linewidth=1)
            title += ", dashed"
        else:
            title += ", off the scale \u25b8"
    ax.set_xlim(0, edge)
    return finish_rows(fig, ax, labels, "GiB/s: the row's figure, the whisker from the slowest to the fastest round",
                       title)


def rounds_at(rows, title, labels, most_rounds=None):
    """Every round of every row as a dot (GiB/s), so that bimodal or drifting
    rounds show; failed rounds red crosses, the row's figure a black tick.
    Under /repeat: the processes alternate two shades. A row of more than
    most_rounds rounds shows each process's figure as a dot instead, with a
    line from its slowest round to its fastest: 1,200 dots a row would make
    the page heavy and say no more."""
    fig, ax = plt.subplots(figsize=(9, row_height(len(rows))))
    xs, ys, cs, fx, fy = [], [], [], [], []
    summarised = False
    for i, r in enumerate(rows):
        if most_rounds is not None and len(r.seconds) > most_rounds:
            summarised = True
            rates = r.rates()
            ax.plot([min(rates), max(rates)], [i, i], color="#9e9e9e", linewidth=1)
            figures = [runs_rate(r.size, f) for f in r.figures()]
            count = len(figures)
            for k, rate in enumerate(figures):
                xs.append(rate)
                ys.append(i + (k - (count - 1) / 2) * min(0.03, 0.6 / count))
                cs.append(COLOURS[0])
            for rate, verified in zip(rates, r.verified):
                if verified is False:
                    fx.append(rate)
                    fy.append(i)
            continue
        count = len(r.seconds)
        for k, (rate, verified, process) in enumerate(zip(r.rates(), r.verified, r.process)):
            # Spread along y by round, so that equal values stay apart.
            y = i + (k - (count - 1) / 2) * min(0.03, 0.6 / count)
            if verified is False:
                fx.append(rate)
                fy.append(y)
            else:
                xs.append(rate)
                ys.append(y)
                cs.append("#7f7f7f" if verified is None else (COLOURS[0] if process % 2 else "#08306b"))
    ax.scatter(xs, ys, s=10, c=cs, alpha=0.8, linewidths=0)
    if fx:
        ax.scatter(fx, fy, s=40, marker="x", c=FAILED)
    ax.scatter([r.rate() for r in rows], range(len(rows)), marker="|", s=300, c="black")
    ax.set_xlim(left=0)
    what = "GiB/s of each round (|: the row's figure)" if not summarised else \
        "GiB/s: a dot per process's figure, the line from slowest to fastest round"
    return finish_rows(fig, ax, labels, what, title)


def distributions(pairs, title, labels):
    """Both runs per row, on one axis of time relative to run A's figure:
    A's processes (or, of one process, its rounds) above the row's line,
    B's below, B/A as a diamond in the verdict's colour with its 95%
    interval as a bar. Twice as slow and twice as fast lie as far from 1."""
    fig, ax = plt.subplots(figsize=(9, row_height(len(pairs)) + 0.4))
    values = [1.0]
    seen = set()
    for i, p in enumerate(pairs):
        base = p.median_a
        for side, row, offset, colour in (("A", p.a, -0.18, RUN_A), ("B", p.b, 0.18, RUN_B)):
            samples = row.figures() if row.processes > 1 else row.seconds
            xs = [s / base for s in samples if s > 0 and base > 0]
            values += xs
            ax.scatter(xs, [i + offset] * len(xs), s=14, c=colour, alpha=0.75, linewidths=0,
                       label=("run %s: a process's figure (or a round, of one process)" % side) if i == 0 else None)
        if p.interval:
            ax.plot(p.interval, [i, i], color=VERDICT_COLOURS[p.verdict], linewidth=4, alpha=0.45,
                    solid_capstyle="butt", label="95% interval of B/A" if i == 0 else None)
            values += list(p.interval)
        if 0 < p.ratio < math.inf:
            ax.plot(p.ratio, i, marker="D", color=VERDICT_COLOURS[p.verdict], markersize=6, linestyle="none",
                    label=None if p.verdict in seen else "B/A, %s" % p.verdict)
            seen.add(p.verdict)
            values.append(p.ratio)
    ax.axvline(1, color="black", linewidth=1)
    ax.set_xscale("log")
    values = [v for v in values if 0 < v < math.inf]
    low, high = min(values) / 1.08, max(values) * 1.08
    ax.set_xlim(low, high)
    log_axis(ax.xaxis, low, high)
    return finish_rows(fig, ax, labels, "time against run A's figure (log scale; above 1: slower)", title,
                       legend=True)


def svg(fig):
    """The figure as an <svg> element to put inside a page, a shortened
    label's whole text as its tooltip (an SVG title)."""
    out = io.StringIO()
    fig.savefig(out, format="svg")
    plt.close(fig)
    text = out.getvalue()
    text = text[text.index("<svg"):]
    for ident, label in getattr(fig, "tooltips", {}).items():
        opening = '<g id="%s">' % ident
        text = text.replace(opening, opening + "<title>%s</title>" % html.escape(label), 1)
    # The page sizes the chart; its aspect stays.
    return re.sub(r'<svg([^>]*?) width="[^"]*" height="[^"]*"', r'<svg\1 class="chart"', text, count=1)


def png(fig, path):
    """Writes the figure as a PNG; OSError when the path cannot take it."""
    try:
        fig.savefig(path, format="png", dpi=100)
    finally:
        plt.close(fig)
