#pragma once
// What the machine and the operating system tell the harness.

#include "platform/cpu_placement.hpp"
#include "platform/thread_states.hpp"
