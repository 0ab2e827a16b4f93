"""The shared library through Python's ctypes: the C calls are all another
language needs.  library-ctypes-test.py LIBOSTRIVANE.so"""
import collections
import ctypes
import os
import sys

lib = ctypes.CDLL(sys.argv[1])
counts_type = ctypes.c_uint64 * 256
lib.ostrivane_count_bytes.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint64)]
lib.ostrivane_count_bytes_parallel.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_uint64)]
lib.ostrivane_kernel_name.restype = ctypes.c_char_p
lib.ostrivane_kernel_name_at.restype = ctypes.c_char_p
lib.ostrivane_kernel_name_at.argtypes = [ctypes.c_int]

data = os.urandom(1 << 20) + b"\0" * 70000 + b"text, text and more text\n" * 1000
want = collections.Counter(data)
buffer = ctypes.create_string_buffer(data, len(data))
for count in (lambda c: lib.ostrivane_count_bytes(buffer, len(data), c),
              lambda c: lib.ostrivane_count_bytes_parallel(buffer, len(data), 3, c)):
    counts = counts_type()
    assert count(counts) == 0
    assert [counts[b] for b in range(256)] == [want.get(b, 0) for b in range(256)]
assert lib.ostrivane_count_bytes(None, 5, counts_type()) == -1
names = [lib.ostrivane_kernel_name_at(i).decode() for i in range(lib.ostrivane_kernel_count())]
assert names and lib.ostrivane_kernel_name_at(len(names)) is None
assert lib.ostrivane_kernel_name().decode() in names, (lib.ostrivane_kernel_name(), names)
print("library through ctypes: 1 passed, 0 failed")
