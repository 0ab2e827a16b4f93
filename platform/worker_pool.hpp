#pragma once
// Threads that do the harness's own bulk work (checks, test data) between
// timed intervals, and sleep on a condition variable while idle, so that none
// of them runs during a timed count.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/function_ref.hpp"

namespace ostrivane {

class worker_pool {
public:
    // `workers` threads beside the caller; fewer if the system refuses some.
    explicit worker_pool(int workers);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // The pool of the harness: as many threads, the caller included, as the
    // OpenMP runtime would give a parallel region, fixed at first use.
    static worker_pool& shared();

    // How many parts a job is cut into: the calling thread and every worker.
    int parts() const noexcept { return parts_; }

    // Calls job(part) once for every part in [0, parts()), part 0 on the
    // calling thread, and returns when all have returned. `job` must not throw.
    // One job runs at a time.
    void run(function_ref<void(int)> job);

private:
    void serve(int part);

    std::mutex job_lock_;  // one job at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const function_ref<void(int)>* job_ = nullptr;  // the running job's, on the caller's stack
    std::uint64_t generation_ = 0;
    int parts_ = 1;
    int pending_ = 0;
    bool stopping_ = false;
};

}  // namespace ostrivane
