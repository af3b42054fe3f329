// Heap accounting for the benchmarks: how many blocks a stretch of code allocates and how far its
// live heap grows.
//
// When the binary is built with TARNSTATS_BENCH_MALLOC_COUNT, the C allocator itself (malloc,
// calloc, realloc and the aligned forms, and with them every operator new) is replaced by
// forwarding wrappers that count while a Window is open; otherwise only operator new and
// operator new[] are counted and the peak is unknown (Peak() returns -1).
//
// Window: opens counting on construction (allocations and live bytes start from zero) and closes
// it on destruction. Windows do not nest. Counting is meant for one thread: the counters are
// relaxed atomics updated without read-modify-write, so concurrent allocators undercount.
// Guarantees: no allocation of its own; outside a window the wrappers cost one load of a flag.
#pragma once

#include <cstdint>

namespace Bench {

struct HeapFigures {
    uint64_t allocations = 0;  // blocks handed out (a realloc counts as one)
    int64_t peakBytes = 0;     // highest live usable bytes above the window's start; -1: unknown
};

class AllocWindow {
public:
    AllocWindow();
    ~AllocWindow();
    AllocWindow(const AllocWindow&) = delete;
    AllocWindow& operator=(const AllocWindow&) = delete;

    // The figures so far.
    HeapFigures Figures() const noexcept;
};

// True when the C allocator is counted (and so the peak is known).
bool CountsMalloc() noexcept;

}  // namespace Bench
