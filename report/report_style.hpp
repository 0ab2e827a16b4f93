#pragma once
// What the switches ask of a report's layout; every format is made with it.

namespace ostrivane {

struct report_style {
    bool terse = false;         // numbers only, no labels
    bool full_listing = false;  // the ten middle times instead of their mean
    bool cycles = false;        // each figure's cycles per byte and the core's share beside it
    bool rank = false;          // each figure's rate, and after each size the quickest method

    friend bool operator==(const report_style&, const report_style&) = default;
};

}  // namespace ostrivane
