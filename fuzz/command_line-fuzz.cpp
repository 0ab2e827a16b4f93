// Fuzzes the command line: an input is a list of arguments separated by NUL
// bytes. Every list must give either a plan within the program's limits or
// an option_error whose message is one line of printable text; nothing is
// run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/program.hpp"
#include "driver/sizes.hpp"
#include "driver/whole_run.hpp"

namespace ostrivane {
namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "command line: %s\n", what.c_str());
    std::abort();
}

void check_plan(const run_plan& plan, const std::vector<std::string>& arguments) {
    const size_plan& sizes = plan.sizes;
    if (sizes.sizes.empty() && !plan.sizes_with_data) fail("no sizes");
    for (const std::uint64_t size : sizes.sizes)
        if (size == 0 || size > largest_buffer_bytes) fail("size out of range");
    if (!std::is_sorted(sizes.sizes.rbegin(), sizes.sizes.rend())) fail("sizes not largest first");
    if (data_bytes_used(sizes) / buffers_per_series != sizes.largest()) fail("file bytes overflow");
    if (plan.teams)
        for (const int max_threads : {1, 3, 16, max_team_size}) {
            const std::vector<int> teams = team_sizes(*plan.teams, max_threads);
            if (teams.empty()) fail("no teams");
            for (const int t : teams)
                if (t < 1 || t > max_team_size) fail("team out of range");
        }
    const std::vector<std::string> known = run_order_labels();
    for (const std::string& m : plan.methods)
        if (std::find(known.begin(), known.end(), m) == known.end()) fail("unknown method accepted");
    if (!data_source_for(plan.source.switch_prefix).value_error(plan.source.value).empty()) fail("refused data value accepted");
    if (plan.help || plan.version) {
        std::ostringstream out, err;
        if (run_command_line(arguments, out, err) != 0 || out.str().empty()) fail("no usage or version");
    }
}

void check_error(const option_error& e) {
    const std::string what = e.what();
    if (what.empty()) fail("empty error");
    for (const char c : what)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fail("error message with a control byte: " + what);
}

}  // namespace
}  // namespace ostrivane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrivane;
    std::vector<std::string> arguments;
    if (size > 0) arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    run_plan plan;
    try {
        plan = parse_options(arguments);
    } catch (const option_error& e) {
        check_error(e);
        return 0;
    }
    check_plan(plan, arguments);
    return 0;
}
