#include "report/progress_line.hpp"

#include <cstdio>

namespace ostrivane {

namespace {
// Minutes and seconds, "12:07".
std::string clock_text(double seconds) {
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Back to the line's start, and clear it: the terminal's own way to redraw.
constexpr const char* clear_line = "\r\033[K";
}  // namespace

progress_line::progress_line(std::ostream& out, std::uint64_t total_work, bool show_team)
    : out_(out), total_work_(total_work), show_team_(show_team) {}

void progress_line::draw(int round) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    out_ << clear_line;
    if (show_team_) out_ << team_ << " threads, ";
    out_ << static_cast<double>(size_) / (1 << 20) << " MiB, " << label_ << ", round " << round << " of " << rounds
         << ", " << clock_text(elapsed);
    if (estimate_ && done_work_ > 0 && done_work_ < total_work_)
        out_ << ", about " << clock_text(elapsed * static_cast<double>(total_work_ - done_work_) / done_work_)
             << " left";
    out_ << std::flush;
}

void progress_line::run_end() { out_ << clear_line << std::flush; }

}  // namespace ostrivane
