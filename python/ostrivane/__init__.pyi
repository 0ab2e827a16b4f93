import sys
from typing import Optional, Sequence, SupportsIndex, TypeVar, Union

import numpy
import numpy.typing

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

__all__ = ["__version__", "add_bytes", "count_bytes", "count_symbols", "kernel_name", "kernel_names"]

__version__: str

# 256 counts, counts[b] the number of bytes equal to b (per lane: a last axis of 256).
Counts = numpy.typing.NDArray[numpy.uint64]
# What out= and add_bytes take.
AnyCounts = Union[numpy.typing.NDArray[numpy.uint64], numpy.typing.NDArray[numpy.int64], numpy.typing.NDArray[numpy.uint32]]
Out = TypeVar("Out", numpy.typing.NDArray[numpy.uint64], numpy.typing.NDArray[numpy.int64],
              numpy.typing.NDArray[numpy.uint32])

def count_bytes(data: Union[Buffer, Sequence[Buffer]], threads: Optional[SupportsIndex] = None, *,
                axis: Optional[SupportsIndex] = None, out: Optional[Out] = None) -> Union[Counts, Out]:
    """The byte histogram of data (any buffer, any layout, or a list of them
    summed): 256 uint64, or per lane along axis; added into out if given.

    threads=None counts on the calling thread, 0 on as many threads as an
    OpenMP parallel region gets, n on up to n.
    """

def add_bytes(counts: AnyCounts, data: Union[Buffer, Sequence[Buffer]]) -> None:
    """Adds the byte histogram of data to counts (a writable, C-contiguous
    numpy array of 256 uint64, int64 or uint32) in place."""

def count_symbols(data: Buffer, max_symbol_value: SupportsIndex) -> numpy.typing.NDArray[numpy.uint32]:
    """The counts of a small alphabet's symbols, one a byte of data (C-contiguous):
    max_symbol_value + 1 uint32 (max_symbol_value 0 to 255); ValueError where a
    byte is above max_symbol_value."""

def kernel_name() -> str:
    """The kernel the counts run on this CPU, one of kernel_names()."""

def kernel_names() -> tuple[str, ...]:
    """The library's kernels, narrowest first, those this CPU lacks among them."""
