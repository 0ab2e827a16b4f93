#pragma once
// The counting-method shape, the single-thread methods and "fast", the
// library's kernels as a method.

#include "library/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "counters/fast_method.hpp"
#include "counters/method_list.hpp"
#include "counters/read_counter.hpp"
#include "counters/reference_counter.hpp"
#include "counters/sequential_counter.hpp"
#include "counters/sse3_counter.hpp"
#include "utility/aligned_buffer.hpp"
#include "library/instruction_set.hpp"
