// Simulated hosts: a host as a user thinks of it, and the in-memory sysinfo tree it stands for.
//
// A Host lists VMs (world id, world group id, managed object id and name, vCPUs, vNIC port ids,
// virtual disks with vSCSI handle and device name, the LUNs the VM uses), host LUNs, storage
// adapters, storage paths and physical NICs, plus explicit stat values. BuildTree turns it into a
// tree over the schema's nodes: instances at each stat's instance nodes, one stat set record per
// concrete instance path at each read node, and the vSCSI rows (worldGroups -> vscsi -> name).
//
// Keys by level (from the catalogue's attribute definitions): world ids name VMs, except on the
// virtual disk sets and "VM group ID", which are keyed by the world group id (the kernel keys a
// VM's vSCSI devices by world group); disk levels are keyed by handle; vNIC port ids are listed
// across all VMs; the VM moid level of the vNIC stats is not a tree level.
//
// Values: the value for (stat id, instance texts) that the host holds (CompleteValues fills them
// all in), else a deterministic default in a plausible range for the stat's unit (DefaultValue);
// the text of a VM moid level is read as "*" for both.
// Instance texts are those a result carries: decimal
// numbers, names, and device names in place of handles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "levels/LevelKinds.h"
#include "sim/Tree.h"

namespace Sim {

struct Disk {
    uint64_t handle = 0;
    std::string name;  // device name; the kernel keeps at most 16 bytes
};

struct Vm {
    std::string moid;  // managed object id, e.g. "vm-101"
    std::string name;  // the name the management agent shows, e.g. "web01"; "" when unknown
    uint64_t worldId = 0;
    uint64_t worldGroupId = 0;
    unsigned vcpus = 1;
    std::vector<uint64_t> vnicPorts;
    std::vector<Disk> disks;
    std::vector<std::string> luns;  // LUN device names the VM uses
};

using ValueKey = std::pair<long, std::vector<std::string>>;

// The largest magnitude of a value the host model computes with; a larger given value is kept,
// but what the model derives from it sees this limit.
constexpr int64_t kModelLimit = int64_t{1} << 40;

struct Host {
    std::vector<Vm> vms;
    std::vector<std::string> luns;  // host LUN device names
    std::vector<std::string> adapters;
    std::vector<std::string> paths;
    std::vector<std::string> pnics;
    std::map<ValueKey, int64_t> values;
    // The hashes the host's kernel publishes at node 1 are the compiled-in schema's
    // (kelNodesLookupTab[i].hash for node i) except these: node -> hash, 0 for a node the kernel
    // does not have.
    std::map<unsigned, uint64_t> nodeHashes;
    // The values given before CompleteValues filled in the rest (CompleteValues records them).
    std::set<ValueKey> given{};
    // Set when the host's values move from collection to collection (EvolvingHost.h): the seed.
    std::optional<uint64_t> motionSeed{};
};

// What names the instances of one attribute level, and the kinds of a stat's levels (levels/LevelKinds.h).
using Levels::LevelKind;
using Levels::LevelKinds;

// Every concrete instance of a stat on the host, as result instance texts, in the order a
// wildcard listing at every level yields them. The VM moid level of a vNIC stat holds `moidText`.
std::vector<std::vector<std::string>> StatInstances(const Host& host, long statId, const std::string& moidText = "*");

// Gives every stat of every instance of the host a value where it has none, by one model of a
// plausible host (docs/host-format.md lists its rules): usage within capacity and provisioning,
// the VMs' sums within the host's, percentages agreeing with the absolute values. Values already
// given are kept (and recorded in host.given), and what is derived from them follows them (a
// host's CPU usage is its VMs' plus an overhead, the cores follow a given CPU capacity, omitted
// parts share a given total, ...). SampleHost, ScaleHost and LoadHostFile return completed hosts.
// REQUIRES a host not completed before (its values all count as given otherwise).
void CompleteValues(Host& host);

// Collection `step` of a host in motion from `seed`: the model's spreads (the "spread" values of
// docs/host-format.md) drift smoothly from step to step, and the per-interval counts are drawn
// afresh for every step; everything derived follows the model's rules as in a static host.
struct Motion {
    uint64_t seed = 0;
    uint64_t step = 0;
};
void CompleteValues(Host& host, const Motion& motion);

// A number in a plausible range for the stat's unit; only for hosts whose values were not
// completed (hosts built by hand in tests).
int64_t DefaultValue(long statId, const std::vector<std::string>& instances);
int64_t ValueOf(const Host& host, long statId, const std::vector<std::string>& instances);

// The schema's nodes as the tree needs them.
std::vector<Sim::NodeInfo> SchemaNodes();
// A tree holding the schema's nodes and nothing else.
std::shared_ptr<Sim::Tree> SchemaTree();
// The host's tree, with the node hash record at node 1 (see Host::nodeHashes). THROWS
// std::invalid_argument when the host repeats an object at one level, gives a device name longer
// than 16 bytes or a node hash for a node number out of the record's range.
std::shared_ptr<Sim::Tree> BuildTree(const Host& host);
// Rewrites the stat set records of `tree` with the host's values, touching nothing else.
// REQUIRES `tree` built by BuildTree from a host of the same objects. Not thread-safe against
// readers of the tree. THROWS std::invalid_argument when the tree lacks one of the host's instances.
void WriteValues(const Host& host, Sim::Tree& tree);

// A small realistic host: 6 VMs (web01, web02, db01, cache01, build01, mail01) with 1 to 4
// vCPUs, 1 to 3 disks and 1 to 2 vNICs each, LUNs, adapters, paths and pNICs, with every value
// completed (CompleteValues).
Host SampleHost();
// A generated host of the given size (all VMs alike in shape, named vm0001, vm0002, ...), with
// every value completed.
struct ScaleShape {
    unsigned vms = 64, vcpusPerVm = 2, disksPerVm = 4, vnicsPerVm = 2;
    unsigned luns = 256, adapters = 16, paths = 512, pnics = 16;
};
Host ScaleHost(const ScaleShape& shape);

}  // namespace Sim
