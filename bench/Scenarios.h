// The hosts and request lists the benchmarks run.
//
// Hosts: the small sample host, and generated hosts of a given VM count, each with 2 vCPUs,
// 4 virtual disks and 2 vNICs per VM, 256 LUNs, 16 storage adapters, 512 storage paths and
// 16 pNICs. A host and its in-memory sysinfo tree are built once per process on first use and
// live until the process ends (the returned reference stays valid).
//
// Request lists (REQUIRE the code caches to be filled, KELStats::EnsureCodeCaches):
// - HostWide: every stat without attribute levels, once each.
// - OneVm: every stat whose first level names a VM (world id, world group id or VM moid), for
//   the given VM, "*" at the levels below; the vNIC stats name each of the VM's port ids, since
//   their port listing spans all VMs.
// - FullScrape: all 70 stats with "*" at every level; a VM moid level, which cannot be listed,
//   carries the moid of the host's first VM.
// - NamedDisks: for every VM and each of its virtual disks, every virtual disk stat with the
//   VM's world group id and the disk's device name.
// THROWS std::bad_alloc; BuildTree's std::invalid_argument for an inconsistent host.
#pragma once

#include <memory>
#include <string>

#include "Plinth/Ref.h"
#include "sim/Tree.h"
#include "sim/Host.h"
#include "tarnstats/StatRecords.h"

namespace Bench {

using Requests = Plinth::RefVector<StatsRegistry::StatInstance>;

struct Fixture {
    Sim::Host host;
    std::shared_ptr<Sim::Tree> tree;
};

// vms == 0: the small sample host.
const Fixture& HostFixture(unsigned vms);

Requests HostWideRequests();
// REQUIRES vmIndex < host.vms.size().
Requests OneVmRequests(const Sim::Host& host, size_t vmIndex);
Requests FullScrapeRequests(const Sim::Host& host);
Requests NamedDiskRequests(const Sim::Host& host);

}  // namespace Bench
