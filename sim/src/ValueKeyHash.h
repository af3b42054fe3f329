// The hash of a value's key (stat id, instance texts) that the simulator's made-up values are
// drawn from: a host's defaults (DefaultValue) and the host model's spreads (HostModel.cpp).
//
// Guarantees: FNV-1a over the texts' bytes, each text closed by the byte 0xff (so that
// {"ab", "c"} and {"a", "bc"} differ), starting from the offset basis xor the stat id; the same
// number on every platform and in every build, so that sample hosts keep their values. Pure;
// never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

inline uint64_t ValueKeyHash(long statId, const std::vector<std::string>& texts) noexcept {
    uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(statId);
    for (const auto& text : texts) {
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    }
    return h;
}

}  // namespace Sim
