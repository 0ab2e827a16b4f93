import sys
from typing import Optional

import numpy
import numpy.typing

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

__all__ = ["add_bytes", "count_bytes", "kernel_name", "kernel_names"]

# 256 counts, counts[b] the number of bytes equal to b.
Counts = numpy.typing.NDArray[numpy.uint64]

def count_bytes(data: Buffer, threads: Optional[int] = None) -> Counts:
    """The byte histogram of data (any contiguous buffer): 256 uint64.

    threads=None counts on the calling thread, 0 on as many threads as an
    OpenMP parallel region gets, n on up to n.
    """

def add_bytes(counts: Counts, data: Buffer) -> None:
    """Adds the byte histogram of data to counts (a writable, contiguous
    numpy array of 256 uint64) in place."""

def kernel_name() -> str:
    """The kernel the counts run on this CPU, one of kernel_names()."""

def kernel_names() -> tuple[str, ...]:
    """The library's kernels, narrowest first, those this CPU lacks among them."""
