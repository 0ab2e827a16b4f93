"""Reading the reports of ostrivane (/csv or /json) and comparing two of them.

One module for every tool that reads a run: tools/compare.py prints a
comparison, tools/report.py draws a page, tools/plot.py a picture, all from
the same rows and the same numbers. Everything a tool knows of a report's
layout is read here, in read_run.
"""
import csv
import io
import json
import math
import statistics

import stats

# The columns read_csv reads, found by name in the report's own header, which
# states the program's layout; a /repeat: run's adds "process", and the
# columns read_csv has no use for (round, gib_per_s) may come and go.
CSV_READ = ("size_bytes", "method", "threads", "data", "seconds", "verified")

# As the program marks a row of a /repeat: run: its processes' figures lie
# more than this many times apart, so its figure is a median of levels.
# A copy of unstable_ratio (measure/results.hpp): a CSV has no context to state it in.
UNSTABLE_RATIO = 1.25

GIB = float(1 << 30)
# A cache's size in a report's context is a count of bytes: anything past
# 2^64 is not one a machine has.
LARGEST_CACHE = 1 << 64


class BadReport(Exception):
    pass


class Row:
    """The rounds of one method at one size, data and team, in run order."""

    def __init__(self, method, size, data, team):
        self.method, self.size, self.data, self.team = method, size, data, team
        self.seconds = []
        self.verified = []  # True, False, or None where the round had no check
        self.process = []   # the process of each round: 1 but under /repeat:
        self.cycles = []    # each round's cycles per byte, None where the report has none
        self.core_share = []  # each round's core share (its row's, vector operations per cycle), None where the report has none
        self.marked = []      # whether each round's row was marked as counted on a shared core
        self._figures = None  # each process's figure (seconds), where the report states it

    @property
    def key(self):
        return (self.method, self.size, self.data, self.team)

    @property
    def failed(self):
        return sum(1 for v in self.verified if v is False)

    @property
    def checked(self):
        return any(v is not None for v in self.verified)

    @property
    def processes(self):
        return len(set(self.process))

    def cycles_per_byte(self):
        """The row's cycles per byte as the program gives it: the median over
        its processes of the mean of each one's rounds without the fastest and
        the slowest; None where a round has none."""
        if not self.cycles or any(c is None for c in self.cycles):
            return None
        by = {}
        for p, c in zip(self.process, self.cycles):
            by.setdefault(p, []).append(c)
        return statistics.median(stats.trimmed_mean(v) for v in by.values())

    def share(self):
        """The row's core share as the program gives it: the median of its
        processes' (each the same on all its rounds); None where it has none."""
        by = {}
        for p, c in zip(self.process, self.core_share):
            if c is not None:
                by.setdefault(p, c)
        return statistics.median(by.values()) if by else None

    @property
    def shared_core(self):
        """Whether the row counted on a shared core, as the program marks it:
        under /repeat: when more than half of its processes marked it."""
        by = {}
        for p, m in zip(self.process, self.marked):
            by[p] = by.get(p, False) or m
        return 2 * sum(by.values()) > len(by)

    def rates(self):
        """GiB/s of each round (0 for a round of no measurable time)."""
        return [rate_of(self.size, s) for s in self.seconds]

    def figures(self):
        """Each process's figure of the row, in seconds, in process order: as
        the JSON of a /repeat: run states it, or else by the program's own
        definition, the mean of its rounds without the fastest and the slowest
        (of three or more). A process with fewer rounds than the row's others
        was cut short and gives none."""
        if self._figures is None:
            by = {}
            for p, s in zip(self.process, self.seconds):
                by.setdefault(p, []).append(s)
            whole = max(len(times) for times in by.values())
            self._figures = [stats.trimmed_mean(by[p]) for p in sorted(by) if len(by[p]) == whole]
        return self._figures

    def figure(self):
        """The row's figure in seconds: the median of its processes' figures,
        as the program writes it."""
        return statistics.median(self.figures())

    def rate(self):
        """The row's figure as GiB/s."""
        return rate_of(self.size, self.figure())

    def spread(self):
        """The slowest process figure over the fastest: 1 with one process."""
        figures = self.figures()
        return max(figures) / min(figures) if min(figures) > 0 else math.inf

    @property
    def unstable(self):
        return self.processes > 1 and self.spread() > UNSTABLE_RATIO


def rate_of(size, seconds):
    return size / seconds / GIB if seconds > 0 else 0.0


class Run:
    """A whole report: its rows in order, its context (JSON only) and whether
    a signal cut it short."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        self.context = {}
        self.interrupted = False
        self.format = "csv"

    def add(self, method, size, data, team, seconds, verified, process=1, cycles=None, core_share=None, marked=False):
        key = (method, size, data, team)
        if key not in self.rows:
            self.rows[key] = Row(method, size, data, team)
        self.rows[key].seconds.append(seconds)
        self.rows[key].verified.append(verified)
        self.rows[key].process.append(process)
        self.rows[key].cycles.append(cycles)
        self.rows[key].core_share.append(core_share)
        self.rows[key].marked.append(marked)

    @property
    def failed(self):
        return {k: r.failed for k, r in self.rows.items() if r.failed}

    @property
    def processes(self):
        return max(r.processes for r in self.rows.values())

    def busy_cores(self):
        value = self.context.get("ostrivane_others_busy_cores")
        return float(value) if isinstance(value, (int, float)) else None

    def busy_cores_warning(self):
        """The bound above which the program said the machine was busy, or
        None where the report states none (a CSV, or JSON written before the
        program stated it): such a run is not judged busy."""
        value = self.context.get("ostrivane_busy_cores_warning")
        return float(value) if isinstance(value, (int, float)) else None

    def busy(self):
        """Whether the machine was busy by the report's own bound."""
        busy, bound = self.busy_cores(), self.busy_cores_warning()
        return busy is not None and bound is not None and busy > bound

    def teams_on_every_thread(self):
        """The teams of the methods that counted on every thread: more than
        one when the run swept teams (/threads:)."""
        everywhere = {r.method for r in self.rows.values() if r.team > 1}
        return sorted({r.team for r in self.rows.values() if r.method in everywhere})


# What a report's context says of the machine and the build, with the name
# a note gives it: runs that differ in one of these measure that difference
# too, whatever else changed.
MACHINE = (("CPU", "ostrivane_cpu"), ("cores", "num_cpus"), ("kernel", "ostrivane_instruction_set"),
           ("compiler", "ostrivane_compiler"), ("build", "library_build_type"), ("host", "host_name"))


def machine_differences(a, b):
    """What the contexts of two runs say differs of their machine and build,
    as (name, A's, B's): only what both state (a CSV states nothing)."""
    return [(name, a.context[field], b.context[field]) for name, field in MACHINE
            if field in a.context and field in b.context and a.context[field] != b.context[field]]


def differences_said(differences):
    """The differences as a note's words: "CPU (x against y), cores (15
    against 64)"."""
    return ", ".join("%s (%s against %s)" % (name, shown(str(x)), shown(str(y))) for name, x, y in differences)


# Beyond any machine's team or buffer: a report that names one is no run of
# this program.
LARGEST_TEAM = 1 << 16
LARGEST_SIZE = 1 << 62


def check_row(size, team, where):
    if not 0 < size <= LARGEST_SIZE:
        raise BadReport("%s has a size of %d bytes: not a buffer this program counts" % (where, size))
    if not 0 < team <= LARGEST_TEAM:
        raise BadReport("%s has a team of %d threads: not 1 to %d" % (where, team, LARGEST_TEAM))


class CsvField(str):
    """A CSV record's field, told from a JSON string, which no number is."""


# No round lasts, nor counts at, more than this: a time (seconds), cycles per
# byte or core share past it is no measurement, and the sums of a row's
# rounds stay far inside a float's range (1e308 on every round ended the
# tools in OverflowError).
LARGEST_MEASURE = 1e15


def measured(value, what, where, scale=1.0):
    """A number a round measured, by one rule for both readers: a CSV field's
    text or a JSON number, times `scale`, from 0 to LARGEST_MEASURE; anything
    else is named with the entry it is in. JSON text is no number: the
    program writes none."""
    if isinstance(value, bool) or not isinstance(value, (int, float, CsvField)):
        raise BadReport("%s has %s that is not a number" % (where, what))
    try:
        number = float(value) * scale
    except ValueError:
        raise BadReport("%s has %s that is not a number" % (where, what))
    except OverflowError:  # a JSON integer past any float
        number = math.inf
    if not 0 <= number <= LARGEST_MEASURE:
        raise BadReport("%s has %s of %s: not a finite number from 0 to %g" %
                        (where, what, shown(str(value))[:24], LARGEST_MEASURE))
    return number


def seconds_of(value, where, scale=1.0):
    """A round's time in seconds."""
    return measured(value, "a time", where, scale)


def csv_columns(header):
    """Each column's place, by its name in the header: the columns read_csv
    reads must be there, each once."""
    places = {}
    for place, name in enumerate(header):
        if name in places:
            raise BadReport('not an ostrivane CSV report: the header names "%s" twice' % shown(name))
        places[name] = place
    missing = [name for name in CSV_READ if name not in places]
    if missing:
        raise BadReport("not an ostrivane CSV report: the header has no %s column%s" %
                        (", ".join('"%s"' % name for name in missing), "s" if len(missing) > 1 else ""))
    return places


def read_csv(run, text):
    # The csv module over the whole text, its lines broken only at \r and \n:
    # a file's name in a quoted field may hold any other character.
    try:
        reader = csv.reader(io.StringIO(text, newline=""))
        header = next(reader, None) or []
        places = csv_columns(header)
        size_at, method_at, threads_at, data_at, seconds_at, verified_at = (places[name] for name in CSV_READ)
        process_at = places.get("process")
        # Reports from before the probes have none of these columns, and
        # those from before the mark a share only on a marked row.
        cycles_at, share_at, marked_at = places.get("cycles_per_byte"), places.get("core_share"), places.get("shared_core")
        for row in reader:
            number = reader.line_num
            where = "the record ending on line %d" % number
            if len(row) != len(header):
                raise BadReport("%s has %d fields, not %d" % (where, len(row), len(header)))
            try:
                size, threads = int(row[size_at]), int(row[threads_at])
                process = int(row[process_at]) if process_at is not None else 1
            except ValueError:
                raise BadReport("%s has a field that is not a number" % where)
            check_row(size, threads, where)
            seconds = seconds_of(CsvField(row[seconds_at]), where)
            verified = {"true": True, "false": False}.get(row[verified_at])
            cycles = optional_measure(CsvField(row[cycles_at]), CYCLES, where) if cycles_at is not None else None
            share = optional_measure(CsvField(row[share_at]), SHARE, where) if share_at is not None else None
            marked = row[marked_at] == "true" if marked_at is not None else share is not None
            run.add(row[method_at], size, row[data_at], threads, seconds, verified, process, cycles, share, marked)
    except csv.Error as e:
        raise BadReport("not CSV of this program: %s" % e)


CYCLES, SHARE = "a cycles per byte", "a core share"


def optional_measure(value, what, where):
    """A measure a round may lack: an empty CSV field, or a JSON entry's
    missing or null one, is none."""
    return None if value is None or value == "" else measured(value, what, where)


def is_finite(value):
    """A JSON number that is one as a float too: 10**400 parses, but is none."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    try:
        return math.isfinite(float(value))
    except OverflowError:
        return False


def is_count(value, below=LARGEST_CACHE):
    return isinstance(value, int) and not isinstance(value, bool) and 0 <= value < below


def check_context(c):
    """The context's fields the tools show, each of the type the program
    writes; a wrong one is named."""
    caches = c.get("caches", [])
    if not isinstance(caches, list):
        raise BadReport("the context's caches is not a list")
    for k in caches:
        if not isinstance(k, dict):
            raise BadReport("the context's caches holds an entry that is not an object")
        if "size" in k and not is_count(k["size"]):
            raise BadReport("the context's caches holds a size that is not a number of bytes")
        if "level" in k and not is_count(k["level"], 100):
            raise BadReport("the context's caches holds a level that is not a small whole number")
    load = c.get("load_avg", [])
    if not isinstance(load, list) or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in load):
        raise BadReport("the context's load_avg is not a list of numbers")
    for name in ("ostrivane_others_busy_cores", "ostrivane_busy_cores_warning"):
        if c.get(name) is not None and not is_finite(c[name]):
            raise BadReport("the context's %s is not a finite number" % name)
    if "ostrivane_rank" in c:
        check_rankings(c["ostrivane_rank"])


def check_rankings(stated):
    """The report's /rank answers, in the layout the program writes them."""
    def step_ok(step):
        return step is None or (isinstance(step, dict) and isinstance(step.get("method"), str)
                                and is_finite(step.get("times")) and isinstance(step.get("clear"), bool)
                                and (step.get("interval") is None or
                                     (isinstance(step["interval"], list) and len(step["interval"]) == 2
                                      and all(is_finite(v) for v in step["interval"]))))

    def answer_ok(a):
        return a is None or (isinstance(a, dict) and (a.get("quickest") is None or isinstance(a["quickest"], str))
                             and isinstance(a.get("tie"), bool) and is_finite(a.get("bytes_per_second"))
                             and is_count(a.get("processes"), 1000) and is_count(a.get("ranked"), 1 << 20)
                             and step_ok(a.get("next")) and step_ok(a.get("reference")))

    def entry_ok(r):
        return (isinstance(r, dict) and is_count(r.get("size"), 1 << 63) and is_count(r.get("threads"), 1 << 20)
                and is_finite(r.get("least_clear_lead")) and answer_ok(r.get("single_thread"))
                and answer_ok(r.get("every_thread")))

    if not isinstance(stated, list) or not all(entry_ok(r) for r in stated):
        raise BadReport("the context's ostrivane_rank is not the program's answers")


def process_figures(figures, where):
    """The processes' figures an aggregate states, in seconds: a list of one
    positive time (ns) for each process, as the program writes them."""
    if not isinstance(figures, list) or not figures:
        raise BadReport("%s has an ostrivane_process_figures that is not a list of times, one for each process" %
                        where)
    def good(f):
        return is_finite(f) and 0 < f * 1e-9 <= LARGEST_MEASURE
    if not all(good(f) for f in figures):
        raise BadReport("%s has an ostrivane_process_figures holding %s, not a time above zero" %
                        (where, json.dumps(next(f for f in figures if not good(f)))[:40]))
    return [f * 1e-9 for f in figures]


def check_figures(run):
    """Every row's processes have a figure above zero: rounds that all took
    no time give a ratio of nothing to nothing (or of nothing to something),
    which no comparison can read."""
    for row in run.rows.values():
        if min(row.figures()) <= 0:
            raise BadReport("%s at %s on %s has a process whose rounds took no time: no figure to compare" %
                            (shown(row.method), size_label(row.size), threads_label(row.team)))


def read_json(run, text):
    try:
        document = json.loads(text)
    except RecursionError:
        raise BadReport("nested too deep to be a report of this program")
    except ValueError as e:
        raise BadReport("not a complete JSON report (%s)" % e.__class__.__name__)
    if not isinstance(document, dict) or not isinstance(document.get("benchmarks"), list) \
            or not isinstance(document.get("context"), dict):
        raise BadReport("not a JSON report of this program: no context and benchmarks list")
    run.format = "json"
    run.context = document["context"]
    check_context(run.context)
    run.interrupted = run.context.get("interrupted") is True
    data = str(run.context.get("ostrivane_data", ""))
    for number, b in enumerate(document["benchmarks"], start=1):
        where = "benchmark entry %d" % number
        if not isinstance(b, dict):
            raise BadReport("%s is not one of this program's" % where)
        if b.get("run_type") != "iteration":
            if "ostrivane_process_figures" in b:
                figures = process_figures(b["ostrivane_process_figures"], where)
                if b.get("aggregate_name") == "median" and run.rows:
                    # The aggregates follow their row's iterations.
                    list(run.rows.values())[-1]._figures = figures
            continue
        try:
            parts = str(b["run_name"]).split("/")
            if parts[-1].startswith("threads:"):
                parts.pop()
            size = int(parts.pop())
            team = int(b["threads"])
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        except (KeyError, ValueError, IndexError, TypeError, OverflowError):
            raise BadReport("%s is not one of this program's" % where)
        check_row(size, team, where)
        seconds = seconds_of(b.get("real_time"), where, scale)
        verified = b.get("verified")
        process = b.get("ostrivane_process", 1)
        cycles = optional_measure(b.get("ostrivane_cycles_per_byte"), CYCLES, where)
        share = optional_measure(b.get("ostrivane_core_share"), SHARE, where)
        marked = b.get("ostrivane_shared_core", share is not None) is True
        run.add("/".join(parts), size, data, team, seconds, verified if isinstance(verified, bool) else None,
                process if isinstance(process, int) else 1, cycles, share, marked)


def decode(raw):
    """The report's text: UTF-8 (a byte-order mark is read past), or UTF-16
    with its byte-order mark, as some shells write a redirection. Bytes of
    a file's name that are not UTF-8 are kept (the program writes the name
    as it is), and refused only in JSON, which must be UTF-8."""
    if raw.startswith((b"\xff\xfe", b"\xfe\xff")):
        try:
            return raw.decode("utf-16")
        except UnicodeDecodeError:
            raise BadReport("not UTF-16 throughout, though it begins with UTF-16's byte-order mark")
    if b"\0" in raw[:64]:
        raise BadReport("holds NUL bytes: not a text report (UTF-16 or UTF-32 without a byte-order mark?)")
    return raw.decode("utf-8-sig", errors="surrogateescape")


def read_run(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise BadReport(e.strerror or str(e))
    except MemoryError:
        raise BadReport("too large to read")
    text = decode(raw)
    start = text.lstrip(" \t\r\n")[:1]
    if not start:
        raise BadReport("empty: no report in it")
    run = Run(path)
    # The program's JSON is an object; a file that begins as any JSON would
    # is read as JSON, so that the message fits what it holds.
    as_json = start in "{["
    kind = "read as JSON (it begins with %s)" % start if as_json else "read as CSV"
    try:
        if as_json:
            if not raw.startswith((b"\xff\xfe", b"\xfe\xff")):
                try:
                    raw.decode("utf-8-sig")
                except UnicodeDecodeError as e:
                    raise BadReport("not UTF-8 (byte %d)" % e.start)
            read_json(run, text)
        else:
            read_csv(run, text)
        if not run.rows:
            raise BadReport("no rounds in it")
        check_figures(run)
    except BadReport as e:
        raise BadReport("%s: %s" % (kind, e))
    return run


# The characters shown escaped: the C0 controls and DEL as \xNN, as the
# program writes them, and as \uNNNN those a terminal or a browser would act
# on too: the C1 controls, the line and paragraph separators, and the
# controls of bidirectional text (the embeddings, overrides and isolates,
# and the marks), which reorder what follows them, so that a file named
# "invoice_\u202etxt.exe" would read "invoice_exe.txt".
BIDI_CONTROLS = [0x061c, 0x200e, 0x200f] + list(range(0x202a, 0x202f)) + list(range(0x2066, 0x206a))
_ESCAPED = {c: "\\x%02x" % c for c in list(range(0x20)) + [0x7f]}
_ESCAPED.update({c: "\\u%04x" % c for c in list(range(0x80, 0xa0)) + [0x2028, 0x2029] + BIDI_CONTROLS})


def shown(name):
    """A name as it can be printed: control characters escaped, bytes that
    are not UTF-8 as \\xNN."""
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace").translate(_ESCAPED)


def size_label(size):
    """A byte count as the program's sizes are said: "128 MiB", "4 KiB"."""
    for unit, name in ((1 << 30, "GiB"), (1 << 20, "MiB"), (1 << 10, "KiB")):
        if size >= unit:
            return "%g %s" % (round(size / unit, 2), name)
    return "%d bytes" % size


def threads_label(team):
    return "%d thread%s" % (team, "" if team == 1 else "s")


NO_VERDICT = "no verdict"
ONE_PROCESS, TOO_FEW, UNCLEAR = stats.ONE_PROCESS, stats.TOO_FEW, stats.UNCLEAR


class Pair:
    """One row of both runs: each side's figures, the ratio B/A with its
    interval, the p of the U test over the processes, its correction for the
    rows tested at once (q), and a verdict."""

    def __init__(self, key, a, b):
        self.key, self.a, self.b = key, a, b
        self.figures_a, self.figures_b = a.figures(), b.figures()
        self.median_a, self.median_b = a.figure(), b.figure()
        self.ratio = stats.ratio_estimate(self.figures_a, self.figures_b)
        self.interval = None
        self.p = self.q = None
        self.verdict = NO_VERDICT
        self.reason = ""
        self.why = None  # without a verdict: ONE_PROCESS, TOO_FEW or UNCLEAR

    @property
    def change(self):
        """How far the ratio lies from 1, slower and faster alike."""
        return abs(math.log(self.ratio)) if 0 < self.ratio < math.inf else math.inf


def compare_runs(a, b, alpha=stats.ALPHA, min_change=5.0):
    """Pairs the rows of two runs. The unit of evidence is the process: a
    row whose sides both have several, enough for the U test to reach alpha
    at all, gets the test over their figures, and the p of all such rows
    are corrected together (Benjamini-Hochberg); every row with two or more
    a side gets a 95% interval on its ratio. The verdict is stats.verdict's;
    a row without one says why: one process on a side, too few processes
    for it to be called among these rows (with the /repeat: at which one
    changed row among them could be), or an interval that reaches past the
    threshold."""
    pairs = [Pair(k, a.rows[k], b.rows[k]) for k in a.rows if k in b.rows]
    tested = []
    for pair in pairs:
        n, m = len(pair.figures_a), len(pair.figures_b)
        if min(n, m) < 2:
            continue
        pair.interval = stats.ratio_interval(pair.figures_a, pair.figures_b, 1 - alpha)
        if stats.least_p(n, m) < alpha:
            pair.p = stats.u_test(pair.figures_a, pair.figures_b)
            tested.append(pair)
    for pair, q in zip(tested, stats.benjamini_hochberg([p.p for p in tested])):
        pair.q = q
    needed = stats.processes_needed(alpha / max(1, len(pairs)))
    reasons = {stats.ONE_PROCESS: "one process: /repeat:%d" % needed,
               stats.TOO_FEW: TOO_FEW + ": /repeat:%d" % needed,
               stats.UNCLEAR: "interval reaches past %g%%" % min_change}
    for pair in pairs:
        said = stats.verdict(len(pair.figures_a), len(pair.figures_b), pair.ratio, pair.interval, pair.q,
                             len(tested), alpha, min_change)
        pair.verdict, pair.reason = (NO_VERDICT, reasons[said]) if said in reasons else (said, "")
        pair.why = said if said in reasons else None
    return pairs


def no_verdict_reasons(pairs, alpha=stats.ALPHA, min_change=5.0):
    """Why rows have no verdict: for each cause among the pairs, one
    sentence, in one order, as (cause, sentence). compare.py prints them and
    report.py shows them: the words stand here once."""
    needed = stats.processes_needed(alpha / max(1, len(pairs)))
    said = {
        ONE_PROCESS: "No verdict from one process: its rounds share its level, so they tell nothing of the next "
                     "process's; whole processes differ far more on this kind of machine. Run both sides with "
                     "/repeat:N (N of %d or more) to get verdicts." % needed,
        TOO_FEW: "No verdict with so few processes: the U test's least p, corrected for the rows, is above %g, so "
                 "that the row could not have been called whatever its processes. Run both sides with the /repeat: "
                 "its verdict names." % alpha,
        UNCLEAR: "No verdict where the interval reaches past %g%%: the row was not called, nor do its processes "
                 "show it within %g%% of A. More processes narrow the interval." % (min_change, min_change),
    }
    causes = {p.why for p in pairs}
    return [(why, said[why]) for why in (ONE_PROCESS, TOO_FEW, UNCLEAR) if why in causes]


def lone_row_blind(pairs, alpha=stats.ALPHA):
    """Whether a single slower row among these tested ones could not be
    called: the least p the test can give is above the alpha / rows that
    the correction asks of one row alone. When so: that least p, the p
    one row needs, and the processes a side that would reach it."""
    tested = [p for p in pairs if p.p is not None]
    if not tested:
        return None
    least = max(stats.least_p(len(p.figures_a), len(p.figures_b)) for p in tested)
    if least <= alpha / len(tested):
        return None
    return least, alpha / len(tested), stats.processes_needed(alpha / len(tested))


def whole_run_shift(pairs, min_change=5.0):
    """The median B/A over the rows, when that lies min_change percent or
    more from 1 over at least four rows: a change of one kernel moves some
    rows, a drift of the machine between the runs moves them all."""
    ratios = sorted(p.ratio for p in pairs if 0 < p.ratio < float("inf"))
    if len(ratios) < 4:
        return None
    middle = statistics.median(ratios)
    return middle if abs(middle - 1) * 100 >= min_change else None


REFERENCE = "reference"


def ranked(row):
    """Whether a row may be ranked: checked, no round failed, a figure
    measured. A yardstick ("read") is never checked, so never wins."""
    return row.checked and not row.failed and row.figures() and row.figure() > 0


def rank_step(best, row):
    """The quickest row against another: the other's figure over the
    quickest's, with the 95% interval where both sides have processes."""
    interval = None
    if len(best.figures()) > 1 and len(row.figures()) > 1:
        interval = stats.ratio_interval(best.figures(), row.figures())
    return {"method": row.method, "times": row.figure() / best.figure(),
            "interval": list(interval) if interval else None}


def rankings(run):
    """The program's /rank answers, as its JSON report states them in the
    context's ostrivane_rank (the program works them out once, with its
    results): per size and team, the quickest on the calling thread and on
    every thread, each with its lead over the next and over "reference"
    and whether that lead is clear. None for a report that states none: a
    CSV, or a JSON written without /rank."""
    stated = run.context.get("ostrivane_rank")
    return stated if isinstance(stated, list) else None
