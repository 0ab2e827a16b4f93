"""Byte histograms with the quickest kernel of the CPU: Ostrivane's library.

    >>> import ostrivane
    >>> ostrivane.count_bytes(b"abracadabra")[ord("a")]
    5

count_bytes(data, threads=None) returns the 256 counts as a numpy array of
uint64; add_bytes(counts, data) adds them to an array you have;
kernel_name() names the kernel that runs, one of kernel_names(). Each takes anything that exports a
contiguous buffer and releases the GIL while it counts.
"""
from ostrivane._histogram import add_bytes, count_bytes, kernel_name, kernel_names

__all__ = ["add_bytes", "count_bytes", "kernel_name", "kernel_names"]
