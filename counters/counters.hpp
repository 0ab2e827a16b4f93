#pragma once
// The histogram, the counting-method shape and the single-thread methods.

#include "counters/byte_histogram.hpp"
#include "counters/counting_method.hpp"
#include "counters/fast_counter.hpp"
#include "counters/method_list.hpp"
#include "counters/read_counter.hpp"
#include "counters/reference_counter.hpp"
#include "counters/sequential_counter.hpp"
#include "counters/sse3_counter.hpp"
#include "platform/aligned_buffer.hpp"
#include "platform/instruction_set.hpp"
