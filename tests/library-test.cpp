// The installed library's calls, through its public headers alone, linked
// against the shared library as a user's program is.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ostrivane/histogram.h"
#include "ostrivane/histogram.hpp"
#include "small_stack.hpp"

namespace {

using ostrivane::byte_counts;

// The reference the library's counts are compared with: one increment per byte into bins that
// start at zero. With n of 0 it never reads p.
byte_counts plain(const std::uint8_t* p, std::size_t n) {
    byte_counts c{};
    for (std::size_t i = 0; i < n; ++i) ++c[p[i]];
    return c;
}

// The same seed and size give the same bytes on each run. The first draw makes a byte zero one
// time in seven; otherwise a second draw gives its low 8 bits, which may be zero too. Bin 0
// therefore gets about 1/7 + 6/7 · 1/256, or 14.6 % of the bytes, and the other bins share the
// rest evenly.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::mt19937 g(seed);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(g() % 7 == 0 ? 0 : g());  // a dominant value now and then
    return bytes;
}

// The calls run while the table is being initialized, one after another on the same counts, so the
// loop below only compares statuses already collected. Filling the bins with 9 first makes a stray
// write by one of those calls visible in the single comparison with the copy.
TEST(library, bad_arguments_are_error_codes_and_leave_the_counts_alone) {
    const std::uint8_t byte = 5;
    byte_counts counts;
    counts.fill(9);
    const byte_counts untouched = counts;
    const struct {
        const char* what;
        int status;
        int got;
    } cases[] = {
        {"count, null data", OSTRIVANE_ERROR_NULL_DATA, ostrivane_count_bytes(nullptr, 1, counts.data())},
        {"add, null data", OSTRIVANE_ERROR_NULL_DATA, ostrivane_add_bytes(nullptr, 3, counts.data())},
        {"parallel, null data", OSTRIVANE_ERROR_NULL_DATA, ostrivane_count_bytes_parallel(nullptr, 2, 0, counts.data())},
        {"count, null counts", OSTRIVANE_ERROR_NULL_COUNTS, ostrivane_count_bytes(&byte, 1, nullptr)},
        {"add, null counts", OSTRIVANE_ERROR_NULL_COUNTS, ostrivane_add_bytes(&byte, 1, nullptr)},
        {"parallel, null counts", OSTRIVANE_ERROR_NULL_COUNTS, ostrivane_count_bytes_parallel(&byte, 1, 2, nullptr)},
        {"parallel, negative team", OSTRIVANE_ERROR_BAD_THREADS, ostrivane_count_bytes_parallel(&byte, 1, -1, counts.data())},
        {"add, null and empty", 0, ostrivane_add_bytes(nullptr, 0, counts.data())},
        {"rows, null data", OSTRIVANE_ERROR_NULL_DATA, ostrivane_add_rows_parallel(nullptr, 1, 1, 1, 0, counts.data())},
        {"rows, null counts", OSTRIVANE_ERROR_NULL_COUNTS, ostrivane_add_rows_parallel(&byte, 1, 1, 1, 0, nullptr)},
        {"rows, negative team", OSTRIVANE_ERROR_BAD_THREADS, ostrivane_add_rows_parallel(&byte, 1, 1, 1, -2, counts.data())},
        {"rows, null and none", 0, ostrivane_add_rows_parallel(nullptr, 0, 5, 3, 0, counts.data())},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.status) << c.what;
    EXPECT_EQ(counts, untouched);
    // Counting replaces what the bins held where adding keeps it, so an empty input, even with a
    // null pointer, turns the nines into zeros.
    EXPECT_EQ(ostrivane_count_bytes(nullptr, 0, counts.data()), 0);
    EXPECT_EQ(counts, byte_counts{});
}

// Row r starts at first + r · row_stride and is added to the 256 bins of counts[r]. Each layout
// must stay inside the 1 MiB of bytes: the backwards one starts at 1,045,576 and its last row,
// 339, at 1,045,576 - 339 · 3000 = 28,576.
TEST(library, rows_count_each_into_its_own_counts_on_every_team) {
    const std::vector<std::uint8_t> bytes = random_bytes(1 << 20, 11);
    const struct {
        const char* what;
        std::size_t first, row_size;
        std::ptrdiff_t row_stride;
        std::size_t rows;
    } layouts[] = {
        {"one row", 3, 1000, 0, 1},
        {"rows apart", 0, 1500, 2000, 300},  // 450 KB: a team's share
        {"rows end to end", 5, 4096, 4096, 250},
        {"rows backwards", (1 << 20) - 3000, 3000, -3000, 340},
        {"overlapping rows", 0, 2000, 7, 1000},
        {"long overlapping rows", 0, 16384, 4096, 160},  // 2.6 MB: the team even when asleep
        {"short rows", 1, 3, 1024, 1000},
        {"no rows", 0, 100, 100, 0},
    };
    for (const auto& l : layouts)
        for (const int threads : {1, 0, 3, 64}) {
            // At least one element, because counts[0] is named in the call even for the layout
            // that has no rows.
            std::vector<byte_counts> counts(std::max<std::size_t>(l.rows, 1));
            // Row r's bins start at r, so a call that overwrites instead of adding, or that writes
            // to another row's bins, gives a wrong number. Row 5 must end with the plain count
            // plus 5 in each bin.
            for (std::size_t r = 0; r < counts.size(); ++r) counts[r].fill(r);
            ASSERT_EQ(ostrivane_add_rows_parallel(bytes.data() + l.first, l.row_size, l.row_stride, l.rows, threads,
                                                  counts[0].data()),
                      0);
            for (std::size_t r = 0; r < l.rows; ++r) {
                // The cast keeps the product signed, so that a negative stride steps back: row 2
                // of the backwards layout starts at 1,045,576 - 6000 = 1,039,576.
                byte_counts want = plain(bytes.data() + l.first + static_cast<std::ptrdiff_t>(r) * l.row_stride, l.row_size);
                for (std::uint64_t& c : want) c += r;
                ASSERT_EQ(counts[r], want) << l.what << ", row " << r << " on " << threads;
            }
        }
}

TEST(library, every_call_counts_exactly_at_every_length_alignment_and_team) {
    // Past the smallest share a team is given, so that the split really runs.
    const std::vector<std::uint8_t> bytes = random_bytes((std::size_t{3} << 20) + 64, 11);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Where the small sizes change their way, and the kernel takes over.
    for (std::size_t n : {384u, 385u, 512u, 513u, 768u, 769u, 1001u, 16'384u, 16'385u}) lengths.push_back(n);
    for (std::size_t n : {4095u, 65'536u, 65'537u, 1'000'003u, 3u << 20}) lengths.push_back(n);
    for (std::size_t offset : {0u, 1u, 31u, 63u}) {
        for (std::size_t n : lengths) {
            const std::uint8_t* p = bytes.data() + offset;
            const byte_counts want = plain(p, n);
            byte_counts counts;
            counts.fill(3);
            ASSERT_EQ(ostrivane_count_bytes(p, n, counts.data()), 0);
            ASSERT_EQ(counts, want) << "count " << n << " at " << offset;
            byte_counts sum = want;
            ASSERT_EQ(ostrivane_add_bytes(p, n, sum.data()), 0);
            for (std::size_t b = 0; b < 256; ++b) ASSERT_EQ(sum[b], 2 * want[b]) << "add " << n << " at " << offset;
            if (n < 4095) continue;
            for (int threads : {0, 1, 2, 3, 7}) {
                counts.fill(3);
                ASSERT_EQ(ostrivane_count_bytes_parallel(p, n, threads, counts.data()), 0);
                ASSERT_EQ(counts, want) << "parallel " << n << " at " << offset << " on " << threads;
            }
        }
    }
}

// The C++ calls take spans of std::uint8_t and of std::byte alike, and both must agree with the
// plain loop.
TEST(library, the_cpp_calls_give_the_c_calls_counts) {
    const std::vector<std::uint8_t> bytes = random_bytes(100'000, 3);
    const byte_counts want = plain(bytes.data(), bytes.size());
    EXPECT_EQ(ostrivane::count_bytes(bytes), want);
    EXPECT_EQ(ostrivane::count_bytes_parallel(bytes, 2), want);
    const std::vector<std::byte> as_bytes(reinterpret_cast<const std::byte*>(bytes.data()),
                                          reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size());
    EXPECT_EQ(ostrivane::count_bytes(as_bytes), want);
    EXPECT_EQ(ostrivane::count_bytes_parallel(as_bytes), want);
    byte_counts sum{};
    // The first 40,000 bytes and the other 60,000 go into the same sum in two calls, one for each
    // element type, so the sum must equal one count of the whole.
    ostrivane::add_bytes(std::span(bytes).first(40'000), sum);
    ostrivane::add_bytes(std::span(as_bytes).subspan(40'000), sum);
    EXPECT_EQ(sum, want);
    // A default span has a null pointer and size 0, which is valid input and gives zeros rather
    // than an exception.
    EXPECT_EQ(ostrivane::count_bytes(std::span<const std::uint8_t>()), byte_counts{});
}

TEST(library, names_a_kernel_of_the_family_it_lists) {
    const std::vector<std::string_view> names = ostrivane::kernel_names();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(ostrivane_kernel_count()));
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_FALSE(names[i].empty());
        // std::find returns the first match, so its position equals i only when no earlier kernel
        // has the same name.
        EXPECT_EQ(std::find(names.begin(), names.end(), names[i]) - names.begin(), static_cast<std::ptrdiff_t>(i))
            << names[i] << " twice";
    }
    // Both ends of the index range are checked: the first index below it and the first past it
    // give null, not a name.
    EXPECT_EQ(ostrivane_kernel_name_at(-1), nullptr);
    EXPECT_EQ(ostrivane_kernel_name_at(ostrivane_kernel_count()), nullptr);
    const std::string name = ostrivane_kernel_name();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(ostrivane::kernel_name(), name);
}

TEST(library, the_cpp_calls_throw_for_what_the_c_calls_refuse_in_every_build) {
    // The tests build without assertions (Release): only a thrown error shows.
    const std::span<const std::uint8_t> null_of_five(static_cast<const std::uint8_t*>(nullptr), 5);
    byte_counts counts{};
    EXPECT_THROW(ostrivane::count_bytes(null_of_five), std::invalid_argument);
    EXPECT_THROW(ostrivane::add_bytes(null_of_five, counts), std::invalid_argument);
    EXPECT_THROW(ostrivane::count_bytes_parallel(null_of_five, 2), std::invalid_argument);
    const std::vector<std::uint8_t> bytes(10, 1);
    EXPECT_THROW(ostrivane::count_bytes_parallel(bytes, -1), std::invalid_argument);
}

TEST(library, counts_that_lie_inside_the_data_are_written_after_it_is_read) {
    for (const bool parallel : {false, true}) {
        // Past the size where the parallel call uses a team.
        std::vector<std::uint64_t> words(std::size_t{1} << 17);
        std::mt19937_64 g(5);
        // The mask keeps the low two bits of each byte, so all the data has values 0 to 3. With 1
        // MiB of it, a bin stored too early would put other byte values into data still to be
        // read.
        for (std::uint64_t& w : words) w = g() & 0x0303030303030303u;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
        const std::size_t size = words.size() * sizeof(std::uint64_t);
        // Taken before the call, since the call overwrites part of the data it counts.
        const byte_counts want = plain(bytes, size);
        // The output covers bytes 800 to 2847 of the data. Using a vector of 64-bit words gives
        // that address the alignment the counts need.
        std::uint64_t* counts = words.data() + 100;
        ASSERT_EQ(parallel ? ostrivane_count_bytes_parallel(bytes, size, 3, counts) : ostrivane_count_bytes(bytes, size, counts), 0);
        for (std::size_t b = 0; b < 256; ++b) ASSERT_EQ(counts[b], want[b]) << b << (parallel ? " parallel" : "");
    }
    // The counts array counted as data.
    byte_counts counts;
    // Each 8-byte bin holds one byte of value b and seven zero bytes. Counted as data, value 0
    // therefore occurs 256 · 7 + 1 = 1793 times and each other value once, and the expected counts
    // are taken before the call replaces the array.
    for (std::size_t b = 0; b < 256; ++b) counts[b] = b;
    const byte_counts want = plain(reinterpret_cast<const std::uint8_t*>(counts.data()), sizeof counts);
    ASSERT_EQ(ostrivane_count_bytes(counts.data(), sizeof counts, counts.data()), 0);
    EXPECT_EQ(counts, want);
}

TEST(library, a_bin_wraps_past_2_to_the_64_as_the_header_says) {
    byte_counts counts{};
    // The bin starts at 2^64 - 2, so three more sevens bring it to 2^64 + 1, which leaves 1.
    counts[7] = std::numeric_limits<std::uint64_t>::max() - 1;
    const std::uint8_t sevens[3] = {7, 7, 7};
    ASSERT_EQ(ostrivane_add_bytes(sevens, 3, counts.data()), 0);
    EXPECT_EQ(counts[7], 1u);
}

// Reads the kernel's own count of this process's threads, the caller included. The 8 skipped
// characters are the label, and std::stoi passes over the blanks after it. The result is -1 if the
// file can't be read or has no such line.
int threads_of_this_process() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Zero bytes that take no memory: every page maps the one zero page.
class zero_pages {
public:
    // The mapping is only ever read, so no page gets a private copy, and MAP_NORESERVE asks for no
    // swap to be set aside. That lets the tests below use gigabytes of input. A failed mapping
    // does not throw: data() gives null for it, which the tests check before counting.
    explicit zero_pages(std::size_t n) : n_(n), p_(mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~zero_pages() {
        if (p_ != MAP_FAILED) munmap(p_, n_);
    }
    // The destructor unmaps the range, so a copy would unmap it a second time.
    zero_pages(const zero_pages&) = delete;
    zero_pages& operator=(const zero_pages&) = delete;
    const std::uint8_t* data() const { return p_ == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(p_); }

private:
    std::size_t n_;
    void* p_;
};

TEST(library, a_team_asked_for_a_million_threads_gets_no_more_than_the_cpus) {
    const std::size_t size = std::size_t{1} << 30;
    const zero_pages zeros(size);
    ASSERT_NE(zeros.data(), nullptr);
    // Taken before the call, because workers may remain from earlier tests and would otherwise be
    // charged to this one.
    const int before = threads_of_this_process();
    byte_counts counts{};
    ASSERT_EQ(ostrivane_count_bytes_parallel(zeros.data(), size, 1'000'000, counts.data()), 0);
    EXPECT_EQ(counts[0], size);
    // The count is read after the call has returned, so it sees the workers that stay. The bound
    // allows one new thread per CPU on top of those that were there, far below the million asked
    // for.
    EXPECT_LE(threads_of_this_process(), before + static_cast<int>(std::thread::hardware_concurrency()));
}

TEST(library, parallel_calls_from_many_threads_at_once_each_count_exactly) {
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{3} << 20, 17);
    const byte_counts want = plain(bytes.data(), bytes.size());
    // Sized before a thread starts and never resized after, so each caller can write to its own
    // element without a lock until the joins below.
    std::vector<byte_counts> got(6);
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < got.size(); ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // The lengths differ between callers, so that calls running at the same time carry
                // different work. In round 4, caller 5 counts 5 · 4099 · 4 = 81,980 bytes fewer
                // than the full 3 MiB, while caller 0 keeps the full length in each round.
                const std::size_t n = bytes.size() - t * 4099 * static_cast<std::size_t>(round);
                byte_counts c{};
                if (ostrivane_count_bytes_parallel(bytes.data(), n, 3, c.data()) != 0 || c != plain(bytes.data(), n)) return;
                got[t] = c;
            }
            ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 3, got[t].data());
        });
    for (std::thread& c : callers) c.join();
    for (const byte_counts& c : got) EXPECT_EQ(c, want);
}

TEST(library, a_forked_child_counts_in_parallel_as_its_parent_did) {
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user cannot start threads in a forked child of a threaded process";
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{8} << 20, 23);
    const byte_counts want = plain(bytes.data(), bytes.size());
    byte_counts counts{};
    // The parent's team awake, as after a count, and asleep, as after idle.
    for (const int idle_ms : {0, 20}) {
        // Gives the parent a team before it forks. Only the forking thread exists in the child, so
        // the library must not wait there for workers that the copied memory still describes.
        ASSERT_EQ(ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 4, counts.data()), 0);
        ASSERT_EQ(counts, want);
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        const pid_t child = fork();
        ASSERT_NE(child, -1) << std::strerror(errno);
        if (child == 0) {
            alarm(20);  // a hang ends the child with SIGALRM, not the test run
            byte_counts mine{};
            // The child has only the thread that forked; a count below where a
            // team pays starts none.
            const bool alone = ostrivane_count_bytes_parallel(bytes.data(), 100'000, 4, mine.data()) == 0 &&
                               mine == plain(bytes.data(), 100'000) && threads_of_this_process() == 1;
            // The large counts come after the small one because they may start threads, which
            // would spoil the check for a single thread. They ask for a team of 4 and then for the
            // default one; the first wrong result ends the chain.
            const bool right = alone && ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 4, mine.data()) == 0 && mine == want &&
                               ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 0, mine.data()) == 0 && mine == want;
            // The result travels in the exit status, since a failed assertion in the child would
            // stay in the child's memory. Using _exit keeps the child from running exit handlers
            // and flushing output buffers copied from the parent.
            _exit(right ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by its alarm has not exited normally, so a hang fails here as well as a
        // wrong count.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "idle " << idle_ms << " ms, status " << status;
    }
}

// Runs `body` in a forked child, which exits with what it returns (a hang
// ends it with SIGALRM); returns the child's status as waitpid gives it.
template <class Body>
int status_of_child(Body body) {
    const pid_t child = fork();
    if (child == -1) return -1;
    if (child == 0) {
        alarm(20);
        _exit(body());
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

// The team a count with 0 threads gets on 3 CPUs, beside the OpenMP
// runtime's own reading of the same OMP_NUM_THREADS (GCC's, opened in the
// child after the variable is set: it reads the variable as it loads).
TEST(library, a_team_of_0_threads_reads_omp_num_threads_as_the_openmp_runtime_does) {
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user cannot start threads in a forked child of a threaded process";
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 3) GTEST_SKIP() << "fewer than 3 CPUs to run on";
    cpu_set_t three;
    CPU_ZERO(&three);
    for (int cpu = 0, taken = 0; taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &three), ++taken;
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{8} << 20, 31);
    const byte_counts want = plain(bytes.data(), bytes.size());
    constexpr int no_runtime = 101, wrong_counts = 100;
    const char* const settings[] = {nullptr, "2",   " 2 ", "2,1",   "1",    "7",   "0",    "two", "2x",
                                    "",      "+2",  "\t2", "2 , 1", "2,,",  "2,-1", "2,abc", "2,", ",2",
                                    "-2",    "02",  "2 1", "+ 2",   "2,0",  "99999999999999999999"};
    for (const char* setting : settings) {
        const auto in_child = [&](bool library) {
            return status_of_child([&] {
                if (setting == nullptr) unsetenv("OMP_NUM_THREADS");
                else setenv("OMP_NUM_THREADS", setting, 1);
                if (sched_setaffinity(0, sizeof three, &three) != 0) return wrong_counts;
                if (!library) {
                    // The runtime says so of a value it ignores; the test says what matters.
                    if (FILE* const quiet = std::freopen("/dev/null", "w", stderr); quiet == nullptr) return no_runtime;
                    void* const runtime = dlopen("libgomp.so.1", RTLD_NOW);
                    const auto max_threads = runtime ? reinterpret_cast<int (*)()>(dlsym(runtime, "omp_get_max_threads")) : nullptr;
                    return max_threads ? std::min(max_threads(), 3) : no_runtime;
                }
                byte_counts counts{};
                const bool right = ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 0, counts.data()) == 0 && counts == want;
                return right ? threads_of_this_process() : wrong_counts;
            });
        };
        const int runtime = in_child(false), library = in_child(true);
        const std::string shown = setting == nullptr ? "(unset)" : '"' + std::string(setting) + '"';
        ASSERT_TRUE(WIFEXITED(runtime)) << shown << ": status " << runtime;
        if (WEXITSTATUS(runtime) == no_runtime) GTEST_SKIP() << "no libgomp.so.1 to compare with";
        ASSERT_TRUE(WIFEXITED(library)) << shown << ": status " << library;
        EXPECT_EQ(WEXITSTATUS(library), WEXITSTATUS(runtime)) << "OMP_NUM_THREADS=" << shown;
    }
}

// Builds without the sanitizers, whose runtimes reserve address space at will.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_is_ours = false;
#else
constexpr bool address_space_is_ours = true;
#endif

// The address space this process maps now (/proc/self/statm's first field).
std::uint64_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs the test `name` (a DISABLED_ one, or a pattern of them) in a fresh
// process of this program, with OSTRIVANE_KERNEL set to `kernel` unless
// null; returns its exit status (128 and the signal where one ended it) and
// writes its output to `text`, or returns -1 where it cannot start.
int status_of_test_alone(const char* name, std::string& text, const char* kernel = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == -1) return -1;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (kernel != nullptr) setenv("OSTRIVANE_KERNEL", kernel, 1);
        const std::string filter = std::string("--gtest_filter=library.") + name;
        execl("/proc/self/exe", "library-test", filter.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Killed by a signal: as a shell reports it, so that a crash fails.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
    return WEXITSTATUS(status);
}

// Run alone by the test below: a process of one thread, whose thread stacks
// are all still to be mapped (a forked child would reuse its parent's).
TEST(library, DISABLED_a_thread_refused_under_a_limit_then_started_without_it) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int team = std::min(4, CPU_COUNT(&mine));
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{8} << 20, 37);
    const byte_counts want = plain(bytes.data(), bytes.size());
    // Room for no thread's stack: every worker is refused.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    const rlimit tight{mapped_bytes() + (std::uint64_t{1} << 20), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    byte_counts counts{};
    const int status = ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), team, counts.data());
    const int refused = threads_of_this_process();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(counts, want);
    EXPECT_EQ(refused, 1) << "threads while the limit held";
    counts = {};
    ASSERT_EQ(ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), team, counts.data()), 0);
    EXPECT_EQ(counts, want);
    EXPECT_EQ(threads_of_this_process(), team) << "threads once it was lifted";
}

TEST(library, a_thread_the_system_refused_once_is_started_by_a_later_call) {
    if (!address_space_is_ours) GTEST_SKIP() << "the sanitizers' runtime maps what it needs under the limit";
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user maps its own memory under the guest's limit";
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "one CPU to run on";
    std::string text;
    const int status = status_of_test_alone("DISABLED_a_thread_refused_under_a_limit_then_started_without_it", text);
    if (status == -1) GTEST_SKIP() << "cannot start itself here";
    EXPECT_EQ(status, 0) << text;
}

// The scheduling policy of each thread of this process but the calling one.
std::vector<int> other_threads_policies() {
    std::vector<int> policies;
    DIR* const tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return policies;
    const long self = syscall(SYS_gettid);
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.' && std::atol(e->d_name) != self)
            policies.push_back(sched_getscheduler(static_cast<pid_t>(std::atol(e->d_name))));
    closedir(tasks);
    return policies;
}

TEST(library, workers_run_sched_other_whoever_started_them_and_serve_only_callers_of_it) {
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user cannot start threads in a forked child of a threaded process";
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "one CPU to run on";
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{8} << 20, 41);
    const byte_counts want = plain(bytes.data(), bytes.size());
    // In a child: a fresh team, which a SCHED_IDLE thread's call would start.
    const int status = status_of_child([&] {
        const sched_param none{};
        byte_counts counts{};
        bool idle_counted = false;
        std::thread idle([&] {
            idle_counted = sched_setscheduler(0, SCHED_IDLE, &none) == 0 &&
                           ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 2, counts.data()) == 0 &&
                           counts == want && threads_of_this_process() == 2;
        });
        idle.join();
        if (!idle_counted) return 100;  // the idle thread counted alone
        counts = {};
        if (ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 2, counts.data()) != 0 || counts != want) return 101;
        const std::vector<int> policies = other_threads_policies();
        if (policies.size() != 1) return 102;
        return policies[0] == SCHED_OTHER ? 0 : 103;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: the SCHED_IDLE thread had help; 102: not one worker; 103: not SCHED_OTHER";
}

// The kernel's id for the calling thread, used to tell which thread ran a signal handler.
long this_thread_id() { return syscall(SYS_gettid); }

// Zero stands for a signal not handled yet, as no thread has that id. It is atomic because the
// handler may store to it on one thread while the test polls it on another.
std::atomic<long> handled_on{0};
void record_handling_thread(int) { handled_on = this_thread_id(); }

TEST(library, a_signal_to_the_process_never_runs_its_handler_on_a_worker) {
    if (std::getenv("OSTRIVANE_TEST_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user delivers the signals of the threads it emulates as it sees fit";
    // The team started from a thread that blocks nothing, so that the
    // workers could not have taken a blocked mask from it.
    sigset_t nothing, usr1, before;
    sigemptyset(&nothing);
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // The old mask is kept so that the end of the test can put it back. The new, empty one must be
    // in place before the count below, which may start the workers.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &nothing, &before), 0);
    struct sigaction record {}, saved{};
    record.sa_handler = record_handling_thread;
    sigemptyset(&record.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &record, &saved), 0);
    const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{8} << 20, 29);
    byte_counts counts{};
    // The workers awake, as right after a count, and asleep, as after idle.
    for (const int idle_ms : {0, 20}) {
        ASSERT_EQ(ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 4, counts.data()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        // With this thread blocking it, only a worker could take the signal;
        // none may, so it stays pending until this thread takes it.
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
        // Cleared while the signal is blocked here and before it is sent, so that what is read
        // later can only come from this round.
        handled_on = 0;
        ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
        // A wrong delivery may take a moment, so the test polls for up to about 100 ms and stops
        // early once a handler has run.
        for (int waited_ms = 0; waited_ms < 100 && handled_on == 0; ++waited_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read before the signal is unblocked, since unblocking runs the handler on this thread
        // and would replace the value.
        const long on_worker = handled_on;
        EXPECT_EQ(on_worker, 0) << "the handler ran on a worker, idle " << idle_ms << " ms";
        ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr), 0);  // runs the handler here, if pending
        // Unblocking delivers a pending signal before the call returns, so the id can be checked
        // at once without waiting.
        if (on_worker == 0) {
            EXPECT_EQ(handled_on.load(), this_thread_id()) << "the pending signal was lost";
        }
    }
    sigaction(SIGUSR1, &saved, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(library, one_value_counts_exactly_at_the_flush_boundary_and_past_2_to_the_32) {
    // The kernels' 32-bit counters go into 64 bits every 2^30 bytes.
    const std::size_t flush = std::size_t{1} << 30;
    const zero_pages zeros((std::size_t{1} << 32) + 5);
    ASSERT_NE(zeros.data(), nullptr);
    // Lengths just below, at and just past one flush, then past several. The last is chosen so
    // that a lost carry shows: 2^32 + 5 zeros would leave only 5 in a 32-bit bin.
    for (std::size_t n : {flush - 1, flush, flush + 1, 2 * flush + 1, (std::size_t{1} << 31) + 1, (std::size_t{1} << 32) + 5}) {
        byte_counts counts{};
        ASSERT_EQ(ostrivane_count_bytes(zeros.data(), n, counts.data()), 0);
        EXPECT_EQ(counts[0], n) << n;
        EXPECT_EQ(counts[255], 0u) << n;
    }
    byte_counts counts{};
    // Split over three threads, each share is still more than 2^30 bytes, so the flush also
    // happens inside a share.
    ASSERT_EQ(ostrivane_count_bytes_parallel(zeros.data(), (std::size_t{1} << 32) + 5, 3, counts.data()), 0);
    EXPECT_EQ(counts[0], (std::size_t{1} << 32) + 5);
}

// The plain loop's 32-bit counts, largest value and largest count.
struct counts32 {
    std::array<std::uint32_t, 256> counts{};
    unsigned max_symbol = 0;
    std::uint32_t largest_count = 0;
};
// Bins are visited in ascending order, so the last one that isn't empty gives max_symbol. For the
// bytes 3, 3, 9 the results are max_symbol 9 and largest_count 2; for no bytes both stay 0. The
// input must be shorter than 2^32 bytes for the bins not to wrap.
counts32 plain32(const std::uint8_t* p, std::size_t n) {
    counts32 c;
    for (std::size_t i = 0; i < n; ++i) ++c.counts[p[i]];
    for (unsigned b = 0; b < 256; ++b) {
        if (c.counts[b] != 0) c.max_symbol = b;
        c.largest_count = std::max(c.largest_count, c.counts[b]);
    }
    return c;
}

// The 32-bit call against the plain loop on the kernel this process uses:
// empty, one byte, one value, every value, random bytes at sizes around
// where the calls and kernels change their way (the plain loop's end at
// 256, the AVX-512 kernel's sorting from 384, chunks of 4 and 8 KiB, 16-bit
// counts to 32 Ki), at several alignments, the optional outputs given or not,
// and counts that lie inside the data.
void expect_count_bytes32_as_the_plain_loop() {
    const std::vector<std::uint8_t> random = random_bytes(200'000, 29);
    std::vector<std::uint8_t> every(3 * 256 + 5);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(255 - i % 256);
    const std::vector<std::uint8_t> one_value(70'000, 0xa5), zeros(70'000, 0);
    struct source {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
    };
    const source sources[] = {{"random", random}, {"every value", every}, {"one value", one_value}, {"zeros", zeros}};
    std::vector<std::size_t> sizes = {0, 1, 2, 15, 16, 17};
    for (std::size_t edge : {64u, 256u, 384u, 512u, 768u, 4096u, 8192u, 16'384u, 32'768u, 65'536u})
        for (std::size_t n : {edge - 1, edge, edge + 1}) sizes.push_back(n);
    for (const source& src : sources)
        for (std::size_t offset : {0u, 1u, 63u})
            for (std::size_t n : sizes) {
                if (offset + n > src.bytes.size()) continue;
                const std::uint8_t* p = src.bytes.data() + offset;
                const counts32 want = plain32(p, n);
                counts32 got;
                got.counts.fill(7);
                got.max_symbol = 300;
                got.largest_count = 9;
                ASSERT_EQ(ostrivane_count_bytes32(p, n, got.counts.data(), &got.max_symbol, &got.largest_count), 0);
                ASSERT_EQ(got.counts, want.counts) << src.what << ", " << n << " at " << offset;
                ASSERT_EQ(got.max_symbol, want.max_symbol) << src.what << ", " << n << " at " << offset;
                ASSERT_EQ(got.largest_count, want.largest_count) << src.what << ", " << n << " at " << offset;
                // Each output alone.
                std::array<std::uint32_t, 256> counts;
                unsigned max_symbol = 300;
                std::uint32_t largest = 9;
                ASSERT_EQ(ostrivane_count_bytes32(p, n, counts.data(), nullptr, nullptr), 0);
                ASSERT_EQ(counts, want.counts) << src.what << ", " << n << ", counts only";
                ASSERT_EQ(ostrivane_count_bytes32(p, n, counts.data(), &max_symbol, nullptr), 0);
                ASSERT_EQ(max_symbol, want.max_symbol) << src.what << ", " << n << ", symbol only";
                ASSERT_EQ(ostrivane_count_bytes32(p, n, counts.data(), nullptr, &largest), 0);
                ASSERT_EQ(largest, want.largest_count) << src.what << ", " << n << ", largest only";
            }
    // Counts inside the data, small and large: written once all is read.
    for (std::size_t n : {200u, 5000u}) {
        // The data's first n + 8 bytes, the counts from byte 8 on.
        std::vector<std::uint8_t> bytes(random.begin(), random.begin() + static_cast<std::ptrdiff_t>(n + 8 + 1024));
        auto* counts = reinterpret_cast<std::uint32_t*>(bytes.data() + 8);  // vector storage is aligned for it
        const counts32 want = plain32(bytes.data(), n + 8);
        unsigned max_symbol = 0;
        std::uint32_t largest = 0;
        ASSERT_EQ(ostrivane_count_bytes32(bytes.data(), n + 8, counts, &max_symbol, &largest), 0);
        for (std::size_t b = 0; b < 256; ++b) ASSERT_EQ(counts[b], want.counts[b]) << n << " inside, bin " << b;
        EXPECT_EQ(max_symbol, want.max_symbol);
        EXPECT_EQ(largest, want.largest_count);
    }
}

// The symbols call against the plain loop on the kernel this process uses:
// alphabets of 1, 2, 13, 36, 53 and 256 symbols, and one past the bytes; the
// sizes where its way changes (16 B, 512 B, 16 KiB) and where its tables
// change for each alphabet (32 B, and twice the tables' width and 32 B
// more: 48, 64, 112, 144 and 544 B); codes with a run of one
// value, at two alignments; the outputs given or not. No count past the
// alphabet's is written.
void expect_count_symbols32_as_the_plain_loop() {
    const std::vector<std::uint8_t> random = random_bytes(40'000, 37);
    constexpr std::uint32_t guard = 0xdeadbeef;
    enum class codes_kind { top_runs, one_value, lower_half };
    for (unsigned max_value : {0u, 1u, 12u, 35u, 52u, 255u, 300u})
    for (codes_kind kind : {codes_kind::top_runs, codes_kind::one_value, codes_kind::lower_half}) {
        // Codes with runs of the top value; a block of one value (the
        // smallest but one, or for max 0, 0), which the call does not count;
        // or codes of the lower half of the alphabet only, whose counts
        // above must still be cleared.
        const bool one_value = kind == codes_kind::one_value;
        const unsigned lowest_top = std::min(max_value, 255u);
        std::vector<std::uint8_t> codes(random.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint8_t>(one_value                     ? std::min(max_value, 1u)
                                                 : kind == codes_kind::lower_half ? random[i] % (lowest_top / 2 + 1)
                                                 : i % 1000 < 300                 ? max_value % 256
                                                                                  : random[i] % (lowest_top + 1));
        for (std::size_t offset : {0u, 3u})
            for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 32u, 33u, 47u, 48u, 63u, 64u, 100u, 111u, 112u, 143u, 144u, 511u,
                                  512u, 513u, 543u, 544u, 5000u, 16'384u, 16'385u, 39'000u}) {
                SCOPED_TRACE(testing::Message() << "max " << max_value << ", codes " << static_cast<int>(kind) << ", " << n
                                                << " at " << offset);
                const std::uint8_t* p = codes.data() + offset;
                const counts32 want = plain32(p, n);
                std::vector<std::uint32_t> counts(max_value + 2, 7);
                counts.back() = guard;
                unsigned max_symbol = 300;
                std::uint32_t largest = 9;
                ASSERT_EQ(ostrivane_count_symbols32(p, n, counts.data(), max_value, &max_symbol, &largest), 0);
                for (unsigned s = 0; s <= max_value; ++s) ASSERT_EQ(counts[s], s < 256 ? want.counts[s] : 0u) << s;
                ASSERT_EQ(counts.back(), guard);
                ASSERT_EQ(max_symbol, want.max_symbol);
                ASSERT_EQ(largest, want.largest_count);
                // Each output alone, and none.
                std::fill(counts.begin(), counts.end() - 1, 7);
                ASSERT_EQ(ostrivane_count_symbols32(p, n, counts.data(), max_value, nullptr, nullptr), 0);
                for (unsigned s = 0; s <= std::min(max_value, 255u); ++s) ASSERT_EQ(counts[s], want.counts[s]) << s;
                max_symbol = 300;
                ASSERT_EQ(ostrivane_count_symbols32(p, n, counts.data(), max_value, &max_symbol, nullptr), 0);
                ASSERT_EQ(max_symbol, want.max_symbol);
                largest = 9;
                ASSERT_EQ(ostrivane_count_symbols32(p, n, counts.data(), max_value, nullptr, &largest), 0);
                ASSERT_EQ(largest, want.largest_count);
                ASSERT_EQ(counts.back(), guard);
            }
    }
}

TEST(library, count_bytes32_gives_the_plain_loops_counts_and_largest) { expect_count_bytes32_as_the_plain_loop(); }

TEST(library, count_symbols32_gives_the_plain_loops_counts_of_the_alphabet) { expect_count_symbols32_as_the_plain_loop(); }

TEST(library, count_symbols32_refuses_a_byte_above_the_alphabet_wherever_it_lies) {
    constexpr std::uint32_t guard = 0xdeadbeef;
    for (unsigned max_value : {0u, 1u, 12u, 52u, 254u})
        for (std::size_t n : {1u, 2u, 8u, 15u, 16u, 17u, 300u, 513u, 20'000u})
            for (bool last : {false, true}) {
                SCOPED_TRACE(testing::Message() << "max " << max_value << ", " << n << (last ? " last" : " first"));
                std::vector<std::uint8_t> bytes(n, static_cast<std::uint8_t>(max_value));
                (last ? bytes.back() : bytes.front()) = static_cast<std::uint8_t>(max_value + 1);
                std::vector<std::uint32_t> counts(max_value + 2, 7);
                counts.back() = guard;
                unsigned max_symbol = 300;
                std::uint32_t largest = 9;
                EXPECT_EQ(ostrivane_count_symbols32(bytes.data(), n, counts.data(), max_value, &max_symbol, &largest),
                          OSTRIVANE_ERROR_SYMBOL_TOO_LARGE);
                EXPECT_EQ(counts.back(), guard);
                EXPECT_EQ(max_symbol, 300u);
                EXPECT_EQ(largest, 9u);
            }
    // Every other refusal as count_bytes32's, nothing written.
    std::array<std::uint32_t, 13> counts;
    counts.fill(4);
    const std::uint8_t byte = 9;
    EXPECT_EQ(ostrivane_count_symbols32(nullptr, 1, counts.data(), 12, nullptr, nullptr), OSTRIVANE_ERROR_NULL_DATA);
    EXPECT_EQ(ostrivane_count_symbols32(&byte, 1, nullptr, 12, nullptr, nullptr), OSTRIVANE_ERROR_NULL_COUNTS);
    EXPECT_EQ(ostrivane_count_symbols32(&byte, SIZE_MAX, counts.data(), 12, nullptr, nullptr), OSTRIVANE_ERROR_TOO_LARGE);
    for (std::uint32_t c : counts) ASSERT_EQ(c, 4u);
    unsigned max_symbol = 7;
    std::uint32_t largest = 7;
    ASSERT_EQ(ostrivane_count_symbols32(nullptr, 0, counts.data(), 12, &max_symbol, &largest), 0);
    EXPECT_EQ(counts, (std::array<std::uint32_t, 13>{}));
    EXPECT_EQ(max_symbol, 0u);
    EXPECT_EQ(largest, 0u);
    // The C++ face: the span's size is the alphabet's.
    const std::uint8_t codes[] = {0, 3, 3, 12, 3};
    const ostrivane::symbol_summary summary = ostrivane::count_symbols32(codes, counts);
    EXPECT_EQ(counts, (std::array<std::uint32_t, 13>{1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(summary.max_symbol, 12u);
    EXPECT_EQ(summary.largest_count, 3u);
    EXPECT_THROW(ostrivane::count_symbols32(codes, std::span<std::uint32_t>(counts).first(12)), std::out_of_range);
    EXPECT_THROW(ostrivane::count_symbols32(codes, std::span<std::uint32_t>()), std::invalid_argument);
}

TEST(library, count_symbols32_counts_one_other_value_wherever_it_lies) {
    // A block of one value but one byte, below or above it, at the first or
    // last position, any one of the 16 bytes of a step, or where two
    // overlapping words of a short block meet: never taken for a block of
    // one value.
    for (std::size_t n : {2u, 8u, 9u, 12u, 15u, 16u, 17u, 31u, 32u, 33u, 300u, 5000u})
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{8},
                               std::size_t{15}, n - 16, n - 2, n - 1})
            for (int other : {-1, 1}) {
                if (at >= n) continue;
                SCOPED_TRACE(testing::Message() << n << " bytes, other at " << at << ", " << other);
                std::vector<std::uint8_t> bytes(n, 20);
                bytes[at] = static_cast<std::uint8_t>(20 + other);
                std::array<std::uint32_t, 22> counts;
                unsigned max_symbol = 0;
                std::uint32_t largest = 0;
                ASSERT_EQ(ostrivane_count_symbols32(bytes.data(), n, counts.data(), 21, &max_symbol, &largest), 0);
                std::array<std::uint32_t, 22> want{};
                want[20] = static_cast<std::uint32_t>(n - 1);
                want[static_cast<std::size_t>(20 + other)] = 1;
                EXPECT_EQ(counts, want);
                EXPECT_EQ(max_symbol, other > 0 ? 21u : 20u);
                EXPECT_EQ(largest, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(n - 1)));
            }
}

TEST(library, symbol_counts_that_lie_inside_the_data_are_written_after_it_is_read) {
    for (std::size_t n : {12u, 400u, 5000u, 40'000u}) {
        SCOPED_TRACE(n);
        // The counts (53, from byte 8 on) lie wholly inside the data.
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(n, 8 + 53 * 4));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 53);
        const counts32 want = plain32(bytes.data(), bytes.size());
        auto* counts = reinterpret_cast<std::uint32_t*>(bytes.data() + 8);  // vector storage is aligned for it
        unsigned max_symbol = 0;
        std::uint32_t largest = 0;
        ASSERT_EQ(ostrivane_count_symbols32(bytes.data(), bytes.size(), counts, 52, &max_symbol, &largest), 0);
        for (std::size_t b = 0; b < 53; ++b) ASSERT_EQ(counts[b], want.counts[b]) << b;
        EXPECT_EQ(max_symbol, 52u);
        EXPECT_EQ(largest, want.largest_count);
    }
}

TEST(library, outputs_that_alias_the_counts_get_their_values_written_last) {
    // Against the header's word, as a hostile caller makes the call: each
    // output still holds its own value, not the other's nor a count.
    const std::vector<std::uint8_t> bytes = random_bytes(3000, 41);
    for (std::size_t n : {40u, 3000u}) {
        const counts32 w = plain32(bytes.data(), n);
        std::array<std::uint32_t, 256> c;
        ASSERT_EQ(ostrivane_count_bytes32(bytes.data(), n, c.data(), &c[200], &c[201]), 0);
        EXPECT_EQ(c[200], w.max_symbol) << n;
        EXPECT_EQ(c[201], w.largest_count) << n;
        ASSERT_EQ(ostrivane_count_symbols32(bytes.data(), n, c.data(), 255, &c[200], &c[201]), 0);
        EXPECT_EQ(c[200], w.max_symbol) << n;
        EXPECT_EQ(c[201], w.largest_count) << n;
    }
}

// Run in a process of its own by the test below, with OSTRIVANE_KERNEL set.
TEST(library, DISABLED_count_bytes32_on_the_forced_kernel) {
    const char* forced = std::getenv("OSTRIVANE_KERNEL");
    ASSERT_NE(forced, nullptr);
    std::uint64_t counts[256];
    if (ostrivane_count_bytes(nullptr, 0, counts) == OSTRIVANE_ERROR_BAD_KERNEL) {
        std::printf("kernel not run here\n");
        return;
    }
    ASSERT_STREQ(ostrivane_kernel_name(), forced);
    expect_count_bytes32_as_the_plain_loop();
    expect_count_symbols32_as_the_plain_loop();
}

// Run in a process of its own by the test below, with OSTRIVANE_KERNEL set:
// every call on a thread of the smallest stack, over bytes that take each
// kernel's longest path (packing where one value dominates, the parallel
// call's caller counting pieces beside its team).
TEST(library, DISABLED_every_call_on_the_smallest_stack_on_the_forced_kernel) {
    std::uint64_t refused[256];
    if (ostrivane_count_bytes(nullptr, 0, refused) == OSTRIVANE_ERROR_BAD_KERNEL) return;  // said by the test beside
    std::vector<std::uint8_t> bytes = random_bytes(std::size_t{4} << 20, 47);
    for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 2) bytes[i] = 9;
    const byte_counts want = plain(bytes.data(), bytes.size());
    constexpr std::size_t rows = 4;
    const std::size_t row_size = bytes.size() / rows;
    int status[4] = {-1, -1, -1, -1};
    byte_counts one{}, parallel{};
    std::vector<std::uint64_t> by_row(256 * rows);
    std::uint32_t narrow[256] = {};
    auto calls = [&] {
        status[0] = ostrivane_count_bytes(bytes.data(), bytes.size(), one.data());
        status[1] = ostrivane_count_bytes_parallel(bytes.data(), bytes.size(), 3, parallel.data());
        status[2] = ostrivane_add_rows_parallel(bytes.data(), row_size, static_cast<std::ptrdiff_t>(row_size), rows, 3,
                                                by_row.data());
        status[3] = ostrivane_count_bytes32(bytes.data(), bytes.size(), narrow, nullptr, nullptr);
    };
    ASSERT_TRUE(ostrivane_test::run_on_smallest_stack(calls));
    for (int s : status) EXPECT_EQ(s, 0);
    EXPECT_EQ(one, want);
    EXPECT_EQ(parallel, want);
    for (std::size_t b = 0; b < 256; ++b) {
        std::uint64_t sum = 0;
        for (std::size_t r = 0; r < rows; ++r) sum += by_row[256 * r + b];
        EXPECT_EQ(sum, want[b]) << "rows, bin " << b;
        EXPECT_EQ(narrow[b], want[b]) << "32-bit, bin " << b;
    }
}

TEST(library, every_kernel_forced_counts_as_the_plain_loop_even_on_the_smallest_stack) {
    int ran = 0;
    for (int k = 0; k < ostrivane_kernel_count(); ++k) {
        const std::string name = ostrivane_kernel_name_at(k);
        SCOPED_TRACE(name);
        std::string text;
        const int status = status_of_test_alone("DISABLED_*_on_the_forced_kernel", text, name.c_str());
        if (status == -1) GTEST_SKIP() << "cannot start itself here";
        EXPECT_EQ(status, 0) << text;
        ran += text.find("kernel not run here") == std::string::npos;
    }
    EXPECT_GE(ran, 2) << "the scalar kernel and at least one vector kernel";
}

// Run in a process of its own by the test below, with OSTRIVANE_KERNEL set
// to a name no kernel has.
TEST(library, DISABLED_a_refused_variable_is_said_and_read_again_once_changed) {
    const std::uint8_t bytes[40] = {1, 2, 3};
    std::array<std::uint32_t, 256> counts;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(ostrivane_count_bytes32(bytes, sizeof bytes, counts.data(), nullptr, nullptr), OSTRIVANE_ERROR_BAD_KERNEL);
        EXPECT_EQ(ostrivane_count_symbols32(bytes, sizeof bytes, counts.data(), 3, nullptr, nullptr),
                  OSTRIVANE_ERROR_BAD_KERNEL);
        const std::string_view name = ostrivane_kernel_name();
        EXPECT_TRUE(name.starts_with("OSTRIVANE_KERNEL names no kernel \"no-such-kernel\"")) << name;
    }
    // Another refused value is told as such, a good one is taken.
    setenv("OSTRIVANE_KERNEL", "no-such-kernel-either", 1);
    EXPECT_NE(std::string_view(ostrivane_kernel_name()).find("no-such-kernel-either"), std::string_view::npos);
    setenv("OSTRIVANE_KERNEL", "scalar", 1);
    EXPECT_EQ(ostrivane_count_bytes32(bytes, sizeof bytes, counts.data(), nullptr, nullptr), 0);
    EXPECT_EQ(counts[0], 37u);
    EXPECT_STREQ(ostrivane_kernel_name(), "scalar");
    std::printf("refusal checked\n");
}

TEST(library, a_refused_variable_is_said_and_read_again_once_changed) {
    std::string text;
    const int status =
        status_of_test_alone("DISABLED_a_refused_variable_is_said_and_read_again_once_changed", text, "no-such-kernel");
    if (status == -1) GTEST_SKIP() << "cannot start itself here";
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("refusal checked"), std::string::npos) << text;
}

// At least `n` bytes that repeat one block of block_bytes, the block's pages
// mapped again and again from one memory file: 4 GiB of data in 2 MiB of
// memory. Null data where the system refuses.
class repeated_block {
public:
    static constexpr std::size_t block_bytes = std::size_t{2} << 20;

    repeated_block(std::size_t n, const std::vector<std::uint8_t>& pattern)
        : size_((n + block_bytes - 1) / block_bytes * block_bytes) {
        const int fd = memfd_create("repeated_block", 0);
        if (fd < 0) return;
        void* reserved = MAP_FAILED;
        if (ftruncate(fd, block_bytes) == 0) {
            void* first = mmap(nullptr, block_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (first != MAP_FAILED) {
                auto* bytes = static_cast<std::uint8_t*>(first);
                for (std::size_t i = 0; i < block_bytes; ++i) bytes[i] = pattern[i % pattern.size()];
                munmap(first, block_bytes);
                reserved = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            }
        }
        for (std::size_t at = 0; reserved != MAP_FAILED && at < size_; at += block_bytes)
            if (mmap(static_cast<std::uint8_t*>(reserved) + at, block_bytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) ==
                MAP_FAILED) {
                munmap(reserved, size_);
                reserved = MAP_FAILED;
            }
        close(fd);
        if (reserved != MAP_FAILED) p_ = static_cast<const std::uint8_t*>(reserved);
    }
    ~repeated_block() {
        if (p_ != nullptr) munmap(const_cast<std::uint8_t*>(p_), size_);
    }
    repeated_block(const repeated_block&) = delete;
    repeated_block& operator=(const repeated_block&) = delete;
    const std::uint8_t* data() const { return p_; }

private:
    std::size_t size_;
    const std::uint8_t* p_ = nullptr;
};

// Run in a process of its own by the test below, with OSTRIVANE_KERNEL set.
TEST(library, DISABLED_one_repeated_pair_past_2_to_the_32_on_the_forced_kernel) {
    std::uint64_t counts[256];
    if (ostrivane_count_bytes(nullptr, 0, counts) == OSTRIVANE_ERROR_BAD_KERNEL) {
        std::printf("kernel not run here\n");
        return;
    }
    // The AVX2 kernel counts two bytes to a store in a table of byte pairs:
    // two values alternating (one packed out as dominant, the other's pairs
    // one counter), and eight values none of which dominates (one pair at
    // each slot of a word), each past 2^32 bytes.
    const std::size_t n = (std::size_t{1} << 32) + 4099;
    const std::vector<std::vector<std::uint8_t>> patterns = {{0x61, 0x62}, {0, 7, 14, 21, 28, 35, 42, 49}};
    for (const std::vector<std::uint8_t>& pattern : patterns) {
        const repeated_block block(n, pattern);
        if (block.data() == nullptr) {
            std::printf("cannot map the block here\n");
            return;
        }
        byte_counts want{};
        for (std::size_t i = 0; i < pattern.size(); ++i) want[pattern[i]] = n / pattern.size() + (i < n % pattern.size());
        byte_counts got{};
        ASSERT_EQ(ostrivane_count_bytes(block.data(), n, got.data()), 0);
        EXPECT_EQ(got, want) << pattern.size() << "-byte pattern";
    }
}

TEST(library, one_repeated_pair_counts_exactly_past_2_to_the_32_on_the_avx2_kernel) {
    std::string text;
    const int status = status_of_test_alone("DISABLED_one_repeated_pair_past_2_to_the_32_on_the_forced_kernel", text, "avx2");
    if (status == -1) GTEST_SKIP() << "cannot start itself here";
    EXPECT_EQ(status, 0) << text;
    if (text.find("kernel not run here") != std::string::npos) GTEST_SKIP() << "no AVX2 here";
    if (text.find("cannot map the block here") != std::string::npos) GTEST_SKIP() << "cannot map 4 GiB here";
}

// A bin of 32 bits holds at most 2^32 - 1, and a single value may fill the whole input. That makes
// 2^32 bytes the first size refused, whatever the data holds.
TEST(library, count_bytes32_refuses_2_to_the_32_bytes_and_counts_one_less) {
    const std::size_t limit = std::size_t{1} << 32;
    const zero_pages zeros(limit);
    ASSERT_NE(zeros.data(), nullptr);
    std::array<std::uint32_t, 256> counts;
    counts.fill(3);
    unsigned max_symbol = 5;
    std::uint32_t largest = 6;
    EXPECT_EQ(ostrivane_count_bytes32(zeros.data(), limit, counts.data(), &max_symbol, &largest), OSTRIVANE_ERROR_TOO_LARGE);
    // The mapping has only 2^32 bytes, so this passes only if the size is refused before the data
    // is read.
    EXPECT_EQ(ostrivane_count_bytes32(zeros.data(), SIZE_MAX, counts.data(), nullptr, nullptr), OSTRIVANE_ERROR_TOO_LARGE);
    // A refused call must leave the bins and both optional outputs as they were.
    for (std::uint32_t c : counts) ASSERT_EQ(c, 3u);
    EXPECT_EQ(max_symbol, 5u);
    EXPECT_EQ(largest, 6u);
    ASSERT_EQ(ostrivane_count_bytes32(zeros.data(), limit - 1, counts.data(), &max_symbol, &largest), 0);
    // The largest input allowed, all of one value, fills the bin to exactly the maximum of its
    // type.
    EXPECT_EQ(counts[0], limit - 1);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(max_symbol, 0u);
    EXPECT_EQ(largest, limit - 1);
    // The C++ face throws for it.
    EXPECT_THROW(ostrivane::count_bytes32(std::span<const std::uint8_t>(zeros.data(), limit)), std::length_error);
}

TEST(library, count_bytes32_refuses_null_arguments_as_the_other_calls) {
    std::array<std::uint32_t, 256> counts;
    counts.fill(4);
    const std::uint8_t byte = 9;
    EXPECT_EQ(ostrivane_count_bytes32(nullptr, 1, counts.data(), nullptr, nullptr), OSTRIVANE_ERROR_NULL_DATA);
    EXPECT_EQ(ostrivane_count_bytes32(&byte, 1, nullptr, nullptr, nullptr), OSTRIVANE_ERROR_NULL_COUNTS);
    for (std::uint32_t c : counts) ASSERT_EQ(c, 4u);
    unsigned max_symbol = 7;
    std::uint32_t largest = 7;
    // A null pointer with size 0 is valid here too, and the outputs are still written: the old 4s
    // and 7s become zeros.
    ASSERT_EQ(ostrivane_count_bytes32(nullptr, 0, counts.data(), &max_symbol, &largest), 0);
    EXPECT_EQ(counts, (std::array<std::uint32_t, 256>{}));
    EXPECT_EQ(max_symbol, 0u);
    EXPECT_EQ(largest, 0u);
    const std::vector<std::uint8_t> bytes = random_bytes(1000, 31);
    const ostrivane::byte_counts32 got = ostrivane::count_bytes32(bytes);
    const counts32 want = plain32(bytes.data(), bytes.size());
    EXPECT_EQ(got.counts, want.counts);
    EXPECT_EQ(got.max_symbol, want.max_symbol);
    EXPECT_EQ(got.largest_count, want.largest_count);
}

}  // namespace
