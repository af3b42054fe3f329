// The live host: the sysinfo tree of the host the tool runs on, read through the host's own
// kernel control library; the VMs from the management agent's inventory file.
#include "app/HostChoice.h"
#include "tools/ToolError.h"

namespace Tool {

const char* const kHostDescription = "this host";

void AddHostOptions(CLI::App& app, GlobalOptions& o) {
    app.add_option("--inventory", o.inventoryFile, "Take the VMs from the management agent's inventory file")
        ->type_name("FILE");
}

std::unique_ptr<Client::HostSource> OpenHost(const GlobalOptions& o, const CLI::App& app) {
    if (app.count("--inventory") == 0) return std::make_unique<Client::KernelHost>();
    if (o.inventoryFile.empty()) throw UsageError("--inventory needs a file name");
    return std::make_unique<Client::KernelHost>(o.inventoryFile);
}

}  // namespace Tool
