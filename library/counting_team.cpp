#include "library/counting_team.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "library/byte_histogram.hpp"
#include "library/add_counts.hpp"
#include "library/parked_threads.hpp"

namespace ostrivane {

namespace {

// How long a worker spins for the next count before it sleeps. A sleeping
// worker takes 50 us to some ms to run again (more on a busy machine), so a
// series of calls finds the team only if it stays awake between them; past
// this, idle workers give their cores back. OMP_WAIT_POLICY=passive makes
// them sleep at once, as it does the OpenMP runtime's.
constexpr std::int64_t warm_period_ns = 2'000'000;

// Below this, a count that finds every worker asleep runs on the caller
// alone, and one that finds some awake wakes no others. Waking is dear: on
// the 15-core Zen 5 machine this was set on, the call that wakes one
// sleeping thread takes 35 us and one that wakes 11 takes 180 us, and a woken
// thread runs 120-160 us later; one thread counts 1 MiB in about 400 us.
// Woken at 1 MiB, the team made the count 0.93-1.04 times as long as one
// thread's on a quiet machine, but 7 times on one whose CPUs other builds kept
// busy (a woken thread preempted while it holds a piece holds up the caller);
// at 4 MiB it took 0.38 times as long (quiet).
constexpr std::size_t cold_team_smallest = std::size_t{2} << 20;

// Each claim takes the rest's share of 2 x the threads, as OpenMP's guided
// schedule does: large pieces while much is left, small ones at the end, so
// that a thread that woke late on a core still clocked down holds up the
// others for little. Claiming is one atomic on a shared line (about 0.1 us);
// counting the smallest piece takes some microseconds.
constexpr std::size_t smallest_piece = std::size_t{16} << 10;

// The bit of team::entry_ that says the running count takes no more workers.
constexpr std::uint32_t closed = std::uint32_t{1} << 31;

// Whether a thread of `policy` is served by the workers, which run
// SCHED_OTHER: a thread of another policy counts on its own. A worker cannot
// take each caller's policy in turn: an unprivileged thread may enter
// SCHED_IDLE but never leave it, nor enter a real-time policy, so one call
// from a SCHED_IDLE thread would leave every later caller waiting on idle
// workers. SCHED_BATCH differs from SCHED_OTHER only in how soon a woken
// thread preempts another.
bool served_policy(int policy) noexcept { return policy == SCHED_OTHER || policy == SCHED_BATCH; }

// Keeps the shared object this code is in (the library, or whatever a program
// linked its archive into) mapped until the process ends, once a worker runs
// its code: unloaded under a worker, it takes the code the worker runs or
// sleeps in. Kept, a later load finds it and its team. Where the code is the
// program's own, there is nothing to keep. Once a process (a forked child
// finds it done): it takes the dynamic linker's lock.
pthread_once_t kept_loaded = PTHREAD_ONCE_INIT;
void keep_this_code_loaded() noexcept {
    Dl_info where;
    if (dladdr(reinterpret_cast<void*>(&keep_this_code_loaded), &where) == 0 || where.dli_fname == nullptr) return;
    if (void* const self = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
}

bool passive_wait_policy() noexcept {
    const char* const policy = std::getenv("OMP_WAIT_POLICY");
    return policy != nullptr && strcasecmp(policy, "passive") == 0;
}

// What one count hands out in pieces: the bytes of one buffer (row_size
// 0: unit u is data[u]), or rows (unit u is the row_size bytes at
// data + u * row_stride, with counts of its own at rows[256 u]).
struct work {
    const std::uint8_t* data = nullptr;
    std::size_t units = 0;
    std::size_t row_size = 0;
    std::ptrdiff_t row_stride = 0;

    std::size_t unit_bytes() const noexcept { return row_size == 0 ? 1 : row_size; }
    std::size_t bytes() const noexcept { return units * unit_bytes(); }
    // Adds the counts of units [from, to) to `mine`, or to the rows' own.
    void count(std::size_t from, std::size_t to, std::uint64_t* mine, std::uint64_t* rows) const noexcept {
        if (row_size == 0) {
            add_counts(data + from, to - from, mine);
            return;
        }
        for (std::size_t r = from; r < to; ++r)
            add_counts(data + static_cast<std::ptrdiff_t>(r) * row_stride, row_size, rows + r * bin_count);
    }
};

// What this team alone promises, beside what parked_threads.hpp shares: the
// caller counts at once and workers join as they wake, claiming pieces (an
// awake caller never waits for a sleeping thread); workers stay awake a while
// after a count; a forked child gets a team of its own (below); and it lives
// as long as the process, its workers detached.
class team {
public:
    explicit team(team* before_fork) : before_fork_(before_fork), warm_ns_(passive_wait_policy() ? 0 : warm_period_ns) {}
    team(const team&) = delete;
    team& operator=(const team&) = delete;

    // Counts the units of `w` (one buffer's bytes, or rows), the counts
    // going to `total` (the buffer's) or to each row's own.
    void count(const work& w, int helpers, std::uint64_t* total) noexcept {
        if (!served_policy(sched_getscheduler(0)) || pthread_mutex_trylock(&busy_) != 0) {
            w.count(0, w.units, total, total);
            return;
        }
        grow(helpers);
        const std::size_t parts = static_cast<std::size_t>(std::min(helpers, started_)) + 1;
        const auto started = static_cast<std::uint32_t>(started_);
        const std::uint32_t awake = started - std::min(started, posted_.sleepers());
        const bool small = w.bytes() < cold_team_smallest;
        if (small && awake == 0) {
            pthread_mutex_unlock(&busy_);
            w.count(0, w.units, total, total);
            return;
        }
        // Written while entry_ is closed: no worker reads them now.
        work_ = w;
        parts_ = parts;
        seats_ = static_cast<std::uint32_t>(parts - 1);
        total_ = total;
        claimed_.store(0, std::memory_order_relaxed);
        entry_.fetch_and(~closed, std::memory_order_release);
        post(small ? 0 : seats_ - std::min(seats_, awake));

        take_pieces();
        // No more workers; wait for those counting their last piece.
        entry_.fetch_or(closed, std::memory_order_acq_rel);
        for (unsigned spins = 0; (entry_.load(std::memory_order_acquire) & ~closed) != 0; ++spins) {
            if (spins < 4096) relax();
            else sched_yield();
        }
        pthread_mutex_unlock(&busy_);
    }

private:
    // Tells the awake workers of a new count, and has `wanted` of those asleep
    // woken: the caller wakes one, which wakes the others on its own time.
    void post(std::uint32_t wanted) noexcept {
        posted_.add(1);
        if (wanted == 0 || posted_.sleepers() == 0) return;
        still_to_wake_.store(wanted - 1, std::memory_order_relaxed);
        posted_.wake(1);
    }

    // Called by a worker just woken: wakes those the count still wants.
    void wake_the_rest() noexcept {
        const std::uint32_t wanted = still_to_wake_.exchange(0, std::memory_order_relaxed);
        if (wanted != 0) posted_.wake(wanted);
    }

    // Starts workers until there are `helpers`, or the system refuses one
    // (out of threads or memory: the count goes on with those there are, and
    // a later call tries again).
    void grow(int helpers) noexcept {
        if (started_ < helpers) pthread_once(&kept_loaded, keep_this_code_loaded);
        pthread_t thread;
        while (started_ < helpers && start_parked_thread(thread, &serve, this, true, thread_policy::normal)) ++started_;
    }

    // Claims pieces of the current count until none is left, then adds what it
    // counted to the total.
    void take_pieces() noexcept {
        std::uint64_t mine[bin_count] = {};
        const std::size_t smallest = std::max<std::size_t>(1, smallest_piece / work_.unit_bytes());
        std::size_t from = claimed_.load(std::memory_order_relaxed);
        for (;;) {
            if (from >= work_.units) break;
            const std::size_t rest = work_.units - from;
            const std::size_t piece = std::min(rest, std::max(smallest, rest / (2 * parts_)));
            if (!claimed_.compare_exchange_weak(from, from + piece, std::memory_order_relaxed)) continue;
            work_.count(from, from + piece, mine, total_);
            from = claimed_.load(std::memory_order_relaxed);
        }
        if (work_.row_size != 0) return;  // each row's counts are its own
        pthread_mutex_lock(&merge_);
        for (std::size_t b = 0; b < bin_count; ++b) total_[b] += mine[b];
        pthread_mutex_unlock(&merge_);
    }

    static void* serve(void* self) noexcept {
        static_cast<team*>(self)->serve();
        return nullptr;
    }
    [[noreturn]] void serve() noexcept {
        std::uint32_t seen = posted_.load();
        for (;;) {
            if (posted_.wait_while(seen, warm_ns_)) wake_the_rest();
            seen = posted_.load();
            // A seat in whatever count is open now; the fields are its own
            // once the entry shows it open.
            const std::uint32_t inside = entry_.fetch_add(1, std::memory_order_acq_rel);
            if ((inside & closed) == 0 && inside < seats_) take_pieces();
            entry_.fetch_sub(1, std::memory_order_release);
        }
    }

    [[maybe_unused]] team* const before_fork_;  // the parent's team, left as it was, still reachable
    const std::int64_t warm_ns_;
    pthread_mutex_t busy_ = PTHREAD_MUTEX_INITIALIZER;   // one count at a time
    pthread_mutex_t merge_ = PTHREAD_MUTEX_INITIALIZER;  // totals added one thread at a time
    int started_ = 0;  // workers
    parking_word posted_;                        // bumped for every count; workers wait on it
    std::atomic<std::uint32_t> entry_{closed};   // workers inside the current count, and `closed`
    std::atomic<std::uint32_t> still_to_wake_{0};  // left for the first woken worker to wake
    std::atomic<std::size_t> claimed_{0};  // bytes of the current count handed out
    // The current count's.
    work work_{};
    std::size_t parts_ = 1;
    std::uint32_t seats_ = 0;
    std::uint64_t* total_ = nullptr;
};

// The process's team, made at first use. A forked child has only the thread
// that forked: it gets a team of its own, and the parent's, whose workers
// and locks the child lacks, is never touched again.
pthread_mutex_t making = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t fork_handlers = PTHREAD_ONCE_INIT;
team* current = nullptr;
team* abandoned = nullptr;

void before_fork() noexcept { pthread_mutex_lock(&making); }
void after_fork_in_parent() noexcept { pthread_mutex_unlock(&making); }
void after_fork_in_child() noexcept {
    abandoned = current;
    current = nullptr;
    pthread_mutex_unlock(&making);
}
void register_fork_handlers() noexcept { pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child); }

team* process_team() noexcept {
    pthread_once(&fork_handlers, register_fork_handlers);
    pthread_mutex_lock(&making);
    if (current == nullptr) {
        // Allocated without the C++ runtime; never freed (workers hold it).
        if (void* const room = std::malloc(sizeof(team))) current = new (room) team(abandoned);
    }
    team* const t = current;
    pthread_mutex_unlock(&making);
    return t;
}

// One positive count of an OMP_NUM_THREADS list from `text`, as GCC's
// runtime reads it (strtoul's: spaces, then an optional sign, then decimal
// digits), spaces after it skipped; 0 where there is none, or it is 0,
// negative or past what a long holds.
unsigned long list_count(const char*& text) noexcept {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long count = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || static_cast<long>(count) <= 0) return 0;
    text = end;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return count;
}

// OMP_NUM_THREADS's first number ("8" and "8,2" give 8; a list is a count
// for each level of nested regions), or 0 where `value` is null or not a
// list of positive counts, which the OpenMP runtime ignores whole ("4,-1",
// "2,,"). A count past INT_MAX is INT_MAX: no team is that large.
int threads_named(const char* value) noexcept {
    if (value == nullptr) return 0;
    const unsigned long first = list_count(value);
    if (first == 0) return 0;
    while (*value == ',') {
        ++value;
        if (list_count(value) == 0) return 0;
    }
    if (*value != '\0') return 0;
    return first > INT_MAX ? INT_MAX : static_cast<int>(first);
}

}  // namespace

int counting_threads(int asked) noexcept {
    cpu_set_t cpus;
    const int cap = sched_getaffinity(0, sizeof cpus, &cpus) != 0 ? 1 : std::max(1, CPU_COUNT(&cpus));
    const int wanted = asked != 0 ? asked : threads_named(std::getenv("OMP_NUM_THREADS"));
    return wanted > 0 ? std::min(wanted, cap) : cap;
}

namespace {
void count_work(const work& w, int helpers, std::uint64_t* total) noexcept {
    team* const t = helpers > 0 ? process_team() : nullptr;
    if (t == nullptr) w.count(0, w.units, total, total);
    else t->count(w, helpers, total);
}
}  // namespace

void count_with_team(const std::uint8_t* data, std::size_t size, int helpers, std::uint64_t* total) noexcept {
    count_work(work{data, size, 0, 0}, helpers, total);
}

void count_rows_with_team(const std::uint8_t* data, std::size_t row_size, std::ptrdiff_t row_stride, std::size_t rows,
                          int helpers, std::uint64_t* counts) noexcept {
    if (row_size == 0) return;
    count_work(work{data, rows, row_size, row_stride}, helpers, counts);
}

}  // namespace ostrivane
