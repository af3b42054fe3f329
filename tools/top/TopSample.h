// One sample of the host for `tarnstats top`, read through the library as `get` reads it.
//
// The VMs are the host's (HostObjects::vms, in its order), each with its identity (moid, world ids
// in ascending order, world group id) and Change::Same (MarkChanges sets it). A VM's values keyed
// by world id are those of its worlds (usages and throughputs summed, contention and latency the
// highest of them); a VM without a known world id has none of them. Its network values are its
// world group's. A value the library does not give is left empty.
// REQUIRES: the host's sysinfo tree can be read and `host` is what it lists now.
// Throws: only std::bad_alloc (what the library fails to read is left empty).
#pragma once

#include "client/HostObjects.h"
#include "client/StatNames.h"
#include "tarnstats/KELStats.h"
#include "tools/top/TopFrame.h"

namespace Tool::Top {

Sample Collect(const Client::StatNames& statNames, StatsRegistry::KELStats& stats, const Client::HostObjects& host);

}  // namespace Tool::Top
