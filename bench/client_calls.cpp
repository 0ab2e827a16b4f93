// A block compressor's calls of the library against the loops they replace:
// blocks of 16 B to 128 KiB of text, executables, compressed files and one
// value, cut as a compressor walks a file; the bytes counted with
// ostrivane_count_bytes32, and codes of 13, 36 and 53 symbols (Huffman
// weights, literal and match length codes) with ostrivane_count_symbols32,
// each with its largest value and count. Against them the compressor's own
// plain loop and four-table loop, which find those two after counting.
// Interleaved rounds in one process; per-call medians in ns, and the median
// over rounds of the library's time to the quicker loop's of the same round
// (with its lowest and highest). Through the public header and the shared
// library, as a compressor links them. Under a refused OSTRIVANE_KERNEL, what
// a refused call costs against the plain loop a client falls back on.
//   client_calls [ROUNDS [LARGEST_SIZE]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/call_timing.hpp"
#include "ostrivane/histogram.h"

namespace {

using namespace ostrivane::bench;

constexpr std::size_t table_bins = 256;
std::uint32_t counts[table_bins];
unsigned max_symbol;
std::uint32_t largest;
// The alphabet's largest symbol value: 255 for bytes.
unsigned top_value = 255;

// What a compressor does after its own count: the last non-zero count from
// its table's top, and the largest count.
void find_largest() {
    unsigned s = top_value;
    while (s > 0 && counts[s] == 0) --s;
    max_symbol = s;
    std::uint32_t most = 0;
    for (unsigned b = 0; b <= s; ++b) most = std::max(most, counts[b]);
    largest = most;
}

// The plain loop into a table of the alphabet's size.
__attribute__((noinline)) void plain(const std::uint8_t* p, std::size_t n) {
    std::memset(counts, 0, (top_value + 1) * sizeof counts[0]);
    for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
    find_largest();
}

// Four tables of the alphabet's size, fed from 32-bit loads, then summed.
__attribute__((noinline)) void four_tables(const std::uint8_t* p, std::size_t n) {
    std::uint32_t t[4][table_bins];
    const std::size_t bins = top_value + 1;
    for (auto& table : t) std::memset(table, 0, bins * sizeof table[0]);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, p + i, 4);
        ++t[0][w & 0xff];
        ++t[1][(w >> 8) & 0xff];
        ++t[2][(w >> 16) & 0xff];
        ++t[3][w >> 24];
    }
    for (; i < n; ++i) ++t[0][p[i]];
    for (std::size_t b = 0; b < bins; ++b) counts[b] = t[0][b] + t[1][b] + t[2][b] + t[3][b];
    find_largest();
}

void library_bytes(const std::uint8_t* p, std::size_t n) {
    if (ostrivane_count_bytes32(p, n, counts, &max_symbol, &largest) != 0) std::abort();
}
void library_bytes_refused(const std::uint8_t* p, std::size_t n) {
    if (ostrivane_count_bytes32(p, n, counts, &max_symbol, &largest) != OSTRIVANE_ERROR_BAD_KERNEL) std::abort();
}
void library_symbols(const std::uint8_t* p, std::size_t n) {
    if (ostrivane_count_symbols32(p, n, counts, top_value, &max_symbol, &largest) != 0) std::abort();
}

struct row_figures {
    double library, plain, four, ratio, lowest, highest;
};

row_figures compare(const blocks& b, void (*library)(const std::uint8_t*, std::size_t), int rounds) {
    std::vector<double> lib, pl, fo, ratio;
    for (int r = 0; r < rounds; ++r) {
        // The order turns each round, so that no call always follows another.
        double t[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (k + r) % 3;
            t[which] = ns_per_call(b, which == 0 ? library : which == 1 ? plain : four_tables);
        }
        lib.push_back(t[0]);
        pl.push_back(t[1]);
        fo.push_back(t[2]);
        ratio.push_back(t[0] / std::min(t[1], t[2]));
    }
    return {median(lib), median(pl), median(fo), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
            *std::max_element(ratio.begin(), ratio.end())};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    const std::size_t largest_size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t{128} << 10;
    std::uint32_t none[table_bins];
    if (ostrivane_count_bytes32(nullptr, 0, none, nullptr, nullptr) != 0) {
        // What a client that falls back on its own loop pays for asking.
        std::fprintf(stderr, "client_calls: the library refuses to count: %s\n", ostrivane_kernel_name());
        const blocks b(client_kinds(std::size_t{1} << 20).front().bytes, 1024);
        std::vector<double> refused, fallback;
        for (int r = 0; r < rounds; ++r) {
            refused.push_back(ns_per_call(b, library_bytes_refused));
            fallback.push_back(ns_per_call(b, plain));
        }
        std::printf("a refused call %.1f ns, the plain loop it falls back on %.1f ns (1 KiB, medians of %d)\n",
                    median(refused), median(fallback), rounds);
        return 1;
    }
    const std::vector<std::size_t> sizes = {16,   32,   64,   128,  256,  257,   384,   512,   768,
                                            1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072};
    const std::vector<data_kind> kinds = client_kinds(std::size_t{32} << 20);
    std::printf("kernel %s, %d rounds; ratio = library / quicker loop, median (lowest-highest)\n",
                ostrivane_kernel_name(), rounds);
    std::printf("| data | counted | size | library ns | plain ns | four tables ns | ratio |\n|---|---|---|---|---|---|---|\n");
    double worst_small = 0, worst_large = 0;
    for (const data_kind& kind : kinds)
        for (unsigned symbols : {256u, 13u, 36u, 53u}) {
            top_value = symbols - 1;
            const std::vector<std::uint8_t> data = symbols == 256 ? kind.bytes : codes_of(kind.bytes, symbols);
            for (std::size_t size : sizes) {
                if (size > largest_size) break;
                const blocks b(data, size);
                const row_figures f = compare(b, symbols == 256 ? library_bytes : library_symbols, rounds);
                const std::string counted = symbols == 256 ? "bytes" : std::to_string(symbols) + " symbols";
                std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f | %.2f (%.2f-%.2f) |\n", kind.name.c_str(),
                            counted.c_str(), size, f.library, f.plain, f.four, f.ratio, f.lowest, f.highest);
                std::fflush(stdout);
                (size > 256 ? worst_large : worst_small) = std::max(size > 256 ? worst_large : worst_small, f.ratio);
            }
        }
    std::printf("worst median ratio: %.2f to 256 B, %.2f from 257 B\n", worst_small, worst_large);
}
