// The simulated host as the front ends see it: its tree (with the stats' metadata records)
// installed for the accessor, and its VMs as the agent's inventory would give them. A host in
// motion (a seed from the host file's "motion" or from --motion) moves its values one step at
// every call of Objects() after the first (Sim::EvolvingHost); the tree's records are rewritten
// then, under the source's own lock, between the caller's collections.
//
// Throws: SimulatedHost's constructor throws std::invalid_argument when the host model refuses
// the host (Sim::BuildTree).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "client/HostSource.h"
#include "sim/EvolvingHost.h"
#include "sim/Host.h"

namespace Tool {

// The host's VMs: moid, world id, world group id and vNIC ports.
std::vector<Client::Vm> InventoryOf(const Sim::Host& host);

class SimulatedHost final : public Client::HostSource {
public:
    // `inventoryFile` empty: the host's own VMs (InventoryOf). `motionSeed`, when given, puts the
    // host in motion from that seed (it overrides the host's own Host::motionSeed).
    SimulatedHost(const Sim::Host& host, const std::string& inventoryFile, std::optional<uint64_t> motionSeed = {});
    ~SimulatedHost() override;
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    using Client::HostSource::Objects;
    Client::HostObjects Objects(std::string& refusal, Client::Listing listing) override;

private:
    std::mutex mutex_;
    std::unique_ptr<Sim::EvolvingHost> motion_;
    bool taken_ = false;  // Objects() was called: the next call takes a step
    std::shared_ptr<Sim::Tree> tree_;
    std::unique_ptr<Client::KernelHost> source_;
};

}  // namespace Tool
