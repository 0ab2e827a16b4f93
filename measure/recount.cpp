#include "measure/recount.hpp"

#include <omp.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrivane {

byte_histogram recount_here(const std::uint8_t* begin, const std::uint8_t* end) noexcept {
    // Four tables, fed from 8-byte loads, so that runs of one value do not
    // wait on a single counter.
    std::int32_t tables[4][bin_count] = {};
    const std::uint8_t* p = begin;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        ++tables[0][w & 0xff];
        ++tables[1][(w >> 8) & 0xff];
        ++tables[2][(w >> 16) & 0xff];
        ++tables[3][(w >> 24) & 0xff];
        ++tables[0][(w >> 32) & 0xff];
        ++tables[1][(w >> 40) & 0xff];
        ++tables[2][(w >> 48) & 0xff];
        ++tables[3][w >> 56];
    }
    for (; p != end; ++p) ++tables[0][*p];
    byte_histogram h{};
    for (std::size_t b = 0; b < bin_count; ++b) h[b] = tables[0][b] + tables[1][b] + tables[2][b] + tables[3][b];
    return h;
}

namespace {

// Below this a range is counted on the calling thread: waking workers would
// cost more than it saves.
constexpr std::int64_t split_threshold = std::int64_t{1} << 20;

// Worker threads that wait on a condition variable between jobs; the calling
// thread counts the first chunk itself.
class recount_pool {
public:
    explicit recount_pool(int workers) {
        results_.resize(static_cast<std::size_t>(workers) + 1);
        threads_.reserve(static_cast<std::size_t>(workers));
        try {
            for (int w = 1; w <= workers; ++w) threads_.emplace_back([this, w] { serve(w); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for only make the check slower.
        }
        const std::lock_guard guard(lock_);
        parts_ = static_cast<std::int64_t>(threads_.size()) + 1;
    }
    ~recount_pool() {
        {
            const std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    recount_pool(const recount_pool&) = delete;
    recount_pool& operator=(const recount_pool&) = delete;

    byte_histogram count(const std::uint8_t* begin, const std::uint8_t* end) {
        const std::lock_guard one_job(job_lock_);
        {
            const std::lock_guard guard(lock_);
            begin_ = begin;
            end_ = end;
            pending_ = static_cast<int>(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        results_[0] = chunk(0);
        {
            std::unique_lock guard(lock_);
            done_.wait(guard, [this] { return pending_ == 0; });
        }
        byte_histogram h = results_[0];
        for (std::int64_t t = 1; t < parts_; ++t)
            for (std::size_t b = 0; b < bin_count; ++b) h[b] += results_[static_cast<std::size_t>(t)][b];
        return h;
    }

private:
    byte_histogram chunk(int t) const noexcept {
        const std::int64_t n = end_ - begin_;
        return recount_here(begin_ + t * n / parts_, begin_ + (t + 1) * n / parts_);
    }

    void serve(int t) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            results_[static_cast<std::size_t>(t)] = chunk(t);
            bool last;
            {
                const std::lock_guard guard(lock_);
                last = --pending_ == 0;
            }
            if (last) done_.notify_one();
        }
    }

    std::mutex job_lock_;  // one job at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<byte_histogram> results_;
    std::vector<std::thread> threads_;
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t generation_ = 0;
    std::int64_t parts_ = 1;  // the calling thread and every worker that started
    int pending_ = 0;
    bool stopping_ = false;
};

}  // namespace

byte_histogram recount(const std::uint8_t* begin, const std::uint8_t* end) {
    if (end - begin < split_threshold) return recount_here(begin, end);
    // As many threads as the OpenMP runtime would give a region, fixed at first use.
    static recount_pool pool(omp_get_max_threads() - 1);
    return pool.count(begin, end);
}

}  // namespace ostrivane
