#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/sources.hpp"

namespace ostrivane {
namespace {

// A "/repeat:" run names its data by the switch's value alone, and each of
// its processes by the source it opened: the two must agree, or the pooled
// report would name other data than its processes counted.
TEST(data_sources, name_their_data_the_same_before_and_after_opening) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ostrivane-" + std::to_string(getpid()) + "-named, \"data\"");
    std::ofstream(file, std::ios::binary) << "some bytes";
    const struct {
        std::string_view switch_prefix;
        std::string value;
    } cases[] = {
        {generator_source::switch_prefix, "uniform"},
        {generator_source::switch_prefix, "skewed"},
        {generator_source::switch_prefix, "constant"},
        {file_source::switch_prefix, file.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.switch_prefix) + c.value);
        const data_source_kind& kind = data_source_for(c.switch_prefix);
        ASSERT_EQ(kind.switch_prefix, c.switch_prefix);
        EXPECT_EQ(kind.value_error(c.value), "");
        const opened_data data = kind.open(c.value, {.most_bytes = 1 << 20});
        const data_naming named = kind.naming_of(c.value);
        EXPECT_EQ(data.naming.data, named.data);
        EXPECT_EQ(data.naming.data_column, named.data_column);
        EXPECT_EQ(data.naming.data_named, named.data_named);
        // The opened source makes bytes, and keeps making them while the opening is held.
        std::array<std::uint8_t, 64> bytes{};
        data.source.fill({.seed = 1, .index = 1}, bytes);
    }
    std::filesystem::remove(file);
}

TEST(data_sources, a_value_a_source_refuses_opens_nothing) {
    EXPECT_THROW((void)open_data({generator_source::switch_prefix, "Skewed"}, {}), data_switch_error);
    try {
        (void)open_data({file_source::switch_prefix, "/nonexistent/ostrivane-data"}, {.most_bytes = 1 << 20});
        ADD_FAILURE() << "a missing file opened";
    } catch (const data_switch_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot use \"/nonexistent/ostrivane-data\" as data: No such file or directory");
    }
}

// The default run's data is the generator's uniform bytes, unnamed in the banner.
TEST(data_sources, the_default_is_the_first_source_with_its_default_value) {
    const data_choice choice;
    EXPECT_EQ(choice.switch_prefix, data_sources[0].switch_prefix);
    const opened_data data = open_data(choice, {});
    EXPECT_EQ(data.naming.data_column, "uniform");
    EXPECT_FALSE(data.naming.data_named);
}

}  // namespace
}  // namespace ostrivane
