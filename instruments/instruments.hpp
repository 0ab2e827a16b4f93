#pragma once
// The measuring instruments beside the clock: what a run records of the
// cores, the other processes and its own threads while it counts.

#include "instruments/core_probe.hpp"
#include "instruments/cpu_load.hpp"
#include "instruments/cpu_placement.hpp"
#include "instruments/cycle_counters.hpp"
#include "instruments/round_trip.hpp"
#include "instruments/thread_states.hpp"
