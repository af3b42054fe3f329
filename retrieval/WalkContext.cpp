/*
 * Fills the per-group state that walks and reads share: a bit set of wanted stat ids, the parsed
 * numbers of each instance text, and a per-level plan taken from the KELStats caches. StartGroup
 * must run before a step reads keys, plan, capacity or anyDisk, and Mapper makes the id mapper
 * only on first use.
 */
#include "retrieval/WalkContext.h"

#include <algorithm>

#include "retrieval/NumberText.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace StatsRegistry {

static_assert(kStatCount <= StatIdBits::kLimit, "every stat id of the catalogue is one bit of StatIdBits");

StatIdBits StatIdBits::Of(const std::set<long>& statIds) {
    StatIdBits bits;
    for (long id : statIds) {
        if (id >= 0 && id < kLimit) {
            bits.Add(id);
        } else {
            // Ids outside [0, kLimit) get no bit, and Has looks them up in the caller's set
            // instead. For example, {3, 200} sets bit 3 and points others at statIds.
            bits.others = &statIds;
        }
    }
    return bits;
}

void LevelKey::SetText(const std::string& text) noexcept {
    hasSigned = NumberText::ParseSigned64(text, signedValue);
    // Each flag records its own parse, so a text may have a signed value, an unsigned one, both or
    // neither.
    hasUnsigned = NumberText::ParseUnsigned64(text, unsignedValue);
}

void WalkContext::StartGroup(long statId_, const std::vector<std::string>& working) {
    // Listings only grow, so their vectors are kept from group to group, while keys are sized to
    // exactly this list.
    if (listings.size() < working.size()) listings.resize(working.size());
    keys.resize(working.size());
    for (size_t i = 0; i < working.size(); ++i) keys[i].SetText(working[i]);

    const std::vector<long>& idMapTypes = KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId_)];
    const std::vector<long>& dataTypes = KELStats::_sStatAttrDataType[static_cast<size_t>(statId_)];
    // The plan covers only the levels that the list and both cache tables all have, so it may be
    // shorter than keys.
    const size_t levels = std::min(working.size(), std::min(idMapTypes.size(), dataTypes.size()));
    statId = statId_;
    capacity = RecordCapacity(statId_);
    plan.resize(levels);
    anyDisk = false;
    for (size_t i = 0; i < levels; ++i) {
        LevelPlan& level = plan[i];
        level.dataType = dataTypes[i];
        // A VM moid level is tested first, so it becomes kNone whatever its data type.
        if (KELStats::IsVmMoid(static_cast<unsigned int>(idMapTypes[i]))) {
            level.kind = LevelPlan::kNone;
        } else if (level.dataType == SR_PARAMTYPE_STRING) {
            level.kind = LevelPlan::kText;
        } else if (level.dataType == SR_PARAMTYPE_INT) {
            level.kind = LevelPlan::kInteger;
        } else {
            level.kind = LevelPlan::kOther;
        }
        level.disk = idMapTypes[i] == SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        // Level 0 is never afterVm, because no level comes before it.
        level.afterVm = i != 0 && KELStats::IsPrevAttrVm(statId_, static_cast<unsigned int>(i));
        anyDisk = anyDisk || level.disk;
    }
}

KELIdMapper& WalkContext::Mapper() {
    if (!mapper) mapper.reset(new KELIdMapper);
    return *mapper;
}

unsigned RecordCapacity(long statId) noexcept {
    return StatSetMembersOf(statId).count;
}

}  // namespace StatsRegistry
