/*
 * Counts heap blocks and live bytes between an AllocWindow's construction and destruction, in
 * global atomics that each counted entry point checks through one relaxed flag. With
 * TARNSTATS_BENCH_MALLOC_COUNT, the C allocator's entry points become wrappers that forward to the
 * __libc_ functions and track live bytes by malloc_usable_size. Without it, only operator new is
 * replaced, and it counts blocks alone.
 */
#include "bench/AllocCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(TARNSTATS_BENCH_MALLOC_COUNT)
#include <malloc.h>
#endif

namespace Bench {
namespace {

std::atomic<bool> gOpen{false};
std::atomic<uint64_t> gAllocations{0};
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

inline bool Open() noexcept { return gOpen.load(std::memory_order_relaxed); }

// Single-threaded counting: plain load and store, no locked read-modify-write on the hot path.
inline void CountBlock() noexcept {
    gAllocations.store(gAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Live bytes go below zero when the window frees blocks allocated before it opened; the peak
// starts at zero, so it measures growth above the window's start.
inline void AddLive(int64_t bytes) noexcept {
    const int64_t live = gLive.load(std::memory_order_relaxed) + bytes;
    gLive.store(live, std::memory_order_relaxed);
    if (live > gPeak.load(std::memory_order_relaxed)) gPeak.store(live, std::memory_order_relaxed);
}

}  // namespace

// The counters are zeroed before the flag is raised, so nothing is counted into a window before
// its figures start from zero.
AllocWindow::AllocWindow() {
    gAllocations.store(0, std::memory_order_relaxed);
    gLive.store(0, std::memory_order_relaxed);
    gPeak.store(0, std::memory_order_relaxed);
    gOpen.store(true, std::memory_order_seq_cst);
}

AllocWindow::~AllocWindow() { gOpen.store(false, std::memory_order_seq_cst); }

HeapFigures AllocWindow::Figures() const noexcept {
    HeapFigures f;
    f.allocations = gAllocations.load(std::memory_order_relaxed);
    // Without the C allocator wrappers no live bytes are tracked, so the peak is reported as -1.
    f.peakBytes = CountsMalloc() ? gPeak.load(std::memory_order_relaxed) : -1;
    return f;
}

#if defined(TARNSTATS_BENCH_MALLOC_COUNT)
bool CountsMalloc() noexcept { return true; }
#else
bool CountsMalloc() noexcept { return false; }
#endif

}  // namespace Bench

#if defined(TARNSTATS_BENCH_MALLOC_COUNT)

// The C library's own allocator entry points; the wrappers below forward to them.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Usable size rather than the size asked for: it is the same measure Lost() subtracts, so a malloc
// and its free cancel exactly.
inline void* Gained(void* block) noexcept {
    if (block != nullptr && Bench::Open()) {
        Bench::CountBlock();
        Bench::AddLive(static_cast<int64_t>(malloc_usable_size(block)));
    }
    return block;
}

inline void Lost(void* block) noexcept {
    if (block != nullptr && Bench::Open()) Bench::AddLive(-static_cast<int64_t>(malloc_usable_size(block)));
}

inline bool PowerOfTwo(size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return Gained(__libc_malloc(size)); }

void free(void* block) noexcept {
    Lost(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t size) noexcept { return Gained(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) noexcept {
    const bool open = Bench::Open();
    // The old block's size must be read before the call, since __libc_realloc frees a block it
    // moves.
    const int64_t before = (open && block != nullptr) ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (open) {
        // A success counts one allocation and adds the net change in usable size; a failed realloc
        // with a nonzero size leaves the old block and the figures as they were.
        if (moved != nullptr) {
            Bench::CountBlock();
            Bench::AddLive(static_cast<int64_t>(malloc_usable_size(moved)) - before);
        } else if (size == 0 && block != nullptr) {
            Bench::AddLive(-before);  // realloc(p, 0) freed the block
        }
    }
    return moved;
}

void* memalign(size_t alignment, size_t size) noexcept { return Gained(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) noexcept { return Gained(__libc_memalign(alignment, size)); }

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    // The alignment must be a power of two and a multiple of the pointer size: 16 passes, and 4 is
    // refused where pointers are 8 bytes.
    if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return 22;  // EINVAL
    void* block = Gained(__libc_memalign(alignment, size));
    if (block == nullptr) return 12;  // ENOMEM
    *out = block;
    return 0;
}

// valloc's block is aligned to 4096 bytes through the same memalign path, and is counted like any
// other.
void* valloc(size_t size) noexcept { return Gained(__libc_memalign(4096, size)); }

}  // extern "C"

#else  // count operator new only

void* operator new(std::size_t size) {
    if (Bench::Open()) Bench::CountBlock();
    // A zero size still takes one byte, so each new returns a distinct block; a failed malloc
    // becomes std::bad_alloc.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Array new forwards to scalar new, so an array allocation is counted once.
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
