#include "data/generator_source.hpp"

#include <algorithm>
#include <optional>

#include "data/fill_policy.hpp"
#include "data/mt19937_bytes.hpp"
#include "platform/cache_size.hpp"
#include "utility/printable.hpp"

namespace ostrivane {

namespace {
std::string known_shapes() {
    std::string list;
    for (data_shape s : data_shapes) list += (list.empty() ? "" : ", ") + std::string(shape_name(s));
    return list;
}
}  // namespace

std::string generator_source::value_error(std::string_view value) {
    if (shape_named(value)) return {};
    return "unknown data shape \"" + printable(value) + "\"; known shapes: " + known_shapes();
}

std::string generator_source::two_values_error() {
    return "more than one data shape given; choose one of: " + known_shapes();
}

data_naming generator_source::naming_of(const std::string& value) {
    return generator_source{shape_named(value).value_or(data_shape::uniform)}.naming();
}

generator_source generator_source::open(const std::string& value, const source_request&) {
    const std::optional<data_shape> shape = shape_named(value);
    if (!shape) throw data_switch_error(value_error(value));
    return generator_source{*shape};
}

data_naming generator_source::naming() const {
    const std::string named(name());
    return {named, named, shape != data_shape::uniform};
}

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
