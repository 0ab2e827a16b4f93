#pragma once
// Timing and verification of one count, the rounds of a series, the run loop
// over every size and method, and the results it produces. The test data it
// counts lives in data/.

#include "data/data.hpp"
#include "measure/clock.hpp"
#include "measure/comparison.hpp"
#include "measure/core_share.hpp"
#include "measure/interleave.hpp"
#include "measure/ranking.hpp"
#include "measure/recount.hpp"
#include "measure/results.hpp"
#include "measure/round_length.hpp"
#include "measure/run_length.hpp"
#include "measure/run_listener.hpp"
#include "measure/run_loop.hpp"
#include "measure/series.hpp"
#include "measure/start_state.hpp"
#include "measure/statistics.hpp"
#include "measure/timed_count.hpp"
