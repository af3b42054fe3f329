#include "AllocHooks.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNSTATS_HOOK_C_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNSTATS_HOOK_C_ALLOCATOR 0
#endif
#endif
#ifndef TARNSTATS_HOOK_C_ALLOCATOR
#define TARNSTATS_HOOK_C_ALLOCATOR 1
#endif

#if TARNSTATS_HOOK_C_ALLOCATOR
// The C library's own allocator, under the names it exports for replacement allocators.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}
#else
#include <cstdlib>
#endif

namespace AllocHooks {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<bool> gReached{false};
std::atomic<unsigned long> gCounted{0};
std::atomic<unsigned long> gFailAt{0};
std::atomic<int> gMode{0};
std::atomic<int> gFailedKind{0};
std::atomic<std::size_t> gFailedSize{0};
std::atomic<long> gLive{0};

}  // namespace

// Called when the armed allocation fails: a place for a debugger's breakpoint.
__attribute__((noinline)) void FailPoint(unsigned long n) noexcept { asm volatile("" : : "r"(n)); }

namespace {

// Counts one allocation when armed; true when it is to fail.
bool ShouldFail(Kind kind, std::size_t size) noexcept {
    if (!gArmed.load(std::memory_order_relaxed)) return false;
    const unsigned long n = gCounted.fetch_add(1, std::memory_order_relaxed) + 1;
    const unsigned long at = gFailAt.load(std::memory_order_relaxed);
    if (n == at) {
        gReached.store(true, std::memory_order_relaxed);
        gFailedKind.store(static_cast<int>(kind), std::memory_order_relaxed);
        gFailedSize.store(size, std::memory_order_relaxed);
        FailPoint(n);
        return true;
    }
    return n > at && gMode.load(std::memory_order_relaxed) == static_cast<int>(Mode::FailFromThenOn);
}

void* RawAlloc(std::size_t size) noexcept {
#if TARNSTATS_HOOK_C_ALLOCATOR
    return __libc_malloc(size == 0 ? 1 : size);
#else
    return std::malloc(size == 0 ? 1 : size);
#endif
}

void* RawAlignedAlloc(std::size_t size, std::size_t alignment) noexcept {
#if TARNSTATS_HOOK_C_ALLOCATOR
    return __libc_memalign(alignment, size == 0 ? 1 : size);
#else
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

void RawFree(void* block) noexcept {
#if TARNSTATS_HOOK_C_ALLOCATOR
    __libc_free(block);
#else
    std::free(block);
#endif
}

void* New(std::size_t size, std::size_t alignment, bool nothrow) {
    void* block = nullptr;
    if (!ShouldFail(Kind::New, size)) {
        block = alignment > alignof(std::max_align_t) ? RawAlignedAlloc(size, alignment) : RawAlloc(size);
    }
    if (block == nullptr) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Delete(void* block) noexcept {
    if (block == nullptr) return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    RawFree(block);
}

}  // namespace

bool CAllocatorHooked() noexcept { return TARNSTATS_HOOK_C_ALLOCATOR != 0; }

void Arm(unsigned long n, Mode mode) noexcept {
    gCounted.store(0, std::memory_order_relaxed);
    gFailAt.store(n, std::memory_order_relaxed);
    gMode.store(static_cast<int>(mode), std::memory_order_relaxed);
    gReached.store(false, std::memory_order_relaxed);
    gFailedKind.store(static_cast<int>(Kind::None), std::memory_order_relaxed);
    gFailedSize.store(0, std::memory_order_relaxed);
    gArmed.store(true, std::memory_order_relaxed);
}

void Disarm() noexcept { gArmed.store(false, std::memory_order_relaxed); }
unsigned long Counted() noexcept { return gCounted.load(std::memory_order_relaxed); }
bool Reached() noexcept { return gReached.load(std::memory_order_relaxed); }
Kind FailedKind() noexcept { return static_cast<Kind>(gFailedKind.load(std::memory_order_relaxed)); }
std::size_t FailedSize() noexcept { return gFailedSize.load(std::memory_order_relaxed); }
long LiveBlocks() noexcept { return gLive.load(std::memory_order_relaxed); }

}  // namespace AllocHooks

using AllocHooks::Delete;
using AllocHooks::New;

void* operator new(std::size_t size) { return New(size, 0, false); }
void* operator new[](std::size_t size) { return New(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return New(size, 0, true);  // never throws with nothrow set
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return New(size, 0, true);  // never throws with nothrow set
}
void* operator new(std::size_t size, std::align_val_t a) { return New(size, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return New(size, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return New(size, static_cast<std::size_t>(a), true);  // never throws with nothrow set
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return New(size, static_cast<std::size_t>(a), true);  // never throws with nothrow set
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

void free(void* block) noexcept;

void* malloc(std::size_t size) noexcept {
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, size)) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr) AllocHooks::gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, count * size)) return nullptr;
    void* block = __libc_calloc(count, size);
    if (block != nullptr) AllocHooks::gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* realloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    if (AllocHooks::ShouldFail(AllocHooks::Kind::CAllocator, size)) return nullptr;
    return __libc_realloc(block, size);  // one block before, one after
}

void free(void* block) noexcept {
    if (block == nullptr) return;
    AllocHooks::gLive.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(block);
}

}  // extern "C"
#endif
