#pragma once
// What the other threads of this process are doing, as the kernel sees them.

#include <string_view>

namespace ostrivane {

// The threads of this process other than the calling one, by their scheduler
// state: running (on a CPU or ready for one) or waiting (asleep, blocked,
// stopped). Both are 0 where the kernel does not say (no /proc).
struct thread_census {
    int running = 0;
    int waiting = 0;

    friend constexpr bool operator==(const thread_census&, const thread_census&) = default;
};

thread_census census_other_threads();

// Whether the state letter of a /proc/<pid>/task/<tid>/stat line is one of a
// thread that runs or is ready to; a pure function over one line's text, so
// that the parsing is tested without threads. Returns false for a line it
// cannot read.
bool stat_line_says_running(std::string_view line) noexcept;

}  // namespace ostrivane
