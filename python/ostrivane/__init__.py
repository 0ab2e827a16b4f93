"""Byte histograms with the quickest kernel of the CPU: Ostrivane's library.

    >>> import ostrivane
    >>> ostrivane.count_bytes(b"abracadabra")[ord("a")]
    5

count_bytes(data, threads=None, *, axis=None, out=None) returns the 256
counts as a numpy array of uint64 (per lane along axis, added into out where
given); add_bytes(counts, data) adds them to an array you have;
count_symbols(data, max_symbol_value) counts a small alphabet's symbols,
one a byte, as uint32; kernel_name() names the kernel that runs, one of kernel_names(). Each takes
anything that exports a buffer, of any layout, and releases the GIL while it
counts.
"""
from ostrivane._histogram import __version__, add_bytes, count_bytes, count_symbols, kernel_name, kernel_names

__all__ = ["__version__", "add_bytes", "count_bytes", "count_symbols", "kernel_name", "kernel_names"]
