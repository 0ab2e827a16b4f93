#pragma once
// Timing and verification of one count, and the rounds of a series. The test
// data it counts lives in data/; run_series, one series as the text report
// writes it, lives with that report in report/.

#include "data/data.hpp"
#include "measure/clock.hpp"
#include "measure/recount.hpp"
#include "measure/round_length.hpp"
#include "measure/run_length.hpp"
#include "measure/series.hpp"
#include "measure/start_state.hpp"
#include "measure/timed_count.hpp"
