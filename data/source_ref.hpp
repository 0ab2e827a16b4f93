#pragma once
// Any data source, by reference, as one type: a run loop that takes its
// source as a source_ref is compiled once for every source. A buffer is filled
// once, before its count and outside the timed interval, so the one indirect
// call per buffer costs nothing that is measured.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "data/data_source.hpp"

namespace ostrivane {

class source_ref {
public:
    template <data_source S>
        requires(!std::is_same_v<S, source_ref>)
    source_ref(const S& source) noexcept  // converts implicitly, as the source it refers to would be passed
        : source_(std::addressof(source)),
          name_([](const void* s) -> std::string_view { return static_cast<const S*>(s)->name(); }),
          fill_([](const void* s, const buffer_request& request, std::span<std::uint8_t> bytes) {
              static_cast<const S*>(s)->fill(request, bytes);
          }) {}

    std::string_view name() const { return name_(source_); }
    void fill(const buffer_request& request, std::span<std::uint8_t> bytes) const { fill_(source_, request, bytes); }

private:
    const void* source_;
    std::string_view (*name_)(const void*);
    void (*fill_)(const void*, const buffer_request&, std::span<std::uint8_t>);
};

}  // namespace ostrivane
