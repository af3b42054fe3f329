#include <algorithm>
#include <string>
#include <vector>

#include "idmap/KELIdMapper.h"
#include "platform/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/VscsiLevel.h"
#include "retrieval/WalkContext.h"
#include "stats/KELStatsImpl.h"

namespace StatsRegistry {

StatIdBits StatIdBits::Of(const std::set<long>& statIds) {
    StatIdBits bits;
    for (long id : statIds) {
        if (id >= 0 && id < kLimit) {
            bits.Add(id);
        } else {
            bits.others = &statIds;
        }
    }
    return bits;
}

void LevelKey::SetListed(unsigned long long number) noexcept {
    hasUnsigned = true;
    unsignedValue = number;
    hasSigned = number <= 9223372036854775807ull;
    signedValue = static_cast<long long>(number & 9223372036854775807ull);
}

void LevelKey::SetText(const std::string& text) noexcept {
    hasSigned = NumberText::ParseSigned64(text, signedValue);
    hasUnsigned = NumberText::ParseUnsigned64(text, unsignedValue);
}

void WalkContext::StartGroup(long statId, const std::vector<std::string>& working) {
    if (listings.size() < working.size()) listings.resize(working.size());
    keys.resize(working.size());
    for (size_t i = 0; i < working.size(); ++i) keys[i].SetText(working[i]);

    const std::vector<long>& idMapTypes = KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)];
    const std::vector<long>& dataTypes = KELStats::_sStatAttrDataType[static_cast<size_t>(statId)];
    const size_t levels = std::min(working.size(), std::min(idMapTypes.size(), dataTypes.size()));
    planStat = statId;
    planCapacity = RecordCapacity(statId);
    plan.resize(levels);
    anyDisk = false;
    for (size_t i = 0; i < levels; ++i) {
        Level& level = plan[i];
        level.dataType = dataTypes[i];
        if (KELStats::IsVmMoid(static_cast<unsigned int>(idMapTypes[i]))) {
            level.kind = Level::kNone;
        } else if (level.dataType == SR_PARAMTYPE_STRING) {
            level.kind = Level::kText;
        } else if (level.dataType == SR_PARAMTYPE_INT) {
            level.kind = Level::kInteger;
        } else {
            level.kind = Level::kOther;
        }
        level.disk = idMapTypes[i] == SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        level.afterVm = i != 0 && KELStats::IsPrevAttrVm(statId, static_cast<unsigned int>(i));
        anyDisk = anyDisk || level.disk;
    }
}

KELIdMapper& WalkContext::Mapper() {
    if (!mapper) mapper.reset(new KELIdMapper);
    return *mapper;
}

bool KnownWorldGroup(WalkContext& context, long statId, unsigned int level, std::vector<std::string> const& instances,
                     unsigned long long& worldGroupId) {
    if (level != 0 && level <= context.keys.size() && context.keys[level - 1].hasUnsigned &&
        (context.Planned(statId, level + 1) ? context.plan[level].afterVm : KELStats::IsPrevAttrVm(statId, level))) {
        worldGroupId = context.keys[level - 1].unsignedValue;
        return true;
    }
    return WorldGroupOfVscsiLevel(context.stats.GetLogger(), statId, level, instances, worldGroupId);
}

void WalkGroup(WalkContext& context, const StatIdBits& statIds, long statId, unsigned int node,
               std::vector<std::string> const& requested, std::vector<std::string>& working, unsigned int level,
               Plinth::RefVector<StatInstanceValue>& values) {
    if (level >= requested.size()) {
        ReadStatSet(context, statIds, statId, node, working, values);
        return;
    }

    const std::string& wanted = requested[level];
    if (wanted.size() == 1 && wanted[0] == '*') {  // "*": every instance
        // Deeper levels use their own listings, so this one stays as listed while it is walked.
        WalkContext::Listing& listing = context.listings[level];
        if (!ListLevel(context, node, statId, working, level, listing.texts, listing.numbers, listing.numeric, false)) {
            return;
        }
        const size_t count = listing.numeric ? listing.numbers.size() : listing.texts.size();
        Log::Write(context.stats.GetLogger(), Log::kTrace, "attr list count %1", Log::UInt{static_cast<uint32_t>(count)});
        std::string& instance = working[level];
        LevelKey& key = context.keys[level];
        const bool last = level + 1 == requested.size();
        for (size_t i = 0; i < count; ++i) {
            if (listing.numeric) {
                // The text the listing would give, written straight into the working list.
                NumberText::SetUnsigned64(instance, listing.numbers[i]);
                key.SetListed(listing.numbers[i]);
            } else {
                instance = listing.texts[i];
                key = LevelKey();  // a text level: parsed only if ever needed
            }
            if (last) {
                ReadStatSet(context, statIds, statId, node, working, values);
            } else {
                WalkGroup(context, statIds, statId, node, requested, working, level + 1, values);
            }
        }
        return;
    }

    if (KELStats::GetIdMapType(statId, level) != SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE) {
        WalkGroup(context, statIds, statId, node, requested, working, level + 1, values);
        return;
    }

    // A virtual disk named by its device name: the kernel keys it by the handle within the VM's
    // world group, taken from the concrete instance of the level before.
    unsigned long long worldGroupId = 0;
    if (!KnownWorldGroup(context, statId, level, working, worldGroupId)) return;
    unsigned long long handle = 0;
    if (!context.Mapper().GetVscsiId(worldGroupId, requested[level], handle)) return;
    NumberText::SetUnsigned64(working[level], handle);
    context.keys[level].SetListed(handle);
    WalkGroup(context, statIds, statId, node, requested, working, level + 1, values);
}

void KELStatsImpl::GetStatValue(std::set<long> const& statIds, long statId, unsigned int node,
                                std::vector<std::string> const& requested, std::vector<std::string>& working,
                                unsigned int level, Plinth::RefVector<StatInstanceValue>& values) {
    WalkContext context(*this);
    context.StartGroup(statId, working);
    WalkGroup(context, StatIdBits::Of(statIds), statId, node, requested, working, level, values);
}

}  // namespace StatsRegistry
