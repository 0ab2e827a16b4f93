// Where the library's small-size table comes from: for each kernel this CPU
// runs, the plain loop, four tables and the kernel (its 32-bit histogram
// cleared and added into the caller's counts, as the library's calls do) at
// each size from 1 B to 16 KiB, into 256 counts; then the plain loop against
// the symbol tables (two, four or eight by size) for the alphabets of a
// compressor's codes (13, 36, 53 symbols). Interleaved rounds; medians of
// the per-call ns, and each candidate's median ratio to the quickest of its
// round.
//   small_sizes [ROUNDS [KERNEL]]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/call_timing.hpp"
#include "library/clear_counts.hpp"
#include "library/fast_kernels.hpp"
#include "library/small_counts.hpp"

namespace {

using namespace ostrivane;
using namespace ostrivane::bench;

std::uint32_t counts[bin_count];

// The three ways to count a block into 256 counts, the kernel's as the
// library adds its counts, each cleared as the library clears them.
void plain(const std::uint8_t* p, std::size_t n) {
    clear_bytes(counts, sizeof counts);
    add_plain(p, n, counts);
}
void four(const std::uint8_t* p, std::size_t n) {
    clear_bytes(counts, sizeof counts);
    add_four_tables(p, n, counts);
}
const fast_kernel* forced = nullptr;
void on_kernel(const std::uint8_t* p, std::size_t n) {
    clear_bytes(counts, sizeof counts);
    byte_histogram h;
    clear_bytes(h.data(), sizeof h);
    count_fast(*forced, p, p + n, h);
    for (std::size_t b = 0; b < bin_count; ++b) counts[b] += static_cast<std::uint32_t>(h[b]);
}

struct candidate {
    const char* name;
    void (*call)(const std::uint8_t*, std::size_t);
};

// One line per size: each candidate's median ns and its median ratio to the
// quickest candidate of the same round.
void compare(const char* what, const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& sizes,
             const std::vector<candidate>& candidates, int rounds) {
    std::printf("\n%s\n| size |", what);
    for (const candidate& c : candidates) std::printf(" %s ns | ratio |", c.name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < candidates.size(); ++i) std::printf("---|---|");
    std::printf("\n");
    for (std::size_t size : sizes) {
        const blocks b(bytes, size);
        std::vector<std::vector<double>> ns(candidates.size()), ratio(candidates.size());
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> t;
            for (const candidate& c : candidates) t.push_back(ns_per_call(b, c.call));
            const double best = *std::min_element(t.begin(), t.end());
            for (std::size_t i = 0; i < t.size(); ++i) {
                ns[i].push_back(t[i]);
                ratio[i].push_back(t[i] / best);
            }
        }
        std::printf("| %zu |", size);
        for (std::size_t i = 0; i < candidates.size(); ++i) std::printf(" %.1f | %.2f |", median(ns[i]), median(ratio[i]));
        std::printf("\n");
        std::fflush(stdout);
    }
}

unsigned alphabet = 0;
void plain_symbols(const std::uint8_t* p, std::size_t n) {
    clear_bytes(counts, alphabet * sizeof counts[0]);
    add_plain(p, n, counts);
}
void symbol_tables(const std::uint8_t* p, std::size_t n) { count_symbol_tables(p, n, counts, alphabet); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::vector<data_kind> kinds = client_kinds(std::size_t{4} << 20);
    const std::vector<std::size_t> sizes = {1, 8, 16, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768,
                                            1024, 1536, 2048, 3072, 4096, 6144, 8192, 16384};
    for (const fast_kernel& k : fast_kernels) {
        if (!k.runs_here() || (!only.empty() && k.name != only)) continue;
        forced = &k;
        for (const data_kind& kind : kinds) {
            if (kind.name == "one value") continue;
            const std::string what = "256 counts, " + kind.name + ", kernel " + std::string(k.name);
            compare(what.c_str(), kind.bytes, sizes, {{"plain", plain}, {"four tables", four}, {"kernel", on_kernel}},
                    rounds);
        }
    }
    for (unsigned symbols : {13u, 36u, 53u}) {
        alphabet = symbols;
        for (const data_kind& kind : kinds) {
            const std::string what = std::to_string(symbols) + " symbols, " + kind.name;
            compare(what.c_str(), codes_of(kind.bytes, symbols), sizes,
                    {{"plain", plain_symbols}, {"symbol tables", symbol_tables}}, rounds);
        }
    }
}
