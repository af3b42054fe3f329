/*
 * Builds the stat list: for each stat id, it turns the levels from GetStatLevels into
 * StatAttributes and copies them into a new StatDef, together with the fields of the stat's
 * catalogue record. The StatDef is then appended to the caller's vector. Because the levels come
 * from the same place as the code caches, attribute indexes agree between the two.
 */
#include "catalogue/StatList.h"

#include <string>
#include <utility>
#include <vector>

#include "catalogue/StatLevels.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {
namespace Catalogue {

namespace {

const char kVmAttrType[] = "vm";
constexpr int32_t kNoObjectType = -1;

StatAttribute MakeAttribute(const StatLevel& level) {
    // A synthetic level is typed "vm" directly. Any other level takes KELStats::GetAttrType, which
    // gives "vm" only for the VM-moid-to-world-id and VM-moid-to-world-group-id map types.
    std::string attrType =
        level.synthetic ? kVmAttrType : KELStats::GetAttrType(static_cast<unsigned int>(level.idMapType));
    // The comparison is by text, so both routes to "vm" give SR_OBJECTTYPE_VIRTUALMACHINE; every
    // other type gets -1.
    const int32_t objectType = attrType == kVmAttrType ? SR_OBJECTTYPE_VIRTUALMACHINE : kNoObjectType;
    return StatAttribute(level.name, std::move(attrType), level.allowWildCard, objectType, level.dataType,
                         level.idMapType);
}

}  // namespace

void AppendStatDefs(Plinth::RefVector<StatDef>& statDefs) {
    // One working list for all stats; each StatDef gets an exact-size copy of it.
    std::vector<StatAttribute> working;
    for (uint32_t statId = 0; statId < statIdMax; ++statId) {
        const StatMetadata& stat = statMetadataTab[statId];
        working.clear();
        working.reserve(stat.numAttributes);
        const StatLevels levels = GetStatLevels(statId);
        for (unsigned j = 0; j < levels.count; ++j) working.push_back(MakeAttribute(levels.level[j]));

        Plinth::Ref<StatDef> def(new StatDef);
        def->name = stat.name;
        def->id = static_cast<long>(statId);
        def->valueType = stat.valueType;
        def->unit = stat.unit;
        def->rollupType = stat.rollupType;
        def->label = stat.label;
        def->description = stat.description;
        def->attributes.assign(working.begin(), working.end());  // into an empty list: exact size
        statDefs.push_back(std::move(def));  // the list's entry is now the only reference
    }
}

}  // namespace Catalogue
}  // namespace StatsRegistry
