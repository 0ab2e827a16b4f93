#pragma once
// The histogram, the counting-method shape and the single-thread methods.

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
