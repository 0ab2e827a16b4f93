#pragma once
// Threads that do the harness's own bulk work (checks, test data) between
// timed intervals. What this team alone promises: a job runs every part
// exactly once, each on a thread of its own; and an idle worker never spins,
// it sleeps at once (parked_threads.hpp), so that none of them runs during a
// timed count. The workers start with every signal blocked and are joined
// when the pool ends.

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "utility/function_ref.hpp"
#include "library/parked_threads.hpp"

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
    int parts() const noexcept { return static_cast<int>(workers_.size()) + 1; }

    // Calls job(part) once for every part in [0, parts()), part 0 on the
    // calling thread, and returns when all have returned. `job` must not throw.
    // One job runs at a time.
    void run(function_ref<void(int)> job);

private:
    struct worker {
        worker_pool* pool;
        int part;
        pthread_t thread;
    };
    static void* serve(void* self) noexcept;

    std::mutex job_lock_;  // one job at a time
    std::vector<worker> workers_;
    // Set before posted_ moves on, read after: the running job, on the
    // caller's stack, or null when the pool ends.
    const function_ref<void(int)>* job_ = nullptr;
    parking_word posted_;   // one more for every job; idle workers sleep on it
    parking_word pending_;  // parts of the running job not yet done; the caller sleeps on it
};

}  // namespace ostrivane
