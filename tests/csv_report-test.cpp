#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "report/csv_report.hpp"

namespace ostrivane {
namespace {

TEST(csv_field, quotes_only_what_rfc_4180_asks_to) {
    const struct {
        std::string text, field;
    } cases[] = {
        {"sse3", "sse3"},
        {"std::atomic", "std::atomic"},
        {"file:/data/my file.bin", "file:/data/my file.bin"},
        {"", ""},
        {"file:a,b", "\"file:a,b\""},
        {"file:say \"hi\"", "\"file:say \"\"hi\"\"\""},
        {"file:two\nlines", "\"file:two\nlines\""},
        {"file:cr\r", "\"file:cr\r\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(write_csv_row, quotes_the_method_and_data_fields) {
    std::ostringstream out;
    write_csv_row(out, 1024, "a,b", 3, "file:x\"y", 2, 0.5, false);
    EXPECT_EQ(out.str(), "1024,\"a,b\",3,\"file:x\"\"y\",2,0.5,false,1.90734863e-06,,,,1\r\n");
}

TEST(write_csv_row, leaves_verified_empty_for_a_round_without_a_check) {
    std::ostringstream out;
    write_csv_row(out, 1024, "read", 1, "uniform", 1, 0.5, std::nullopt);
    EXPECT_EQ(out.str(), "1024,read,1,uniform,1,0.5,,1.90734863e-06,,,,1\r\n");
}

TEST(write_csv_row, ends_with_the_cycles_per_byte_the_core_share_its_mark_and_the_batch) {
    std::ostringstream out;
    write_csv_row(out, 1024, "fast", 1, "uniform", 3, 0.5, true, std::nullopt, 0.452, 2.41, true);
    write_csv_row(out, 1024, "fast", 1, "uniform", 3, 0.5, true, std::nullopt, 0.452, 3.9, false);
    write_csv_row(out, 1024, "fast", 1, "uniform", 4, 0.5, true, 2, 0.452, 0, false, 37);  // no probe here
    EXPECT_EQ(out.str(),
              "1024,fast,1,uniform,3,0.5,true,1.90734863e-06,0.452,2.41,true,1\r\n"
              "1024,fast,1,uniform,3,0.5,true,1.90734863e-06,0.452,3.9,false,1\r\n"
              "1024,fast,1,uniform,4,2,0.5,true,1.90734863e-06,0.452,,,37\r\n");
}

}  // namespace
}  // namespace ostrivane
