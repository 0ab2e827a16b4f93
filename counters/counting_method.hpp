#pragma once
// The shape shared by every counting method.

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "library/byte_histogram.hpp"

namespace ostrivane {

// A counting method is a stateless type: default-constructible, no data members,
// a label that lives for the whole program, and
//   count(begin, end, histogram)
// which counts the bytes of [begin, end) into the histogram. It adds to what
// the histogram holds, unless it declares `overwrites = true`. Because it holds nothing,
// one method may count disjoint ranges on several threads at once.
template <class M>
concept counting_method =
    std::is_default_constructible_v<M> && std::is_empty_v<M> &&
    requires(const M m, const std::uint8_t* p, byte_histogram& h) {
        { M::label() } -> std::same_as<std::string_view>;
        { m.count(p, p, h) } -> std::same_as<void>;
    };

// Whether the trial runner checks M's result against a recount: every counter
// is checked, except a yardstick that declares `verified = false`.
template <class M>
inline constexpr bool result_is_checked = [] {
    if constexpr (requires { M::verified; }) {
        return static_cast<bool>(M::verified);
    } else {
        return true;
    }
}();

// Whether M counts on every OpenMP thread, which such a method declares with
// `all_threads = true`; the others count on the calling thread.
template <class M>
inline constexpr bool counts_on_all_threads = [] {
    if constexpr (requires { M::all_threads; }) {
        return static_cast<bool>(M::all_threads);
    } else {
        return false;
    }
}();

// Whether M replaces what the histogram held instead of adding to it.
template <class M>
inline constexpr bool overwrites_histogram = [] {
    if constexpr (requires { M::overwrites; }) {
        return static_cast<bool>(M::overwrites);
    } else {
        return false;
    }
}();

}  // namespace ostrivane
