/*
 * Replaces the global operator new and delete so tests can count allocations, make a chosen one
 * fail and track live blocks. Unless a sanitizer is built in, it also replaces malloc, calloc,
 * realloc and free. Arm resets the counters and starts counting, and each later allocation passes
 * through ShouldFail. In FailOnce mode only the nth allocation fails; in FailFromThenOn mode the
 * nth and every one after fail. The kind and size of the nth are recorded. gLive rises with each
 * block handed out through the hooks and falls with each non-null release.
 */
#include "AllocHooks.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer runtimes supply their own C allocator, so under ASan, TSan or MSan only the C++
// operators are hooked, and their blocks come from std::malloc.
#define TARNSTATS_HOOK_C_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNSTATS_HOOK_C_ALLOCATOR 0
#endif
#endif
#ifndef TARNSTATS_HOOK_C_ALLOCATOR
#define TARNSTATS_HOOK_C_ALLOCATOR 1
#endif

#include <cstdlib>
#if TARNSTATS_HOOK_C_ALLOCATOR
// The C library's own allocator, under the names it exports for replacement allocators.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}
// TARNSTATS_RAW names the allocator the C++ hooks call, so New and Delete never pass through the
// replaced malloc and free and never count a block twice.
#define TARNSTATS_RAW(name) __libc_##name
#else
#define TARNSTATS_RAW(name) std::name
#endif

namespace AllocHooks {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<unsigned long> gCounted{0};
std::atomic<unsigned long> gFailAt{0};
std::atomic<Mode> gMode{Mode::FailOnce};
std::atomic<Kind> gFailedKind{Kind::None};
std::atomic<std::size_t> gFailedSize{0};
std::atomic<long> gLive{0};

// Counts one allocation when armed; true when it is to fail.
bool ShouldFail(Kind kind, std::size_t size) noexcept {
    if (!gArmed) return false;
    // Counting starts at 1, so Arm(0, FailOnce) only counts; with n = 3 the third allocation after
    // Arm fails.
    const unsigned long n = ++gCounted;
    if (n == gFailAt) {
        gFailedKind = kind;
        gFailedSize = size;
        return true;
    }
    return n > gFailAt && gMode == Mode::FailFromThenOn;
}

void* New(std::size_t size, std::size_t alignment, bool nothrow) {
    void* block = nullptr;
    if (!ShouldFail(Kind::New, size)) {
        // Plain operators pass alignment 0 and take malloc, with size 0 raised to 1 so a real
        // block comes back.
        block = alignment <= alignof(std::max_align_t)
                    ? TARNSTATS_RAW(malloc)(size == 0 ? 1 : size)
                    : std::aligned_alloc(alignment, (size + alignment) / alignment * alignment);
    }
    // Taken both when the hook chose to fail and when the allocator returned null; neither case
    // counts as live.
    if (block == nullptr) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    ++gLive;
    return block;
}

void Delete(void* block) noexcept {
    if (block == nullptr) return;
    --gLive;
    TARNSTATS_RAW(free)(block);
}

}  // namespace

bool CAllocatorHooked() noexcept { return TARNSTATS_HOOK_C_ALLOCATOR != 0; }

void Arm(unsigned long n, Mode mode) noexcept {
    gCounted = 0;
    gFailAt = n;
    gMode = mode;
    gFailedKind = Kind::None;
    gFailedSize = 0;
    // Armed last, so no allocation is judged against a half-reset state.
    gArmed = true;
}

void Disarm() noexcept { gArmed = false; }
unsigned long Counted() noexcept { return gCounted; }
bool Reached() noexcept { return gFailedKind != Kind::None; }
Kind FailedKind() noexcept { return gFailedKind; }
std::size_t FailedSize() noexcept { return gFailedSize; }
long LiveBlocks() noexcept { return gLive; }

}  // namespace AllocHooks

using AllocHooks::Delete;
using AllocHooks::New;

void* operator new(std::size_t size) { return New(size, 0, false); }
void* operator new[](std::size_t size) { return New(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return New(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return New(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t a) { return New(size, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return New(size, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return New(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return New(size, static_cast<std::size_t>(a), true);
}

void operator delete(void* block) noexcept { Delete(block); }
void operator delete[](void* block) noexcept { Delete(block); }
void operator delete(void* block, std::size_t) noexcept { Delete(block); }
void operator delete[](void* block, std::size_t) noexcept { Delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Delete(block); }
void operator delete(void* block, std::align_val_t) noexcept { Delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Delete(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Delete(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Delete(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Delete(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Delete(block); }

#if TARNSTATS_HOOK_C_ALLOCATOR
// The C allocator, replaced as the C library allows: every block still comes from its allocator,
// so blocks that it hands out through entry points not replaced here are freed correctly too.
extern "C" {

// Declared ahead so realloc can release through the counting free.
void free(void* block) noexcept;

void* malloc(std::size_t size) noexcept {
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, size)) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr) ++AllocHooks::gLive;
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    // The size recorded for a failure is the product count * size.
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, count * size)) return nullptr;
    void* block = __libc_calloc(count, size);
    if (block != nullptr) ++AllocHooks::gLive;
    return block;
}

void* realloc(void* block, std::size_t size) noexcept {
    // A null block is a fresh allocation and a zero size a release, so each goes through the
    // function that counts it.
    if (block == nullptr) return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // A failed realloc leaves the old block live, so gLive needs no change on either path.
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, size)) return nullptr;
    return __libc_realloc(block, size);  // one block before, one after
}

void free(void* block) noexcept {
    if (block == nullptr) return;
    --AllocHooks::gLive;
    __libc_free(block);
}

}  // extern "C"
#endif
