/*
 * Computes a host at any step of its motion from scratch: each step starts again from the base
 * host's given values and completes the rest from seed and step, so steps never accumulate.
 */
#include "sim/EvolvingHost.h"

namespace Sim {

Host HostAt(const Host& host, uint64_t seed, uint64_t step) {
    Host at = host;
    at.values.clear();
    for (const auto& key : host.given) at.values.emplace(key, host.values.at(key));
    at.given.clear();
    CompleteValues(at, Motion{seed, step});
    return at;
}

EvolvingHost::EvolvingHost(const Host& host, uint64_t seed) : base_(host), current_(HostAt(host, seed, 0)), seed_(seed) {}

const Host& EvolvingHost::Advance() {
    current_ = HostAt(base_, seed_, ++step_);
    return current_;
}

void EvolvingHost::Advance(Tree& tree) { WriteValues(Advance(), tree); }

}  // namespace Sim
