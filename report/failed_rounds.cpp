#include "report/failed_rounds.hpp"

#include <sstream>

namespace ostrivane {

void failed_rounds::method_done(const round_times&) {
    if (failed_here_ == 0) return;
    rows_.push_back({std::string(label_), size_, team_, failed_here_});
    rounds_ += static_cast<std::uint64_t>(failed_here_);
}

std::string failed_rounds::summary() const {
    std::ostringstream text;
    text << rounds_ << (rounds_ == 1 ? " round" : " rounds") << " failed the check:";
    const char* separator = " ";
    for (const row& r : rows_) {
        text << separator << r.label << " at ";
        if (r.size % (1 << 20) == 0) {
            text << (r.size >> 20) << " MiB";
        } else {
            text << r.size << " bytes";
        }
        if (teams_ > 1) text << " on " << r.team << " threads";
        text << " (" << r.rounds << ")";
        separator = ", ";
    }
    return text.str();
}

}  // namespace ostrivane
