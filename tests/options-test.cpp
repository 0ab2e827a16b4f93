#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/options.hpp"

namespace ostrivane {

void PrintTo(const options& o, std::ostream* out) {
    *out << "{full " << o.full_listing << ", atomic " << o.with_atomic << ", terse " << o.terse << ", format "
         << static_cast<int>(o.format) << ", fast " << o.with_fast << ", data " << shape_name(o.shape) << ", file "
         << (o.file ? "\"" + *o.file + "\"" : "none") << "}";
}

namespace {

TEST(parse_options, gives_the_whole_options_or_an_error) {
    constexpr std::optional<options> error = std::nullopt;
    const struct {
        std::vector<std::string> arguments;
        std::optional<options> expected;
    } cases[] = {
        {{}, options{}},
        {{"/full"}, options{.full_listing = true}},
        {{"/atomic"}, options{.with_atomic = true}},
        {{"/terse"}, options{.terse = true}},
        {{"/csv"}, options{.format = output_format::csv}},
        {{"/fast"}, options{.with_fast = true}},
        {{"/FULL", "/Atomic", "/tersE", "/CSV", "/Fast"}, options{}},  // miscased
        {{"-full", "full", "\\atomic", "//terse", "csv"}, options{}},  // other leading characters
        {{"/ful", "/fulll", "/atomic ", " /terse", "/", "/csv2"}, options{}},  // missing or extra characters
        {{"/terse", "/full", "/terse", "/atomic", "/full"},
         options{.full_listing = true, .with_atomic = true, .terse = true}},  // repeated, reordered
        {{"x", "/atomic", "--help"}, options{.with_atomic = true}},  // others ignored
        {{"/fast", "/csv", "/full", "/atomic", "/terse", "/data:skewed"},
         options{true, true, true, output_format::csv, true, data_shape::skewed}},
        {{"/data:uniform"}, options{}},
        {{"/data:skewed", "/csv"}, options{.format = output_format::csv, .shape = data_shape::skewed}},
        {{"/data:constant", "/data:constant"}, options{.shape = data_shape::constant}},
        {{"/DATA:bogus", "data:skewed"}, options{}},  // not the switch: ignored
        {{"/data:"}, error},
        {{"/data:Skewed"}, error},
        {{"/data:skewed "}, error},
        {{"/data:skewed", "/data:constant"}, error},
        {{"/file:data.bin"}, options{.file = "data.bin"}},
        {{"/file:-", "/csv"}, options{.format = output_format::csv, .file = "-"}},
        {{"/file:my data, v2.bin"}, options{.file = "my data, v2.bin"}},  // the rest of the argument, spaces and all
        {{"/file:/file:x"}, options{.file = "/file:x"}},
        {{"/file:a", "/file:a"}, options{.file = "a"}},
        {{"/FILE:a", "file:b"}, options{}},  // not the switch: ignored
        {{"/file:"}, error},
        {{"/file:a", "/file:b"}, error},
        {{"/file:a", "/data:uniform"}, error},
        {{"/data:skewed", "/file:a"}, error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        if (c.expected) {
            EXPECT_EQ(parse_options(c.arguments), *c.expected);
        } else {
            EXPECT_THROW(parse_options(c.arguments), option_error);
        }
    }
}

}  // namespace
}  // namespace ostrivane
