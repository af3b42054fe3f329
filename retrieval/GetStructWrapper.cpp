#include "retrieval/GetStructWrapper.h"

#include <cstdlib>
#include <cstring>

namespace StatsRegistry {

GetStructWrapper::GetStructWrapper(long size_) {
    if (size_ <= 0) return;
    buffer = std::malloc(static_cast<size_t>(size_));
    if (buffer != nullptr) {
        // Kept apart from the malloc (the empty asm may touch memory), so that the compiler does
        // not merge the two into calloc, which the C library serves without its per-thread cache.
        __asm__ volatile("" : : "r"(buffer) : "memory");
        std::memset(buffer, 0, static_cast<size_t>(size_));
        size = static_cast<int32_t>(size_);
    }
}

GetStructWrapper::~GetStructWrapper() {
    if (buffer != nullptr) {
        std::free(buffer);
        buffer = nullptr;
    }
}

}  // namespace StatsRegistry
