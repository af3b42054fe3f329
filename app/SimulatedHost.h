// The simulated host as the front ends see it: its tree (with the stats' metadata records)
// installed for the accessor, and its VMs as the agent's inventory would give them.
//
// Throws: SimulatedHost's constructor throws std::invalid_argument when the host model refuses
// the host (Sim::BuildTree).
#pragma once

#include <memory>
#include <vector>

#include "client/HostSource.h"
#include "sim/Host.h"

namespace Tool {

// The host's VMs: moid, world id, world group id and vNIC ports.
std::vector<Client::Vm> InventoryOf(const Sim::Host& host);

class SimulatedHost final : public Client::HostSource {
public:
    // `inventoryFile` empty: the host's own VMs (InventoryOf).
    SimulatedHost(const Sim::Host& host, const std::string& inventoryFile);
    ~SimulatedHost() override;
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    Client::HostObjects Objects(std::string& refusal) override { return source_->Objects(refusal); }

private:
    std::shared_ptr<Sim::Tree> tree_;
    std::unique_ptr<Client::KernelHost> source_;
};

}  // namespace Tool
