#pragma once
// Test data, timing, verification and the summary of a series.

#include "measure/clock.hpp"
#include "measure/data_shape.hpp"
#include "measure/mt19937_bytes.hpp"
#include "measure/recount.hpp"
#include "measure/series.hpp"
#include "measure/start_state.hpp"
#include "measure/test_buffer.hpp"
#include "measure/timed_count.hpp"
