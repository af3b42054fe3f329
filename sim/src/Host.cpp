/*
 * Turns a Host model into a stat tree. Validate checks that ids and names are unique, Enumerate
 * expands each stat's level kinds into concrete instances, and ValueOf gives each instance a given
 * value or a hash-derived default within a range for the stat's unit. WriteRecords encodes one
 * stat set record per read node and instance, adding instance nodes when the tree is new;
 * BuildTree also adds node hashes and the vSCSI world group, disk and name records, while
 * WriteValues only rewrites records.
 */
#include "sim/Host.h"

#include <set>
#include <stdexcept>

#include "ValueKeyHash.h"
#include "sim/RecordEncoders.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"
#include "tarnstats/SysinfoSchema.h"

namespace Sim {
namespace {

namespace KernelRecords = StatsRegistry::KernelRecords;

using Sim::IntKey;
using Sim::Key;
using Sim::Path;
using Sim::StrKey;

// One concrete instance: the keys of the tree levels and the texts a result carries.
struct Instance {
    // One key per tree level; texts may be longer, since a VM moid level adds a text but no key.
    Path keys;
    std::vector<std::string> texts;
};

// Depth-first over the level kinds, with current as the stack; a VM chosen at a world, world group
// or port level stays the context for deeper levels. Kinds {WorldId, Vcpu} over VMs with 2 and 1
// vCPUs give three instances.
void Enumerate(const Host& host, const std::vector<LevelKind>& kinds, size_t level, const Vm* vm,
               const std::string& moidText, Instance& current, std::vector<Instance>& out) {
    if (level == kinds.size()) {
        out.push_back(current);
        return;
    }
    // Pushes a level, recurses and pops it, so current is as it was for the next sibling.
    auto descend = [&](Key key, std::string text, const Vm* context) {
        current.keys.push_back(std::move(key));
        current.texts.push_back(std::move(text));
        Enumerate(host, kinds, level + 1, context, moidText, current, out);
        current.keys.pop_back();
        current.texts.pop_back();
    };
    auto strings = [&](const std::vector<std::string>& names) {
        for (const auto& n : names) descend(StrKey(n), n, vm);
    };
    switch (kinds[level]) {
        case LevelKind::WorldId:
            for (const auto& v : host.vms) descend(IntKey(v.worldId), std::to_string(v.worldId), &v);
            break;
        case LevelKind::WorldGroupId:
            for (const auto& v : host.vms) descend(IntKey(v.worldGroupId), std::to_string(v.worldGroupId), &v);
            break;
        case LevelKind::VmMoid:
            // The caller's moid text is added without a key and without changing the VM context.
            current.texts.push_back(moidText);
            Enumerate(host, kinds, level + 1, vm, moidText, current, out);
            current.texts.pop_back();
            break;
        case LevelKind::VmLun:
            // VM LUNs, disks and vCPUs need a VM from an upper level; without one the stat has no
            // instances.
            if (vm) strings(vm->luns);
            break;
        case LevelKind::HostLun: strings(host.luns); break;
        case LevelKind::DiskHandle:
            if (vm) {
                for (const auto& d : vm->disks) descend(IntKey(d.handle), d.name, vm);
            }
            break;
        case LevelKind::VnicPort:
            // Ports come from every VM regardless of the context, and each port makes its VM the
            // context.
            for (const auto& v : host.vms) {
                for (uint64_t port : v.vnicPorts) descend(IntKey(port), std::to_string(port), &v);
            }
            break;
        case LevelKind::Vcpu:
            if (vm) {
                for (unsigned c = 0; c < vm->vcpus; ++c) descend(IntKey(c), std::to_string(c), vm);
            }
            break;
        case LevelKind::Adapter: strings(host.adapters); break;
        case LevelKind::StoragePath: strings(host.paths); break;
        case LevelKind::Pnic: strings(host.pnics); break;
    }
}

std::vector<Instance> Instances(const Host& host, long statId, const std::string& moidText) {
    std::vector<Instance> out;
    Instance current;
    Enumerate(host, LevelKinds(statId), 0, nullptr, moidText, current, out);
    return out;
}

void RequireUnique(std::set<std::string>& seen, const std::string& what, const std::string& value) {
    if (!seen.insert(value).second) throw std::invalid_argument("duplicate " + what + " " + value);
}

void Validate(const Host& host) {
    // World ids, group ids, moids and vNIC ports must be unique across the host; disk handles,
    // disk names and LUNs only within one VM.
    std::set<std::string> worlds, groups, ports, luns, adapters, paths, pnics, moids;
    for (const auto& vm : host.vms) {
        RequireUnique(worlds, "world id", std::to_string(vm.worldId));
        RequireUnique(groups, "world group id", std::to_string(vm.worldGroupId));
        RequireUnique(moids, "VM", vm.moid);
        std::set<std::string> handles, names, vmLuns;
        for (const auto& d : vm.disks) {
            RequireUnique(handles, "vSCSI handle", std::to_string(d.handle));
            RequireUnique(names, "disk name", d.name);
            if (d.name.size() > KernelRecords::kVscsiNameSize) {
                throw std::invalid_argument("disk name longer than 16 bytes: " + d.name);
            }
        }
        for (const auto& l : vm.luns) RequireUnique(vmLuns, "VM LUN", l);
        for (uint64_t p : vm.vnicPorts) RequireUnique(ports, "vNIC port id", std::to_string(p));
    }
    for (const auto& l : host.luns) RequireUnique(luns, "LUN", l);
    for (const auto& a : host.adapters) RequireUnique(adapters, "storage adapter", a);
    for (const auto& p : host.paths) RequireUnique(paths, "storage path", p);
    for (const auto& n : host.pnics) RequireUnique(pnics, "pNIC", n);
}

}  // namespace

std::vector<std::vector<std::string>> StatInstances(const Host& host, long statId, const std::string& moidText) {
    std::vector<std::vector<std::string>> out;
    for (auto& i : Instances(host, statId, moidText)) out.push_back(std::move(i.texts));
    return out;
}

int64_t DefaultValue(long statId, const std::vector<std::string>& instances) {
    // The default depends only on the stat and the instance texts, so the same instance always
    // gets the same value.
    const uint64_t h = ValueKeyHash(statId, instances);
    // A plausible range per unit, so that sample output reads like a real host's.
    struct Range {
        int64_t low, high;
    };
    static const Range byUnit[] = {
        {0, 100},              // percent
        {1048576, 67108864},   // kiloBytes: 1 to 64 GiB
        {1024, 65536},         // megaBytes
        {2000, 48000},         // megaHertz
        {0, 64},               // number
        {50, 20000},           // microsecond
        {0, 40},               // millisecond
        {0, 600},              // second
        {100, 900000},         // kiloBytesPerSecond
        {1, 900},              // megaBytesPerSecond
        {60, 900},             // watt
        {1000, 1000000},       // joule
    };
    const int32_t unit = statMetadataTab[statId].unit;
    // Units past the table fall back to 0..1000. Bounds are inclusive: a percent stat with hash
    // 250 gives 0 + 250 % 101 = 48.
    const Range r = unit >= 0 && unit <= StatsRegistry::SR_UNIT_JOULE ? byUnit[unit] : Range{0, 1000};
    return r.low + static_cast<int64_t>(h % static_cast<uint64_t>(r.high - r.low + 1));
}

int64_t ValueOf(const Host& host, long statId, const std::vector<std::string>& instances) {
    // A VM moid level is no tree level: the value does not depend on its text.
    std::vector<std::string> key = instances;
    const auto kinds = LevelKinds(statId);
    for (size_t i = 0; i < kinds.size() && i < key.size(); ++i) {
        if (kinds[i] == LevelKind::VmMoid) key[i] = "*";
    }
    auto it = host.values.find(ValueKey(statId, key));
    return it != host.values.end() ? it->second : DefaultValue(statId, key);
}

std::shared_ptr<Sim::Tree> SchemaTree() { return std::make_shared<Sim::Tree>(SchemaNodes()); }

std::vector<Sim::NodeInfo> SchemaNodes() {
    // Copies each entry of the kernel node table into a NodeInfo at the same index.
    std::vector<Sim::NodeInfo> nodes(kelMaxNodes);
    for (uint32_t i = 0; i < kelMaxNodes; ++i) {
        const auto& n = kelNodesLookupTab[i];
        nodes[i].isLeaf = n.isLeaf != 0;
        nodes[i].isInstance = n.isInstance != 0;
        nodes[i].isIntegerInstance = n.isIntegerInstance != 0;
        nodes[i].parent = n.parent;
        nodes[i].outputSize = n.outputSize;
        nodes[i].name = n.name;
    }
    return nodes;
}

namespace {

// The stat set records of every instance of the host, and with `addInstances` the instances too.
void WriteRecords(const Host& host, Sim::Tree& tree, bool addInstances) {
    std::set<uint32_t> done;
    for (long statId = 0; statId < static_cast<long>(statIdMax); ++statId) {
        const uint32_t node = statIdMap[statId];
        // Stats sharing a read node are written once, as one set record holds all its members.
        if (!done.insert(node).second) continue;
        const StatsRegistry::StatSetMembers members = StatsRegistry::StatSetMembersOf(statId);
        // Instances use * as the moid text, matching the key ValueOf looks up.
        for (const auto& inst : Instances(host, statId, "*")) {
            // Instance nodes from the read node upward, one per tree level.
            std::vector<uint32_t> chain(inst.keys.size());
            uint32_t at = node;
            // Walks parents upward from the read node, so chain[i] is the node at level i: with
            // two keys, chain[1] is the read node and chain[0] its parent.
            for (size_t i = chain.size(); i-- > 0;) {
                chain[i] = at;
                at = static_cast<uint32_t>(kelNodesLookupTab[at].parent);
            }
            for (size_t i = 0; addInstances && i < chain.size(); ++i) {
                // Each level's instance is added under the keys of the levels above it.
                tree.AddInstance(chain[i], Path(inst.keys.begin(), inst.keys.begin() + static_cast<long>(i)), inst.keys[i]);
            }
            std::vector<KernelRecords::StatSetEntry> entries;
            for (uint32_t member : members) {
                // Every member's value is taken for the same instance texts.
                entries.push_back({member, ValueOf(host, static_cast<long>(member), inst.texts)});
            }
            tree.SetRecord(node, inst.keys, EncodeStatSet(entries));
        }
    }
}

}  // namespace

// Rewrites records only, leaving the tree's instances as they are.
void WriteValues(const Host& host, Sim::Tree& tree) { WriteRecords(host, tree, false); }

std::shared_ptr<Sim::Tree> BuildTree(const Host& host) {
    // Validation comes first, so a refused host throws before any tree is built.
    Validate(host);
    auto tree = SchemaTree();
    WriteRecords(host, *tree, true);
    KernelRecords::NodeHashes hashes{};
    // Slots start from the node table's hashes; the host's own hashes then override single slots,
    // and a node past the slots throws.
    for (uint32_t i = 0; i < kelMaxNodes && i < KernelRecords::kNodeHashSlots; ++i) hashes.hashes[i] = kelNodesLookupTab[i].hash;
    hashes.count = kelMaxNodes;
    for (const auto& [node, hash] : host.nodeHashes) {
        if (node >= KernelRecords::kNodeHashSlots) throw std::invalid_argument("node hash for node " + std::to_string(node) + " out of range");
        hashes.hashes[node] = hash;
    }
    tree->SetRecord(KernelRecords::kNodeHashesNode, {}, EncodeNodeHashes(hashes));
    for (const auto& vm : host.vms) {
        // A VM without disks gets no world group instance under the vSCSI nodes.
        if (vm.disks.empty()) continue;
        tree->AddInstance(KernelRecords::kWorldGroupsNode, {}, IntKey(vm.worldGroupId));
        for (const auto& d : vm.disks) {
            tree->AddInstance(KernelRecords::kVscsiNode, {IntKey(vm.worldGroupId)}, IntKey(d.handle));
            tree->SetRecord(KernelRecords::kVscsiNameNode, {IntKey(vm.worldGroupId), IntKey(d.handle)},
                            EncodeVscsiName(d.name));
        }
    }
    return tree;
}

}  // namespace Sim
