#include "counters/kernel_scratch.hpp"

#include <pthread.h>
#include <sys/mman.h>

namespace ostrivane {

namespace {
// This thread's block. A plain pointer: a thread-local of a type with a
// destructor would need the C++ runtime, which the library does not link.
// Initial-exec: read at a fixed offset from the thread pointer, where the
// shared library's default asks the dynamic linker at every count, which
// cost sse2 counts of 384 B to 1 KiB 5-9% (Zen 5). A library loaded by dlopen
// takes its 8 bytes from the little static room the C library keeps for that.
__attribute__((tls_model("initial-exec"))) thread_local void* mine = nullptr;

// Mapped from the system, not taken from the allocator: a count then takes
// no allocator's lock, which a child forked while another thread held it
// would wait on for ever (the sanitizers' allocators are not fork-safe), and
// a page is aligned for every kernel.
void* map_block() noexcept {
    void* const block = mmap(nullptr, kernel_scratch_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// Unmaps a thread's block as it ends. Cleared too: a destructor of another
// key that counts afterwards maps a new block, which this unmaps in turn.
void unmap_at_thread_end(void* block) noexcept {
    munmap(block, kernel_scratch_bytes);
    mine = nullptr;
}

pthread_once_t key_made = PTHREAD_ONCE_INIT;
pthread_key_t key;
bool have_key = false;
void make_key() noexcept { have_key = pthread_key_create(&key, unmap_at_thread_end) == 0; }

__attribute__((noinline)) void* make_scratch() noexcept {
    pthread_once(&key_made, make_key);
    // Without a key nothing would unmap the block at the thread's end.
    if (!have_key) return nullptr;
    void* const block = map_block();
    if (block == nullptr) return nullptr;
    if (pthread_setspecific(key, block) != 0) {
        munmap(block, kernel_scratch_bytes);
        return nullptr;
    }
    mine = block;
    return block;
}
}  // namespace

void* kernel_scratch() noexcept {
    if (mine != nullptr) [[likely]]
        return mine;
    return make_scratch();
}

}  // namespace ostrivane
