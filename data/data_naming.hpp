#pragma once
// How the reports name the data of a run.

#include <cstdint>
#include <string>

namespace ostrivane {

// How much data there is, for data that has a size of its own (a file).
struct data_extent {
    // The size in bytes; for a stream longer than the run reads, the bytes
    // read, and `at_least`. 0 for generated data.
    std::uint64_t bytes = 0;
    bool at_least = false;
    // Whether some buffer is larger than the data, which then repeats to fill it.
    bool repeats = false;

    friend bool operator==(const data_extent&, const data_extent&) = default;
};

struct data_naming {
    std::string data;         // as the text banner names it
    std::string data_column;  // as the CSV's data column and the JSON context name it
    bool data_named = false;  // whether the text banner names it (not for the default)
    data_extent extent = {};

    friend bool operator==(const data_naming&, const data_naming&) = default;
};

}  // namespace ostrivane
