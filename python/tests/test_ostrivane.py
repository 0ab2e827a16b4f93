"""The Python package over the library: every buffer kind, lengths and
alignments against a plain count, the errors, and threads and processes."""
import array
import collections
import inspect
import mmap
import multiprocessing
import os
import random
import re
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy
import pytest

import ostrivane


def plain(data):
    raw = data.tobytes(order="A") if isinstance(data, numpy.ndarray) else memoryview(data).tobytes(order="A")
    counts = collections.Counter(raw)
    return [counts.get(b, 0) for b in range(256)]


def random_bytes(n, seed):
    r = random.Random(seed)
    # A dominant value now and then, as in real data.
    return bytes(0 if r.random() < 0.15 else r.randrange(256) for _ in range(n))


SAMPLE = random_bytes(70_000, 1)


def file_map(tmp_path):
    path = tmp_path / "sample.bin"
    path.write_bytes(SAMPLE)
    with open(path, "rb") as f:
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


# Every kind of buffer a user hands over, each holding SAMPLE's bytes.
BUFFER_KINDS = {
    "bytes": lambda tmp: SAMPLE,
    "bytearray": lambda tmp: bytearray(SAMPLE),
    "memoryview": lambda tmp: memoryview(SAMPLE),
    "memoryview slice": lambda tmp: memoryview(b"xyz" + SAMPLE)[3:],
    "mmap": file_map,
    "array.array": lambda tmp: array.array("B", SAMPLE),
    "numpy uint8": lambda tmp: numpy.frombuffer(SAMPLE, numpy.uint8),
    "numpy int32": lambda tmp: numpy.frombuffer(SAMPLE, numpy.int32),
    "numpy float64 2-d": lambda tmp: numpy.frombuffer(SAMPLE[:69_984], numpy.float64).reshape(8748, 1),
    "numpy datetime64": lambda tmp: numpy.frombuffer(SAMPLE, "M8[s]"),
    "numpy structured": lambda tmp: numpy.frombuffer(SAMPLE[:69_996], [("a", "u1"), ("b", "<f4"), ("c", "u1")]),
    "numpy Fortran order": lambda tmp: numpy.asfortranarray(numpy.frombuffer(SAMPLE, numpy.uint8).reshape(700, 100)),
}


@pytest.mark.parametrize("kind", BUFFER_KINDS)
@pytest.mark.parametrize("threads", [None, 0, 3])
def test_every_buffer_kind_counts_its_bytes(kind, threads, tmp_path):
    data = BUFFER_KINDS[kind](tmp_path)
    want = plain(data)
    got = ostrivane.count_bytes(data, threads=threads)
    assert got.dtype == numpy.uint64 and got.shape == (256,)
    assert got.tolist() == want
    counts = numpy.zeros(256, numpy.uint64)
    ostrivane.add_bytes(counts, data)
    assert counts.tolist() == want


def test_every_length_to_300_at_every_alignment_to_63():
    # numpy's count of the same bytes is the plain count here.
    block = numpy.frombuffer(random_bytes(64 + 300, 2), numpy.uint8)
    for offset in range(64):
        for n in range(301):
            part = block[offset:offset + n]
            want = numpy.bincount(part, minlength=256)
            assert (ostrivane.count_bytes(part) == want).all(), (offset, n)
            assert (ostrivane.count_bytes(part, threads=0) == want).all(), (offset, n)


def test_a_count_past_2_to_the_32_on_a_zero_mapping():
    size = (1 << 32) + 5
    # Read-only and anonymous: every page is the one zero page, nothing is committed.
    zeros = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, prot=mmap.PROT_READ)
    try:
        for threads in (None, 0):
            counts = ostrivane.count_bytes(zeros, threads=threads)
            assert counts[0] == size and counts[1:].sum() == 0
    finally:
        zeros.close()


def test_add_bytes_accumulates_and_counts_may_be_the_data():
    counts = numpy.zeros(256, numpy.uint64)
    parts = [SAMPLE[:1000], SAMPLE[1000:50_000], SAMPLE[50_000:], b""]
    for part in parts:
        ostrivane.add_bytes(counts, part)
    assert counts.tolist() == plain(SAMPLE)
    # Keyword arguments, and counts that count themselves.
    before = plain(counts)
    ostrivane.add_bytes(counts=counts, data=counts)
    assert counts.tolist() == [c + b for c, b in zip(plain(SAMPLE), before)]


def read_only_counts():
    counts = numpy.zeros(256, numpy.uint64)
    counts.flags.writeable = False
    return counts


@pytest.mark.parametrize("counts, error, message", [
    (numpy.zeros(256, numpy.int32), TypeError, "dtype uint64, int64 or uint32"),
    (numpy.zeros(256, numpy.uint16), TypeError, "dtype uint64, int64 or uint32"),
    (numpy.zeros(256, numpy.float64), TypeError, "dtype uint64"),
    (numpy.zeros(256, numpy.bool_), TypeError, "dtype uint64"),
    (numpy.zeros(256, ">u8" if numpy.little_endian else "<u8"), TypeError, "byte order"),
    ([0] * 256, TypeError, "numpy array"),
    (numpy.zeros(255, numpy.uint64), ValueError, r"shape \(256,\)"),
    (numpy.zeros((16, 16), numpy.uint64), ValueError, r"shape \(256,\)"),
    (numpy.zeros(512, numpy.uint64)[::2], ValueError, "contiguous"),
    (numpy.zeros((256, 2), numpy.uint64)[:, 0], ValueError, "contiguous"),
    (read_only_counts(), ValueError, "read-only"),
])
def test_add_bytes_refuses_counts_it_cannot_add_to(counts, error, message):
    with pytest.raises(error, match=message):
        ostrivane.add_bytes(counts, b"abc")


@pytest.mark.parametrize("call, error, message", [
    (lambda: ostrivane.count_bytes("text"), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes(numpy.array([b"x", 1], dtype=object)), TypeError, "Python objects"),
    (lambda: ostrivane.count_bytes(numpy.zeros(3, [("n", "u1"), ("o", "O")])), TypeError, "Python objects"),
    # Through a memoryview, which hides the array: its format still says objects.
    (lambda: ostrivane.count_bytes(memoryview(numpy.array([b"x", 1], dtype=object))), TypeError, "Python objects"),
    (lambda: ostrivane.add_bytes(numpy.zeros(256, numpy.uint64), memoryview(numpy.zeros((2, 2), object))[::-1]),
     TypeError, "Python objects"),
    (lambda: ostrivane.count_bytes([1, 2, 3]), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes([b"x", "text"]), TypeError, "each item of data must export a buffer"),
    (lambda: ostrivane.count_bytes(None), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes(b"x", threads=-1), ValueError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=-(1 << 80)), ValueError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=2.0), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=True), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=numpy.bool_(True)), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=numpy.int64(-2)), ValueError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads="2"), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", axis=0.0), TypeError, "axis"),
    (lambda: ostrivane.count_bytes(b"x", axis=False), TypeError, "axis"),
    (lambda: ostrivane.count_bytes(), TypeError, "data"),
    (lambda: ostrivane.count_bytes(b"x", 1, 2), TypeError, "at most 2"),
    (lambda: ostrivane.count_bytes(b"x", out=[0] * 256), TypeError, "out must be a numpy array"),
])
def test_bad_arguments_are_python_exceptions(call, error, message):
    with pytest.raises(error, match=message):
        call()


def counted_copy(data):
    """numpy.bincount of a C-order copy of the data's bytes, as uint64."""
    raw = data.tobytes() if isinstance(data, numpy.ndarray) else memoryview(data).tobytes()
    return numpy.bincount(numpy.frombuffer(raw, numpy.uint8), minlength=256).astype(numpy.uint64)


BASE = numpy.frombuffer(random_bytes(1 << 16, 3) * 16, numpy.uint8)  # 1 MiB
IMAGE = BASE[:480 * 640 * 3].reshape(480, 640, 3)
as_strided = numpy.lib.stride_tricks.as_strided

# Layouts a numpy user hands over, each counted as its elements' bytes.
LAYOUTS = {
    "every 2nd byte": lambda: BASE[::2],
    "every 3rd byte, backwards": lambda: BASE[::-3],
    "every 1000th byte": lambda: BASE[::1000],
    "a column": lambda: BASE[:1000 * 100].reshape(1000, 100)[:, 37],
    "one channel of an image": lambda: IMAGE[..., 0],
    "two channels of an image": lambda: IMAGE[..., 1:],
    "an image upside down, every 3rd pixel": lambda: IMAGE[::-1, ::3],
    "an image transposed": lambda: IMAGE.transpose(2, 0, 1),
    "Fortran order, sliced": lambda: numpy.asfortranarray(IMAGE)[5:400, ::-2],
    "rows of 5000 of 8000 bytes": lambda: BASE[:80 * 8000].reshape(80, 8000)[:, 1000:6000],
    "uint16 every 3rd": lambda: BASE.view(numpy.uint16)[::3],
    "float64 2-d strided": lambda: BASE.view(numpy.float64).reshape(256, 512)[::-5, 1::7],
    "7-byte records, every 2nd": lambda: numpy.frombuffer(BASE.tobytes()[:7 * 9000], "V7")[::2],
    "5000-byte records, every 2nd": lambda: numpy.frombuffer(BASE.tobytes()[:5000 * 100], "V5000")[1::2],
    "0-d": lambda: numpy.array(0x1234567, numpy.uint32),
    "0-d, a view": lambda: IMAGE[3, 4, 1],
    "empty slice": lambda: BASE[7:7],
    "zero-size dimension": lambda: numpy.zeros((3, 0, 5), numpy.uint16),
    "zero-size dimension, strided": lambda: IMAGE[:, :0:2],
    "broadcast row": lambda: numpy.broadcast_to(BASE[:17], (1000, 17)),
    "broadcast scalar": lambda: numpy.broadcast_to(numpy.uint16(0x3f7), (300, 5000)),
    "broadcast inside a strided view": lambda: numpy.broadcast_to(IMAGE[:1, ::2, 2], (40, 320)),
    "overlapping rows": lambda: as_strided(BASE, shape=(3000, 50), strides=(7, 1)),
    "memoryview every 2nd byte": lambda: memoryview(BASE.tobytes())[::2],
    "memoryview backwards": lambda: memoryview(bytearray(BASE[:70_000]))[::-1],
    "memoryview 2-d from numpy": lambda: memoryview(IMAGE[::2, ::-1]),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_every_layout_counts_its_bytes(layout):
    data = LAYOUTS[layout]()
    want = counted_copy(data)
    for threads in (None, 0):
        assert (ostrivane.count_bytes(data, threads=threads) == want).all()
    counts = numpy.ones(256, numpy.uint64)
    ostrivane.add_bytes(counts, data)
    assert (counts == want + 1).all()


def counted_lanes(data, axis):
    """Each lane's numpy.bincount, from a copy with the axis moved last."""
    lanes = numpy.moveaxis(numpy.asarray(data), axis, -1)
    want = numpy.zeros(lanes.shape[:-1] + (256,), numpy.uint64)
    for index in numpy.ndindex(lanes.shape[:-1]):
        want[index] = counted_copy(lanes[index])
    return want


ARRAYS_3D = {
    "C order": lambda: IMAGE[:48, :64],
    "strided and reversed": lambda: IMAGE[::-7, 3::9, ::-1],
    "transposed uint16": lambda: BASE.view(numpy.uint16)[:60 * 70 * 5].reshape(60, 70, 5).transpose(1, 2, 0),
    "broadcast": lambda: numpy.broadcast_to(IMAGE[:1, :50], (30, 50, 3)),
    "zero-size": lambda: numpy.zeros((4, 0, 3), numpy.uint8),
    "one element lanes": lambda: IMAGE[:1, :1, :1],
}


@pytest.mark.parametrize("array", ARRAYS_3D)
@pytest.mark.parametrize("axis", [0, 1, 2, -1, -3])
def test_axis_counts_every_lane_of_every_axis(array, axis):
    data = ARRAYS_3D[array]()
    want = counted_lanes(data, axis)
    for threads in (None, 3):
        got = ostrivane.count_bytes(data, axis=axis, threads=threads)
        assert got.dtype == numpy.uint64 and got.shape == want.shape
        assert (got == want).all()


def test_axis_of_a_long_lane_and_of_buffers_other_than_arrays():
    # Lanes long enough for the library's team.
    data = BASE.reshape(2, 1 << 19)
    assert (ostrivane.count_bytes(data, axis=1, threads=0) == counted_lanes(data, 1)).all()
    view = memoryview(BASE.tobytes()).cast("B", (64, 16384))
    assert (ostrivane.count_bytes(view, axis=0) == counted_lanes(numpy.asarray(view), 0)).all()
    assert (ostrivane.count_bytes(numpy.int64(2), axis=None) == counted_copy(numpy.int64(2))).all()


@pytest.mark.parametrize("data, axis", [(b"abc", 1), (numpy.zeros((2, 3)), 2), (numpy.zeros((2, 3)), -3),
                                        (numpy.array(5), 0)])
def test_an_axis_the_data_lacks_is_numpys_axis_error(data, axis):
    with pytest.raises(numpy.AxisError):
        ostrivane.count_bytes(data, axis=axis)


class Index:
    """Any object with __index__, as numpy's integers have."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


@pytest.mark.parametrize("threads, axis", [(numpy.int64(4), numpy.int32(1)), (numpy.uint8(2), numpy.int64(-1)),
                                           (Index(3), Index(0))])
def test_threads_and_axis_take_any_index(threads, axis):
    data = IMAGE[:100, :, 0]
    assert (ostrivane.count_bytes(data, threads=threads) == counted_copy(data)).all()
    assert (ostrivane.count_bytes(data, axis=axis) == counted_lanes(data, int(axis))).all()


@pytest.mark.parametrize("dtype", [numpy.uint64, numpy.int64, numpy.uint32, "Q", "L", "q", "I"])
def test_out_adds_into_every_kind_of_counts(dtype):
    data = IMAGE[::2, :, 1]
    out = numpy.arange(256).astype(dtype)
    assert ostrivane.count_bytes(data, out=out) is out
    assert (out == counted_copy(data) + numpy.arange(256)).all()
    lanes = numpy.full((240, 256), 7, dtype)
    assert ostrivane.count_bytes(data, axis=1, out=lanes) is lanes
    assert (lanes == counted_lanes(data, 1) + 7).all()
    counts = numpy.zeros(256, dtype)
    assert ostrivane.add_bytes(counts, data) is None
    assert (counts == counted_copy(data)).all()


@pytest.mark.parametrize("out, axis, error, message", [
    (numpy.zeros(255, numpy.uint64), None, ValueError, r"out must have shape \(256,\), not \(255,\)"),
    (numpy.zeros((1, 256), numpy.uint64), None, ValueError, r"shape \(256,\)"),
    (numpy.zeros((10, 256), numpy.uint64), 0, ValueError, r"out must have shape \(20, 256\), not \(10, 256\)"),
    (numpy.zeros((10, 20, 256), numpy.uint64), 0, ValueError, r"shape \(20, 256\)"),
    (numpy.zeros((256, 20), numpy.uint64).T, 0, ValueError, "C-contiguous"),
    (numpy.zeros((20, 256), numpy.int32), 0, TypeError, "dtype uint64, int64 or uint32"),
    (numpy.zeros((20, 256), ">u4" if numpy.little_endian else "<u4"), 0, TypeError, "byte order"),
])
def test_out_is_refused_where_it_cannot_take_the_counts(out, axis, error, message):
    with pytest.raises(error, match=message):
        ostrivane.count_bytes(numpy.zeros((10, 20), numpy.uint8), axis=axis, out=out)


def test_out_may_lie_inside_the_data():
    # The counts are those of the bytes before any count changed.
    words = numpy.frombuffer(random_bytes(8 * 4096, 4), numpy.uint64).copy()
    for dtype in (numpy.uint64, numpy.uint32):
        data = words.view(numpy.uint8) if dtype == numpy.uint64 else words.view(numpy.uint32).view(numpy.uint8)
        out = data.view(dtype)[:256]
        if dtype == numpy.uint32:
            out[:] = 0
        before = out.copy()
        want = counted_copy(data.copy()) + before
        ostrivane.count_bytes(data, out=out)
        assert (out == want).all()
    # Every lane's counts over the next lanes' bytes.
    table = numpy.frombuffer(random_bytes(4 * 2048, 5), numpy.uint64).reshape(4, 256).copy()
    want = counted_lanes(table.view(numpy.uint8).copy(), 1) + table
    ostrivane.count_bytes(table.view(numpy.uint8), axis=1, out=table)
    assert (table == want).all()
    # And the bytes read backwards, from under the counts.
    table = numpy.frombuffer(random_bytes(4 * 2048, 6), numpy.uint64).reshape(4, 256).copy()
    want = counted_copy(table.view(numpy.uint8).copy()) + table[2]
    ostrivane.count_bytes(table.view(numpy.uint8)[::-1], out=table[2])
    assert (table[2] == want).all()


@pytest.mark.parametrize("dtype, most", [(numpy.uint32, (1 << 32) - 1), (numpy.int64, (1 << 63) - 1)])
def test_a_count_past_what_out_holds_raises_and_changes_nothing(dtype, most):
    out = numpy.arange(256).astype(dtype)
    out[ord("b")] = most - 1
    before = out.copy()
    with pytest.raises(OverflowError, match="left as it was"):
        ostrivane.count_bytes(b"aabb", out=out)
    assert (out == before).all()
    ostrivane.count_bytes(b"aab", out=out)
    assert out[ord("b")] == most and out[ord("a")] == ord("a") + 2
    # In one lane of many: none of the lanes changes.
    lanes = numpy.zeros((3, 256), dtype)
    lanes[2, 0] = most
    with pytest.raises(OverflowError):
        ostrivane.count_bytes(numpy.zeros((3, 5), numpy.uint8), axis=1, out=lanes)
    assert lanes[:2].sum() == 0 and lanes[2, 0] == most
    with pytest.raises(OverflowError):
        ostrivane.add_bytes(lanes[2], b"\0")


def test_a_list_of_buffers_sums_their_counts():
    parts = [SAMPLE[:1000], bytearray(SAMPLE[1000:5000]), IMAGE[..., 2], memoryview(SAMPLE)[::7], b""]
    want = sum(counted_copy(p) for p in parts)
    assert (ostrivane.count_bytes(parts) == want).all()
    assert (ostrivane.count_bytes(tuple(parts), threads=0) == want).all()
    total = numpy.zeros(256, numpy.int64)
    ostrivane.count_bytes(parts, out=total)
    ostrivane.add_bytes(total, parts)
    assert (total == 2 * want).all()
    assert (ostrivane.count_bytes([]) == 0).all()
    lanes = [IMAGE[:10, :, 0], IMAGE[10:20, ::-1, 1]]
    assert (ostrivane.count_bytes(lanes, axis=1) == counted_lanes(lanes[0], 1) + counted_lanes(lanes[1], 1)).all()
    with pytest.raises(ValueError, match=r"data\[1\] gives counts of shape \(11, 256\), data\[0\] of shape \(10, 256\)"):
        ostrivane.count_bytes([IMAGE[:10, :, 0], IMAGE[:11, :, 0]], axis=1)
    with pytest.raises(ValueError, match="pass out="):
        ostrivane.count_bytes([], axis=0)
    out = numpy.ones((5, 256), numpy.uint32)
    assert ostrivane.count_bytes([], axis=0, out=out) is out and (out == 1).all()


def test_the_version_is_the_projects():
    from importlib import metadata
    assert ostrivane.__version__ == metadata.version("ostrivane")
    project = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
    if os.path.exists(project):
        with open(project) as f:
            assert f"project(ostrivane VERSION {ostrivane.__version__} " in f.read()


def test_a_huge_thread_count_is_capped_not_refused():
    data = SAMPLE * 8
    assert ostrivane.count_bytes(data, threads=1 << 80).tolist() == plain(data)


def test_kernel_name_is_one_the_library_lists():
    names = ostrivane.kernel_names()
    assert names and len(set(names)) == len(names), names
    assert ostrivane.kernel_name() in names


def test_the_kernel_variable_forces_a_kernel():
    # The kernel is chosen once per process: a child with the variable set.
    # The first kernel is baseline: every CPU runs it.
    setting = ostrivane.kernel_names()[0]
    code = "import ostrivane; print(ostrivane.kernel_name()); print(int(ostrivane.count_bytes(b'aab')[97]))"
    run = subprocess.run([sys.executable, "-c", code], env={**os.environ, "OSTRIVANE_KERNEL": setting},
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [setting, "2"]


@pytest.mark.parametrize("setting", ["avx9", "AVX2", " " + ostrivane.kernel_names()[0]])
def test_a_kernel_variable_naming_no_kernel_is_refused_by_every_call(setting):
    code = """if True:
        import ostrivane
        for call in (lambda: ostrivane.count_bytes(b"aab"), lambda: ostrivane.count_bytes(b""), ostrivane.kernel_name):
            try:
                print(call())
            except RuntimeError as e:
                print(e)
    """
    run = subprocess.run([sys.executable, "-c", code], env={**os.environ, "OSTRIVANE_KERNEL": setting},
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    refusal = f'the environment variable OSTRIVANE_KERNEL names no kernel "{setting}" (known: ' \
              f'{", ".join(ostrivane.kernel_names())})'
    assert run.stdout.splitlines() == [f"{call}: {refusal}" for call in ("count_bytes", "count_bytes", "kernel_name")]


@pytest.mark.parametrize("max_value", [0, 1, 12, 35, 52, 255])
def test_count_symbols_gives_the_alphabets_counts(max_value):
    for n in (0, 1, 16, 17, 600, 20_000):
        codes = bytes(b % (max_value + 1) for b in random_bytes(n, max_value))
        counts = ostrivane.count_symbols(codes, max_value)
        assert counts.dtype == numpy.uint32 and counts.shape == (max_value + 1,)
        assert counts.tolist() == plain(codes)[:max_value + 1], n
    assert ostrivane.count_symbols(numpy.array([3, 12], numpy.uint8), max_symbol_value=12)[[3, 12]].tolist() == [1, 1]


@pytest.mark.parametrize("data, max_value, error, message", [
    (bytes([13, 0, 0]), 12, ValueError, "count_symbols: data holds a byte above max_symbol_value (12)"),
    (bytes([0, 0, 2]), 1, ValueError, "count_symbols: data holds a byte above max_symbol_value (1)"),
    (b"", 256, ValueError, "count_symbols: max_symbol_value must be 0 to 255, not 256"),
    (b"", -1, ValueError, "count_symbols: max_symbol_value must be 0 to 255, not -1"),
    (b"", 1.5, TypeError, "count_symbols: max_symbol_value must be an int, not float"),
    (3, 12, TypeError, "count_symbols: data must export a buffer, not int"),
    (memoryview(b"abcd")[::2], 255, BufferError, ""),
])
def test_count_symbols_refuses_what_it_cannot_count(data, max_value, error, message):
    with pytest.raises(error, match=re.escape(message)):
        ostrivane.count_symbols(data, max_value)


def test_python_threads_count_at_once_and_each_exactly():
    buffers = [random_bytes(300_000, seed) * 2 for seed in range(4)]
    wants = [plain(b) for b in buffers]

    def count(i):
        results = []
        for threads in (None, 0, 2, None):
            results.append(ostrivane.count_bytes(buffers[i], threads=threads).tolist())
        counts = numpy.zeros(256, numpy.uint64)
        ostrivane.add_bytes(counts, buffers[i])
        results.append(counts.tolist())
        return results

    with ThreadPoolExecutor(max_workers=4) as pool:
        for i, results in enumerate(pool.map(count, range(4))):
            assert all(r == wants[i] for r in results)


SMALLEST_STACK = """
import sys, threading, numpy, ostrivane
data = numpy.random.default_rng(5).integers(0, 256, (1 << 11, 1 << 11), dtype=numpy.uint8)
data[:, ::3] = 9  # one value dominates a share: the kernels' packing path
want = numpy.bincount(data.ravel(), minlength=256)
results = []
def calls():
    results.append(numpy.array_equal(ostrivane.count_bytes(data), want))
    results.append(numpy.array_equal(ostrivane.count_bytes(data, threads=3), want))
    results.append(numpy.array_equal(ostrivane.count_bytes(data[..., 1]), numpy.bincount(data[:, 1], minlength=256)))
    lanes = ostrivane.count_bytes(data, axis=1)
    results.append(numpy.array_equal(lanes[7], numpy.bincount(data[7], minlength=256)))
threading.stack_size(32768)
worker = threading.Thread(target=calls)
worker.start()
worker.join()
sys.exit(0 if results == [True] * 4 else 1)
"""


def test_every_call_works_on_a_thread_of_the_smallest_stack_python_allows():
    # In a process of its own: a stack overflow ends it, not the test run.
    done = subprocess.run([sys.executable, "-c", SMALLEST_STACK], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr


def test_the_gil_is_released_while_counting():
    # Another thread runs Python code in the middle of one long count; with
    # the GIL held it could run only just before the count and after it.
    size = (1 << 32) + 5
    zeros = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, prot=mmap.PROT_READ)
    done, beats = threading.Event(), []

    def beat():
        while not done.is_set():
            beats.append(time.perf_counter())

    watcher = threading.Thread(target=beat)
    watcher.start()
    try:
        start = time.perf_counter()
        counts = ostrivane.count_bytes(zeros)
        stop = time.perf_counter()
    finally:
        done.set()
        watcher.join()
        zeros.close()
    assert counts[0] == size
    third = (stop - start) / 3
    assert any(start + third < t < stop - third for t in beats)


def count_in_child(seed):
    data = random_bytes(1 << 16, seed) * 64  # 4 MiB: a team in the child too
    return ostrivane.count_bytes(data, threads=4).tolist() == plain(data)


def test_a_fork_started_pool_counts_after_the_parent_did():
    data = SAMPLE * 64
    assert ostrivane.count_bytes(data, threads=4).tolist() == plain(data)  # the parent's team awake
    with multiprocessing.get_context("fork").Pool(2) as pool:
        # A hang in a child fails here instead of stopping the test run.
        assert pool.map_async(count_in_child, range(4)).get(timeout=120) == [True] * 4


def test_a_fork_child_of_a_process_counting_in_a_thread():
    # Another thread's team in the middle of a count while the process forks.
    data = SAMPLE * 128
    stop = threading.Event()

    def keep_counting():
        while not stop.is_set():
            ostrivane.count_bytes(data, threads=0)

    counter = threading.Thread(target=keep_counting)
    counter.start()
    try:
        with multiprocessing.get_context("fork").Pool(1) as pool:
            assert pool.apply_async(count_in_child, (9,)).get(timeout=120)
    finally:
        stop.set()
        counter.join()


def test_the_package_has_its_signatures_and_stubs():
    for f in (ostrivane.count_bytes, ostrivane.add_bytes, ostrivane.count_symbols, ostrivane.kernel_name,
              ostrivane.kernel_names):
        assert f.__doc__
        inspect.signature(f)  # from the docstring's first line
    assert os.path.exists(os.path.join(os.path.dirname(ostrivane.__file__), "__init__.pyi"))
    assert os.path.exists(os.path.join(os.path.dirname(ostrivane.__file__), "py.typed"))


@pytest.mark.parametrize("arguments, message", [(["--threads", "-1"], "--threads: must be at least 0"),
                                                (["--threads", "two"], "--threads: not a whole number"),
                                                (["--rounds", "0"], "--rounds: must be at least 1")])
def test_the_benchmark_refuses_bad_counts_as_a_usage_error(arguments, message):
    run = subprocess.run([sys.executable, "-m", "ostrivane.benchmark", *arguments], capture_output=True, text=True)
    assert run.returncode == 2 and run.stdout == ""
    assert "usage:" in run.stderr and message in run.stderr and "Traceback" not in run.stderr
