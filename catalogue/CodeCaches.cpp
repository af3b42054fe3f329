// The static helpers of KELStats and its two code caches, filled from the catalogue's levels
// (StatLevels.h), so that the stat list and every retrieval step index the same levels.
#include <mutex>
#include <utility>

#include "catalogue/StatLevels.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace StatsRegistry {

namespace {

std::once_flag codeCachesFilled;

}  // namespace

std::vector<std::vector<long>> KELStats::_sStatAttrIdMapType;
std::vector<std::vector<long>> KELStats::_sStatAttrDataType;

bool KELStats::IsVmMoidToWid(unsigned int idMapType) {
    return idMapType == SR_IDMAPTYPE_VM_MOID_TO_WORLDID || idMapType == SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID;
}

bool KELStats::IsVmMoid(unsigned int idMapType) { return idMapType == SR_IDMAPTYPE_VM_MOID; }

bool KELStats::IsVnicToPort(unsigned int idMapType) { return idMapType == SR_IDMAPTYPE_VNIC_TO_PORT_ID; }

long KELStats::GetIdMapType(long statId, unsigned int attrIndex) {
    return _sStatAttrIdMapType[static_cast<size_t>(statId)][attrIndex];
}

long KELStats::GetDataType(long statId, unsigned int attrIndex) {
    return _sStatAttrDataType[static_cast<size_t>(statId)][attrIndex];
}

bool KELStats::IsPrevAttrVm(long statId, unsigned int attrIndex) {
    const long code = GetIdMapType(statId, attrIndex - 1);
    return code == SR_IDMAPTYPE_VM_MOID_TO_WORLDID || code == SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID ||
           code == SR_IDMAPTYPE_VM_MOID;
}

// Both caches are built completely in locals and moved in under std::call_once, so no thread ever
// sees them half filled, and every caller sees them filled when it returns. Should building throw
// (allocation failure), the caches stay empty and the next call tries again.
void KELStats::EnsureCodeCaches() {
    std::call_once(codeCachesFilled, [] {
        std::vector<std::vector<long>> idMapTypes;
        std::vector<std::vector<long>> dataTypes;
        idMapTypes.reserve(statIdMax);
        dataTypes.reserve(statIdMax);
        for (uint32_t statId = 0; statId < statIdMax; ++statId) {
            const Catalogue::StatLevels levels = Catalogue::GetStatLevels(statId);
            std::vector<long>& idMapEntry = idMapTypes.emplace_back();
            std::vector<long>& dataEntry = dataTypes.emplace_back();
            idMapEntry.reserve(levels.count);
            dataEntry.reserve(levels.count);
            for (unsigned j = 0; j < levels.count; ++j) {
                idMapEntry.push_back(levels.level[j].idMapType);
                dataEntry.push_back(levels.level[j].dataType);
            }
        }
        _sStatAttrIdMapType = std::move(idMapTypes);
        _sStatAttrDataType = std::move(dataTypes);
    });
}

std::string KELStats::GetAttrType(unsigned int idMapType) { return IsVmMoidToWid(idMapType) ? "vm" : "unknown type"; }

}  // namespace StatsRegistry
