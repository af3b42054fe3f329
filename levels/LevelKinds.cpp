/*
 * Maps each level of a stat to the kind of key that names its instances. LevelKinds walks the
 * stat's catalogue attributes in order and asks KindOf for each one, inserting a VmMoid kind
 * wherever HasVmLevelBefore holds. KindOf decides by id-map type first and falls back to the
 * attribute name.
 */
#include "levels/LevelKinds.h"

#include <stdexcept>
#include <string>

#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"

namespace Levels {
namespace {

// `levels` is the catalogue attribute count, without synthetic VM levels. A world-id attribute
// followed by a vSCSI-handle attribute maps to WorldGroupId, not WorldId.
LevelKind KindOf(const StatsRegistry::StatAttributeMetadata& a, bool nextIsDisk, unsigned levels) {
    switch (a.idMapType) {
        case StatsRegistry::SR_IDMAPTYPE_VM_MOID_TO_WORLDID: return nextIsDisk ? LevelKind::WorldGroupId : LevelKind::WorldId;
        case StatsRegistry::SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID: return LevelKind::WorldGroupId;
        case StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE: return LevelKind::DiskHandle;
        case StatsRegistry::SR_IDMAPTYPE_VNIC_TO_PORT_ID: return LevelKind::VnicPort;
        default: break;
    }
    const std::string name = a.name;
    // For example, a stat with two attributes gives VmLun and a stat with one gives HostLun.
    if (name == "lun device name") return levels == 2 ? LevelKind::VmLun : LevelKind::HostLun;
    if (name == "storage adapter" || name == "adapter") return LevelKind::Adapter;
    if (name == "path") return LevelKind::StoragePath;
    if (name == "pNic hwnic name") return LevelKind::Pnic;
    if (name == "vcpu number") return LevelKind::Vcpu;
    // Every catalogue attribute that no id-map case above covers must have its name listed here,
    // or LevelKinds throws for that stat.
    throw std::logic_error("no level kind for attribute \"" + name + "\"");
}

}  // namespace

std::vector<LevelKind> LevelKinds(long statId) {
    const auto& m = statMetadataTab[statId];
    std::vector<LevelKind> kinds;
    for (uint32_t j = 0; j < m.numAttributes; ++j) {
        const auto& a = statAttributesTab[m.attributeIds[j]];
        // j + 1 is tested first, so the last attribute never reads an unused -1 slot of
        // attributeIds.
        const bool nextIsDisk = j + 1 < m.numAttributes && statAttributesTab[m.attributeIds[j + 1]].idMapType ==
                                                                StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        // The result can be longer than numAttributes; for example, a single vNIC port attribute
        // gives {VmMoid, VnicPort}.
        if (StatsRegistry::HasVmLevelBefore(a)) kinds.push_back(LevelKind::VmMoid);
        kinds.push_back(KindOf(a, nextIsDisk, m.numAttributes));
    }
    return kinds;
}

bool IsVmBeforePort(unsigned idMapType, unsigned nextIdMapType) noexcept {
    return idMapType == StatsRegistry::SR_IDMAPTYPE_VM_MOID && nextIdMapType == StatsRegistry::SR_IDMAPTYPE_VNIC_TO_PORT_ID;
}

}  // namespace Levels
