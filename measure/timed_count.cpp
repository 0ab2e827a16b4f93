#include "measure/timed_count.hpp"

namespace ostrivane {

byte_histogram recount(const test_buffer& buffer) {
    byte_histogram r{};
    const std::uint8_t* const end = buffer.end();
    for (const std::uint8_t* p = buffer.data(); p != end; ++p) ++r[*p];
    return r;
}

}  // namespace ostrivane
