#include "driver/sizes.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/data_switch.hpp"
#include "driver/option_error.hpp"
#include "utility/printable.hpp"

namespace ostrivane {

namespace {
// Each unit a size may carry, exactly as written; no unit is MiB, as sizes
// were named before units.
constexpr std::pair<std::string_view, int> units[] = {
    {"", 20}, {"B", 0}, {"K", 10}, {"KiB", 10}, {"M", 20}, {"MiB", 20}, {"G", 30}, {"GiB", 30},
};

// Largest first, each once, as the default sizes run.
size_plan largest_first(std::vector<std::uint64_t> sizes) {
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return size_plan(std::move(sizes));
}
}  // namespace

std::uint64_t size_in_bytes(std::string_view entry) {
    std::size_t digits = 0;
    std::uint64_t number = 0;
    for (; digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9'; ++digits) {
        number = number * 10 + static_cast<std::uint64_t>(entry[digits] - '0');
        if (number > largest_buffer_bytes) number = largest_buffer_bytes + 1;  // too large in any unit
    }
    const std::string_view unit = entry.substr(digits);
    for (const auto& [name, shift] : units)
        if (digits > 0 && unit == name && number > 0 && number <= largest_buffer_bytes >> shift) return number << shift;
    throw option_error(std::string(sizes_switch_prefix) +
                       " entries are sizes of 1B to below 2G (100B, 256K, 4M; a plain number is MiB) or " +
                       std::string(data_size_entry) + "; \"" + printable(entry) + "\" is not");
}

size_list sizes_in(std::span<const std::string_view> entries) {
    size_list list;
    std::vector<std::uint64_t> sizes;
    for (const std::string_view entry : entries) {
        if (entry == data_size_entry) {
            list.data_size = true;
        } else {
            sizes.push_back(size_in_bytes(entry));
        }
    }
    list.sizes = largest_first(std::move(sizes));
    return list;
}

size_plan sizes_for_data(const size_plan& sizes, bool data_size, const data_extent& extent) {
    if (!data_size) return sizes;
    if (extent.bytes == 0)
        throw data_switch_error(std::string(sizes_switch_prefix) + std::string(data_size_entry) +
                                " needs data with a size of its own: /file:PATH");
    if (extent.at_least || extent.bytes > largest_buffer_bytes)
        throw data_switch_error(std::string(sizes_switch_prefix) + std::string(data_size_entry) + ": the data's " +
                                (extent.at_least ? "at least " : "") + std::to_string(extent.bytes) +
                                " bytes are more than the largest buffer, " + std::to_string(largest_buffer_bytes) +
                                " bytes");
    std::vector<std::uint64_t> all = sizes.sizes;
    all.push_back(extent.bytes);
    return largest_first(std::move(all));
}

std::uint64_t memory_for_data(std::uint64_t available, const size_plan& sizes, bool data_size) noexcept {
    const std::uint64_t left = available - std::min(available, sizes.largest());
    return data_size ? left / 2 : left;
}

}  // namespace ostrivane
