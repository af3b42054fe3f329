// The simulated host as the front ends see it: the counterpart of a live host's source. Its tree
// (with the stats' metadata records) is installed for the accessor, and its VMs are given as the
// agent's inventory would give them.
//
// A host in motion (a seed from the host file's "motion" or given here) moves its values one step
// at every call of Objects() after the first (EvolvingHost); the tree's records are rewritten then,
// under the source's own lock, between the caller's collections.
//
// A churning host (ChurnSettings) changes its objects as well (ChurningHost): every step is a new
// version of the tree, published atomically while readers read (TreeVersions), so that a change
// may land between any two accessor operations. Steps are taken by a clock of the source's own
// (`period`) or, with no period, at every call of Objects() after the first. The simulated agent
// writes the inventory file that the source reads (a private file, removed with the source), its
// view lagging the kernel by the churn's agent lag; the journal, when asked, gets one JSON line
// per step with the ground truth (docs/host-format.md describes it).
//
// Throws: the constructor throws std::invalid_argument when the host model refuses the host
// (BuildTree), std::runtime_error when the inventory or journal file cannot be written. When a
// later step cannot write them, the clock stops and Objects() gives the reason as a refusal.
// Threads: Objects() and ObjectsNow() from one thread at a time; Step(), Truth() and Versions()
// from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/HostSource.h"
#include "sim/Churn.h"
#include "sim/EvolvingHost.h"
#include "sim/Host.h"
#include "sim/TreeVersions.h"

namespace Sim {

// The host's VMs as the agent names them: moid, name, world id, world group id and vNIC ports.
std::vector<Client::Vm> InventoryOf(const std::vector<Vm>& vms);
inline std::vector<Client::Vm> InventoryOf(const Host& host) { return InventoryOf(host.vms); }

struct ChurnSettings {
    ChurnOptions options{};
    std::chrono::milliseconds period{0};  // 0: one step per collection
    std::string journal;                  // "" for none
};

class SimulatedHost final : public Client::HostSource {
public:
    // `inventoryFile` empty: the host's own VMs (InventoryOf). `motionSeed`, when given, puts the
    // host in motion from that seed (it overrides the host's own Host::motionSeed). With `churn`
    // the host churns (its values move from the churn's seed) and the inventory is the agent's:
    // REQUIRES an empty `inventoryFile` then.
    SimulatedHost(const Host& host, const std::string& inventoryFile, std::optional<uint64_t> motionSeed = {},
                  std::optional<ChurnSettings> churn = {});
    ~SimulatedHost() override;
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    using Client::HostSource::Objects;
    Client::HostObjects Objects(std::string& refusal, Client::Listing listing) override;
    Client::HostObjects ObjectsNow(std::string& refusal, Client::Listing listing) override;
    bool Unchanged(const Client::HostObjects& since) override { return source_->Unchanged(since); }

    // A churning host only (null or no-ops otherwise): the tree's versions, for a change planned
    // between two operations; one step taken now; the host of the current step.
    TreeVersions* Versions() const noexcept { return versions_.get(); }
    void Step();
    // Asks the churn model for changes of the next step (ChurningHost's PowerOff, KillPath, ...).
    void Ask(const std::function<void(ChurningHost&)>& ask);
    Host Truth() const;
    uint64_t StepCount() const;

private:
    struct Churning;
    void Publish();  // under mutex_

    mutable std::mutex mutex_;
    std::unique_ptr<EvolvingHost> motion_;
    bool taken_ = false;  // Objects() was called: the next call takes a step
    std::shared_ptr<Tree> tree_;
    std::shared_ptr<TreeVersions> versions_;
    std::unique_ptr<Churning> churn_;
    std::unique_ptr<Client::KernelHost> source_;
    // The clock of a churning host with a period.
    std::condition_variable stop_;
    bool stopping_ = false;
    std::string stopped_;  // why the clock stopped (a file it could not write), or ""
    std::thread clock_;
};

}  // namespace Sim
