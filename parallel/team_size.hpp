#pragma once
// How many threads really ran a count on every thread.

namespace ostrivane {

namespace team_detail {
inline thread_local int last_team = 1;
}

// Set by a method on every thread, after its parallel region, to the team
// that region ran with (fewer than asked under a thread limit or dynamic
// teams, as only the region itself can see).
inline void note_count_team(int threads) noexcept { team_detail::last_team = threads; }

// The team of the last count on every thread that the calling thread ran.
inline int last_count_team() noexcept { return team_detail::last_team; }

}  // namespace ostrivane
