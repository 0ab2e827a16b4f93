#include "platform/worker_pool.hpp"

#include <omp.h>

namespace ostrivane {

worker_pool::worker_pool(int workers) {
    // Each worker's address stays put: its thread holds it.
    workers_.reserve(static_cast<std::size_t>(workers > 0 ? workers : 0));
    for (int w = 1; w <= workers; ++w) {
        workers_.push_back({this, w, {}});
        if (!start_parked_thread(workers_.back().thread, &serve, &workers_.back(), false)) {
            // Fewer threads than asked for only make the harness slower.
            workers_.pop_back();
            break;
        }
    }
}

worker_pool::~worker_pool() {
    job_ = nullptr;
    posted_.add(1);
    posted_.wake_all();
    for (worker& w : workers_) pthread_join(w.thread, nullptr);
}

worker_pool& worker_pool::shared() {
    static worker_pool pool(omp_get_max_threads() - 1);
    return pool;
}

void worker_pool::run(function_ref<void(int)> job) {
    const std::lock_guard one_job(job_lock_);
    job_ = &job;
    pending_.add(static_cast<std::uint32_t>(workers_.size()));
    posted_.add(1);
    posted_.wake_all();
    job(0);
    for (std::uint32_t left; (left = pending_.load()) != 0;) pending_.wait_while(left, 0);
}

void* worker_pool::serve(void* self) noexcept {
    const worker& me = *static_cast<const worker*>(self);
    worker_pool& pool = *me.pool;
    // No job is posted before the pool is made: a worker that starts late
    // still runs the first.
    std::uint32_t seen = 0;
    for (;;) {
        pool.posted_.wait_while(seen, 0);
        seen = pool.posted_.load();
        const function_ref<void(int)>* const job = pool.job_;
        if (job == nullptr) return nullptr;
        (*job)(me.part);
        if (pool.pending_.add(~std::uint32_t{0}) == 0) pool.pending_.wake_all();
    }
}

}  // namespace ostrivane
