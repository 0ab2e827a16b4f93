/*
 * Exercises worker_pool through parts() and run(): a pool built with n workers has n + 1 parts,
 * and part 0 runs on the calling thread. Job lambdas only record into counters or slots local to
 * the test, and the assertions read these after run() returns. The tests therefore depend on run()
 * waiting for all parts of its job.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/worker_pool.hpp"

namespace ostrivane {
namespace {

TEST(worker_pool, every_part_runs_once_on_a_thread_of_its_own) {
    for (int workers : {0, 1, 3, 40}) {
        SCOPED_TRACE(workers);
        worker_pool pool(workers);
        ASSERT_EQ(pool.parts(), workers + 1);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(pool.parts()));
        // Plain ids need no atomics because each part writes only its own slot.
        std::vector<std::thread::id> ran_on(runs.size());
        auto job = [&](int part) noexcept {
            ++runs[static_cast<std::size_t>(part)];
            ran_on[static_cast<std::size_t>(part)] = std::this_thread::get_id();
        };
        pool.run(job);
        for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
        EXPECT_EQ(ran_on[0], std::this_thread::get_id()) << "part 0 is the caller's";
        // The set drops duplicate ids, so the sizes match only if no two parts shared a thread.
        EXPECT_EQ(std::set<std::thread::id>(ran_on.begin(), ran_on.end()).size(), runs.size());
    }
}

TEST(worker_pool, back_to_back_jobs_each_run_every_part_once) {
    worker_pool pool(3);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(pool.parts()));
    for (int job_index = 1; job_index <= 2000; ++job_index) {
        // A new job object each time: no part may run a job twice or a stale one.
        std::atomic<int> parts_run{0};
        auto job = [&](int part) noexcept {
            ++runs[static_cast<std::size_t>(part)];
            ++parts_run;
        };
        pool.run(job);
        ASSERT_EQ(parts_run.load(), pool.parts()) << "job " << job_index;
    }
    // Per-part totals catch one part running twice while another is skipped, which the sum in
    // parts_run would miss.
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 2000);
}

TEST(worker_pool, jobs_from_several_callers_run_one_at_a_time) {
    worker_pool pool(3);
    std::atomic<const void*> current{nullptr};  // the job whose parts are running
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                std::atomic<int> done{0};
                auto job = [&](int) noexcept {
                    const void* was = current.exchange(&done);
                    // The address of done identifies the job: null means no job is marked, our own
                    // address means a sibling part came first, and any other address is another
                    // caller's unfinished job.
                    if (was != nullptr && was != &done) overlapped = true;
                    // Every part has marked the job before the last one is done.
                    if (++done == pool.parts()) current = nullptr;
                };
                pool.run(job);
                if (done.load() != pool.parts()) overlapped = true;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_FALSE(overlapped.load());
}

TEST(worker_pool, workers_block_every_signal_whatever_their_creator_blocks) {
    sigset_t nothing, before;
    sigemptyset(&nothing);
    // The mask is emptied before the pool exists, because new threads inherit their creator's mask
    // and could otherwise pass with inherited blocks.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &nothing, &before), 0);
    {
        worker_pool pool(3);
        // The first signal of these that a part does not block, or 0.
        std::vector<int> not_blocked(static_cast<std::size_t>(pool.parts()), -1);
        auto job = [&](int part) noexcept {
            sigset_t mask;
            // With a null set this only reads the calling thread's mask.
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            int first = 0;
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCHLD, SIGALRM, SIGPIPE, SIGRTMIN + 2, SIGRTMAX - 2})
                if (first == 0 && sigismember(&mask, sig) != 1) first = sig;
            not_blocked[static_cast<std::size_t>(part)] = first;
        };
        pool.run(job);
        // The caller blocks nothing, so part 0 stops at the first signal listed; -1 would mean the
        // part never ran.
        EXPECT_EQ(not_blocked[0], SIGINT) << "the caller's mask is its own";
        for (std::size_t w = 1; w < not_blocked.size(); ++w) EXPECT_EQ(not_blocked[w], 0) << "worker " << w;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace ostrivane
