// Level kinds: what names the instances of each level of a stat, from the catalogue's attribute
// definitions; the one rule the client layer and the simulator (and the tool, the exporter, the
// benchmarks and the tests through them) agree on.
//
// World ids name VMs, except on the virtual disk levels and "VM group ID", which are keyed by the
// world group id (the kernel keys a VM's vSCSI devices by world group); disk levels are keyed by
// vSCSI handle; a LUN level is a VM's LUN when the stat has two levels, else the host's. The
// synthetic VM level of the stat list (HasVmLevelBefore, tarnstats/StatCatalogue.h) stands before
// a vNIC port level and is no level of the kernel's tree.
//
// Reads the catalogue tables of whatever the final binary links (the library's objects or
// libtarnstats.so). Guarantees: pure functions over constant tables; throw only std::bad_alloc
// (LevelKinds: std::logic_error for an attribute no kind names).
#pragma once

#include <vector>

namespace Levels {

enum class LevelKind { WorldId, WorldGroupId, VmMoid, VmLun, HostLun, DiskHandle, VnicPort, Vcpu, Adapter, StoragePath, Pnic };

// The level kinds of a stat, level 0 first (synthetic VM levels included).
// REQUIRES 0 <= statId < StatsRegistry::kStatCount.
std::vector<LevelKind> LevelKinds(long statId);

// Whether a level of id-map type `idMapType` followed by one of `nextIdMapType` is the synthetic
// VM level of the stat list before a vNIC port level (catalogue idMapType codes). Never throws.
bool IsVmBeforePort(unsigned idMapType, unsigned nextIdMapType) noexcept;

}  // namespace Levels
