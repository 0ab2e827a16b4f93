#include "driver/program.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "driver/options.hpp"
#include "driver/repeat.hpp"
#include "driver/single_run.hpp"

namespace ostrivane {

namespace {
const char* const usage_head =
    "usage: ostrivane [switch ...]\n"
    "Counts byte values into a 256-bin histogram with each method, times twelve rounds\n"
    "of fresh buffers at every size and checks every count.\n";
const char* const usage_tail =
    "On a quiet 15-core x86-64 server (Zen 5) a default run takes about 10 seconds,\n"
    "/fast about 15; a busy machine takes longer, and /atomic adds minutes.\n";
// Each switch's text starts in this column (from 0), past the widest names.
constexpr std::size_t usage_column = 22;
}  // namespace

std::string usage_text() {
    std::string text = usage_head;
    for (const command_switch& s : command_switches()) {
        std::string line = "  " + std::string(s.name) + std::string(s.value_name);
        for (const std::string_view alias : s.aliases)
            if (!alias.empty()) line += ", " + std::string(alias);
        std::string_view usage = s.usage;
        for (;;) {
            line.resize(std::max(line.size() + 1, usage_column), ' ');
            const std::size_t end = usage.find('\n');
            text += line + std::string(usage.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            usage.remove_prefix(end + 1);
            line.clear();
        }
    }
    return text + usage_tail;
}

int run_command_line(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                     bool err_is_terminal) {
    run_plan plan;
    try {
        plan = parse_options(arguments);
    } catch (const option_error& e) {
        err << "ostrivane: " << e.what() << std::endl;
        return 2;
    }
    for (const std::string& line : ignored_switches(arguments)) err << "ostrivane: " << line << std::endl;
    if (plan.help || plan.version) {
        out << (plan.help ? usage_text() : "ostrivane " OSTRIVANE_VERSION "\n") << std::flush;
        return out ? 0 : 1;
    }
    if (plan.repeat == 0) return run_single(plan, out, err, err_is_terminal);
    return run_repeated(plan, out, err);
}

}  // namespace ostrivane
