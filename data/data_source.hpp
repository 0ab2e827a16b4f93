#pragma once
// Where the bytes of the test buffers come from.

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

namespace ostrivane {

// What a source is told about the buffer it fills.
struct buffer_request {
    std::uint32_t seed = 0;        // drawn for this buffer from the run's seed engine
    int index = 0;                 // its place in the series: 0 the warm-up, then the rounds from 1
    bool may_use_workers = false;  // whether the harness's worker threads may make it
};

// A data source is a type that makes the bytes of one test buffer:
//   fill(request, bytes)
// writes every byte of `bytes`, the same bytes for the same request and size
// whichever threads make them. name() names the data in reports.
template <class S>
concept data_source = requires(const S s, const buffer_request& request, std::span<std::uint8_t> bytes) {
    { s.name() } -> std::convertible_to<std::string_view>;
    { s.fill(request, bytes) } -> std::same_as<void>;
};

}  // namespace ostrivane
