#include "app/SimulatedHost.h"

#include "sim/HostFile.h"
#include "sim/MetadataRecords.h"
#include "sim/Tree.h"
#include "app/HostChoice.h"
#include "tools/ToolError.h"

namespace Tool {

std::vector<Client::Vm> InventoryOf(const Sim::Host& host) {
    std::vector<Client::Vm> vms;
    for (const auto& vm : host.vms) vms.push_back(Client::Vm{vm.moid, "", {vm.worldId}, vm.worldGroupId, vm.vnicPorts});
    return vms;
}

SimulatedHost::SimulatedHost(const Sim::Host& host, const std::string& inventoryFile) : tree_(Sim::BuildTree(host)) {
    Sim::AddMetadataRecords(*tree_);
    source_ = inventoryFile.empty() ? std::make_unique<Client::KernelHost>(InventoryOf(host))
                                    : std::make_unique<Client::KernelHost>(inventoryFile);
    Sim::Install(tree_);
}

SimulatedHost::~SimulatedHost() { Sim::Install(nullptr); }

const char* const kHostDescription = "a simulated host";

void AddHostOptions(CLI::App& app, Options& o) {
    app.add_option("--host", o.hostFile, "Read the host from a host description file instead of the built-in sample host")
        ->type_name("FILE");
    app.add_option("--inventory", o.inventoryFile, "Take the VMs from this inventory file instead of the host's own")
        ->type_name("FILE");
}

std::unique_ptr<Client::HostSource> OpenHost(const Options& o, const CLI::App& app) {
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
    try {
        return std::make_unique<SimulatedHost>(host, o.inventoryFile);
    } catch (const std::invalid_argument& e) {
        throw UsageError((o.hostFile.empty() ? std::string("the sample host") : o.hostFile) + ": " + e.what());
    }
}

}  // namespace Tool
