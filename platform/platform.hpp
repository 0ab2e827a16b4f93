#pragma once
// What the machine offers: instruction sets, caches, aligned memory, the
// harness's worker threads, and what the operating system says of threads.

#include "platform/aligned_buffer.hpp"
#include "platform/cache_size.hpp"
#include "platform/cpu_load.hpp"
#include "platform/core_probe.hpp"
#include "platform/cpu_placement.hpp"
#include "platform/cycle_counters.hpp"
#include "platform/function_ref.hpp"
#include "platform/instruction_set.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "platform/parked_threads.hpp"
#include "platform/printable.hpp"
#include "platform/round_trip.hpp"
#include "platform/thread_states.hpp"
#include "platform/worker_pool.hpp"
