#pragma once
// What the machine offers: instruction sets, caches, aligned memory, the
// harness's worker threads, and what the operating system says of threads.

#include "utility/aligned_buffer.hpp"
#include "platform/cache_size.hpp"
#include "instruments/cpu_load.hpp"
#include "instruments/core_probe.hpp"
#include "instruments/cpu_placement.hpp"
#include "instruments/cycle_counters.hpp"
#include "utility/function_ref.hpp"
#include "library/instruction_set.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "library/parked_threads.hpp"
#include "utility/printable.hpp"
#include "instruments/round_trip.hpp"
#include "instruments/thread_states.hpp"
#include "platform/worker_pool.hpp"
