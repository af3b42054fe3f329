// What the front ends know of a host: the objects the kernel lists, and the VMs the management
// agent knows them by.
//
// The kernel lists worlds (a VM's world id, with its vCPUs and the LUNs it uses), world groups
// (a VM's world group id, with its virtual disks by vSCSI handle and device name), vNIC ports,
// and the host's LUNs, storage adapters, storage paths and pNICs. Only the agent knows which of
// them make a VM: its managed object id and name, its world ids, its world group and its vNIC
// ports (HostSource.h says where each comes from).
//
// Level kinds: what names the instances of one attribute level of a stat (levels/LevelKinds.h).
// Guarantees: pure functions over constant tables and the objects given; throw only
// std::bad_alloc (LevelKinds: std::logic_error for an attribute no kind names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "levels/LevelKinds.h"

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

using Levels::IsVmBeforePort;
using Levels::LevelKind;
using Levels::LevelKinds;

// Every concrete instance of a stat among `host`'s objects, as result instance texts (disks by
// device name), in listing order; a synthetic VM level holds "*".
std::vector<std::vector<std::string>> StatInstances(const HostObjects& host, long statId);

// The VM the agent gives `port` to, or null.
const Vm* VmOwningPort(const HostObjects& host, uint64_t port);

}  // namespace Client
