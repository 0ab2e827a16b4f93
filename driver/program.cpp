#include "driver/program.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "driver/formats.hpp"
#include "driver/options.hpp"
#include "driver/repeat.hpp"
#include "driver/single_run.hpp"
#include "driver/sources.hpp"

namespace ostrivane {

namespace {
const char* const usage_head =
    "usage: ostrivane [switch ...]\n"
    "Counts byte values into a 256-bin histogram with each method, times twelve rounds\n"
    "of fresh buffers at every size and checks every count.\n"
    "  /full               the ten middle round times instead of their mean\n"
    "  /atomic             add the shared-counter methods (a run of minutes)\n"
    "  /terse              numbers only, without labels or banner text\n"
    "  /fast               add fast, parallel/fast, read and parallel/read\n"
    "  /cycles             each figure's cycles per byte and the core's share\n"
    "  /interleave         the rounds of one size's methods interleaved, shuffled\n"
    "  /rank               GiB/s beside each figure; per size the quickest, by how much\n";
const char* const usage_tail =
    "  /threads:LIST       the whole run once per team size: 1,2,4 or all\n"
    "  /methods:LIST       only these rows, by label: sse3,fast,parallel/fast\n"
    "  /sizes:LIST         these buffer sizes: 128M,256K,100B (a plain number is MiB),\n"
    "                      1B to below 2 GiB; file: the size of the /file: data\n"
    "  /repeat:N           the whole run in N fresh processes (2 to 100), their median\n"
    "  /help, --help, -h   this text\n"
    "  --version           the name and version\n"
    "On a quiet 15-core x86-64 server (Zen 5) a default run takes about 10 seconds,\n"
    "/fast about 15; a busy machine takes longer, and /atomic adds minutes.\n";

}  // namespace

std::string usage_text() {
    // The lines of the switches, each explained from the 23rd column.
    const auto line = [](std::string_view switches, std::string_view what) {
        std::string text = "  " + std::string(switches);
        text.resize(std::max<std::size_t>(text.size() + 1, 22), ' ');
        return text + std::string(what) + "\n";
    };
    std::string choices;
    for (const report_format& f : report_formats)
        if (!f.switch_name.empty()) choices += line(f.switch_name, f.usage);
    for (const data_source_kind& k : data_sources) choices += line(std::string(k.switch_prefix) + std::string(k.value_name), k.usage);
    return usage_head + choices + usage_tail;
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
