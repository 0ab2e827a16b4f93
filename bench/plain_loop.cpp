// The baseline for the placement of the counting loops: the same loop as
// `reference`, compiled apart from every other.
#include "plain_loop.hpp"

namespace ostrivane::bench {

void count_plain_loop(const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) noexcept {
    for (const std::uint8_t* p = begin; p != end; ++p) ++h[*p];
}

}  // namespace ostrivane::bench
