"""ostrivane.count_bytes against numpy.bincount on the same bytes: per call,
the median over interleaved rounds (each round times a batch of calls of
each candidate, in an order that turns round by round), with the spread of
the rounds (lowest and highest). Three tables: bytes objects by size, one
channel of an image (a strided view) and the histogram of every row of a
picture (axis=).

    python3 -m ostrivane.benchmark [--threads N] [--rounds N]

Run it on a quiet core (taskset -c N) for figures that compare.
"""
import argparse
import os
import platform
import statistics
import sys
import time

import numpy

import ostrivane

SIZES = [16, 256, 4 << 10, 64 << 10, 1 << 20, 64 << 20]
# Each timed batch lasts about this long, so that the clock's own cost and
# resolution stay well below what a small call takes.
BATCH_NS = 2_000_000
# A full-HD picture: an RGB image for the strided view, one channel of it
# for the rows.
IMAGE_SHAPE = (1080, 1920, 3)


def label(size):
    for unit, shift in (("MiB", 20), ("KiB", 10)):
        if size >= 1 << shift:
            return f"{size >> shift} {unit}"
    return f"{size} B"


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            fields = {key.strip(): value for key, value in (line.split(":", 1) for line in f if ":" in line)}
        return f"{fields['model name'].strip()}, family {fields['cpu family'].strip()}"
    except (OSError, KeyError):
        return platform.processor() or "unknown CPU"


def per_call_ns(call, calls):
    start = time.perf_counter_ns()
    for _ in range(calls):
        call()
    return (time.perf_counter_ns() - start) / calls


def interleaved(calls, rounds):
    """Each call's per-call times over the rounds, the calls of one round
    in an order rotated by one each round."""
    batch = max(1, int(BATCH_NS / max(max(per_call_ns(c, 2) for c in calls), 1)))
    samples = [[] for _ in calls]
    for r in range(rounds):
        for i in range(len(calls)):
            k = (i + r) % len(calls)
            samples[k].append(per_call_ns(calls[k], batch))
    return samples


def figure(samples):
    """median [lowest-highest] in microseconds."""
    return f"{statistics.median(samples) / 1e3:10.3f} [{min(samples) / 1e3:.3f}-{max(samples) / 1e3:.3f}]"


def check(name, got, want):
    if not numpy.array_equal(got, want):
        sys.exit(f"benchmark: the counts of {name} differ from numpy's")


def sizes_table(rounds, threads):
    print(f"{'size':>8}  {'ostrivane us [spread]':>30}  {'numpy.bincount us [spread]':>32}  {'bincount/ostrivane':>18}")
    for size in SIZES:
        data = os.urandom(size)
        ours = lambda: ostrivane.count_bytes(data, threads=threads)  # noqa: E731
        theirs = lambda: numpy.bincount(numpy.frombuffer(data, numpy.uint8), minlength=256)  # noqa: E731
        check(label(size), ours(), theirs())
        mine, numpys = interleaved([ours, theirs], rounds if size < 64 << 20 else max(1, rounds // 3))
        ratio = statistics.median(numpys) / statistics.median(mine)
        print(f"{label(size):>8}  {figure(mine):>30}  {figure(numpys):>32}  {ratio:18.2f}", flush=True)


def table(title, rows, rounds):
    """rows: (name, call); the first is ours, the others are divided by it."""
    print(f"\n{title}")
    samples = interleaved([call for _, call in rows], rounds)
    ours = statistics.median(samples[0])
    for (name, _), s in zip(rows, samples):
        print(f"  {name:<44} {figure(s):>30} us  {statistics.median(s) / ours:6.2f}x", flush=True)


def strided_table(rounds, threads):
    image = numpy.frombuffer(os.urandom(numpy.prod(IMAGE_SHAPE)), numpy.uint8).reshape(IMAGE_SHAPE)
    channel = image[..., 0]
    check("img[..., 0]", ostrivane.count_bytes(channel, threads=threads), numpy.bincount(channel.ravel(), minlength=256))
    table(f"one channel of a {IMAGE_SHAPE} uint8 image, img[..., 0] (strides {channel.strides})", [
        ("count_bytes(img[..., 0])", lambda: ostrivane.count_bytes(channel, threads=threads)),
        ("count_bytes(ascontiguousarray(img[..., 0]))",
         lambda: ostrivane.count_bytes(numpy.ascontiguousarray(channel), threads=threads)),
        ("bincount(img[..., 0].ravel(), minlength=256)", lambda: numpy.bincount(channel.ravel(), minlength=256)),
    ], rounds)


def rows_table(rounds, threads):
    picture = numpy.frombuffer(os.urandom(IMAGE_SHAPE[0] * IMAGE_SHAPE[1]), numpy.uint8).reshape(IMAGE_SHAPE[:2])

    def add_bytes_loop():
        out = numpy.zeros((picture.shape[0], 256), numpy.uint64)
        for row, counts in zip(picture, out):
            ostrivane.add_bytes(counts, row)
        return out

    def bincount_loop():
        return numpy.stack([numpy.bincount(row, minlength=256) for row in picture])

    check("the rows", ostrivane.count_bytes(picture, axis=-1, threads=threads), bincount_loop())
    table(f"every row of a {IMAGE_SHAPE[:2]} uint8 picture", [
        ("count_bytes(a, axis=-1)", lambda: ostrivane.count_bytes(picture, axis=-1, threads=threads)),
        ("add_bytes(out[i], a[i]) for every row", add_bytes_loop),
        ("bincount(a[i], minlength=256) for every row", bincount_loop),
    ], rounds)
    check("the columns", ostrivane.count_bytes(picture, axis=0, threads=threads), numpy.stack(
        [numpy.bincount(column, minlength=256) for column in picture.T]))
    table(f"every column of it (lanes {picture.strides[0]} bytes apart)", [
        ("count_bytes(a, axis=0)", lambda: ostrivane.count_bytes(picture, axis=0, threads=threads)),
        ("bincount(a[:, j], minlength=256) for every column",
         lambda: numpy.stack([numpy.bincount(column, minlength=256) for column in picture.T])),
    ], rounds)


def count_argument(least):
    def parse(text):
        try:
            n = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if n < least:
            raise argparse.ArgumentTypeError(f"must be at least {least}: {text!r}")
        return n
    return parse


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=count_argument(0), default=None,
                        help="count_bytes' threads: 0 for OpenMP's team, n for up to n (default: one thread)")
    parser.add_argument("--rounds", type=count_argument(1), default=21,
                        help="interleaved rounds for each figure (default 21)")
    args = parser.parse_args(argv)
    with open("/proc/loadavg") if os.path.exists("/proc/loadavg") else open(os.devnull) as f:
        load = f.read().split()[:3]
    print(f"ostrivane {ostrivane.__version__} {ostrivane.kernel_name()}, threads {args.threads}; "
          f"numpy {numpy.__version__}; Python {platform.python_version()}; {cpu_name()}; "
          f"load {' '.join(load) or 'unknown'}")
    sizes_table(args.rounds, args.threads)
    strided_table(args.rounds, args.threads)
    rows_table(args.rounds, args.threads)


if __name__ == "__main__":
    main()
