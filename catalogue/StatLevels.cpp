/*
 * Builds a stat's levels from the catalogue tables: each attribute of the stat becomes one level,
 * in order, and the fixed VM level goes before it whenever HasVmLevelBefore holds for it.
 */
#include "catalogue/StatLevels.h"

#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {
namespace Catalogue {

namespace {

// attributeIds holds kMaxCatalogueLevels ids, and StatLevels holds twice that many levels: room
// for a synthetic VM level before every attribute.
static_assert(sizeof(StatMetadata::attributeIds) / sizeof(StatMetadata::attributeIds[0]) == kMaxCatalogueLevels,
              "a stat's levels fit StatLevels");

constexpr StatLevel kSyntheticVmLevel = {"vm", SR_IDMAPTYPE_VM_MOID, SR_PARAMTYPE_STRING, true, true};

}  // namespace

StatLevels GetStatLevels(uint32_t statId) noexcept {
    const StatMetadata& stat = statMetadataTab[statId];
    StatLevels levels;
    for (uint32_t j = 0; j < stat.numAttributes; ++j) {
        const StatAttributeMetadata& attribute = statAttributesTab[stat.attributeIds[j]];
        // For example, with two attributes where only the second needs it, the levels are attr0,
        // vm, attr1, and count is 3.
        if (HasVmLevelBefore(attribute)) levels.level[levels.count++] = kSyntheticVmLevel;
        levels.level[levels.count++] =
            StatLevel{attribute.name, attribute.idMapType, attribute.type, attribute.allowWildCard != 0, false};
    }
    return levels;
}

}  // namespace Catalogue
}  // namespace StatsRegistry
