#pragma once
// The multi-thread methods: the per-thread partition wrapper and the shared-counter
// atomic methods.

#include "parallel/atomic_counters.hpp"
#include "parallel/parallel_counter.hpp"
#include "parallel/run_order.hpp"
#include "parallel/team_size.hpp"
