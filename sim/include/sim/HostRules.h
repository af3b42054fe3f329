// The rules a completed host's values keep (docs/host-format.md lists them), and where a host
// breaks them: usage within capacity and provisioning, the VMs' sums within the host's, totals
// equal to the sums of their parts, percentages agreeing with what they are a percentage of,
// no I/O on an adapter without paths, every storage path named after a listed adapter.
//
// The host model's defaults keep every rule on their own and follow the given values where a rule
// ties them together, so a broken rule involves a given value (Host::given), which it names; only
// a given value beyond the model's limit (kModelLimit) breaks rules between defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Host.h"

namespace Sim {

struct Contradiction {
    // The given value the rule names first; empty when none takes part (a fault of the model)
    // or when the rule is about `path`.
    std::optional<ValueKey> value;
    std::string path;     // the storage path whose name breaks a rule, else empty
    std::string message;  // one line: "the VM's mem.capacity.usage (9437184) is above its mem.capacity.provisioned (8388608)"
};

// Every rule the host breaks, rule by rule and object by object in the host's order.
// REQUIRES a completed host (CompleteValues).
std::vector<Contradiction> Contradictions(const Host& host);

}  // namespace Sim
