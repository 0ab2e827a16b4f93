#pragma once
// Small vocabulary types every room may use: owned aligned memory, a
// reference to a callable, and outside names made safe to print.

#include "utility/aligned_buffer.hpp"
#include "utility/function_ref.hpp"
#include "utility/printable.hpp"
