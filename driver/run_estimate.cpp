#include "driver/run_estimate.hpp"

#include <cstdio>
#include <string>

#include "platform/interrupt.hpp"

namespace ostrivane {

namespace {
// A run this long or longer is said ahead, with its length.
constexpr std::chrono::minutes long_run{5};

// "about 40 seconds", "about 31 minutes", "about 2.5 hours".
std::string about(std::chrono::duration<double> length) {
    const double s = length.count();
    char text[48];
    if (s < 90) {
        std::snprintf(text, sizeof text, "about %.0f seconds", s);
    } else if (s < 90 * 60) {
        std::snprintf(text, sizeof text, "about %.0f minutes", s / 60);
    } else {
        std::snprintf(text, sizeof text, "about %.1f hours", s / 3600);
    }
    return text;
}
}  // namespace

void say_if_long(std::ostream& err, std::optional<std::chrono::duration<double>> length) {
    if (length && *length >= long_run && interrupt_signal() == 0)
        err << "ostrivane: this run takes " << about(*length)
            << " (by one short round of each method); Ctrl-C stops it and keeps what was measured" << std::endl;
}

}  // namespace ostrivane
