// Allocation counting and failure injection for one single-threaded test binary: linking
// AllocHooks.cpp replaces operator new and delete and, without a sanitizer (which must see every
// block itself), the C allocator. Arm(n, mode) counts allocations from then on and fails the n-th
// (operator new throws std::bad_alloc, the C allocator returns null), with FailFromThenOn every
// later one too until Disarm. LiveBlocks() is blocks handed out minus blocks freed. Counters are
// atomic only so that stray threads do not make them undefined.
#pragma once

#include <cstddef>

namespace AllocHooks {

enum class Mode { FailOnce, FailFromThenOn };
enum class Kind { None, New, CAllocator };

// Whether the C allocator is hooked in this build.
bool CAllocatorHooked() noexcept;

void Arm(unsigned long n, Mode mode) noexcept;
void Disarm() noexcept;
// Allocations counted since the last Arm.
unsigned long Counted() noexcept;
// Whether the armed allocation was reached, and what it was.
bool Reached() noexcept;
Kind FailedKind() noexcept;
std::size_t FailedSize() noexcept;

long LiveBlocks() noexcept;

}  // namespace AllocHooks
