#pragma once
// The operating system as the program meets it: signals, child processes,
// the terminal, the standard descriptors, the machine and its caches as the
// system describes them, and the harness's worker threads.

#include "platform/cache_size.hpp"
#include "platform/child_process.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#include "platform/standard_descriptors.hpp"
#include "platform/terminal.hpp"
#include "platform/worker_pool.hpp"
