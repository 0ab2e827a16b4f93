// Fuzzes every counting method against a plain count. An input is
//   choice, offset, length (2 bytes, little end first), mode, pattern, bytes...
// choice picks a candidate (a method of the run list at a team size, a forced
// kernel), offset places the range 0 to 63 bytes past a 64-byte boundary,
// pattern fills the histogram before the count, and mode says how the bytes
// become the range: as they are, or stretched into runs or around a dominant
// value, up to 512 KiB, so that the kernels' run checks, probes, packed
// chunks and pair tables are reached from short inputs.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "counters/counters.hpp"
#include "data/mt19937_bytes.hpp"
#include "parallel/run_order.hpp"
#include "expected_counts.hpp"
#include "guarded_range.hpp"

namespace ostrivane {
namespace {

struct fuzz_input {
    std::size_t choice;
    std::size_t offset;
    std::size_t length;
    unsigned mode;
    unsigned pattern;
    const std::uint8_t* bytes;
    std::size_t size;
};

// A stretching mode makes length * stretch_unit bytes, up to 512 KiB: several
// of the fast kernel's 64 KiB periods, past where the AVX2 kernel counts in
// pairs (256 KiB), short enough for many runs a second.
constexpr std::size_t stretch_unit = 8;
// The longest length two bytes give, stretched, reaches the pairs.
static_assert(0xffff * stretch_unit > fast_detail::pair_smallest);
enum stretch_mode : unsigned { as_is, runs, dominant, stretch_modes };

std::vector<std::uint8_t> range_bytes(const fuzz_input& in) {
    std::vector<std::uint8_t> out;
    if (in.mode == as_is || in.size == 0) {
        out.assign(in.bytes, in.bytes + std::min(in.length, in.size));
        return out;
    }
    const std::size_t length = in.length * stretch_unit;
    out.reserve(length);
    if (in.mode == runs) {
        // Pairs of (value, run length / 4 - 1), cycled; a lone byte is a run of one.
        const std::size_t pairs = std::max<std::size_t>(in.size / 2, 1);
        for (std::size_t k = 0; out.size() < length; k = (k + 1) % pairs) {
            const std::size_t run = 2 * k + 1 < in.size ? (in.bytes[2 * k + 1] + 1u) * 4u : 1u;
            out.insert(out.end(), std::min(run, length - out.size()), in.bytes[2 * k]);
        }
        return out;
    }
    // dominant: the first byte takes the second's share out of 256; all the
    // bytes seed the others.
    const std::uint8_t value = in.bytes[0];
    const unsigned share = in.size > 1 ? in.bytes[1] : 192;
    std::seed_seq seed(in.bytes, in.bytes + in.size);
    std::mt19937 g(seed);
    while (out.size() < length) {
        const std::uint32_t r = g();
        out.push_back((r & 0xff) < share ? value : static_cast<std::uint8_t>(r >> 8));
    }
    return out;
}

// Zeros, the tests' prefilled counts, or counts near the top of a counter,
// where a count of 512 KiB still fits.
byte_histogram start_counts(unsigned pattern) {
    switch (pattern % 3) {
        case 0: return {};
        case 1: return prefilled();
    }
    byte_histogram h{};
    for (std::size_t b = 0; b < bin_count; ++b) h[b] = (std::int32_t{1} << 30) + static_cast<std::int32_t>(b * pattern);
    return h;
}

using count_function = std::function<void(const std::uint8_t*, const std::uint8_t*, byte_histogram&)>;

struct candidate {
    std::string name;
    int team;  // 0: counts on the calling thread
    counting_effect effect;
    count_function count;
};

// The largest team the methods on every thread are fuzzed with.
constexpr int largest_team = 4;

template <counting_method M>
count_function counting_with() {
    return [](const std::uint8_t* begin, const std::uint8_t* end, byte_histogram& h) { M{}.count(begin, end, h); };
}

template <std::size_t... I>
void add_fast_kernels(std::vector<candidate>& list, std::index_sequence<I...>) {
    (
        [&] {
            if (fast_kernels[I].runs_here())
                list.push_back({"fast/" + std::string(fast_kernels[I].name), 0, counting_effect::adds,
                                counting_with<fast_counter_on<I>>()});
        }(),
        ...);
}

const std::vector<candidate>& candidates() {
    static const std::vector<candidate> list = [] {
        std::vector<candidate> l;
        for_each_method(every_method{}, [&]<counting_method M>() {
            if constexpr (result_is_checked<M>) {
                if constexpr (counts_on_all_threads<M>) {
                    for (int team = 1; team <= largest_team; ++team)
                        l.push_back({std::string(M::label()), team, effect_of<M>, counting_with<M>()});
                } else {
                    l.push_back({std::string(M::label()), 0, effect_of<M>, counting_with<M>()});
                }
            }
        });
        add_fast_kernels(l, std::make_index_sequence<fast_kernels.size()>{});
        return l;
    }();
    return list;
}

[[noreturn]] void mismatch(const std::string& what, const fuzz_input& in, std::size_t length) {
    std::fprintf(stderr, "mismatch: %s, offset %zu, length %zu, mode %u, pattern %u\n", what.c_str(), in.offset,
                 length, in.mode, in.pattern);
    std::abort();
}

// Each generator kernel against one std::mt19937 call per byte, seeded from
// the range's first bytes.
void fuzz_generator(const fuzz_input& in, const std::vector<std::uint8_t>& bytes) {
    std::uint32_t seed = 0;
    if (!bytes.empty()) std::memcpy(&seed, bytes.data(), std::min(bytes.size(), sizeof seed));
    const std::vector<std::uint8_t> expected = oracle_bytes(seed, bytes.size());
    for (const generator_kernel& kernel : generator_kernels) {
        if (!kernel.runs_here()) continue;
        guarded_range out(in.offset, bytes.size());
        fill_mt19937_bytes(seed, out.begin(), bytes.size(), kernel);
        if (!std::equal(expected.begin(), expected.end(), out.begin()))
            mismatch("generator/" + std::string(kernel.name), in, bytes.size());
    }
}

}  // namespace
}  // namespace ostrivane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrivane;
    constexpr std::size_t header = 6;
    if (size < header) return 0;
    const fuzz_input in{data[0], data[1] & 63u, data[2] | std::size_t{data[3]} << 8, data[4] % stretch_modes, data[5],
                        data + header, size - header};
    const std::vector<std::uint8_t> bytes = range_bytes(in);
    const auto& list = candidates();
    // One choice past the methods is the generator kernels.
    const std::size_t choice = in.choice % (list.size() + 1);
    if (choice == list.size()) {
        fuzz_generator(in, bytes);
        return 0;
    }
    const candidate& c = list[choice];
    guarded_range range(in.offset, bytes.size());
    std::copy(bytes.begin(), bytes.end(), range.begin());
    byte_histogram h = start_counts(in.pattern);
    const byte_histogram expected = expected_after(h, plain_count(range.begin(), range.end()), c.effect);
    const int threads = omp_get_max_threads();
    if (c.team > 0) omp_set_num_threads(c.team);
    c.count(range.begin(), range.end(), h);
    if (c.team > 0) omp_set_num_threads(threads);
    if (h != expected) mismatch(c.name + (c.team > 0 ? " on " + std::to_string(c.team) + " threads" : ""), in, bytes.size());
    return 0;
}
