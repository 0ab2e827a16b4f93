/*
 * Redraws one status line in place after each round. The listener calls only store the team, size
 * and label; round_done draws from them, row_done adds the size to the work done, and the first
 * size_done lets the time left appear.
 */
#include "report/progress_line.hpp"

#include <cstdio>
#include <sstream>

#include "platform/terminal.hpp"
#include "report/size_words.hpp"

namespace ostrivane {

namespace {
// Minutes and seconds, "12:07".
std::string clock_text(double seconds) {
    // Rounded before it is split, so 59.6 seconds read "1:00" and not "0:60".
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}
}  // namespace

progress_line::progress_line(std::ostream& out, std::uint64_t total_work, bool show_team, int columns)
    : out_(out), total_work_(total_work), columns_(columns), show_team_(show_team) {}

void progress_line::draw(int round) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::ostringstream line;
    if (show_team_) line << team_ << (team_ == 1 ? " thread, " : " threads, ");
    line << size_words(size_) << ", " << label_ << ", round " << round << " of " << rounds
         << ", " << clock_text(elapsed);
    // Assumes the rest runs at the pace so far: 30 s for 100 of 400 bytes leaves 90 s.
    if (estimate_ && done_work_ > 0 && done_work_ < total_work_)
        line << ", about " << clock_text(elapsed * static_cast<double>(total_work_ - done_work_) / done_work_)
             << " left";
    std::string text = line.str();
    // One column short of the width: a terminal that wraps at the last one
    // would otherwise move to a line of its own.
    if (columns_ > 1 && text.size() >= static_cast<std::size_t>(columns_)) text.resize(static_cast<std::size_t>(columns_ - 1));
    // Flushed by hand, since no newline ends the line.
    out_ << clear_terminal_line << text << std::flush;
}

void progress_line::run_end() { out_ << clear_terminal_line << std::flush; }

}  // namespace ostrivane
