#include "library/kernel_scratch.hpp"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>

namespace ostrivane {

namespace {
enum block_kind : unsigned { tables, pairs, kinds };

struct block_shape {
    std::size_t bytes;
    int map_flags;
};
constexpr block_shape shapes[kinds] = {
    // Faulted in page by page: a small count touches a few of them.
    {kernel_scratch_bytes, 0},
    // Faulted in by the one call: the first count of 256 KiB in a process
    // took 102 us more than the second this way, 127 us with aligned_alloc
    // and a clear, 30 us without pairs (bench/first_call, Zen 5 guest, 30
    // processes each).
    {pair_scratch_bytes, MAP_POPULATE},
};

// This thread's blocks. Plain pointers: a thread-local of a type with a
// destructor would need the C++ runtime, which the library does not link.
// Initial-exec: read at a fixed offset from the thread pointer, where the
// shared library's default asks the dynamic linker at every count, which
// cost sse2 counts of 384 B to 1 KiB 5-9% (Zen 5). A library loaded by dlopen
// takes their 16 bytes from the little static room the C library keeps for
// that.
__attribute__((tls_model("initial-exec"))) thread_local void* mine[kinds] = {};

// Unmaps the ending thread's blocks. Cleared too: a destructor of another
// key that counts afterwards maps a new block and sets the key again, so
// that this runs once more and unmaps that block in turn.
void unmap_at_thread_end(void*) noexcept {
    for (unsigned kind = 0; kind < kinds; ++kind)
        if (mine[kind] != nullptr) {
            munmap(mine[kind], shapes[kind].bytes);
            mine[kind] = nullptr;
        }
}

// The key whose destructor unmaps a thread's blocks, plus one (0: none yet),
// made by whichever thread needs it first. One that loses the race deletes
// its own, so that none waits (nor could wait for ever in a child forked
// meanwhile).
std::atomic<unsigned long> key_plus_one{0};

bool the_key(pthread_key_t& key) noexcept {
    unsigned long k = key_plus_one.load(std::memory_order_acquire);
    if (k == 0) {
        pthread_key_t made;
        if (pthread_key_create(&made, unmap_at_thread_end) != 0) return false;
        const unsigned long ours = static_cast<unsigned long>(made) + 1;
        if (key_plus_one.compare_exchange_strong(k, ours, std::memory_order_acq_rel))
            k = ours;
        else
            pthread_key_delete(made);
    }
    key = static_cast<pthread_key_t>(k - 1);
    return true;
}

// Mapped from the system, not taken from the allocator: a count then takes
// no allocator's lock, which a child forked while another thread held it
// would wait on for ever (the sanitizers' allocators are not fork-safe), and
// the pages come zero-filled and aligned for every kernel.
__attribute__((noinline)) void* make_block(block_kind kind) noexcept {
    pthread_key_t key;
    // Without the key nothing would unmap the block at the thread's end.
    if (!the_key(key)) return nullptr;
    void* const block = mmap(nullptr, shapes[kind].bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | shapes[kind].map_flags, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // The key's value says only that the thread has blocks to unmap.
    if (pthread_setspecific(key, block) != 0) {
        munmap(block, shapes[kind].bytes);
        return nullptr;
    }
    mine[kind] = block;
    return block;
}

template <block_kind Kind>
void* block() noexcept {
    if (mine[Kind] != nullptr) [[likely]]
        return mine[Kind];
    return make_block(Kind);
}
}  // namespace

void* kernel_scratch() noexcept { return block<tables>(); }

void* pair_scratch_memory() noexcept { return block<pairs>(); }

}  // namespace ostrivane
