/*
 * Serves a Host model as a kernel-stats source: it builds the stat tree, installs it, and answers
 * Objects() through a Client::KernelHost made from the VMs or an inventory file. With motion, an
 * EvolvingHost rewrites the installed tree's values at each Objects() call after the first. With
 * churn, each ChurningHost step goes through Publish, which publishes a new tree version, rewrites
 * the private inventory file only when its text changed, and appends a journal line. Steps come
 * from the clock thread or from Objects(); mutex_ guards the model and the flags, and Publish
 * expects its caller to hold it.
 */
#include "sim/SimulatedHost.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/MetadataRecords.h"
#include "sim/StatIds.h"

namespace Sim {

std::vector<Client::Vm> InventoryOf(const std::vector<Vm>& vms) {
    std::vector<Client::Vm> out;
    out.reserve(vms.size());
    for (const auto& vm : vms) out.push_back(Client::Vm{vm.moid, vm.name, {vm.worldId}, vm.worldGroupId, vm.vnicPorts});
    return out;
}

namespace {


// The inventory file's text for `vms` (the format the inventory reader takes).
std::string InventoryText(const std::vector<Vm>& vms) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& vm : vms) {
        // Unlike InventoryOf, the VM name is not written, and worldIds is a one-element array.
        list.push_back({{"moid", vm.moid}, {"worldIds", {vm.worldId}}, {"worldGroupId", vm.worldGroupId}, {"vnicPorts", vm.vnicPorts}});
    }
    return nlohmann::json{{"vms", list}}.dump() + "\n";
}

// Writes `text` to `path` as a whole: a reader sees the old file or the new one.
void WriteWhole(const std::string& path, const std::string& text) {
    // The temporary sits beside the target so the rename stays on one filesystem; the destructor
    // also removes it if a write left it behind.
    const std::string next = path + ".next";
    {
        std::ofstream out(next, std::ios::trunc);
        out << text;
        // On a failed write nothing is renamed, so the previous file stays whole.
        if (!out.flush()) throw std::runtime_error("cannot write " + next);
    }
    if (std::rename(next.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + next + " to " + path);
}

// One journal line: the step, its time, its changes and who owns what, with each world's CPU usage.
std::string JournalLine(const ChurningHost& churn) {
    const Host& host = churn.Current();
    nlohmann::json worlds = nlohmann::json::object(), groups = nlohmann::json::object(), ports = nlohmann::json::object(),
                   cpu = nlohmann::json::object(), events = nlohmann::json::array();
    // Keys are the decimal texts of world ids, world group ids and ports, each mapped to the
    // owning VM's moid.
    for (const auto& vm : host.vms) {
        const std::string world = std::to_string(vm.worldId);
        worlds[world] = vm.moid;
        groups[std::to_string(vm.worldGroupId)] = vm.moid;
        for (uint64_t p : vm.vnicPorts) ports[std::to_string(p)] = vm.moid;
        cpu[world] = ValueOf(host, kCpuCapacityUsageVm, {world});
    }
    for (const auto& e : churn.Events()) events.push_back({KindName(e.kind), e.object});
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return nlohmann::json{{"step", churn.Step()}, {"time", now},   {"events", events}, {"worlds", worlds},
                          {"groups", groups},     {"ports", ports}, {"cpuMHz", cpu},   {"paths", host.paths}}
               .dump() +
           "\n";
}

}  // namespace

struct SimulatedHost::Churning {
    ChurningHost host;
    ChurnSettings settings;
    std::string inventory;  // the agent's file
    std::ofstream journal;
    std::string written;  // the inventory file's text as last written
};

SimulatedHost::SimulatedHost(const Host& host, const std::string& inventoryFile, std::optional<uint64_t> motionSeed,
                             std::optional<ChurnSettings> churn) {
    if (churn) {
        if (!inventoryFile.empty()) throw std::invalid_argument("a churning host's inventory is its agent's own");
        char name[] = "/tmp/tarnstats-inventory-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("cannot make the simulated agent's inventory file");
        ::close(fd);
        churn_.reset(new Churning{ChurningHost(host, churn->options), *churn, name, {}, {}});
        if (!churn->journal.empty()) {
            churn_->journal.open(churn->journal, std::ios::trunc);
            if (!churn_->journal) throw std::runtime_error("cannot write the journal " + churn->journal);
        }
        // The step-0 tree is built here once; TreeVersions starts from it, and Publish builds
        // trees only for later steps.
        tree_ = BuildTree(churn_->host.Current());
        AddMetadataRecords(*tree_);
        versions_ = std::make_shared<TreeVersions>(tree_);
        // Publish runs before the KernelHost is made on the file's path, so the file already holds
        // the agent's step-0 VMs.
        Publish();
        source_ = std::make_unique<Client::KernelHost>(churn_->inventory);
        Install(versions_);
        // With a zero period there is no clock, and steps are taken in Objects() instead.
        if (churn->period.count() > 0) {
            // The clock takes no signal: they stay with the threads that wait for them (a server
            // that stops on SIGTERM), whenever those start.
            sigset_t all, previous;
            // Blocking every signal in this thread before starting the clock makes the new thread
            // inherit the full mask; the old mask is restored right after.
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &previous);
            clock_ = std::thread([this] {
                std::unique_lock<std::mutex> lock(mutex_);
                // wait_for reacquires the lock before returning, so each step runs under mutex_;
                // it returns true only once stopping_ is set, and a timeout takes a step.
                while (!stop_.wait_for(lock, churn_->settings.period, [this] { return stopping_; })) {
                    try {
                        churn_->host.Advance();
                        Publish();
                    } catch (const std::exception& e) {
                        // The thread ends here; Objects() passes this text on as the refusal.
                        stopped_ = std::string("the simulated host stopped churning: ") + e.what();
                        return;
                    }
                }
            });
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        return;
    }
    // An explicit seed wins over the host's own; with neither, the host stays still.
    if (!motionSeed) motionSeed = host.motionSeed;
    if (motionSeed) motion_ = std::make_unique<EvolvingHost>(host, *motionSeed);
    tree_ = BuildTree(motion_ ? motion_->Current() : host);
    AddMetadataRecords(*tree_);
    source_ = inventoryFile.empty() ? std::make_unique<Client::KernelHost>(InventoryOf(host))
                                    : std::make_unique<Client::KernelHost>(inventoryFile);
    Install(tree_);
}

SimulatedHost::~SimulatedHost() {
    // The flag is set under the lock so the waiting clock cannot miss it, and the join ensures no
    // Publish runs after this point.
    if (clock_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        clock_.join();
    }
    Install(std::shared_ptr<Tree>());
    if (churn_) {
        std::remove(churn_->inventory.c_str());
        std::remove((churn_->inventory + ".next").c_str());
    }
}

void SimulatedHost::Publish() {
    // Step 0's tree was built by the constructor; each later step builds a fresh tree with its
    // records, publishes it as a new version, then keeps it as tree_.
    if (churn_->host.Step() > 0) {
        auto tree = BuildTree(churn_->host.Current());
        AddMetadataRecords(*tree);
        versions_->Publish(tree);
        tree_ = std::move(tree);
    }
    std::string text = InventoryText(churn_->host.AgentVms());
    // The file is written at step 0 and afterwards only when the agent's view changed, so an
    // unchanged inventory keeps its file.
    if (churn_->host.Step() == 0 || text != churn_->written) {
        WriteWhole(churn_->inventory, text);
        churn_->written = std::move(text);
    }
    if (churn_->journal.is_open()) churn_->journal << JournalLine(churn_->host) << std::flush;
}

void SimulatedHost::Step() {
    if (!churn_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Steps even while a clock runs; both take mutex_, so two steps never overlap.
    churn_->host.Advance();
    Publish();
}

void SimulatedHost::Ask(const std::function<void(ChurningHost&)>& ask) {
    if (!churn_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ask(churn_->host);
}

Host SimulatedHost::Truth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return churn_ ? churn_->host.Current() : motion_ ? motion_->Current() : Host{};
}

uint64_t SimulatedHost::StepCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return churn_ ? churn_->host.Step() : motion_ ? motion_->Step() : 0;
}

Client::HostObjects SimulatedHost::Objects(std::string& refusal, Client::Listing listing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first call takes no step: for a churn without a period, calls 1, 2 and 3 see steps
        // 0, 1 and 2. Motion rewrites the values of the installed tree in place.
        if (taken_ && motion_) motion_->Advance(*tree_);
        if (taken_ && churn_ && churn_->settings.period.count() == 0) {
            churn_->host.Advance();
            Publish();
        }
        taken_ = true;
        // A stopped clock's reason goes out as the refusal; the source is still asked.
        if (!stopped_.empty()) refusal = stopped_;
    }
    return source_->Objects(refusal, listing);
}

Client::HostObjects SimulatedHost::ObjectsNow(std::string& refusal, Client::Listing listing) {
    return source_->Objects(refusal, listing);
}

}  // namespace Sim
