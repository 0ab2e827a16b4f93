"""The pictures of ostrivane's runs, drawn with matplotlib: the same code
draws the SVG charts of tools/report.py and the PNG of tools/plot.py."""
import io
import re
import statistics

import matplotlib

matplotlib.use("Agg")  # no display: files only
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter, NullFormatter  # noqa: E402

from runs import shown  # noqa: E402

# Text in an SVG stays text, so that a page's charts can be searched and read
# by a screen reader; the same fonts everywhere, so pictures compare.
plt.rcParams.update({"svg.fonttype": "none", "font.family": "DejaVu Sans", "font.size": 10,
                     "axes.grid": True, "grid.alpha": 0.3})

COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf",
           "#aa0066", "#66aa00", "#003f5c", "#d45087"]
FAILED = "#d62728"
VERDICT_COLOURS = {"slower": "#d62728", "faster": "#2ca02c", "same": "#9e9e9e"}

plain_number = FuncFormatter(lambda v, _: "%g" % v)


def is_yardstick(method):
    return method in ("read", "parallel/read")


def colour_of(methods, method):
    return COLOURS[methods.index(method) % len(COLOURS)]


def finish_log_log(fig, ax, xticks=None):
    """Both axes logarithmic (x in powers of 2, at `xticks` when given) with
    plain numbers, the legend beside the plot."""
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    if xticks is not None:
        ax.set_xticks(xticks)
    for axis in (ax.xaxis, ax.yaxis):
        axis.set_major_formatter(plain_number)
        axis.set_minor_formatter(NullFormatter())
    ax.legend(loc="center left", bbox_to_anchor=(1.01, 0.5))
    fig.tight_layout()
    return fig


def throughput_by_size(run):
    """One team: GiB/s against buffer size, one line per method, the median
    of its rounds with bars from the slowest to the fastest round."""
    rows = list(run.rows.values())
    methods = list(dict.fromkeys(r.method for r in rows))
    fig, ax = plt.subplots(figsize=(11, 7))
    for method in methods:
        mine = sorted((r for r in rows if r.method == method), key=lambda r: r.size)
        sizes = [r.size / 2**20 for r in mine]
        medians = [r.median_rate() for r in mine]
        low = [m - min(r.rates()) for m, r in zip(medians, mine)]
        high = [max(r.rates()) - m for m, r in zip(medians, mine)]
        ax.errorbar(sizes, medians, yerr=[low, high], marker="o", capsize=3, label=shown(method),
                    color=colour_of(methods, method))
    data = shown(rows[-1].data)
    ax.set_title("Byte histogram throughput: %s data, %d threads" % (data, max(r.team for r in rows)))
    ax.set_xlabel("buffer size (MiB)")
    ax.set_ylabel("GiB/s (median of rounds, bars from slowest to fastest)")
    return finish_log_log(fig, ax)


def scaling_points(run, size):
    """The scaling picture's lines: (method, [(team, GiB/s)]), the ceiling
    (parallel/read) and each parallel/X's ideal, X on one thread times the team."""
    rows = [r for r in run.rows.values() if r.size == size]
    everywhere = list(dict.fromkeys(r.method for r in rows if r.team > 1))
    teams = sorted({r.team for r in rows if r.method in everywhere})
    lines, ceiling, ideals = [], None, []
    for method in everywhere:
        points = [(t, statistics.median([x for r in rows if r.method == method and r.team == t for x in r.rates()]))
                  for t in teams if any(r.method == method and r.team == t for r in rows)]
        if method == "parallel/read":
            ceiling = points
            continue
        lines.append((method, points))
        inner = method[len("parallel/"):] if method.startswith("parallel/") else None
        single = [x for r in rows if r.method == inner and r.team == 1 for x in r.rates()]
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
        ax.plot([t for t, _ in points], [v for _, v in points], marker="o", label=shown(method),
                color=colour_of(methods, method))
    for method, inner, points in ideals:
        ax.plot([t for t, _ in points], [v for _, v in points], linestyle=":", color=colour_of(methods, method),
                label=shown(inner) + " x threads (ideal)")
    if ceiling:
        ax.plot([t for t, _ in ceiling], [v for _, v in ceiling], linestyle="--", linewidth=3, color="black",
                label="parallel/read (ceiling)")
    data = shown(next(iter(run.rows.values())).data)
    ax.set_title("Byte histogram scaling at %g MiB: %s data, up to %d threads" % (size / 2**20, data, teams[-1]))
    ax.set_xlabel("threads")
    ax.set_ylabel("GiB/s (median of rounds)")
    return finish_log_log(fig, ax, teams)


def finish_rows(fig, ax, labels, xlabel, title):
    """A chart of one line per row, the first on top."""
    ax.set_yticks(range(len(labels)))
    ax.set_yticklabels(labels)
    ax.invert_yaxis()
    ax.set_xlabel(xlabel)
    ax.set_title(title)
    fig.tight_layout()
    return fig


def rates_at(rows, title, labels=None):
    """Bars of each row's median GiB/s with the range of its rounds; the
    read yardstick (when the run has it) as the ceiling. `labels` name the
    rows (their methods unless given)."""
    fig, ax = plt.subplots(figsize=(9, 0.45 * len(rows) + 1.4))
    medians = [r.median_rate() for r in rows]
    low = [m - min(r.rates()) for m, r in zip(medians, rows)]
    high = [max(r.rates()) - m for m, r in zip(medians, rows)]
    colours = [FAILED if r.failed else ("#bdbdbd" if is_yardstick(r.method) else COLOURS[0]) for r in rows]
    y = list(range(len(rows)))
    ax.barh(y, medians, xerr=[low, high], color=colours, capsize=3)
    for r, m in zip(rows, medians):
        if is_yardstick(r.method):
            ax.axvline(m, linestyle="--" if r.team > 1 else ":", color="black", linewidth=1,
                       label="%s (%d threads): the ceiling" % (r.method, r.team))
    if any(is_yardstick(r.method) for r in rows):
        ax.legend(loc="lower right", fontsize=8)
    return finish_rows(fig, ax, labels or [shown(r.method) for r in rows],
                       "GiB/s: median of the rounds, the bar from the slowest to the fastest round", title)


def rounds_at(rows, title, labels=None):
    """Every round of every row as a dot (GiB/s), so that bimodal or drifting
    rounds show; failed rounds red crosses, the median a black tick."""
    fig, ax = plt.subplots(figsize=(9, 0.45 * len(rows) + 1.4))
    for i, r in enumerate(rows):
        for k, (rate, verified) in enumerate(zip(r.rates(), r.verified)):
            # Spread along y by round number, so that equal values stay apart.
            offset = (k - (len(r.seconds) - 1) / 2) * 0.03
            if verified is False:
                ax.plot(rate, i + offset, marker="x", color=FAILED, markersize=8, linestyle="none")
            else:
                ax.plot(rate, i + offset, marker="o", color="#7f7f7f" if verified is None else COLOURS[0],
                        markersize=4, alpha=0.8, linestyle="none")
        ax.plot(r.median_rate(), i, marker="|", color="black", markersize=16, linestyle="none")
    return finish_rows(fig, ax, labels or [shown(r.method) for r in rows],
                       "GiB/s of each round (red: failed the check, grey: no check, |: median)", title)


def ratios(pairs, title):
    """Each row's ratio of times to the first run's, slower first."""
    fig, ax = plt.subplots(figsize=(9, 0.35 * len(pairs) + 1.4))
    labels = ["%s %g MiB, %d thr" % (shown(p.key[0]), p.key[1] / 2**20, p.key[3]) for p in pairs]
    y = list(range(len(pairs)))
    ax.barh(y, [p.ratio - 1 for p in pairs], left=1, color=[VERDICT_COLOURS[p.verdict] for p in pairs])
    ax.axvline(1, color="black", linewidth=1)
    # Twice as slow and twice as fast lie as far from 1.
    ax.set_xscale("log")
    low = min(min(p.ratio for p in pairs), 1) / 1.1
    high = max(max(p.ratio for p in pairs), 1) * 1.1
    ax.set_xlim(low, high)
    ax.set_xticks([t for t in (0.25, 0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 2, 4) if low <= t <= high])
    ax.xaxis.set_major_formatter(plain_number)
    ax.xaxis.set_minor_formatter(NullFormatter())
    return finish_rows(fig, ax, labels,
                       "time against the first run (median B / median A; red slower, green faster, grey same)", title)


def svg(fig):
    """The figure as an <svg> element to put inside a page."""
    out = io.StringIO()
    fig.savefig(out, format="svg")
    plt.close(fig)
    text = out.getvalue()
    text = text[text.index("<svg"):]
    # The page sizes the chart; its aspect stays.
    return re.sub(r'<svg([^>]*?) width="[^"]*" height="[^"]*"', r'<svg\1 class="chart"', text, count=1)


def png(fig, path):
    fig.savefig(path, format="png", dpi=100)
    plt.close(fig)
