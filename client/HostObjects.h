// What the front ends know of a host: the objects the kernel lists, and the VMs the management
// agent knows them by.
//
// The kernel lists worlds (a VM's world id, with its vCPUs and the LUNs it uses), world groups
// (a VM's world group id, with its virtual disks by vSCSI handle and device name), vNIC ports,
// and the host's LUNs, storage adapters, storage paths and pNICs. Only the agent knows which of
// them make a VM: its managed object id and name, its world ids, its world group and its vNIC
// ports (HostSource.h says where each comes from).
//
// Level kinds: what names the instances of one attribute level of a stat, from the catalogue's
// attribute definitions. World ids name VMs, except on the virtual disk levels and "VM group ID",
// keyed by the world group id; the synthetic VM level of the stat list stands before a vNIC
// port level and is no level of the kernel's tree.
// Guarantees: pure functions over constant tables and the objects given; throw only
// std::bad_alloc (LevelKinds: std::logic_error for an attribute no kind names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Client {

struct World {
    uint64_t id = 0;
    std::vector<uint64_t> vcpus;
    std::vector<std::string> luns;  // LUN device names the world uses
};

struct VirtualDisk {
    uint64_t handle = 0;
    std::string name;  // device name
};

struct WorldGroup {
    uint64_t id = 0;
    std::vector<VirtualDisk> disks;
};

struct Vm {
    std::string moid;               // managed object id; the world group id without an inventory
    std::string name;               // "" when unknown
    std::vector<uint64_t> worldIds;  // empty when unknown
    uint64_t worldGroupId = 0;
    std::vector<uint64_t> vnicPorts;
};

struct HostObjects {
    std::vector<Vm> vms;  // in the agent's order
    // As the kernel lists them, in its order.
    std::vector<World> worlds;
    std::vector<WorldGroup> worldGroups;
    std::vector<uint64_t> vnicPorts;
    std::vector<std::string> luns;
    std::vector<std::string> adapters;
    std::vector<std::string> paths;
    std::vector<std::string> pnics;
};

enum class LevelKind { WorldId, WorldGroupId, VmMoid, VmLun, HostLun, DiskHandle, VnicPort, Vcpu, Adapter, StoragePath, Pnic };

// The level kinds of a stat, level 0 first (synthetic VM levels included). REQUIRES statId < 70.
std::vector<LevelKind> LevelKinds(long statId);

// Whether a level of id-map type `idMapType` followed by one of `nextIdMapType` is the synthetic
// VM level of the stat list before a vNIC port level (catalogue idMapType codes).
bool IsVmBeforePort(unsigned idMapType, unsigned nextIdMapType);

// Every concrete instance of a stat among `host`'s objects, as result instance texts (disks by
// device name), in listing order; a synthetic VM level holds "*".
std::vector<std::vector<std::string>> StatInstances(const HostObjects& host, long statId);

// The VM the agent gives `port` to, or null.
const Vm* VmOwningPort(const HostObjects& host, uint64_t port);

}  // namespace Client
