// Which host the tool reads: the one thing that differs between a build with the simulator (a
// simulated host, `--host FILE` or the embedded sample host) and a build against a host's own
// libraries (the live sysinfo tree). Both read the tree through the accessor and give the host's
// objects through the same source (client/HostSource.h); `--inventory FILE` gives the VMs in
// both.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "client/HostSource.h"
#include "tools/Command.h"

namespace Tool {

// What the tool's help says it reads.
extern const char* const kHostDescription;

// Adds the options that pick the host (global options, before the command).
void AddHostOptions(CLI::App& app, GlobalOptions& o);

// The host's source; a simulated host's tree is installed for as long as the result lives.
// THROWS UsageError for a host file or inventory that is refused.
std::unique_ptr<Client::HostSource> OpenHost(const GlobalOptions& o, const CLI::App& app);

}  // namespace Tool
