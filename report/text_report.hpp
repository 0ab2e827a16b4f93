#pragma once
// The text report: a banner, one block per buffer size, one line per method.

#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

#include "counters/counting_method.hpp"
#include "data/data.hpp"
#include "measure/series.hpp"
#include "platform/printable.hpp"
#include "report/report_writer.hpp"

namespace ostrivane {

struct text_style {
    bool terse = false;         // numbers only, no labels
    bool full_listing = false;  // the ten middle times instead of their mean
};

void write_banner(std::ostream& out, text_style style, const run_info& info);

void write_size_header(std::ostream& out, text_style style, std::uint64_t size);

// Writes the mean, or with full_listing a newline, the ten middle times joined
// by ", " and endl.
void write_summary(std::ostream& out, round_times times, bool full_listing);

// Written at once for every round whose check fails, before the summary.
inline constexpr const char* failed_marker = "failed ";
// Ends the line of a method whose series a request to stop cut short.
inline constexpr const char* interrupted_marker = "interrupted";

class text_report {
public:
    text_report(std::ostream& out, text_style style) : out_(out), style_(style) {}

    void run_start(const run_info& info) { write_banner(out_, style_, info); }
    void size_start(std::uint64_t size) { write_size_header(out_, style_, size); }
    void method_start(std::string_view label) {
        if (!style_.terse) out_ << label << ":\t";
        line_open_ = true;
    }
    void round_done(const round_result& result) {
        if (!result.verified) out_ << failed_marker;
    }
    void method_done(const round_times& times) {
        write_summary(out_, times, style_.full_listing);
        out_ << std::endl;
        line_open_ = false;
    }
    void size_done(std::uint64_t) { out_ << std::endl; }
    void run_end() {}
    // The line of a method a stop cut short ends with interrupted_marker.
    void finish(bool interrupted) {
        if (interrupted && line_open_) out_ << interrupted_marker << std::endl;
        out_.flush();
    }

private:
    std::ostream& out_;
    text_style style_;
    bool line_open_ = false;
};

// One method's series as the text report writes it, without its label: the
// failed markers, then the summary.
template <counting_method M, tick_clock Clock = steady_ticks>
void run_series(seed_engine_type& seed_engine, seed_distribution_type& seed_distribution, std::uint64_t size,
                bool full_listing, std::ostream& out = std::cout, data_shape shape = data_shape::uniform) {
    text_report report(out, {.full_listing = full_listing});
    const round_times times = run_rounds<M, Clock>(
        seed_engine, seed_distribution, size, generator_source{shape},
        [&](const round_result& result) { report.round_done(result); });
    write_summary(out, times, full_listing);
}

}  // namespace ostrivane
