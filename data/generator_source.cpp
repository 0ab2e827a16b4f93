#include <algorithm>

#include "data/data_source.hpp"
#include "data/fill_policy.hpp"
#include "data/mt19937_bytes.hpp"
#include "platform/cache_size.hpp"

namespace ostrivane {

void generator_source::fill(const buffer_request& request, std::span<std::uint8_t> bytes) const {
    // Constant data needs only the first byte.
    const std::uint64_t generated = shape == data_shape::constant ? std::min<std::uint64_t>(bytes.size(), 1) : bytes.size();
    if (request.may_use_workers && generated >= parallel_fill_threshold())
        fill_mt19937_bytes_in_parallel(request.seed, bytes.data(), generated, cache_bytes());
    else
        fill_mt19937_bytes(request.seed, bytes.data(), generated);
    apply_shape(shape, bytes);
}

}  // namespace ostrivane
