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
            a = self.run_of(csv_report({k: (lambda p, v=v: v[p - 1]) for k, v in levels.items()}, processes))
            b = self.run_of(csv_report({k: (lambda p, v=v: v[processes + p - 1]) for k, v in levels.items()},
                                       processes, seed=2))
            pairs = runs.compare_runs(a, b)
            called = [p for p in pairs if p.verdict in ("slower", "faster")]
            self.assertLessEqual(len(called), len(pairs) / 20, processes)
            excluding = [p for p in pairs if p.interval and not p.interval[0] <= 1 <= p.interval[1]]
            self.assertLessEqual(len(excluding), len(pairs) * 0.1, processes)

    def run_of(self, text):
        run = runs.Run("synthetic")
        runs.read_csv(run, text)
        return run

    def test_columns_are_found_by_name_in_any_order_among_others(self):
        text = csv_report({("sse3", 1 << 20, 1): lambda p: 0.001 * p, ("read", 1 << 20, 1): lambda p: 0.0005}, 3)
        text = text.replace(",true,", ",,", 12).replace(",true,", ",false,", 1)  # unchecked and failed rounds
        records = list(csv.reader(io.StringIO(text, newline="")))
        layouts = {
            "reversed": lambda r: r[::-1],
            "an extra column first": lambda r: ["note" if r is records[0] else "x,y"] + r,
            "without round and gib_per_s": lambda r: r[:4] + r[5:8],
            "without process": lambda r: r[:5] + r[6:],
        }
        expected = self.run_of(text).rows
        for name, layout in layouts.items():
            with self.subTest(name):
                out = io.StringIO()
                csv.writer(out, lineterminator="\r\n").writerows(layout(r) for r in records)
                rows = self.run_of(out.getvalue()).rows
                self.assertEqual(list(rows), list(expected))
                for key, row in rows.items():
                    process = [1] * len(row.seconds) if name == "without process" else expected[key].process
                    self.assertEqual((row.seconds, row.verified, row.process),
                                     (expected[key].seconds, expected[key].verified, process))

    def test_one_process_gives_a_ratio_and_no_verdict(self):
        a = self.run_of(csv_report({("sse3", 1 << 20, 1): lambda p: 0.001}, 1))
        b = self.run_of(csv_report({("sse3", 1 << 20, 1): lambda p: 0.002}, 1))
        (pair,) = runs.compare_runs(a, b)
        self.assertEqual((pair.verdict, pair.reason, pair.p, pair.interval), (runs.NO_VERDICT, "one process", None, None))
        self.assertAlmostEqual(pair.ratio, 2.0, places=1)

    def test_a_slower_row_among_unchanged_ones_is_called_with_its_interval(self):
        rows = {(m, s << 20, 1): (lambda p, s=s: s * 1e-3 * (1 + 0.02 * (p % 3))) for m in ("reference", "sse3")
                for s in (1, 4, 16)}
        a = self.run_of(csv_report(rows, 8))
        slower = dict(rows)
        slower[("sse3", 4 << 20, 1)] = lambda p: 1.2 * 4e-3 * (1 + 0.02 * (p % 3))
        b = self.run_of(csv_report(slower, 8, seed=5))
        verdicts = {p.key[:2]: p for p in runs.compare_runs(a, b)}
        pair = verdicts[("sse3", 4 << 20)]
        self.assertEqual(pair.verdict, "slower")
        self.assertTrue(1.1 < pair.interval[0] < 1.2 < pair.interval[1] < 1.3, pair.interval)
        self.assertEqual(sorted(p.verdict for k, p in verdicts.items() if k != ("sse3", 4 << 20)), ["same"] * 5)
        self.assertIsNone(runs.lone_row_blind(list(verdicts.values())))

    def test_a_cut_process_and_zero_times_give_no_crash(self):
        text = csv_report({("sse3", 1 << 20, 1): lambda p: 0.001, ("read", 1 << 20, 1): lambda p: 0.0}, 4)
        a = self.run_of(text)
        b = self.run_of(text + "1048576,sse3,1,uniform,1,5,0.5,true,1\r\n")  # process 5 cut after a round
        self.assertEqual(len(b.rows[("sse3", 1 << 20, "uniform", 1)].figures()), 4)
        pairs = runs.compare_runs(a, b)
        self.assertEqual(len(pairs), 2)
        zero = [p for p in pairs if p.key[0] == "read"][0]
        self.assertEqual(zero.verdict, "same")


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
    def good_json(context=None, entry=None):
        document = {"context": dict({"ostrivane_data": "uniform"}, **(context or {})), "benchmarks": [
            dict({"name": "sse3/1048576", "run_name": "sse3/1048576", "run_type": "iteration", "threads": 1,
                  "real_time": 1e6 + k, "time_unit": "ns", "verified": True}, **(entry or {})) for k in range(12)]}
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
        self.assertIn(b"no verdict (one process)", r.stdout)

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
        # Rounds too short to time; teams swept at a smaller size only; one
        # row alone.
        cases = {
            "zero.csv": HEADER + "1048576,sse3,1,uniform,1,1,0,true,1\r\n1048576,sse3,1,uniform,2,1,0,true,1\r\n",
            "teams-below.csv": HEADER + "".join("%d,%s,%d,uniform,1,1,0.001,true,1\r\n" % row for row in (
                (1 << 21, "reference", 1), (1 << 20, "reference", 1), (1 << 20, "parallel/reference", 2),
                (1 << 20, "parallel/reference", 4))),
            "one.csv": HEADER + "1048576,sse3,1,uniform,1,1,0.001,,1\r\n",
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
                 ("n\u0085\u2028e", "n\\u0085\\u2028e"), ("bad\udcff", "bad\\xff")]
        for name, shown in cases:
            self.assertEqual(runs.shown(name), shown)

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
                    self.assertIn("busy cores</dt><dd>%.2f</dd>" % busy, html)


@unittest.skipIf(PROGRAM, "the program's own tests run alone")
class CyclesAndShare(Work):
    def test_the_new_columns_and_fields_are_read_back_and_compared(self):
        header = HEADER.rstrip("\r\n") + ",cycles_per_byte,core_share\r\n"
        lines = [header]
        for k in range(1, 13):
            lines.append("4194304,fast,1,uniform,%d,1,0.001,true,3.9,%g,\r\n" % (k, 0.36 + 0.01 * k))
            lines.append("4194304,sequential,1,uniform,%d,1,0.002,true,1.9,%g,2.41\r\n" % (k, 0.9 + 0.01 * k))
        csv_path = self.file("run.csv", "".join(lines))
        run = runs.read_run(csv_path)
        fast, seq = run.rows[("fast", 4194304, "uniform", 1)], run.rows[("sequential", 4194304, "uniform", 1)]
        self.assertAlmostEqual(fast.cycles_per_byte(), 0.425)  # the mean of the ten middle rounds
        self.assertFalse(fast.shared_core)
        self.assertTrue(seq.shared_core)
        document = {"context": {"ostrivane_data": "uniform", "ostrivane_cycles_source": "estimated from the clock"},
                    "benchmarks": [{"run_name": "fast/4194304", "run_type": "iteration", "threads": 1,
                                    "time_unit": "ns", "real_time": 1e6, "verified": True,
                                    "ostrivane_cycles_per_byte": 0.5, "ostrivane_core_share": 2.0}] * 12}
        json_path = self.file("run.json", json.dumps(document))
        row = runs.read_run(json_path).rows[("fast", 4194304, "uniform", 1)]
        self.assertEqual((row.cycles_per_byte(), row.shared_core), (0.5, True))
        r = self.tool("compare.py", csv_path, json_path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"cycles per byte (from the report / estimated from the clock):", r.stdout)
        self.assertRegex(r.stdout.decode(), r"fast +4 MiB +1 +0.425 +0.5  shared core in B")
        # A report from before the probes has neither, and is read as ever.
        old = runs.read_run(self.file("old.csv", "".join(l.rsplit(",", 2)[0] + "\r\n" if i else HEADER
                                                        for i, l in enumerate(lines))))
        self.assertIsNone(old.rows[("fast", 4194304, "uniform", 1)].cycles_per_byte())
        bad = self.file("bad.csv", header + "4194304,fast,1,uniform,1,1,0.001,true,3.9,fast,\r\n")
        r = self.tool("compare.py", bad, bad)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"not a number", r.stderr)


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
        self.assertEqual(out.count("no verdict (one process)"), 2, out)
        self.assertNotIn("only in", out)
        self.assertNotIn("\x1b", out)
        self.assertIn("\\x1b[31m", out)
        page = os.path.join(self.dir.name, "page.html")
        r = self.tool("report.py", reports["csv"], reports["json"], "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.tool("plot.py", reports["csv"], os.path.join(self.dir.name, "plot.png"))
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
