"""The repetitions of one bench JSON that run_interleaved left: each
benchmark's iterations by (data kind, size, method), the clock probe's
readings apart, and the table methods fast is held against."""
import collections
import json

# The two plain loops, then sequential and sse3: the quickest of them is
# what fast must beat at every size.
TABLES = ["4 tables, 32-bit loads", "8 tables, 64-bit loads", "sequential", "sse3"]


def load(path, family):
    """(doc, runs, clock): runs maps (kind, size, method) to that row's
    iterations as the bench wrote them; clock lists the probe's GHz."""
    doc = json.load(open(path))
    runs = collections.defaultdict(list)
    clock = []
    for b in doc["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].removesuffix("/real_time")
        if name.startswith("clock_probe"):
            clock.append(b["ghz"])
            continue
        method, kind, size = name[len(family) + 1:].rsplit("/", 2)
        runs[(kind, int(size), method.rstrip(">"))].append(b)
    return doc, runs, clock


def in_order(runs):
    """The kinds, sizes and methods of `runs` as the bench ran them (sizes
    ascending), and the forced kernels among the methods."""
    kinds = list(dict.fromkeys(k for k, _, _ in runs))
    sizes = sorted({s for _, s, _ in runs})
    methods = list(dict.fromkeys(m for _, _, m in runs))
    return kinds, sizes, methods, [m for m in methods if m.startswith("fast/")]
