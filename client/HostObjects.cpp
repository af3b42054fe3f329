#include "client/HostObjects.h"

#include <stdexcept>

#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace Client {
namespace {

LevelKind KindOf(const StatsRegistry::StatAttributeMetadata& a, bool nextIsDisk, unsigned levels) {
    switch (a.idMapType) {
        case StatsRegistry::SR_IDMAPTYPE_VM_MOID_TO_WORLDID: return nextIsDisk ? LevelKind::WorldGroupId : LevelKind::WorldId;
        case StatsRegistry::SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID: return LevelKind::WorldGroupId;
        case StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE: return LevelKind::DiskHandle;
        case StatsRegistry::SR_IDMAPTYPE_VNIC_TO_PORT_ID: return LevelKind::VnicPort;
        default: break;
    }
    const std::string name = a.name;
    if (name == "lun device name") return levels == 2 ? LevelKind::VmLun : LevelKind::HostLun;
    if (name == "storage adapter" || name == "adapter") return LevelKind::Adapter;
    if (name == "path") return LevelKind::StoragePath;
    if (name == "pNic hwnic name") return LevelKind::Pnic;
    if (name == "vcpu number") return LevelKind::Vcpu;
    throw std::logic_error("no level kind for attribute \"" + name + "\"");
}

struct Walk {
    const HostObjects& host;
    const std::vector<LevelKind>& kinds;
    std::vector<std::string> current;
    std::vector<std::vector<std::string>> out;

    void Descend(std::size_t level, const World* world, const WorldGroup* group) {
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
            case LevelKind::VmMoid: step("*", world, group); break;
            case LevelKind::VmLun:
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

bool IsVmBeforePort(unsigned idMapType, unsigned nextIdMapType) {
    return StatsRegistry::KELStats::IsVmMoid(idMapType) && StatsRegistry::KELStats::IsVnicToPort(nextIdMapType);
}

std::vector<LevelKind> LevelKinds(long statId) {
    const auto& m = statMetadataTab[statId];
    std::vector<LevelKind> kinds;
    for (uint32_t j = 0; j < m.numAttributes; ++j) {
        const auto& a = statAttributesTab[m.attributeIds[j]];
        const bool nextIsDisk = j + 1 < m.numAttributes && statAttributesTab[m.attributeIds[j + 1]].idMapType ==
                                                                StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        if (StatsRegistry::HasVmLevelBefore(a)) kinds.push_back(LevelKind::VmMoid);
        kinds.push_back(KindOf(a, nextIsDisk, m.numAttributes));
    }
    return kinds;
}

std::vector<std::vector<std::string>> StatInstances(const HostObjects& host, long statId) {
    const std::vector<LevelKind> kinds = LevelKinds(statId);
    Walk walk{host, kinds, {}, {}};
    walk.Descend(0, nullptr, nullptr);
    return std::move(walk.out);
}

const Vm* VmOwningPort(const HostObjects& host, uint64_t port) {
    for (const auto& vm : host.vms) {
        for (uint64_t p : vm.vnicPorts) {
            if (p == port) return &vm;
        }
    }
    return nullptr;
}

}  // namespace Client
