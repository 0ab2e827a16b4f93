#pragma once
// The generator's bytes as test data, the default source: "/data:SHAPE".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/data_naming.hpp"
#include "data/data_shape.hpp"
#include "data/data_source.hpp"
#include "data/data_switch.hpp"

namespace ostrivane {

// Byte i is the low 8 bits of the (i+1)-th raw output of std::mt19937 seeded
// with the request's seed (not uniform_int_distribution(0, 255), which derives
// bytes from other bits), given `shape` afterwards.
struct generator_source {
    data_shape shape = data_shape::uniform;

    static constexpr std::string_view switch_prefix = "/data:";
    static constexpr std::string_view value_name = "SHAPE";
    static constexpr std::string_view usage = "uniform (the default), skewed or constant data";

    // A value must name a shape exactly; the error lists the known ones.
    static std::string value_error(std::string_view value);
    static std::string two_values_error();
    static data_naming naming_of(const std::string& value);
    // Every process makes the same bytes.
    static std::string repeat_refusal(const std::string&) { return {}; }
    static generator_source open(const std::string& value, const source_request& request);

    std::string_view name() const noexcept { return shape_name(shape); }
    // The default, uniform, is not named in the banner.
    data_naming naming() const;
    void fill(const buffer_request& request, std::span<std::uint8_t> bytes) const;
};

}  // namespace ostrivane
