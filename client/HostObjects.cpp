/*
 * Builds every combination of instance texts for one stat's attribute levels from a host's
 * objects, and finds which VM holds a vNIC port. Walk goes depth first over the level kinds that
 * LevelKinds gives for the stat. At each level it pushes one text onto `current`, descends, and
 * pops it again. Once every level holds a text, it copies the tuple into `out`. A world or world
 * group chosen at an upper level narrows the levels below it: vCPUs and VM LUNs come from that
 * world, and disks from that group.
 */
#include "client/HostObjects.h"

namespace Client {
namespace {

struct Walk {
    const HostObjects& host;
    const std::vector<LevelKind>& kinds;
    std::vector<std::string> current;
    std::vector<std::vector<std::string>> out;

    // Example: with kinds {WorldId, Vcpu}, world 5 with vCPUs 0 and 1, and world 7 with vCPU 2,
    // the tuples are {"5","0"}, {"5","1"} and {"7","2"}. A level with no entries ends its branch
    // without adding a tuple.
    void Descend(std::size_t level, const World* world, const WorldGroup* group) {
        // An empty kind list reaches this at level 0 and yields one empty tuple.
        if (level == kinds.size()) {
            out.push_back(current);
            return;
        }
        auto step = [&](std::string text, const World* w, const WorldGroup* g) {
            current.push_back(std::move(text));
            Descend(level + 1, w, g);
            current.pop_back();
        };
        auto names = [&](const std::vector<std::string>& list) {
            for (const auto& n : list) step(n, world, group);
        };
        switch (kinds[level]) {
            case LevelKind::WorldId:
                for (const auto& w : host.worlds) step(std::to_string(w.id), &w, group);
                break;
            case LevelKind::WorldGroupId:
                for (const auto& g : host.worldGroups) step(std::to_string(g.id), world, &g);
                break;
            // The VM level does not narrow anything and stands for one entry, "*".
            case LevelKind::VmMoid: step("*", world, group); break;
            case LevelKind::VmLun:
                // Without a world chosen above, this level lists nothing, so the whole branch adds
                // no tuple. The same holds for disks without a group and for vCPUs without a
                // world.
                if (world != nullptr) names(world->luns);
                break;
            case LevelKind::HostLun: names(host.luns); break;
            case LevelKind::DiskHandle:
                if (group != nullptr) {
                    for (const auto& d : group->disks) step(d.name, world, group);
                }
                break;
            case LevelKind::VnicPort:
                for (uint64_t p : host.vnicPorts) step(std::to_string(p), world, group);
                break;
            case LevelKind::Vcpu:
                if (world != nullptr) {
                    for (uint64_t c : world->vcpus) step(std::to_string(c), world, group);
                }
                break;
            case LevelKind::Adapter: names(host.adapters); break;
            case LevelKind::StoragePath: names(host.paths); break;
            case LevelKind::Pnic: names(host.pnics); break;
        }
    }
};

}  // namespace

std::vector<std::vector<std::string>> StatInstances(const HostObjects& host, long statId) {
    const std::vector<LevelKind> kinds = LevelKinds(statId);
    Walk walk{host, kinds, {}, {}};
    walk.Descend(0, nullptr, nullptr);
    return std::move(walk.out);
}

// Scans VMs in the agent's order and returns the first whose ports include `port`.
const Vm* VmOwningPort(const HostObjects& host, uint64_t port) {
    for (const auto& vm : host.vms) {
        for (uint64_t p : vm.vnicPorts) {
            if (p == port) return &vm;
        }
    }
    return nullptr;
}

}  // namespace Client
