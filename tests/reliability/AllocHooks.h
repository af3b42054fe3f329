// Allocation counting and failure injection for one test binary.
//
// Linking AllocHooks.cpp into a binary replaces the global operator new and delete (every form).
// In a build without a sanitizer runtime it also replaces the C allocator (malloc, calloc,
// realloc, free), forwarding to the C library's own entry points; sanitizers bring allocators of
// their own that must see every block, so there only operator new is counted and failed (the
// sanitizer still checks every block for leaks and misuse).
//
// Arm(n, mode) starts counting allocations (operator new calls and, where hooked, C allocator
// calls; one operator new counts once) and makes the n-th from then on fail: operator new throws
// std::bad_alloc (the nothrow forms return null), the C allocator returns null. FailOnce fails
// only that one; FailFromThenOn fails it and every later one until Disarm.
// LiveBlocks() is the number of blocks handed out minus the number freed, over the whole process,
// so a difference across a call tells whether the call left blocks behind.
// Not thread-safe: meant for single-threaded tests (counters are relaxed atomics only so that
// stray threads do not make them undefined).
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

// Called with n when the armed allocation fails; break on it in a debugger to see the allocating code.
void FailPoint(unsigned long n) noexcept;

}  // namespace AllocHooks
