#pragma once
// How the reports name the data of a run.

#include <cstdint>
#include <string>

namespace ostrivane {

struct data_naming {
    std::string data;         // as the text banner names it
    std::string data_column;  // as the CSV's data column and the JSON context name it
    bool data_named = false;  // whether the text banner names it (not for the default)
    // A file's size in bytes; for a stream longer than the run reads, the
    // bytes read, and `data_bytes_at_least`. 0 for generated data.
    std::uint64_t data_bytes = 0;
    bool data_bytes_at_least = false;
    // Whether some buffer is larger than the data, which then repeats to fill it.
    bool data_repeats = false;

    friend bool operator==(const data_naming&, const data_naming&) = default;
};

}  // namespace ostrivane
