#pragma once
// The test buffers of a run, one seed each.

#include <cstdint>
#include <random>
#include <span>

#include "data/data_source.hpp"
#include "data/fill_policy.hpp"
#include "data/generator_source.hpp"
#include "data/test_buffer.hpp"

namespace ostrivane {

// The run's seed source: MT19937 with its default seed, and one draw over the
// full 32-bit range per buffer (which is exactly the engine's next raw output).
using seed_engine_type = std::mt19937;
using seed_distribution_type = std::uniform_int_distribution<std::uint32_t>;

// Draws one seed from seed_engine, whatever the source, and fills a fresh
// buffer of `size` bytes from `source`, as buffer `index` of its series.
// Throws allocation_error when the bytes cannot be had.
template <data_source Source = generator_source>
test_buffer make_test_buffer(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution,
                             std::uint64_t size, const Source& source = {}, fill_threads fill = fill_threads::calling,
                             int index = 0) {
    const std::uint32_t seed = seed_distribution(seed_engine);
    test_buffer buffer(size);
    source.fill({seed, index, fill == fill_threads::workers_for_large && buffer.reused_memory()},
                {buffer.data(), static_cast<std::size_t>(size)});
    return buffer;
}

}  // namespace ostrivane
