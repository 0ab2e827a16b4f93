"""Reading the reports of ostrivane (/csv or /json) and comparing two of them.

One module for every tool that reads a run: tools/compare.py prints a
comparison, tools/report.py draws a page, tools/plot.py a picture, all from
the same rows and the same numbers.
"""
import csv
import json
import math
import statistics

CSV_COLUMNS = ["size_bytes", "method", "threads", "data", "round", "seconds", "verified", "gib_per_s"]
# A /repeat: run's CSV: which process each round ran in.
CSV_COLUMNS_WITH_PROCESS = CSV_COLUMNS[:5] + ["process"] + CSV_COLUMNS[5:]

# As the program itself warns: other processes kept more than half a core
# busy on average during the run. Its JSON states the bound it used
# (Run.busy_cores_warning); this is for reports written before it did.
BUSY_CORES_WARNING = 0.5

GIB = float(1 << 30)


class BadReport(Exception):
    pass


class Row:
    """The rounds of one method at one size, data and team, in run order."""

    def __init__(self, method, size, data, team):
        self.method, self.size, self.data, self.team = method, size, data, team
        self.seconds = []
        self.verified = []  # True, False, or None where the round had no check
        self.process = []   # the process of each round: 1 but under /repeat:
        self.figures = None  # each process's figure (seconds) where the report states it

    @property
    def key(self):
        return (self.method, self.size, self.data, self.team)

    @property
    def failed(self):
        return sum(1 for v in self.verified if v is False)

    @property
    def checked(self):
        return any(v is not None for v in self.verified)

    def rates(self):
        """GiB/s of each round (0 for a round of no measurable time)."""
        return [self.size / s / GIB if s > 0 else 0.0 for s in self.seconds]

    def median_rate(self):
        return statistics.median(self.rates())

    def process_medians(self):
        """Each process's figure, in process order, as the JSON of a /repeat:
        run states it. A CSV does not state it: there the program's
        definition, the mean of a process's rounds without its fastest and
        slowest, or the median of a process cut short."""
        if self.figures:
            return list(self.figures)
        by = {}
        for p, s in zip(self.process, self.seconds):
            by.setdefault(p, []).append(s)
        def figure(times):
            return statistics.mean(sorted(times)[1:-1]) if len(times) > 2 else statistics.median(times)
        return [figure(by[p]) for p in sorted(by)]


class Run:
    """A whole report: its rows in order, its context (JSON only) and whether
    a signal cut it short."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        self.context = {}
        self.interrupted = False
        self.format = "csv"

    def add(self, method, size, data, team, seconds, verified, process=1):
        key = (method, size, data, team)
        if key not in self.rows:
            self.rows[key] = Row(method, size, data, team)
        self.rows[key].seconds.append(seconds)
        self.rows[key].verified.append(verified)
        self.rows[key].process.append(process)

    @property
    def rounds(self):
        return {k: r.seconds for k, r in self.rows.items()}

    @property
    def failed(self):
        return {k: r.failed for k, r in self.rows.items() if r.failed}

    def busy_cores(self):
        value = self.context.get("ostrivane_others_busy_cores")
        return float(value) if isinstance(value, (int, float)) else None

    def busy_cores_warning(self):
        """The bound above which the program said the machine was busy."""
        value = self.context.get("ostrivane_busy_cores_warning")
        return float(value) if isinstance(value, (int, float)) else BUSY_CORES_WARNING

    def teams_on_every_thread(self):
        """The teams of the methods that counted on every thread: more than
        one when the run swept teams (/threads:)."""
        everywhere = {r.method for r in self.rows.values() if r.team > 1}
        return sorted({r.team for r in self.rows.values() if r.method in everywhere})


def seconds_of(value, where):
    """A round's time in seconds: a finite number, not negative."""
    try:
        seconds = float(value)
    except (TypeError, ValueError):
        raise BadReport("%s has a time that is not a number" % where)
    if not math.isfinite(seconds) or seconds < 0:
        raise BadReport("%s has a time that is not a finite number of seconds" % where)
    return seconds


def read_csv(run, text):
    rows = list(csv.reader(text.splitlines()))
    if not rows or rows[0] not in (CSV_COLUMNS, CSV_COLUMNS_WITH_PROCESS):
        raise BadReport("not an ostrivane CSV report: the header is not " + ",".join(CSV_COLUMNS))
    columns = rows[0]
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(columns):
            raise BadReport("record %d has %d fields, not %d" % (number, len(row), len(columns)))
        field = dict(zip(columns, row))
        try:
            size, threads, process = int(field["size_bytes"]), int(field["threads"]), int(field.get("process", 1))
        except ValueError:
            raise BadReport("record %d has a field that is not a number" % number)
        seconds = seconds_of(field["seconds"], "record %d" % number)
        verified = {"true": True, "false": False}.get(field["verified"])
        run.add(field["method"], size, field["data"], threads, seconds, verified, process)


def read_json(run, text):
    try:
        document = json.loads(text)
    except ValueError as e:
        raise BadReport("not a complete JSON report (%s)" % e.__class__.__name__)
    if not isinstance(document, dict) or not isinstance(document.get("benchmarks"), list) \
            or not isinstance(document.get("context"), dict):
        raise BadReport("not a JSON report of this program: no context and benchmarks list")
    run.format = "json"
    run.context = document["context"]
    run.interrupted = run.context.get("interrupted") is True
    data = str(run.context.get("ostrivane_data", ""))
    for number, b in enumerate(document["benchmarks"], start=1):
        where = "benchmark entry %d" % number
        if not isinstance(b, dict):
            raise BadReport("%s is not one of this program's" % where)
        if b.get("run_type") != "iteration":
            figures = b.get("ostrivane_process_figures")
            if isinstance(figures, list) and b.get("aggregate_name") == "median" and run.rows \
                    and all(isinstance(f, (int, float)) for f in figures):
                # The aggregates follow their row's iterations.
                list(run.rows.values())[-1].figures = [f * 1e-9 for f in figures]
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
        verified = b.get("verified")
        process = b.get("ostrivane_process", 1)
        run.add("/".join(parts), size, data, team, seconds, verified if isinstance(verified, bool) else None,
                process if isinstance(process, int) else 1)


def read_run(path):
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
    run = Run(path)
    if is_json:
        read_json(run, text)
    else:
        read_csv(run, text)
    if not run.rows:
        raise BadReport("no rounds in it")
    return run


def shown(name):
    """A name as it can be printed: bytes that are not UTF-8 as \\xNN."""
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


class Pair:
    """One row of both runs: medians, ratio B/A, the U test's p and a verdict."""

    def __init__(self, key, a, b, p, verdict):
        self.key, self.p, self.verdict = key, p, verdict
        self.median_a, self.median_b = statistics.median(a), statistics.median(b)
        self.ratio = self.median_b / self.median_a if self.median_a > 0 else float("inf")


def samples(run):
    """Each row's samples for the U test: its rounds, or under /repeat: the
    median of each process, since the processes, each on a level of its own,
    are the independent samples there."""
    return {k: (r.process_medians() if len(set(r.process)) > 1 else r.seconds) for k, r in run.rows.items()}


def compare_runs(a, b, alpha=0.05, min_change=5.0):
    """Pairs the rows of two runs (Run or {key: seconds}): "faster" or
    "slower" when the two-sided Mann-Whitney U test gives p < alpha over the
    samples (the rounds, or the processes when both runs have several) and
    the medians differ by at least min_change percent, else "same". Needs
    SciPy (ImportError otherwise)."""
    from scipy.stats import mannwhitneyu

    both_repeated = all(isinstance(r, Run) and any(len(set(row.process)) > 1 for row in r.rows.values())
                        for r in (a, b))
    a = (samples(a) if both_repeated else a.rounds) if isinstance(a, Run) else a
    b = (samples(b) if both_repeated else b.rounds) if isinstance(b, Run) else b
    pairs = []
    for key in [k for k in a if k in b]:
        p = mannwhitneyu(a[key], b[key], alternative="two-sided").pvalue
        pair = Pair(key, a[key], b[key], p, "same")
        if p < alpha and abs(pair.ratio - 1) * 100 >= min_change:
            pair.verdict = "slower" if pair.ratio > 1 else "faster"
        pairs.append(pair)
    return pairs
