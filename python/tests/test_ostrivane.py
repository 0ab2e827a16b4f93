"""The Python package over the library: every buffer kind, lengths and
alignments against a plain count, the errors, and threads and processes."""
import array
import collections
import inspect
import mmap
import multiprocessing
import os
import random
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
    (numpy.zeros(256, numpy.int64), TypeError, "dtype uint64"),
    (numpy.zeros(256, numpy.float64), TypeError, "dtype uint64"),
    (numpy.zeros(256, ">u8" if numpy.little_endian else "<u8"), TypeError, "byte order"),
    ([0] * 256, TypeError, "numpy array"),
    (numpy.zeros(255, numpy.uint64), ValueError, r"shape \(256,\)"),
    (numpy.zeros((16, 16), numpy.uint64), ValueError, r"shape \(256,\)"),
    (numpy.zeros(512, numpy.uint64)[::2], ValueError, "contiguous"),
    (read_only_counts(), ValueError, "read-only"),
])
def test_add_bytes_refuses_counts_it_cannot_add_to(counts, error, message):
    with pytest.raises(error, match=message):
        ostrivane.add_bytes(counts, b"abc")


@pytest.mark.parametrize("call, error, message", [
    (lambda: ostrivane.count_bytes(numpy.arange(100, dtype=numpy.uint8)[::2]), ValueError, "not contiguous"),
    (lambda: ostrivane.count_bytes(numpy.zeros((10, 10), numpy.uint8)[:, 3]), ValueError, "not contiguous"),
    (lambda: ostrivane.add_bytes(numpy.zeros(256, numpy.uint64), memoryview(b"abcdef")[::2]), ValueError,
     "not contiguous"),
    (lambda: ostrivane.count_bytes("text"), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes(numpy.array([b"x", 1], dtype=object)), TypeError, "Python objects"),
    (lambda: ostrivane.count_bytes(numpy.zeros(3, [("n", "u1"), ("o", "O")])), TypeError, "Python objects"),
    (lambda: ostrivane.count_bytes([1, 2, 3]), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes(None), TypeError, "buffer"),
    (lambda: ostrivane.count_bytes(b"x", threads=-1), ValueError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=-(1 << 80)), ValueError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=2.0), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(b"x", threads=True), TypeError, "threads"),
    (lambda: ostrivane.count_bytes(), TypeError, "data"),
    (lambda: ostrivane.count_bytes(b"x", 1, 2), TypeError, "at most 2"),
])
def test_bad_arguments_are_python_exceptions(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_huge_thread_count_is_capped_not_refused():
    data = SAMPLE * 8
    assert ostrivane.count_bytes(data, threads=1 << 80).tolist() == plain(data)


def test_kernel_name_is_one_the_library_lists():
    names = ostrivane.kernel_names()
    assert names and len(set(names)) == len(names), names
    assert ostrivane.kernel_name() in names


# The first kernel is baseline: every CPU runs it.
@pytest.mark.parametrize("setting, works", [(ostrivane.kernel_names()[0], True), ("avx9", False)])
def test_the_kernel_variable_forces_a_kernel_or_is_refused(setting, works):
    # The kernel is chosen once per process: a child with the variable set.
    code = "import ostrivane; print(ostrivane.kernel_name()); print(int(ostrivane.count_bytes(b'aab')[97]))"
    run = subprocess.run([sys.executable, "-c", code], env={**os.environ, "OSTRIVANE_KERNEL": setting},
                         capture_output=True, text=True)
    if works:
        assert run.returncode == 0, run.stderr
        assert run.stdout.split() == [setting, "2"]
    else:
        assert run.returncode != 0
        assert "RuntimeError: count_bytes: the environment variable OSTRIVANE_KERNEL names no kernel" in run.stderr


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
    for f in (ostrivane.count_bytes, ostrivane.add_bytes, ostrivane.kernel_name, ostrivane.kernel_names):
        assert f.__doc__
        inspect.signature(f)  # from the docstring's first line
    assert os.path.exists(os.path.join(os.path.dirname(ostrivane.__file__), "__init__.pyi"))
    assert os.path.exists(os.path.join(os.path.dirname(ostrivane.__file__), "py.typed"))
