#include <algorithm>

#include "data/data_source.hpp"
#include "data/fill_policy.hpp"
#include "data/mt19937_bytes.hpp"
#include "platform/cache_size.hpp"

namespace ostrivane {

void generator_source::fill(std::uint32_t seed, std::span<std::uint8_t> bytes, bool may_use_workers) const {
    // Constant data needs only the first byte.
    const std::uint64_t generated = shape == data_shape::constant ? std::min<std::uint64_t>(bytes.size(), 1) : bytes.size();
    if (may_use_workers && generated >= parallel_fill_threshold())
        fill_mt19937_bytes_in_parallel(seed, bytes.data(), generated, cache_bytes());
    else
        fill_mt19937_bytes(seed, bytes.data(), generated);
    apply_shape(shape, bytes);
}

}  // namespace ostrivane
