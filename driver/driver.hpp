#pragma once
// The program on top: switches, the run plan with its one list of methods,
// and the exit status.

#include "driver/options.hpp"
#include "driver/program.hpp"
#include "driver/run_plan.hpp"
#include "driver/sizes.hpp"
#include "driver/whole_run.hpp"
