#pragma once
// The rounds whose check failed, by row, as the run's last line on standard
// error says them, whatever format it wrote.

#include <cstdint>
#include <string>

#include "measure/results.hpp"

namespace ostrivane {

// Rounds of `results` whose check failed.
std::uint64_t failed_rounds(const run_results& results);

// "3 rounds failed the check: sse3 at 128 MiB (2), fast at 4 MiB (1)";
// when the rows have more than one team, each row names its team.
std::string failed_rounds_summary(const run_results& results);

}  // namespace ostrivane
