// The library's parallel call against its single-thread call, as a user
// makes them: back to back (the team awake), and after the process has been
// idle, at sizes around where a team starts to pay. Medians of interleaved
// calls, in us; "worst idle" is the slowest parallel call after idle.
//   parallel_call [THREADS [IDLE_MS]]   (THREADS 0: the OpenMP runtime's team)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ostrivane/histogram.h"

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Call>
double time_us(Call&& call) {
    const auto start = clock_type::now();
    call();
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const int idle_ms = argc > 2 ? std::atoi(argv[2]) : 50;
    std::vector<std::uint8_t> bytes(std::size_t{64} << 20);
    std::uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    std::uint64_t counts[256];
    std::printf("%10s %10s %10s %10s %10s %10s %10s\n", "bytes", "one", "team", "ratio", "one idle", "team idle",
                "worst idle");
    for (std::size_t size : {std::size_t{64} << 10, std::size_t{128} << 10, std::size_t{192} << 10,
                             std::size_t{256} << 10, std::size_t{512} << 10, std::size_t{1} << 20,
                             std::size_t{4} << 20, std::size_t{64} << 20}) {
        std::vector<double> one, team, one_idle, team_idle;
        const int rounds = size > (std::size_t{8} << 20) ? 20 : 200;
        // Back to back: the team awake from the call before, as a large count leaves it.
        ostrivane_count_bytes_parallel(bytes.data(), std::size_t{4} << 20, threads, counts);
        for (int r = 0; r < rounds; ++r) {
            one.push_back(time_us([&] { ostrivane_count_bytes(bytes.data(), size, counts); }));
            team.push_back(time_us([&] { ostrivane_count_bytes_parallel(bytes.data(), size, threads, counts); }));
        }
        for (int r = 0; r < 10; ++r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
            one_idle.push_back(time_us([&] { ostrivane_count_bytes(bytes.data(), size, counts); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
            team_idle.push_back(time_us([&] { ostrivane_count_bytes_parallel(bytes.data(), size, threads, counts); }));
        }
        std::printf("%10zu %10.1f %10.1f %10.2f %10.1f %10.1f %10.1f\n", size, median(one), median(team),
                    median(one) / median(team), median(one_idle), median(team_idle),
                    *std::max_element(team_idle.begin(), team_idle.end()));
    }
    return 0;
}
