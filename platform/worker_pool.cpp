#include "platform/worker_pool.hpp"

#include <omp.h>

#include <system_error>

namespace ostrivane {

worker_pool::worker_pool(int workers) {
    threads_.reserve(static_cast<std::size_t>(workers > 0 ? workers : 0));
    try {
        for (int w = 1; w <= workers; ++w) threads_.emplace_back([this, w] { serve(w); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for only make the harness slower.
    }
    const std::lock_guard guard(lock_);
    parts_ = static_cast<int>(threads_.size()) + 1;
}

worker_pool::~worker_pool() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

worker_pool& worker_pool::shared() {
    static worker_pool pool(omp_get_max_threads() - 1);
    return pool;
}

void worker_pool::run(function_ref<void(int)> job) {
    const std::lock_guard one_job(job_lock_);
    {
        const std::lock_guard guard(lock_);
        job_ = &job;
        pending_ = parts_ - 1;
        ++generation_;
    }
    wake_.notify_all();
    job(0);
    std::unique_lock guard(lock_);
    done_.wait(guard, [this] { return pending_ == 0; });
}

void worker_pool::serve(int part) {
    std::uint64_t seen = 0;
    for (;;) {
        const function_ref<void(int)>* job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(part);
        bool last;
        {
            const std::lock_guard guard(lock_);
            last = --pending_ == 0;
        }
        if (last) done_.notify_one();
    }
}

}  // namespace ostrivane
