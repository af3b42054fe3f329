// A simulated host whose values move from collection to collection, reproducibly from a seed.
//
// Step n of a host in motion is the host model's completion of the host's given values with the
// spreads of step n (CompleteValues with Motion{seed, n}): the given values stay as given and
// every other value moves within the model's rules (usage within capacity and provisioning, the
// VMs' sums within the host's, percentages agreeing with their absolute values); a per-interval
// count (dropped packets, aborted commands, bus resets, reservation conflicts) is the count of
// one interval, drawn afresh at every step, and any other spread drifts in small steps. The
// catalogue has no value that only grows. The same host and seed give the same values at every
// step, whatever happened before.
//
// A front end builds its tree from Current() (BuildTree) and calls Advance(tree) once per
// collection, between collections: rewriting the records is not thread-safe against readers.
#pragma once

#include <cstdint>

#include "sim/Host.h"
#include "sim/Tree.h"

namespace Sim {

// The host at step `step` of its motion from `seed`. REQUIRES a completed host.
Host HostAt(const Host& host, uint64_t seed, uint64_t step);

class EvolvingHost {
public:
    // At step 0. REQUIRES a completed host (CompleteValues; SampleHost, ScaleHost and
    // LoadHostFile return one).
    EvolvingHost(const Host& host, uint64_t seed);

    const Host& Current() const noexcept { return current_; }
    uint64_t Step() const noexcept { return step_; }

    // Moves to the next step.
    const Host& Advance();
    // Moves to the next step and rewrites the stat set records of `tree` with its values (and
    // nothing else of the tree). REQUIRES `tree` built from this host's objects (BuildTree of
    // Current(), or of the host given). THROWS std::invalid_argument when the tree lacks one of
    // the host's instances; the step is taken all the same.
    void Advance(Tree& tree);

private:
    Host base_;
    Host current_;
    uint64_t seed_;
    uint64_t step_ = 0;
};

}  // namespace Sim
