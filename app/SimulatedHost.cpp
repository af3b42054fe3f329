/*
 * Turns a Sim::Host into the source the front ends read. The constructor builds the host's tree,
 * adds the metadata records and installs the tree for the accessor. The destructor installs
 * nothing in its place. Objects() runs under a mutex and, for a host in motion, moves the tree one
 * step before every call but the first. AddHostOptions and OpenHost map --host, --inventory and
 * --motion onto that constructor.
 */
#include "app/SimulatedHost.h"

#include <stdexcept>
#include <string>

#include "sim/HostFile.h"
#include "sim/MetadataRecords.h"
#include "sim/Tree.h"
#include "app/HostChoice.h"
#include "tools/ToolError.h"

namespace Tool {

// Each VM becomes one Client::Vm with a single world id, in the order of host.vms.
std::vector<Client::Vm> InventoryOf(const Sim::Host& host) {
    std::vector<Client::Vm> vms;
    for (const auto& vm : host.vms) vms.push_back(Client::Vm{vm.moid, vm.name, {vm.worldId}, vm.worldGroupId, vm.vnicPorts});
    return vms;
}

namespace {

// The seed of --motion. THROWS UsageError when it is no whole number from 0 to 2^64 - 1.
std::optional<uint64_t> MotionSeed(const GlobalOptions& o, const CLI::App& app) {
    if (app.count("--motion") == 0) return std::nullopt;
    const std::string& text = o.motionSeed;
    // Same rule as the churn build's seed: 1 to 20 digits only, and out_of_range below catches
    // 20-digit values past 2^64 - 1.
    const bool digits = !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        try {
            return static_cast<uint64_t>(std::stoull(text));
        } catch (const std::out_of_range&) {
        }
    }
    throw UsageError("--motion \"" + text + "\": expected a seed, a whole number from 0 to 18446744073709551615");
}

}  // namespace

SimulatedHost::SimulatedHost(const Sim::Host& host, const std::string& inventoryFile, std::optional<uint64_t> motionSeed) {
    // A seed from the command line wins; only without one does the host's own motionSeed apply,
    // and with neither the host stays static.
    if (!motionSeed) motionSeed = host.motionSeed;
    if (motionSeed) motion_ = std::make_unique<Sim::EvolvingHost>(host, *motionSeed);
    // In motion, the tree starts from EvolvingHost::Current() rather than the host as given, and
    // Advance() later rewrites this same tree.
    tree_ = Sim::BuildTree(motion_ ? motion_->Current() : host);
    Sim::AddMetadataRecords(*tree_);
    // The built-in inventory is taken from the host as given, not from its moved state.
    source_ = inventoryFile.empty() ? std::make_unique<Client::KernelHost>(InventoryOf(host))
                                    : std::make_unique<Client::KernelHost>(inventoryFile);
    // Installed last, so when BuildTree or any earlier step throws, no tree has been installed.
    Sim::Install(tree_);
}

SimulatedHost::~SimulatedHost() { Sim::Install(nullptr); }

Client::HostObjects SimulatedHost::Objects(std::string& refusal, Client::Listing listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first call reads the tree as built, and each later call moves it one step first, under
    // the lock: calls 1, 2 and 3 see steps 0, 1 and 2.
    if (motion_ && taken_) motion_->Advance(*tree_);
    taken_ = true;
    return source_->Objects(refusal, listing);
}

const char* const kHostDescription = "a simulated host";

void AddHostOptions(CLI::App& app, GlobalOptions& o) {
    app.add_option("--host", o.hostFile, "Read the host from a host description file instead of the built-in sample host")
        ->type_name("FILE");
    app.add_option("--inventory", o.inventoryFile, "Take the VMs from this inventory file instead of the host's own")
        ->type_name("FILE");
    app.add_option("--motion", o.motionSeed,
                   "Move the simulated host's values at every sample, reproducibly from SEED (a host file may ask "
                   "for motion itself; without either the host is static)")
        ->type_name("SEED");
}

std::unique_ptr<Client::HostSource> OpenHost(const GlobalOptions& o, const CLI::App& app) {
    Sim::Host host;
    if (app.count("--host") == 0) {
        host = Sim::SampleHost();
    } else {
        if (o.hostFile.empty()) throw UsageError("--host needs a file name");
        try {
            host = Sim::LoadHostFile(o.hostFile);
        } catch (const Sim::HostFileError& e) {
            throw UsageError(e.what());
        }
    }
    const std::optional<uint64_t> seed = MotionSeed(o, app);
    try {
        return std::make_unique<SimulatedHost>(host, o.inventoryFile, seed);
    } catch (const std::invalid_argument& e) {
        throw UsageError((o.hostFile.empty() ? std::string("the sample host") : o.hostFile) + ": " + e.what());
    }
}

}  // namespace Tool
