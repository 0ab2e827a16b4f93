#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "counters/reference_counter.hpp"
#include "data/data.hpp"
#include "measure/series.hpp"

namespace ostrivane {
namespace {

// A file of the test's own, removed afterwards.
class temp_file {
public:
    explicit temp_file(const std::vector<std::uint8_t>& bytes, const std::string& name = "data")
        : path_(std::filesystem::temp_directory_path() /
                ("ostrivane-" + std::to_string(getpid()) + "-" + name)) {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~temp_file() { std::filesystem::remove(path_); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(window_start, each_buffer_starts_where_the_last_one_ended_modulo_the_length) {
    const struct {
        int index;
        std::uint64_t size, length, start;
    } cases[] = {
        {0, 100, 1000, 0},    {1, 100, 1000, 100}, {12, 100, 1000, 200},  // 1200 mod 1000
        {3, 100, 100, 0},     {5, 64, 10, 0},      {1, 64, 10, 4},         // shorter than a buffer
        {12, std::uint64_t{1} << 27, std::uint64_t{13} << 27, std::uint64_t{12} << 27},
        {0, 5, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(window_start(c.index, c.size, c.length), c.start) << c.index << " " << c.size;
}

TEST(file_source, every_buffer_of_a_series_is_its_window_of_the_file) {
    const std::uint64_t size = 1000;
    // Shorter than a buffer, exactly one, between one and thirteen, more than
    // thirteen (only what the run uses is read).
    for (std::uint64_t length : {1ull, 7ull, 999ull, 1000ull, 1001ull, 4567ull, 13'000ull, 20'000ull}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> bytes = counting_bytes(static_cast<std::size_t>(length));
        const temp_file file(bytes);
        const file_source source(file.path(), buffers_per_series * size);
        EXPECT_EQ(source.length(), std::min<std::uint64_t>(length, buffers_per_series * size));
        EXPECT_EQ(source.name(), file.path());
        for (int k = 0; k < buffers_per_series; ++k) {
            std::vector<std::uint8_t> got(size);
            source.fill({.seed = 99, .index = k}, got);
            for (std::uint64_t i = 0; i < size; ++i)
                ASSERT_EQ(got[i], bytes[(k * size + i) % length]) << "buffer " << k << ", byte " << i;
        }
    }
}

TEST(file_source, a_run_draws_the_seeds_it_always_drew) {
    const temp_file file(counting_bytes(3000));
    const file_source source(file.path(), 13 * 4096);
    seed_engine_type from_file, from_generator;
    seed_distribution_type distribution;
    for (std::uint64_t size : {4096u, 2048u}) {
        (void)run_rounds<reference_counter>(from_file, distribution, size, source, [](const round_result& r) {
            EXPECT_TRUE(r.verified);
        });
        (void)run_rounds<reference_counter>(from_generator, distribution, size, generator_source{},
                                            [](const round_result&) {});
    }
    EXPECT_EQ(from_file, from_generator);
}

TEST(file_source, standard_input_is_read_to_its_end) {
    // A pipe of more than one read's worth, given as standard input.
    const std::vector<std::uint8_t> bytes = counting_bytes(3 << 20);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    std::thread writer([&] {
        (void)!write(fds[1], bytes.data(), bytes.size());
        close(fds[1]);
    });
    const file_source source(std::string(standard_input_path), 64u << 20);
    writer.join();
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(source.name(), "standard input");
    ASSERT_EQ(source.length(), bytes.size());
    std::vector<std::uint8_t> got(bytes.size());
    source.fill({.index = 0}, got);
    EXPECT_TRUE(got == bytes);
}

TEST(file_source, reads_only_what_fits_the_memory_budget) {
    const temp_file file(counting_bytes(10'000));
    const struct {
        std::string path;
        std::uint64_t max_bytes, budget;
        bool fits;
    } cases[] = {
        {file.path(), 1 << 20, 10'000, true},       // a file's own length is what it holds
        {file.path(), 1 << 20, 9'999, false},
        {file.path(), 4'000, 4'000, true},          // no more than the run reads of it
        {"/dev/zero", 4'000, 6'000, true},          // a stream: what it reads and half again
        {"/dev/zero", 4'000, 5'999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " budget " + std::to_string(c.budget));
        if (c.fits) {
            EXPECT_EQ(file_source(c.path, c.max_bytes, c.budget).length(), std::min<std::uint64_t>(c.max_bytes, 10'000));
        } else {
            try {
                (void)file_source(c.path, c.max_bytes, c.budget);
                ADD_FAILURE() << "no error";
            } catch (const data_file_error& e) {
                EXPECT_EQ(std::string(e.what()), "the run would hold up to " +
                                                     std::to_string(c.path == "/dev/zero" ? 6'000 : 10'000) +
                                                     " bytes of it, and only " + std::to_string(c.budget) +
                                                     " bytes of memory are left for it");
            }
        }
    }
}

TEST(file_source, names_the_files_size_even_where_the_run_reads_less) {
    const temp_file file(counting_bytes(10'000));
    const struct {
        std::string path;
        std::uint64_t max_bytes, size;
        bool at_least;
    } cases[] = {
        {file.path(), 1 << 20, 10'000, false},
        {file.path(), 4'000, 10'000, false},  // a regular file's size is known unread
        {"/dev/zero", 4'000, 4'000, true},    // a stream cut off where the run stops reading
        {"/proc/self/cmdline", 1 << 20, 0, false},  // a stream read to its end: its bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " max " + std::to_string(c.max_bytes));
        const file_source source(c.path, c.max_bytes);
        const std::uint64_t size = c.size > 0 ? c.size : source.length();
        EXPECT_EQ(source.size(), size);
        EXPECT_EQ(source.size_at_least(), c.at_least);
        const data_naming named = source.naming();
        EXPECT_EQ(named.extent.bytes, size);
        EXPECT_EQ(named.extent.at_least, c.at_least);
        EXPECT_EQ(named.data_column, "file:" + c.path);
    }
}

TEST(file_source, a_file_that_gives_no_data_is_an_error_with_its_reason) {
    const temp_file empty(std::vector<std::uint8_t>{}, "empty");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/nonexistent/ostrivane-data", "No such file or directory"},
        {std::filesystem::temp_directory_path().string(), "is a directory"},
        {empty.path(), "is empty"},
        {"/proc/self/mem", "Input/output error"},  // opens, then every read fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            const file_source source(c.path, 1 << 20);
            ADD_FAILURE() << "no error";
        } catch (const data_file_error& e) {
            EXPECT_STREQ(e.what(), c.reason);
        }
    }
}

TEST(file_source, a_file_it_may_not_read_is_an_error) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const temp_file locked(counting_bytes(10), "locked");
    chmod(locked.path().c_str(), 0);
    EXPECT_THROW(file_source(locked.path(), 1 << 20), data_file_error);
}

}  // namespace
}  // namespace ostrivane
