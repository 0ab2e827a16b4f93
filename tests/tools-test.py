"""The Python tools (compare.py, report.py, plot.py and what they share) on
synthetic reports of known figures and on hostile files.

    tools-test.py TOOLS_DIR              the statistics and the hostile inputs
    tools-test.py TOOLS_DIR PROGRAM      names the real program writes, read back
"""
import csv
import io
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.abspath(sys.argv[1])
PROGRAM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
sys.path.insert(0, TOOLS)
import runs  # noqa: E402
import stats  # noqa: E402

PYTHON = "/usr/bin/python3"
HEADER = "size_bytes,method,threads,data,round,process,seconds,verified,gib_per_s\r\n"


def csv_report(rows, processes, rounds=12, seed=1):
    """A /repeat: CSV: rows maps (method, size, team) to a function of the
    process number giving that process's level in seconds; the rounds lie
    within 1% of the level."""
    r = random.Random(seed)
    lines = [HEADER]
    for (method, size, team), level in rows.items():
        for p in range(1, processes + 1):
            base = level(p)
            for k in range(1, rounds + 1):
                lines.append("%d,%s,%d,uniform,%d,%d,%.9g,true,1\r\n" % (size, method, team, k, p,
                                                                          base * (1 + 0.01 * r.random())))
    return "".join(lines)


def json_of(text, context=None, interrupted=False):
    """The JSON report of the rounds of a CSV report of csv_report's, as the
    program writes it (with each aggregate's process figures left out: the
    tools then compute them, as from a CSV)."""
    rows = list(csv.reader(io.StringIO(text, newline="")))[1:]
    context = dict({"ostrivane_data": "uniform"}, **(context or {}))
    if interrupted:
        context["interrupted"] = True
    return json.dumps({"context": context, "benchmarks": [
        {"name": r[1] + "/" + r[0], "run_name": r[1] + "/" + r[0], "run_type": "iteration", "threads": int(r[2]),
         "real_time": float(r[6]) * 1e9, "time_unit": "ns", "verified": True, "ostrivane_process": int(r[5])}
        for r in rows]})


def run_of(text):
    run = runs.Run("synthetic")
    runs.read_csv(run, text)
    return run


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name, content):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(content.encode("utf-8", "surrogateescape") if isinstance(content, str) else content)
        return path

    def tool(self, name, *args, stdout=subprocess.PIPE):
        return subprocess.run([PYTHON, os.path.join(TOOLS, name)] + list(args), stdout=stdout,
                              stderr=subprocess.PIPE, timeout=120)


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class Statistics(unittest.TestCase):
    def test_exact_u_test_agrees_with_scipy_and_knows_its_least_p(self):
        self.assertAlmostEqual(stats.least_p(3, 3), 0.1)
        self.assertAlmostEqual(stats.least_p(5, 5), 2 / 252)
        self.assertEqual(stats.processes_needed(0.05 / 54), 7)
        # Wholly apart, the p is the least there is.
        self.assertAlmostEqual(stats.u_test([1, 2, 3, 4, 5], [6, 7, 8, 9, 10]), 2 / 252)
        self.assertEqual(stats.u_test([1, 2], [1, 2]), 1.0)
        try:
            from scipy.stats import mannwhitneyu
        except ImportError:
            return
        r = random.Random(7)
        for _ in range(200):
            a = [r.lognormvariate(0, 0.3) for _ in range(r.randint(2, 12))]
            b = [r.lognormvariate(0.2, 0.3) for _ in range(r.randint(2, 12))]
            expected = mannwhitneyu(a, b, alternative="two-sided", method="exact").pvalue
            self.assertAlmostEqual(stats.u_test(a, b), expected, places=12)
        a = [r.random() for _ in range(120)]
        b = [r.random() + 0.05 for _ in range(110)]
        expected = mannwhitneyu(a, b, alternative="two-sided", method="asymptotic").pvalue
        self.assertAlmostEqual(stats.u_test(a, b), expected, places=6)

    def test_many_processes_a_side_neither_overflow_nor_stray_from_scipy(self):
        # C(n + m, n) past a float's range from 515 a side: the least p
        # against its exact fraction, then the test, the interval and a
        # verdict at sizes the normal approximation serves.
        from fractions import Fraction
        for n, m in ((3, 3), (2, 9), (500, 500), (515, 515), (700, 400), (1000, 1000), (1, 20000), (50000, 50000)):
            exact = float(Fraction(2, math.comb(n + m, n)))
            self.assertTrue(math.isclose(stats.least_p(n, m), exact, rel_tol=1e-9), (n, m, stats.least_p(n, m)))
        self.assertEqual(stats.processes_needed(1e-300), 502)
        r = random.Random(11)
        for n in (515, 1000):
            a = [r.lognormvariate(0, 0.05) for _ in range(n)]
            b = [1.01 * r.lognormvariate(0, 0.05) for _ in range(n)]
            low, high = stats.ratio_interval(a, b)
            self.assertTrue(low < stats.ratio_estimate(a, b) < high, (low, high))
            self.assertEqual(not low <= 1 <= high, stats.u_test(a, b) < 0.05)
            try:
                from scipy.stats import mannwhitneyu
            except ImportError:
                continue
            expected = mannwhitneyu(a, b, alternative="two-sided", method="asymptotic").pvalue
            self.assertAlmostEqual(stats.u_test(a, b), expected, places=9)
        rows = {("sse3", 1 << 20, 1): lambda p: 1e-3 * (1 + 0.002 * (p % 5)),
                ("avx2", 1 << 20, 1): lambda p: 1e-3 * (1 + 0.002 * (p % 5))}
        slower = dict(rows)
        slower[("avx2", 1 << 20, 1)] = lambda p: 1.2e-3 * (1 + 0.002 * (p % 5))
        pairs = {p.key[0]: p for p in runs.compare_runs(run_of(csv_report(rows, 515, rounds=3)),
                                                        run_of(csv_report(slower, 515, rounds=3, seed=2)))}
        self.assertEqual((pairs["sse3"].verdict, pairs["avx2"].verdict), ("same", "slower"))
        self.assertTrue(1.19 < pairs["avx2"].interval[0] < 1.2 < pairs["avx2"].interval[1] < 1.21)

    def test_interval_excludes_one_exactly_when_the_row_alone_would_be_called(self):
        r = random.Random(3)
        for _ in range(300):
            n, m = r.randint(4, 10), r.randint(4, 10)
            a = [r.lognormvariate(0, 0.2) for _ in range(n)]
            b = [r.lognormvariate(r.choice([0, 0.1, 0.3]), 0.2) for _ in range(m)]
            low, high = stats.ratio_interval(a, b)
            self.assertLessEqual(low, stats.ratio_estimate(a, b))
            self.assertGreaterEqual(high, stats.ratio_estimate(a, b))
            self.assertEqual(not low <= 1 <= high, stats.u_test(a, b) < 0.05, (a, b))
        self.assertIsNone(stats.ratio_interval([1, 2, 3], [2, 3, 4]))  # least p 0.1
        self.assertIsNone(stats.ratio_interval([1], [2]))

    def test_the_table_of_cases_the_program_is_held_to(self):
        # measure/comparison in the program gives these same numbers (ranking-test).
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "comparison-cases.json")) as f:
            table = json.load(f)
        for p, n in table["processes_needed"].items():
            self.assertEqual(stats.processes_needed(float(p)), n)
        for case in table["cases"]:
            a, b = case["a"], case["b"]
            self.assertEqual(stats.least_p(len(a), len(b)), case["least_p"], case)
            interval = stats.ratio_interval(a, b)
            self.assertEqual(list(interval) if interval else None, case["interval"], case)

    def test_known_ratio_and_spread(self):
        a = [0.010 * (1 + 0.01 * k) for k in range(8)]
        b = [x * 1.2 for x in a]
        self.assertAlmostEqual(stats.ratio_estimate(a, b), 1.2)
        low, high = stats.ratio_interval(a, b)
        self.assertTrue(1.1 < low < 1.2 < high < 1.3, (low, high))
        self.assertAlmostEqual(stats.trimmed_mean([5, 1, 2, 3, 100]), 10 / 3)
        self.assertEqual(stats.ratio_estimate([0.5], [1.0]), 2.0)

    def test_benjamini_hochberg(self):
        cases = [
            ([], []),
            ([0.5], [0.5]),
            ([0.01, 0.04, 0.03, 0.5], [0.04, 0.04 * 4 / 3, 0.04 * 4 / 3, 0.5]),
            ([0.001, 0.002, 0.003], [0.003, 0.003, 0.003]),
            ([0.9, 0.02], [0.9, 0.04]),
        ]
        for ps, qs in cases:
            for q, expected in zip(stats.benjamini_hochberg(ps), qs):
                self.assertAlmostEqual(q, expected, msg=ps)

    def test_rows_of_no_change_are_called_different_at_most_one_in_twenty(self):
        # 200 rows that did not change, each process on a level of its own
        # (two levels 1.4 times apart, as on the shared machine), five and
        # ten processes a side: the corrected verdicts stay near none.
        for processes in (5, 10):
            levels = {}
            r = random.Random(processes)
            for k in range(200):
                levels[("m%d" % k, 1 << 20, 1)] = [r.choice([1.0, 1.4]) * r.lognormvariate(0, 0.05) * 1e-3
                                                   for _ in range(2 * processes)]
            a = run_of(csv_report({k: (lambda p, v=v: v[p - 1]) for k, v in levels.items()}, processes))
            b = run_of(csv_report({k: (lambda p, v=v: v[processes + p - 1]) for k, v in levels.items()},
                                       processes, seed=2))
            pairs = runs.compare_runs(a, b)
            called = [p for p in pairs if p.verdict in ("slower", "faster")]
            self.assertLessEqual(len(called), len(pairs) / 20, processes)
            excluding = [p for p in pairs if p.interval and not p.interval[0] <= 1 <= p.interval[1]]
            self.assertLessEqual(len(excluding), len(pairs) * 0.1, processes)

    def test_columns_are_found_by_name_in_any_order_among_others(self):
        text = csv_report({("sse3", 1 << 20, 1): lambda p: 0.001 * p, ("read", 1 << 20, 1): lambda p: 0.0005}, 3)
        text = text.replace(",true,", ",,", 12).replace(",true,", ",false,", 1)  # unchecked and failed rounds
        records = list(csv.reader(io.StringIO(text, newline="")))
        layouts = {
            "reversed": lambda r: r[::-1],
            "an extra column first": lambda r: ["note" if r is records[0] else "x,y"] + r,
            "without round and gib_per_s": lambda r: r[:4] + r[5:8],
            "without process": lambda r: r[:5] + r[6:],
            "with cycles_per_byte and core_share": lambda r: r + (["cycles_per_byte", "core_share"]
                                                                  if r is records[0] else ["0.31", "0.98"]),
        }
        expected = run_of(text).rows
        for name, layout in layouts.items():
            with self.subTest(name):
                out = io.StringIO()
                csv.writer(out, lineterminator="\r\n").writerows(layout(r) for r in records)
                rows = run_of(out.getvalue()).rows
                self.assertEqual(list(rows), list(expected))
                for key, row in rows.items():
                    process = [1] * len(row.seconds) if name == "without process" else expected[key].process
                    self.assertEqual((row.seconds, row.verified, row.process),
                                     (expected[key].seconds, expected[key].verified, process))

    def test_one_process_gives_a_ratio_and_no_verdict(self):
        a = run_of(csv_report({("sse3", 1 << 20, 1): lambda p: 0.001}, 1))
        b = run_of(csv_report({("sse3", 1 << 20, 1): lambda p: 0.002}, 1))
        (pair,) = runs.compare_runs(a, b)
        self.assertEqual((pair.verdict, pair.reason, pair.p, pair.interval),
                         (runs.NO_VERDICT, "one process: /repeat:4", None, None))
        self.assertAlmostEqual(pair.ratio, 2.0, places=1)

    def test_a_slower_row_among_unchanged_ones_is_called_with_its_interval(self):
        rows = {(m, s << 20, 1): (lambda p, s=s: s * 1e-3 * (1 + 0.02 * (p % 3))) for m in ("reference", "sse3")
                for s in (1, 4, 16)}
        a = run_of(csv_report(rows, 8))
        slower = dict(rows)
        slower[("sse3", 4 << 20, 1)] = lambda p: 1.2 * 4e-3 * (1 + 0.02 * (p % 3))
        b = run_of(csv_report(slower, 8, seed=5))
        verdicts = {p.key[:2]: p for p in runs.compare_runs(a, b)}
        pair = verdicts[("sse3", 4 << 20)]
        self.assertEqual(pair.verdict, "slower")
        self.assertTrue(1.1 < pair.interval[0] < 1.2 < pair.interval[1] < 1.3, pair.interval)
        self.assertEqual(sorted(p.verdict for k, p in verdicts.items() if k != ("sse3", 4 << 20)), ["same"] * 5)
        self.assertIsNone(runs.lone_row_blind(list(verdicts.values())))

    def test_a_cut_process_gives_no_figure(self):
        text = csv_report({("sse3", 1 << 20, 1): lambda p: 0.001, ("read", 1 << 20, 1): lambda p: 0.0005}, 4)
        a = run_of(text)
        b = run_of(text + "1048576,sse3,1,uniform,1,5,0.5,true,1\r\n")  # process 5 cut after a round
        self.assertEqual(len(b.rows[("sse3", 1 << 20, "uniform", 1)].figures()), 4)
        self.assertEqual(len(runs.compare_runs(a, b)), 2)


def levels(factor=1.0, apart=0.02, rows=12, changed="m0"):
    """Rows of csv_report: `rows` methods at 1 MiB, each process on one of
    three levels `apart` apart; the changed row `factor` times slower."""
    def level(f):
        return lambda p: f * 1e-3 * (1 + apart * (p % 3))
    return {("m%d" % k, 1 << 20, 1): level(factor if "m%d" % k == changed else 1.0) for k in range(rows)}


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class Verdicts(Work):
    def test_same_only_where_the_interval_lies_within_the_threshold(self):
        # (case, processes a side, the changed row's factor, levels apart,
        # rows, its verdict). Five a side over twelve rows cannot call one
        # row alone; three a side cannot call any; a row whose processes lie
        # 40% apart is neither called nor shown the same.
        cases = [
            ("five a side, 1.2 times slower", 5, 1.2, 0.02, 12, "no verdict (too few processes: /repeat:6)"),
            ("five a side, unchanged", 5, 1.0, 0.02, 12, "same"),
            ("three a side, 1.2 times slower", 3, 1.2, 0.02, 2, "no verdict (too few processes: /repeat:5)"),
            ("eight a side, 1.2 times slower", 8, 1.2, 0.02, 12, "slower"),
            ("eight a side, 2% slower", 8, 1.02, 0.005, 12, "same"),
            ("eight a side, unchanged, 40% apart", 8, 1.0, 0.2, 12, "no verdict (interval reaches past 5%)"),
            ("one a side, 1.2 times slower", 1, 1.2, 0.02, 12, "no verdict (one process: /repeat:6)"),
        ]
        for case, processes, factor, apart, rows, verdict in cases:
            with self.subTest(case):
                a = run_of(csv_report(levels(apart=apart, rows=rows), processes))
                b = run_of(csv_report(levels(factor, apart, rows), processes, seed=2))
                pairs = runs.compare_runs(a, b)
                said = {p.key[0]: p.verdict + (" (%s)" % p.reason if p.reason else "") for p in pairs}
                self.assertEqual(said["m0"], verdict, said)
                for p in pairs:
                    self.assertEqual(p.verdict == "same", stats.within(p.interval, 5.0), (p.key, p.interval))

    def test_the_gate_fails_what_it_cannot_judge_and_says_why(self):
        eight = csv_report(levels(rows=2), 8)
        first_only = "".join(line for line in eight.splitlines(True) if ",m1," not in line)
        noisy = csv_report(levels(apart=0.1), 8)
        # (case, A, B, --fail-slower, status, what standard error says)
        cases = [
            ("B cut short", json_of(eight), json_of(first_only, interrupted=True), "10", 1,
             ["B was cut short by a signal", "B lacks 1 of A's 2 rows (m1 at 1 MiB, team 1 first)"]),
            ("B lacks a row", eight, first_only, "10", 1, ["B lacks 1 of A's 2 rows"]),
            ("B has a row more", first_only, eight, "10", 0, []),
            ("five a side, one row of twelve 1.2 times slower", csv_report(levels(), 5),
             csv_report(levels(1.2), 5, seed=2), "10", 1,
             ["1 of 12 rows cannot be judged (too few processes: /repeat:6)"]),
            ("noise past the threshold, within the gate", noisy, csv_report(levels(apart=0.1), 8, seed=2), "40", 0, []),
            ("noise past the threshold and the gate", noisy, csv_report(levels(apart=0.1), 8, seed=2), "5", 1,
             ["12 of 12 rows cannot be judged (interval reaches "]),
        ]
        for case, a, b, percent, status, said in cases:
            with self.subTest(case):
                r = self.tool("compare.py", "--fail-slower", percent, self.file("a", a), self.file("b", b))
                err = r.stderr.decode()
                self.assertEqual(r.returncode, status, err)
                self.assertEqual(err.count("\n"), len(said), err)
                for words in said:
                    self.assertIn("compare.py: fails: " + words, err)
        # The reason quotes the gate it was given, not --min-change.
        r = self.tool("compare.py", "--fail-slower", "8", self.file("a", noisy),
                      self.file("b", csv_report(levels(apart=0.1), 8, seed=2)))
        err = r.stderr.decode()
        self.assertRegex(err, r"cannot be judged \(interval reaches [0-9.]+% slower, past the gate's 8%\)\n")
        self.assertNotIn("5%", err)
        r = self.tool("compare.py", self.file("a", json_of(eight)),
                      self.file("b", json_of(first_only, interrupted=True)))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"\nB was cut short by a signal: it holds only the rows and rounds that were done.\n", r.stdout)

    def test_options_that_are_not_finite_are_refused(self):
        path = self.file("a.csv", csv_report(levels(rows=1), 8))
        for option, value in (("--fail-slower", "nan"), ("--fail-slower", "inf"), ("--fail-slower", "-1"),
                              ("--min-change", "nan"), ("--min-change", "-inf"), ("--alpha", "nan")):
            with self.subTest(option=option, value=value):
                r = self.tool("compare.py", option, value, path, path)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(option.encode(), r.stderr.splitlines()[-1])
                self.assertEqual(r.stdout, b"")


# Contexts of the program's JSON that no run of it writes.
HOSTILE_CONTEXTS = [
    ("caches-number", {"caches": 5}, "caches"),
    ("caches-null", {"caches": None}, "caches"),
    ("cache-size-null", {"caches": [{"size": None}]}, "size"),
    ("cache-size-text", {"caches": [{"size": "abc"}]}, "size"),
    ("cache-size-400-digits", {"caches": [{"size": 10 ** 400}]}, "size"),
    ("cache-entry-text", {"caches": ["L1"]}, "caches"),
    ("load-number", {"load_avg": 3}, "load_avg"),
    ("load-text", {"load_avg": ["x"]}, "load_avg"),
    ("busy-text", {"ostrivane_others_busy_cores": "many"}, "busy"),
    ("busy-400-digits", {"ostrivane_others_busy_cores": 10 ** 400}, "busy"),
    ("bound-text", {"ostrivane_busy_cores_warning": "half"}, "busy_cores_warning"),
    ("bound-true", {"ostrivane_busy_cores_warning": True}, "busy_cores_warning"),
]
# Benchmark entries no run writes: a team or a size past any machine's.
HOSTILE_ENTRIES = [
    ("team-huge", {"threads": 10 ** 30}, "team"),
    ("team-zero", {"threads": 0}, "team"),
    ("size-zero", {"run_name": "sse3/0"}, "size"),
    ("size-huge", {"run_name": "sse3/%d" % (1 << 70)}, "size"),
]


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class HostileInputs(Work):
    @staticmethod
    def good_json(context=None, entry=None, aggregate=None):
        """A run of one row; with `aggregate`, its median as the program
        writes it under /repeat:, with these fields."""
        document = {"context": dict({"ostrivane_data": "uniform"}, **(context or {})), "benchmarks": [
            dict({"name": "sse3/1048576", "run_name": "sse3/1048576", "run_type": "iteration", "threads": 1,
                  "real_time": 1e6 + k, "time_unit": "ns", "verified": True}, **(entry or {})) for k in range(12)]}
        if aggregate is not None:
            document["benchmarks"].append(dict({
                "name": "sse3/1048576_median", "run_name": "sse3/1048576", "run_type": "aggregate", "threads": 1,
                "aggregate_name": "median", "real_time": 1e6, "time_unit": "ns",
                "ostrivane_process_figures": [1e6, 1.1e6]}, **aggregate))
        return json.dumps(document)

    def refused(self, path, json_or_csv, words):
        """Each tool: one line naming the file, what it took it for and what is wrong."""
        for tool, args, status in (("compare.py", [path, path], 2), ("report.py", [path, "-o", os.devnull], 2),
                                   ("plot.py", [path, os.path.join(self.dir.name, "x.png")], 1)):
            r = self.tool(tool, *args)
            err = r.stderr.decode("utf-8", "replace")
            self.assertEqual(r.returncode, status, (tool, path, err))
            self.assertEqual(err.count("\n"), 1, (tool, err))
            self.assertIn(os.path.basename(path), err)
            self.assertIn(json_or_csv, err, (tool, err))
            self.assertIn(words, err, (tool, err))
            self.assertEqual(r.stdout, b"", tool)

    def test_contexts_and_entries_no_run_writes_are_one_line(self):
        for name, context, words in HOSTILE_CONTEXTS:
            with self.subTest(name):
                self.refused(self.file(name + ".json", self.good_json(context)), "read as JSON", words)
        for name, entry, words in HOSTILE_ENTRIES:
            with self.subTest(name):
                self.refused(self.file(name + ".json", self.good_json(entry=entry)), "read as JSON", words)

    def test_impossible_figures_are_one_line(self):
        # Process figures (ns) no run writes; rounds that all took no time,
        # on one side or both.
        for name, figures in (("empty", []), ("nan", [1e6, math.nan]), ("negative", [-1e6, 1e6]), ("zero", [0, 1e6]),
                              ("true", [True, 1e6]), ("text", "1e6"), ("null", None)):
            with self.subTest(name):
                text = self.good_json(aggregate={"ostrivane_process_figures": figures})
                path = self.file("figures-%s.json" % name, text)
                self.refused(path, "read as JSON", "ostrivane_process_figures")
        self.refused(self.file("zero.json", self.good_json(entry={"real_time": 0})), "read as JSON", "took no time")
        zero = HEADER + "".join("1048576,sse3,1,uniform,%d,%d,0,true,\r\n" % (k % 12 + 1, k // 12 + 1)
                                for k in range(36))
        self.refused(self.file("zero.csv", zero), "read as CSV", "took no time")
        good = self.file("good.json", self.good_json(aggregate={}))
        zero = os.path.join(self.dir.name, "zero.csv")
        for tool, args in (("compare.py", [good, zero]), ("report.py", [good, zero, "-o", os.devnull])):
            r = self.tool(tool, *args)
            self.assertEqual((r.returncode, r.stderr.count(b"\n")), (2, 1), r.stderr)
            self.assertIn(b"zero.csv: read as CSV: sse3 at 1 MiB on 1 thread has a process whose rounds took no time",
                          r.stderr)
        # The program's own figures are read as they stand.
        run = runs.read_run(good)
        self.assertEqual(run.rows[("sse3", 1 << 20, "uniform", 1)].figures(), [1e-3, 1.1e-3])

    def test_files_that_are_no_report_are_named_for_what_they_were_taken_for(self):
        cases = [
            ("brackets.json", "[[[[", "read as JSON", "not a complete JSON report"),
            ("deep.json", "[" * 100000 + "]" * 100000, "read as JSON", "JSON"),
            ("array.json", "[1, 2]", "read as JSON", "no context and benchmarks"),
            ("empty.json", "", "empty", "no report"),
            ("spaces.json", " \r\n\t", "empty", "no report"),
            ("text.csv", "hello world\n", "read as CSV", "header"),
            ("long-field.csv", "a" * 200000 + "\n", "read as CSV", "not CSV"),
            ("quote.csv", HEADER + '1048576,sse3,1,"' + "x" * 200000 + "\n", "read as CSV", "not CSV"),
            ("nul.json", b"{\0\"\0", "NUL", "UTF-16"),
            ("latin.json", self.good_json().replace("uniform", "bad\udcff"), "read as JSON", "not UTF-8"),
            ("nan.csv", HEADER + "1048576,sse3,1,uniform,1,1,nan,true,1\r\n", "read as CSV", "finite"),
            ("short.csv", HEADER + "1048576,sse3,1,uniform,1,1,0.001,true\r\n", "read as CSV", "8 fields, not 9"),
            ("no-seconds.csv", HEADER.replace("seconds,", "") + "1048576,sse3,1,uniform,1,1,true,1\r\n",
             "read as CSV", 'no "seconds" column'),
            ("twice.csv", HEADER.replace("round", "seconds") + "1048576,sse3,1,uniform,1,1,0.001,true,1\r\n",
             "read as CSV", '"seconds" twice'),
        ]
        for name, content, json_or_csv, words in cases:
            with self.subTest(name):
                self.refused(self.file(name, content), json_or_csv, words)

    def test_utf16_json_with_its_mark_is_read(self):
        path = self.file("utf16.json", self.good_json().encode("utf-16"))
        r = self.tool("compare.py", path, path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"no verdict (one process: /repeat:4)", r.stdout)

    def test_outputs_that_cannot_be_written_are_one_line_and_status_1(self):
        good = self.file("good.json", self.good_json())
        cases = [
            ("compare.py", [good, good], "/dev/full"),
            ("plot.py", [good, "/dev/full"], None),
            ("plot.py", [good, "/proc/x.png"], None),
            ("report.py", [good, "-o", "/dev/full"], None),
        ]
        for tool, args, stdout in cases:
            with self.subTest(tool + " " + args[-1]):
                if stdout:
                    with open(stdout, "w") as out:
                        r = self.tool(tool, *args, stdout=out)
                else:
                    r = self.tool(tool, *args)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("cannot write", err)

    def test_a_closed_pipe_ends_compare_quietly_with_its_status(self):
        good = self.file("good.csv", csv_report({("m%d" % k, 1 << 20, 1): lambda p: 0.001 for k in range(3000)}, 2))
        for args, status in (([], 0), (["--fail-slower", "10"], 1)):
            with self.subTest(args):
                process = subprocess.Popen([PYTHON, os.path.join(TOOLS, "compare.py")] + args + [good, good],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                process.stdout.read(100)
                process.stdout.close()  # as head -3 does
                err = process.stderr.read().decode()
                process.stderr.close()
                self.assertEqual(process.wait(timeout=60), status, err)
                self.assertNotIn("Traceback", err)
                self.assertNotIn("BrokenPipe", err)

    def test_names_are_drawn_literally(self):
        text = csv_report({("cost$$total", 1 << 20, 1): lambda p: 0.001, ("$x$ \\frac", 1 << 20, 1): lambda p: 0.002,
                           ("parallel/$y", 1 << 20, 4): lambda p: 0.0005}, 1).replace("uniform", "file:$a$.bin")
        path = self.file("dollars.csv", text)
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", path, path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        for name in ("cost$$total", "$x$ \\frac", "parallel/$y, 1 MiB, 4 threads"):
            self.assertIn(">%s<" % name, html.replace("&#x27;", "'"))
        r = self.tool("plot.py", path, os.path.join(self.dir.name, "dollars.png"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_odd_runs_the_program_can_write_are_drawn(self):
        # A round too short to time; teams swept at a smaller size only; one
        # row alone.
        cases = {
            "zero.csv": HEADER + "1048576,sse3,1,uniform,1,1,0,true,1\r\n1048576,sse3,1,uniform,2,1,0.001,true,1\r\n",
            "teams-below.csv": HEADER + "".join("%d,%s,%d,uniform,1,1,0.001,true,1\r\n" % row for row in (
                (1 << 21, "reference", 1), (1 << 20, "reference", 1), (1 << 20, "parallel/reference", 2),
                (1 << 20, "parallel/reference", 4))),
            "one.csv": HEADER + "1048576,sse3,1,uniform,1,1,0.001,,1\r\n",
            # Fields of the cycles a byte took, the share of a core and the clock.
            "cycles.json": self.good_json({"ostrivane_clock_ghz": 3.1, "ostrivane_core_share": 0.98},
                                          {"ostrivane_cycles_per_byte": 0.31, "ostrivane_core_share": 0.98}),
            # A clock no float holds is left out, as a missing one is.
            "huge-clock.json": self.good_json({"ostrivane_clock_ghz": 10**400,
                                               "ostrivane_clock_ghz_range": [10**400, 10**400],
                                               "ostrivane_core_share_best": {"vector": 10**400}}),
        }
        for name, text in cases.items():
            with self.subTest(name):
                path = self.file(name, text)
                for tool, args in (("plot.py", [path, path + ".png"]), ("report.py", [path, path, "-o", path + ".html"]),
                                   ("compare.py", [path, path])):
                    r = self.tool(tool, *args)
                    self.assertEqual(r.returncode, 0, (tool, r.stderr))
                    self.assertNotIn(b"Traceback", r.stderr)

    def test_control_characters_in_names_are_shown_escaped(self):
        cases = [("a\x1b[2Jb", "a\\x1b[2Jb"), ("x\ny\rz\x7f", "x\\x0ay\\x0dz\\x7f"), ("caf\u00e9", "caf\u00e9"),
                 ("n\u0085\u2028e", "n\\u0085\\u2028e"), ("bad\udcff", "bad\\xff"),
                 ("invoice_\u202etxt.exe", "invoice_\\u202etxt.exe"),
                 ("\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"),
                 ("\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"),
                 ("\u200e\u200f\u061c", "\\u200e\\u200f\\u061c"),
                 ("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627",  # right to left, no control
                  "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627")]
        for name, shown in cases:
            self.assertEqual(runs.shown(name), shown)

    def test_bidirectional_controls_reorder_nothing_on_the_page_or_the_terminal(self):
        # A report file and a data file whose names would read reversed.
        data = "file:invoice_\u202etxt.exe"
        text = csv_report({("sse3", 1 << 20, 1): lambda p: 0.001}, 1).replace("uniform", data)
        path = self.file("run\u2067\u202e.json", json_of(text, {"ostrivane_data": data, "host_name": "\u202evm"}))
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", path, path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.tool("compare.py", path, path)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        for out in (html, r.stdout.decode()):
            self.assertEqual([hex(c) for c in runs.BIDI_CONTROLS if chr(c) in out], [])
            self.assertTrue("invoice_\\u202etxt.exe" in out)
        self.assertTrue("run\\u2067\\u202e.json" in html)
        self.assertTrue("<td>\\u202evm</td>" in html)

    def test_every_text_field_of_a_report_reaches_the_screen_and_the_page_escaped(self):
        # Each field a report may hold as text, every one of them hostile:
        # what any tool prints of any of them goes through the one escaping.
        hostile = "\x1b[31m\x07\u202e"
        text_fields = ["ostrivane_cpu", "ostrivane_compiler", "ostrivane_instruction_set", "library_build_type",
                       "ostrivane_data", "date", "host_name", "ostrivane_cycles_source", "ostrivane_interleave_seed",
                       "ostrivane_figure_of", "mhz_per_cpu", "num_cpus", "ostrivane_max_threads"]
        context = {field: field + hostile for field in text_fields}
        context["ostrivane_core_share_best"] = {"vector": 2.5, "set": "avx" + hostile}
        document = json.loads(self.good_json(context, {"ostrivane_cycles_per_byte": 0.3, "ostrivane_core_share": 0.1}))
        for b in document["benchmarks"]:
            b["run_name"] = b["name"] = "m" + hostile + "/1048576"
        one = self.file("one.json", json.dumps(document))
        other = self.file("other\x1b.json", json.dumps(document).replace("0.3", "0.4"))
        page = os.path.join(self.dir.name, "page.html")
        outputs = [self.tool("compare.py", one, other), self.tool("compare.py", "--fail-slower", "0", one, other),
                   self.tool("report.py", one, "-o", page), self.tool("report.py", one, other, "-o", page)]
        with open(page, "rb") as f:
            shown = [f.read()]
        for r in outputs:
            self.assertNotIn(b"Traceback", r.stderr)
            shown += [r.stdout, r.stderr]
        self.assertIn(b"ostrivane_cycles_source\\x1b[31m\\x07\\u202e", outputs[0].stdout)
        for out in shown:
            self.assertFalse(any(raw.encode() in out for raw in ("\x1b", "\x07", "\u202e")), out[:400])

    def test_impossible_measures_are_one_line_by_one_rule_in_json_and_csv(self):
        header = HEADER.rstrip("\r\n") + ",cycles_per_byte,core_share\r\n"
        good = {"seconds": "0.001", "cycles_per_byte": "0.5", "core_share": "0.9"}
        json_fields = {"seconds": "real_time", "cycles_per_byte": "ostrivane_cycles_per_byte",
                       "core_share": "ostrivane_core_share"}
        # What each field holds on every round; the words of the refusal.
        cases = [("cycles_per_byte", 1e308, "cycles per byte of 1e+308: not a finite number from 0 to 1e+15"),
                 ("cycles_per_byte", -5, "cycles per byte of -5: not a finite number from 0 to 1e+15"),
                 ("cycles_per_byte", 10 ** 400, "cycles per byte of 1000"),
                 ("core_share", -0.5, "core share of -0.5"),
                 ("core_share", 1e16, "core share of 1e+16"),
                 ("seconds", 1e300, "time of 1e+300"),
                 ("seconds", -1, "time of -1")]
        for field, value, words in cases:
            with self.subTest(field=field, value=value):
                fields = dict(good, **{field: repr(value) if isinstance(value, float) else str(value)})
                records = "".join("1048576,sse3,1,uniform,%d,1,%s,true,1,%s,%s\r\n" %
                                  (k, fields["seconds"], fields["cycles_per_byte"], fields["core_share"])
                                  for k in range(1, 13))
                self.refused(self.file("bad.csv", header + records), "read as CSV", words)
                entry = {json_fields["cycles_per_byte"]: 0.5, json_fields["core_share"]: 0.9}
                # The JSON's times are in ns, as the program writes them.
                entry[json_fields[field]] = value * 1e9 if field == "seconds" and value > 0 else value
                self.refused(self.file("bad.json", self.good_json(entry=entry)), "read as JSON",
                             words.split(" of ")[0])
        # Text where a number belongs is no number in JSON, as it is not in CSV.
        self.refused(self.file("text.json", self.good_json(entry={"ostrivane_cycles_per_byte": "0.5"})),
                     "read as JSON", "cycles per byte that is not a number")
        # A measure a round lacks stays none in both.
        run = runs.read_run(self.file("null.json", self.good_json(entry={"ostrivane_cycles_per_byte": None})))
        self.assertIsNone(run.rows[("sse3", 1 << 20, "uniform", 1)].cycles_per_byte())

    def test_a_long_name_is_shortened_in_charts_and_whole_in_tooltips_and_tables(self):
        long = "parallel/" + "x" * 4000 + "end"
        data = "file:/" + "d" * 4000 + ".bin"
        rows = {(long, 1 << 20, 4): lambda p: 0.001, ("sse3", 1 << 20, 1): lambda p: 0.002,
                (long, 1 << 21, 4): lambda p: 0.002, ("sse3", 1 << 21, 1): lambda p: 0.004}
        path = self.file("long.csv", csv_report(rows, 2).replace("uniform", data))
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", path, path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        drawn = re.findall(r"<text[^>]*>([^<]*)</text>", html)
        self.assertLessEqual(max(len(t) for t in drawn), 100, max(drawn, key=len)[:200])
        cut = [t for t in drawn if "\u2026" in t]
        self.assertTrue(cut and all(t.startswith("parallel/xxx") for t in cut), cut)
        # Whole in each row chart's tooltips and in the tables' name cells.
        tooltips = re.findall(r"<title>([^<]*)</title>", html)
        self.assertEqual(tooltips.count(long), 4, [t[:40] for t in tooltips])
        self.assertEqual(tooltips.count(long + ", 1 MiB, 4 threads"), 1)
        # The comparison's two and three a size (a CSV states no answer).
        self.assertEqual(html.count('<td class="name">%s</td>' % long), 8)
        # The PNG's legend, as plot.py draws it, lies within its picture.
        import charts
        for fig in (charts.throughput_by_size(runs.read_run(path)),):
            fig.canvas.draw()
            legend = fig.axes[0].get_legend()
            names = [t.get_text() for t in legend.get_texts()]
            self.assertEqual(names[0], charts.fitted(long))
            self.assertLessEqual(max(len(n) for n in names), charts.LABEL_CHARS)
            self.assertLessEqual(legend.get_window_extent().x1, fig.bbox.x1)
            self.assertLessEqual(len(fig.axes[0].get_title()), 120)
        r = self.tool("plot.py", path, os.path.join(self.dir.name, "long.png"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_sizes_below_a_mib_are_named_on_the_plots_axis(self):
        import charts
        for sizes, ticks in (((100, 4096, 1 << 20), ["100 bytes", "4 KiB", "1 MiB"]),
                             ((1 << 20, 1 << 22), None)):  # whole MiB: numbers of MiB, as always
            rows = {("sse3", s, 1): (lambda s: lambda p: s * 1e-9)(s) for s in sizes}
            fig = charts.throughput_by_size(runs.read_run(self.file("s.csv", csv_report(rows, 1))))
            fig.canvas.draw()
            ax = fig.axes[0]
            if ticks is None:
                self.assertEqual(ax.get_xlabel(), "buffer size (MiB)")
            else:
                self.assertEqual(ax.get_xlabel(), "buffer size")
                self.assertEqual([t.get_text() for t in ax.get_xticklabels()], ticks)

    def test_many_rows_and_many_rounds_keep_the_page_small_and_say_what_it_left_out(self):
        # 10,000 rows at one size; and 84 rows of 100 processes (100,800 records).
        many = csv_report({("m%d" % k, 1 << 20, 1): lambda p: 0.001 for k in range(10000)}, 1, rounds=3)
        rows = {(m, s << 20, t): (lambda p, s=s: s * 1e-4 * (1 + 0.01 * (p % 7)))
                for m, t in (("reference", 1), ("sse3", 1), ("parallel/sse3", 12), ("read", 1), ("parallel/read", 12),
                             ("sequential", 1), ("parallel/sequential", 12))
                for s in range(1, 13)}
        repeated = csv_report(rows, 100)
        for name, text, words in (("rows.csv", many, "shows 60 of the 10000 rows"),
                                  ("rounds.csv", repeated, "summarised")):
            with self.subTest(name):
                path = self.file(name, text)
                page = os.path.join(self.dir.name, name + ".html")
                r = self.tool("report.py", path, path, "-o", page)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertLess(os.path.getsize(page), 8 << 20)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assertIn(words, html)
                self.assertLess(html.count("<tr>"), 2000)
        self.assertEqual(repeated.count("\n"), 1 + 84 * 1200)


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class BusyMachine(Work):
    def test_a_run_is_called_busy_only_by_the_bound_its_report_states(self):
        # (cores others kept busy, the bound the context states, warned). A
        # report that states no bound, as those written before the program
        # did, gets no warning, though its figure is still shown.
        cases = [(2.0, 0.5, True), (0.3, 0.5, False), (2.0, 3.0, False), (2.0, None, False), (None, 0.5, False)]
        for busy, bound, warned in cases:
            with self.subTest(busy=busy, bound=bound):
                stated = (("ostrivane_others_busy_cores", busy), ("ostrivane_busy_cores_warning", bound))
                context = {name: value for name, value in stated if value is not None}
                path = self.file("run.json", HostileInputs.good_json(context))
                r = self.tool("compare.py", path, path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.count(b"the machine was busy"), 2 if warned else 0, r.stdout)
                # compare.py gives the figure with its warning, or where no bound could judge it.
                said = busy is not None and (warned or bound is None)
                self.assertEqual(r.stdout.count(b"kept %g cores busy" % (busy or 0)), 2 if said else 0, r.stdout)
                page = os.path.join(self.dir.name, "page.html")
                r = self.tool("report.py", path, path, "-o", page)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assertEqual(html.count('id="busy-warning"'), 1 if warned else 0)
                self.assertEqual(html.count("The machine was busy during run"), 2 if warned else 0)
                if busy is not None:
                    self.assertIn("busy cores</th><td>%.2f</td><td>%.2f</td>" % (busy, busy), html)


OURS = {"ostrivane_cpu": "AMD EPYC 9B45", "num_cpus": 15, "ostrivane_instruction_set": "avx512",
        "ostrivane_compiler": "GCC 12.2.0", "library_build_type": "release", "host_name": "vm", "date": "2026-12-25"}


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class Machines(Work):
    def test_runs_of_two_machines_are_said_to_differ_and_both_contexts_shown(self):
        theirs = dict(OURS, ostrivane_cpu="Intel Xeon \u202ew9", num_cpus=64, ostrivane_instruction_set="avx2",
                      host_name="other", date="2026-12-26")
        text = csv_report(levels(rows=2), 8)
        # (case, A, B, the differences named, or None for no note)
        cases = [
            ("two machines", json_of(text, OURS), json_of(text, theirs),
             "CPU (AMD EPYC 9B45 against Intel Xeon \\u202ew9), cores (15 against 64), kernel (avx512 against avx2), "
             "host (vm against other)"),
            ("another build", json_of(text, OURS), json_of(text, dict(OURS, library_build_type="debug")),
             "build (release against debug)"),
            ("one machine on two days", json_of(text, OURS), json_of(text, dict(OURS, date="2027-01-01")), None),
            ("a CSV states none", json_of(text, theirs), text, None),
        ]
        pages = {}
        for case, a, b, named in cases:
            with self.subTest(case):
                a, b = self.file("a.json", a), self.file("b.json", b)
                r = self.tool("compare.py", a, b)
                self.assertEqual(r.returncode, 0, r.stderr)
                notes = [line for line in r.stdout.decode().splitlines() if "other machines or builds" in line]
                self.assertEqual(notes, ["A and B ran on other machines or builds: %s. Every ratio measures that "
                                         "difference too, not only the change under test." % named] if named else [])
                page = os.path.join(self.dir.name, "page.html")
                r = self.tool("report.py", a, b, "-o", page)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assertEqual(html.count('id="comparison-2-machines"'), 1 if named else 0)
                self.assertTrue(not named or named in html)
                pages[case] = html
        # Both contexts, a column each, the rows of the machine that differ marked.
        html = pages["two machines"]
        for row in ('<tr class="differs"><th class="name">CPU</th><td>AMD EPYC 9B45</td><td>Intel Xeon \\u202ew9</td>',
                    '<tr class="differs"><th class="name">cores</th><td>15</td><td>64</td></tr>',
                    '<tr><th class="name">date</th><td>2026-12-25</td><td>2026-12-26</td></tr>'):
            self.assertTrue(row in html, row)
        self.assertEqual(html.count('<tr class="differs">'), 4)
        html = pages["a CSV states none"]
        self.assertTrue("Run 2 is a CSV report: it has no context" in html)
        self.assertTrue('<th class="name">CPU</th><td>Intel Xeon \\u202ew9</td></tr>' in html)


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class CyclesAndShare(Work):
    def test_the_new_columns_and_fields_are_read_back_and_compared(self):
        header = HEADER.rstrip("\r\n") + ",cycles_per_byte,core_share,shared_core\r\n"
        lines = [header]
        for k in range(1, 13):
            lines.append("4194304,fast,1,uniform,%d,1,0.001,true,3.9,%g,3.8,false\r\n" % (k, 0.36 + 0.01 * k))
            lines.append("4194304,sequential,1,uniform,%d,1,0.002,true,1.9,%g,2.41,true\r\n" % (k, 0.9 + 0.01 * k))
        csv_path = self.file("run.csv", "".join(lines))
        run = runs.read_run(csv_path)
        fast, seq = run.rows[("fast", 4194304, "uniform", 1)], run.rows[("sequential", 4194304, "uniform", 1)]
        self.assertAlmostEqual(fast.cycles_per_byte(), 0.425)  # the mean of the ten middle rounds
        self.assertEqual((fast.share(), fast.shared_core), (3.8, False))
        self.assertEqual((seq.share(), seq.shared_core), (2.41, True))
        round_of = {"run_name": "fast/4194304", "run_type": "iteration", "threads": 1, "time_unit": "ns",
                    "real_time": 1e6, "verified": True, "ostrivane_cycles_per_byte": 0.5, "ostrivane_core_share": 2.0,
                    "ostrivane_shared_core": True}
        document = {"context": {"ostrivane_data": "uniform", "ostrivane_cycles_source": "estimated from the clock"},
                    "benchmarks": [round_of] * 12}
        json_path = self.file("run.json", json.dumps(document))
        row = runs.read_run(json_path).rows[("fast", 4194304, "uniform", 1)]
        self.assertEqual((row.cycles_per_byte(), row.share(), row.shared_core), (0.5, 2.0, True))
        # Under /repeat: marked where more than half of the processes marked it.
        for marked, shared in ((1, False), (2, True)):
            rounds = [dict(round_of, ostrivane_process=p, ostrivane_core_share=2.0 if p <= marked else 3.8,
                           ostrivane_shared_core=p <= marked) for p in (1, 2, 3) for _ in range(12)]
            pooled = runs.read_run(self.file("pooled.json", json.dumps(dict(document, benchmarks=rounds))))
            row = pooled.rows[("fast", 4194304, "uniform", 1)]
            self.assertEqual((row.share(), row.shared_core), (3.8 if marked == 1 else 2.0, shared))
        # Reports from before the mark gave a share only to marked rows.
        del round_of["ostrivane_shared_core"]
        old_json = self.file("old.json", json.dumps(dict(document, benchmarks=[round_of] * 12)))
        self.assertTrue(runs.read_run(old_json).rows[("fast", 4194304, "uniform", 1)].shared_core)
        r = self.tool("compare.py", csv_path, json_path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"cycles per byte (from the report / estimated from the clock):", r.stdout)
        self.assertRegex(r.stdout.decode(), r"fast +4 MiB +1 +0.425 +0.5  shared core in B")
        # The page: the cycles per byte of each row, the mark, and the note that says why.
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", csv_path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        for text in ("<td>0.425</td>", "<td>0.965</td>", "<td>3.8</td>", '<td class="unstable">2.41 shared core</td>',
                     "1 of 2 rows counted on a shared core"):
            self.assertEqual(html.count(text), 1, text)
        self.assertEqual(html.count("<th>cycles/byte</th>"), 1)
        self.assertEqual(html.count("<th>core share</th>"), 1)
        # From a JSON report the note gives both references the rows were judged against.
        both = dict(document, context=dict(document["context"], ostrivane_core_share_best={"vector": 3.95, "scalar": 5.05,
                                                                                            "set": "avx512"},
                                           ostrivane_core_share_team={"vector": 3.38, "scalar": 5.0}))
        r = self.tool("report.py", self.file("both.json", json.dumps(both)), "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            self.assertIn("below that of a whole core (3.95 avx512 operations per cycle), or for a row on every thread "
                          "below that of its team's slowest thread at the start (3.38 avx512 operations per cycle)",
                          f.read())
        # A report from before the probes has neither, and is read as ever.
        old = runs.read_run(self.file("old.csv", "".join(l.rsplit(",", 3)[0] + "\r\n" if i else HEADER
                                                        for i, l in enumerate(lines))))
        self.assertIsNone(old.rows[("fast", 4194304, "uniform", 1)].cycles_per_byte())
        bad = self.file("bad.csv", header + "4194304,fast,1,uniform,1,1,0.001,true,3.9,fast,,\r\n")
        r = self.tool("compare.py", bad, bad)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"not a number", r.stderr)


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class Ranking(Work):
    def relative_rows(self, html, size):
        """The relative-speed table's rows at one size: (method, times slower)."""
        start = html.index('id="size-%d-relative-table"' % size)
        table = html[start:html.index("</table>", start)]
        cells = [row.split("</td><td>") for row in table.split('<tr><td class="name">')[1:]]
        return [(c[0], float(c[3].split()[0])) for c in cells]

    def test_the_page_answers_first_and_its_table_agrees_with_its_order(self):
        # Five processes on levels: "bimodal" has a lower median figure than
        # "steady", but the median of its ratios to every "fast" process is
        # 3.3 against steady's 2.1, so a table of that ratio sorted by the
        # median figure disagreed with its own column.
        levels = {"reference": [2.0, 2.0, 2.1, 2.0, 2.0], "steady": [1.05, 1.05, 1.05, 1.05, 1.05],
                  "bimodal": [1.0, 1.0, 1.0, 1.6, 1.7], "fast": [0.5, 0.5, 0.5, 0.3, 0.3],
                  "broken": [0.1] * 5, "read": [0.05] * 5}
        text = csv_report({(m, 1 << 20, 1): (lambda p, v=v: v[p - 1]) for m, v in levels.items()}, 5)
        lines = text.split("\r\n")
        text = "\r\n".join(l.replace(",true,", ",false,") if ",broken," in l and ",3,1," in l else
                             l.replace(",true,", ",,") if ",read," in l else l for l in lines)
        path = self.file("levels.csv", text)
        self.assertIsNone(runs.rankings(runs.read_run(path)), "a CSV states no answer, and none is made up")
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", path, path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertLess(html.index('id="answer"'), html.index('id="context"'))
        self.assertIn('id="answer-none"', html)
        table = self.relative_rows(html, 1 << 20)
        self.assertEqual([m for m, _ in table], ["fast", "bimodal", "steady", "reference"])
        self.assertEqual([t for _, t in table], sorted(t for _, t in table))
        self.assertIn("failed their check are left out", html)
        self.assertNotIn("corrected for the 0 rows", html)

    def ranked_json(self, answers):
        """A JSON report of one process whose context states these answers."""
        document = json.loads(HostileInputs.good_json({}, {}))
        document["context"]["ostrivane_rank"] = answers
        return self.file("ranked.json", json.dumps(document))

    def test_the_page_gives_both_answers_as_stated_and_a_tie_names_no_winner(self):
        def step(method, times, clear):
            return {"method": method, "times": times, "interval": None, "clear": clear}

        def answer(quickest, nxt, reference=None):
            return {"ranked": 3, "quickest": quickest, "tie": not nxt["clear"], "bytes_per_second": 2.0 * (1 << 30),
                    "next": nxt, "reference": reference, "processes": 0}
        single = answer("fast", step("sse3", 2.5, True), step("reference", 4.0, True))
        path = self.ranked_json([{"size": 1 << 20, "threads": 4, "interval_level": 0.95, "least_clear_lead": 1.05,
                                  "single_thread": single,
                                  "every_thread": answer("parallel/fast", step("parallel/sse3", 1.01, False))}])
        self.assertEqual(runs.rankings(runs.read_run(path))[0]["single_thread"]["quickest"], "fast")
        page = os.path.join(self.dir.name, "one.html")
        r = self.tool("report.py", path, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        start = html.index('id="answer-table"')
        table = html[start:html.index("</table>", start)]
        self.assertIn('<td class="name">single thread</td><td class="name">fast</td><td>2</td>', table)
        self.assertIn("<td>2.50</td><td>-</td><td>4.00</td>", table)
        self.assertIn("no clear winner: parallel/fast ties with parallel/sse3", table)
        self.assertIn("<td>1.01 (tie)</td>", table)
        self.assertIn('id="answer-one-process"', html)
        self.assertIn("A lead counts only from 5% and where", html)
        # An answer not in the program's layout is refused, not shown.
        bad = self.ranked_json([{"size": 1 << 20, "threads": 4, "single_thread": {"quickest": 3}}])
        with self.assertRaises(runs.BadReport):
            runs.read_run(bad)


@unittest.skipUnless(PROGRAM, "needs the program: tools-test.py TOOLS PROGRAM")
class NamesTheProgramWrites(Work):
    def test_every_name_reads_back_and_pairs_json_with_csv(self):
        # Characters that str.splitlines breaks at, the CSV's own, and a
        # terminal's escape: the tools read what the program writes.
        name = "we\x0cird\x1dn\u2028am\u0085e\n\r, \"q\" \x1b[31mred $x$.bin"
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(random.Random(1).randbytes(3 << 20))
        environment = dict(os.environ, OMP_WAIT_POLICY="passive", OMP_NUM_THREADS="2")
        reports = {}
        for form in ("csv", "json"):
            out = self.file("run." + form, "")
            with open(out, "wb") as f:
                subprocess.run([PROGRAM, "/" + form, "/sizes:1", "/methods:sse3,parallel/sse3", "/file:" + path],
                               stdout=f, stderr=subprocess.DEVNULL, env=environment, check=True, timeout=120)
            reports[form] = out
        for form, out in reports.items():
            run = runs.read_run(out)
            self.assertEqual({r.data for r in run.rows.values()}, {"file:" + path}, form)
            self.assertEqual(len(run.rows), 2, form)
        r = self.tool("compare.py", reports["json"], reports["csv"])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode("utf-8")
        self.assertEqual(out.count("no verdict (one process: /repeat:5)"), 2, out)
        self.assertNotIn("only in", out)
        self.assertNotIn("\x1b", out)
        self.assertIn("\\x1b[31m", out)
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", reports["csv"], reports["json"], "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.tool("plot.py", reports["csv"], os.path.join(self.dir.name, "plot.png"))
        self.assertEqual(r.returncode, 0, r.stderr)


    def test_the_page_gives_the_answer_the_program_states(self):
        environment = dict(os.environ, OMP_WAIT_POLICY="passive", OMP_NUM_THREADS="2")
        out = self.file("ranked.json", "")
        with open(out, "wb") as f:
            subprocess.run([PROGRAM, "/json", "/rank", "/repeat:4", "/sizes:1", "/methods:reference,sse3,fast,read"],
                           stdout=f, stderr=subprocess.DEVNULL, env=environment, check=True, timeout=300)
        with open(out, encoding="utf-8") as f:
            stated = json.load(f)["context"]["ostrivane_rank"]
        self.assertEqual(runs.rankings(runs.read_run(out)), stated, "the tools read the answer, never work it out")
        self.assertEqual([s["size"] for s in stated], [1 << 20])
        self.assertEqual(stated[0]["single_thread"]["processes"], 4)
        self.assertIsNone(stated[0]["every_thread"], "no method on every thread ran")
        page = self.file("ranked.html", "")
        r = self.tool("report.py", out, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(page, encoding="utf-8") as f:
            self.assertIn('id="answer-table"', f.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
