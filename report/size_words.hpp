#pragma once
// A buffer size as the status line and the summaries say it: in the largest
// unit it is a whole number of, "128 MiB", "256 KiB", "100 bytes".

#include <cstdint>
#include <string>

namespace ostrivane {

inline std::string size_words(std::uint64_t size) {
    if (size > 0 && size % (1 << 20) == 0) return std::to_string(size >> 20) + " MiB";
    if (size > 0 && size % (1 << 10) == 0) return std::to_string(size >> 10) + " KiB";
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

}  // namespace ostrivane
